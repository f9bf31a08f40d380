/*
 * Encodes a generated clip into an Ogg file in memory, with Theora video and, when audioSeconds is
 * above zero, Vorbis sound. Headers of both streams go out first, then the whole sound track, then
 * the video frames. Packets from an encoder enter that stream's ogg_stream_state, and pages taken
 * from it are appended to the output.
 */
#include "tests/support/VideoClipWriter.h"

#include <ogg/ogg.h>
#include <theora/theoraenc.h>
#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstring>

namespace GAME::Test {

namespace {

void VideoClipAppendPage(std::vector<uint8_t>& out, ogg_page const& page)
{
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
}

// A flush also forces out a page that is not full, so no packet stays behind; the loop ends when
// the stream has no more.
void VideoClipFlush(std::vector<uint8_t>& out, ogg_stream_state& stream)
{
    ogg_page page;
    while (ogg_stream_flush(&stream, &page) > 0)
        VideoClipAppendPage(out, page);
}

} // namespace

std::vector<uint8_t> WriteVideoClip(VideoClipShape const& shape)
{
    std::vector<uint8_t> out;
    bool const withAudio = shape.audioSeconds > 0.0f;

    th_info info;
    th_info_init(&info);
    // Theora codes frames in blocks of 16 pixels, so the size is rounded up: a width of 100 gives
    // 115 & ~15 = 112. The picture size keeps the 100.
    info.frame_width = unsigned((shape.width + 15) & ~15);
    info.frame_height = unsigned((shape.height + 15) & ~15);
    info.pic_width = unsigned(shape.width);
    info.pic_height = unsigned(shape.height);
    info.fps_numerator = unsigned(shape.fps);
    info.fps_denominator = 1;
    info.pixel_fmt = TH_PF_420;
    info.quality = 48;
    info.keyframe_granule_shift = 6;
    th_enc_ctx* encoder = th_encode_alloc(&info);
    ogg_stream_state video;
    // The serial numbers, 1 here and 2 for the sound, must differ, as they tell a reader which
    // stream a page belongs to.
    ogg_stream_init(&video, 1);
    th_comment comment;
    th_comment_init(&comment);
    ogg_packet packet;
    // Theora needs all its header packets fetched before it takes the first frame.
    while (th_encode_flushheader(encoder, &comment, &packet) > 0)
        ogg_stream_packetin(&video, &packet);

    vorbis_info vorbis;
    vorbis_comment vorbisComment;
    vorbis_dsp_state dsp;
    vorbis_block block;
    ogg_stream_state audio;
    if (withAudio) {
        vorbis_info_init(&vorbis);
        vorbis_encode_init_vbr(&vorbis, shape.channels, shape.sampleRate, 0.3f);
        vorbis_comment_init(&vorbisComment);
        vorbis_analysis_init(&dsp, &vorbis);
        vorbis_block_init(&dsp, &block);
        ogg_stream_init(&audio, 2);
        ogg_packet id, commentPacket, code;
        vorbis_analysis_headerout(&dsp, &vorbisComment, &id, &commentPacket, &code);
        ogg_stream_packetin(&audio, &id);
        // The first page of each stream (its start page) comes first.
        ogg_page page;
        // libogg puts only the first packet on a stream's first page, so the other video headers
        // wait for the later flush.
        ogg_stream_flush(&video, &page);
        VideoClipAppendPage(out, page);
        ogg_stream_flush(&audio, &page);
        VideoClipAppendPage(out, page);
        ogg_stream_packetin(&audio, &commentPacket);
        ogg_stream_packetin(&audio, &code);
        VideoClipFlush(out, video);
        VideoClipFlush(out, audio);
    } else {
        VideoClipFlush(out, video);
    }

    if (withAudio) {
        int const total = int(shape.audioSeconds * float(shape.sampleRate));
        float** buffer = vorbis_analysis_buffer(&dsp, total);
        // Each channel gets its own tone, the second at twice the frequency of the first.
        for (int c = 0; c < shape.channels; ++c)
            for (int i = 0; i < total; ++i)
                buffer[c][i] = 0.25f * std::sin(float(i) * 0.05f * float(c + 1));
        vorbis_analysis_wrote(&dsp, total);
        // A count of 0 tells Vorbis that the sound has ended, so that it finishes the last blocks
        // and marks the end of the stream.
        vorbis_analysis_wrote(&dsp, 0);
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet encoded;
            while (vorbis_bitrate_flushpacket(&dsp, &encoded) == 1)
                ogg_stream_packetin(&audio, &encoded);
        }
        VideoClipFlush(out, audio);
    }

    int const lumaStride = int(info.frame_width);
    int const chromaStride = lumaStride / 2;
    std::vector<uint8_t> luma(size_t(lumaStride) * info.frame_height);
    // In 4:2:0 the colour planes have half the width and height; 128 is neutral, so the picture is
    // grey.
    std::vector<uint8_t> chroma(size_t(chromaStride) * (info.frame_height / 2), 128);
    for (int f = 0; f < shape.frames; ++f) {
        // Neighbouring frames differ in brightness: 40, 100, 160, then 40 again.
        std::memset(luma.data(), 40 + (60 * f) % 180, luma.size());
        if (shape.textured) {
            for (size_t y = 0; y < info.frame_height; ++y)
                for (size_t x = 0; x < size_t(lumaStride); ++x)
                    luma[y * size_t(lumaStride) + x] = uint8_t((x * 7 + y * 3 + size_t(f) * 5 + ((x * y) >> 3)) & 0xFF);
        }
        th_ycbcr_buffer planes;
        planes[0] = {int(info.frame_width), int(info.frame_height), lumaStride, luma.data()};
        planes[1] = {chromaStride, int(info.frame_height / 2), chromaStride, chroma.data()};
        // Both colour planes can share one buffer because it is constant.
        planes[2] = planes[1];
        th_encode_ycbcr_in(encoder, planes);
        // The flag for the last frame makes Theora mark the end of the stream on its final packet.
        while (th_encode_packetout(encoder, f == shape.frames - 1, &packet) > 0)
            ogg_stream_packetin(&video, &packet);
    }
    VideoClipFlush(out, video);

    if (withAudio) {
        // Cleared in the reverse order of setup, since the block refers to the dsp state and that
        // to the info.
        ogg_stream_clear(&audio);
        vorbis_block_clear(&block);
        vorbis_dsp_clear(&dsp);
        vorbis_comment_clear(&vorbisComment);
        vorbis_info_clear(&vorbis);
    }
    th_comment_clear(&comment);
    ogg_stream_clear(&video);
    th_encode_free(encoder);
    th_info_clear(&info);
    return out;
}

} // namespace GAME::Test
