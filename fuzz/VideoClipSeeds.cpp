// Writes the starting corpus of video_clip_fuzz into the folder given: clips
// the video tests encode, with and without sound, and one cut short.

#include "fuzz/SeedWriterMain.h"
#include "tests/support/FileContents.h"
#include "tests/support/VideoClipWriter.h"

#include <string>

using namespace GAME;

namespace {

bool WriteSeeds(std::string const& folder)
{
    std::vector<uint8_t> const clip = Test::WriteVideoClip();
    bool written = Test::WriteFileContents(folder + "/two_frames.ogv", clip);
    Test::VideoClipShape silent;
    silent.audioSeconds = 0.0f;
    silent.width = 24;
    silent.height = 8;
    silent.frames = 3;
    written = Test::WriteFileContents(folder + "/silent.ogv", Test::WriteVideoClip(silent)) && written;
    written = Test::WriteFileContents(folder + "/cut.ogv",
                                      std::vector<uint8_t>(clip.begin(), clip.begin() + long(clip.size() * 3 / 4))) &&
              written;
    return written;
}

} // namespace

ENGINE_REGISTER_SEED_WRITER(&WriteSeeds)
