/*
 * Builds PCM WAVE files in memory by nesting chunks: samples and format fields become chunks, and
 * these are joined behind the RIFF header. Sizes are taken from the finished strings, so contents
 * must be complete before they are wrapped.
 */
#include "tests/support/WavWriter.h"

#include <cmath>

namespace GAME::Test {

namespace {

void AppendU32(std::string& bytes, uint32_t value)
{
    // Low byte first on any host: 44100 (0xAC44) becomes 44 AC 00 00.
    for (int i = 0; i < 4; ++i)
        bytes.push_back(char(value >> (8 * i)));
}

void AppendU16(std::string& bytes, uint16_t value)
{
    bytes.push_back(char(value));
    bytes.push_back(char(value >> 8));
}

} // namespace

std::string RiffChunk(char const (&id)[5], std::string const& data)
{
    // Takes four characters, leaving out the literal's terminating zero.
    std::string chunk(id, 4);
    AppendU32(chunk, uint32_t(data.size()));
    return chunk + data;
}

std::string WavFormatChunk(uint32_t sampleRate, uint16_t channels, uint16_t bitsPerSample)
{
    std::string format;
    // Bytes per frame: 2 channels of 16 bits give 4, and at 44100 Hz a byte rate of 176400.
    uint16_t const blockAlign = uint16_t(channels * bitsPerSample / 8);
    AppendU16(format, 1);
    AppendU16(format, channels);
    AppendU32(format, sampleRate);
    AppendU32(format, sampleRate * blockAlign);
    AppendU16(format, blockAlign);
    AppendU16(format, bitsPerSample);
    return RiffChunk("fmt ", format);
}

std::string WavFileBytes(uint32_t sampleRate, uint16_t channels, uint16_t bitsPerSample, uint32_t frames,
                         float amplitude, std::string const& extraChunks)
{
    std::string samples;
    for (uint32_t frame = 0; frame < frames; ++frame) {
        double const value = amplitude * std::sin(2.0 * 3.14159265358979 * 440.0 * frame / sampleRate);
        for (uint16_t channel = 0; channel < channels; ++channel) {
            // 8-bit WAVE samples are unsigned around 128, so full amplitude spans 1 to 255; 16-bit
            // ones are signed.
            if (bitsPerSample == 8)
                samples.push_back(char(uint8_t(128 + std::lround(value * 127.0))));
            else
                AppendU16(samples, uint16_t(int16_t(std::lround(value * 32767.0))));
        }
    }
    std::string body =
        "WAVE" + WavFormatChunk(sampleRate, channels, bitsPerSample) + extraChunks + RiffChunk("data", samples);
    std::string file = "RIFF";
    // Leaves out the 8 bytes of the RIFF header itself: without extra chunks it is 36 plus the
    // sample bytes.
    AppendU32(file, uint32_t(body.size()));
    return file + body;
}

} // namespace GAME::Test
