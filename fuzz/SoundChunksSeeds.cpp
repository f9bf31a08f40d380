// Writes the starting corpus of sound_chunks_fuzz into the folder given: the
// WAVE files the sound tests write (8- and 16-bit, mono and stereo, with an
// extra chunk before the data) and an Ogg image.

#include "fuzz/SeedWriterMain.h"
#include "tests/support/FileContents.h"
#include "tests/support/WavWriter.h"

#include <string>

using namespace GAME;

namespace {

bool WriteSeeds(std::string const& folder)
{
    bool written = Test::WriteFileContents(folder + "/mono8.wav", Test::WavFileBytes(8000, 1, 8, 40));
    written = Test::WriteFileContents(folder + "/stereo16.wav", Test::WavFileBytes(44100, 2, 16, 30)) && written;
    written = Test::WriteFileContents(folder + "/list.wav",
                                      Test::WavFileBytes(22050, 1, 16, 20, 0.5f, Test::RiffChunk("LIST", "abc"))) &&
              written;
    written = Test::WriteFileContents(folder + "/song.ogg", std::string("OggS") + std::string(28, '\0')) && written;
    return written;
}

} // namespace

ENGINE_REGISTER_SEED_WRITER(&WriteSeeds)
