// Bytes of any kind as a video clip: it opens or not, and an open clip
// decodes a bounded number of frames, each exactly the clip's size in
// 4-byte pixels, and hands its sound over in whole sample frames.

#include "engine/VideoKit.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <thread>

namespace {

class VideoFuzzAudio final : public GAME::TheoraAudioInterface
{
public:
    using TheoraAudioInterface::TheoraAudioInterface;
    void Insert(float const* samples, int count) override
    {
        if (count <= 0 || count % GetChannels() != 0)
            std::abort();
        float sum = 0.0f;
        for (int i = 0; i < count; ++i)
            sum += samples[i];
        (void)sum;
    }
};

class VideoFuzzAudioFactory final : public GAME::TheoraAudioInterfaceFactory
{
public:
    GAME::TheoraAudioInterface* Create(GAME::TheoraVideoClip* clip, int channels, int sampleRate) override
    {
        if (channels < 1 || sampleRate < 1)
            std::abort();
        return new VideoFuzzAudio(clip, channels, sampleRate);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    VideoFuzzAudioFactory factory;
    auto clip = GAME::OpenOggVideoClip(std::vector<uint8_t>(data, data + size), 4, &factory);
    if (!clip)
        return 0;
    GAME::TheoraTimer* timer = clip->GetTimer();
    timer->Seek(1.0e9f);
    int frames = 0;
    int last = -1;
    while (frames < 8 && !(clip->HasDecodedAll() && clip->GetReadyFrameCount() == 0)) {
        GAME::TheoraVideoFrame const* frame = clip->GetNextFrame();
        if (frame && frame->number != last) {
            last = frame->number;
            ++frames;
            if (frame->width != clip->GetWidth() || frame->height != clip->GetHeight() ||
                frame->pixels.size() != size_t(frame->width) * size_t(frame->height) * 4)
                std::abort();
        } else {
            std::this_thread::yield();
        }
    }
    clip->Update(0.1f);
    clip->Stop();
    return 0;
}
