#pragma once

#include <cstdint>
#include <vector>

namespace GAME::Test {

// An Ogg file of a Theora picture track and, when `audioSeconds` > 0, a
// Vorbis track of a sine tone, encoded with the codecs' own encoders. Frame
// f is a flat colour (luma 40 + 60 f, mid chroma), so decoded frames can be
// told apart.
struct VideoClipShape
{
    int width = 16;
    int height = 16;
    int frames = 2;
    int fps = 25;
    float audioSeconds = 0.1f;
    int channels = 2;
    int sampleRate = 44100;
    // Instead of flat frames, a pattern that moves from frame to frame, so
    // the decoder has real work.
    bool textured = false;
};

std::vector<uint8_t> WriteVideoClip(VideoClipShape const& shape = {});

} // namespace GAME::Test
