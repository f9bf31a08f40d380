#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace GAME {

class TheoraVideoClip;

// A clip's clock. Advanced by the manager's update unless paused; a holder
// that sets the time itself derives and makes Advance do nothing.
class TheoraTimer
{
public:
    virtual ~TheoraTimer() = default;
    virtual void Advance(float seconds)
    {
        if (!m_paused)
            m_time += seconds * m_speed;
    }
    float GetTime() const { return m_time; }
    void Seek(float time) { m_time = time; }
    float GetSpeed() const { return m_speed; }
    void SetSpeed(float speed) { m_speed = speed; }
    bool IsPaused() const { return m_paused; }
    void Pause() { m_paused = true; }
    void Play() { m_paused = false; }

private:
    float m_time = 0.0f;
    float m_speed = 1.0f;
    bool m_paused = false;
};

// Receives a clip's decoded sound as blocks of interleaved floats, on the
// thread that runs the manager's update.
class TheoraAudioInterface
{
public:
    TheoraAudioInterface(TheoraVideoClip* clip, int channels, int sampleRate)
        : m_clip(clip), m_channels(channels), m_sampleRate(sampleRate)
    {}
    virtual ~TheoraAudioInterface() = default;
    // `count` floats, `count / channels` sample frames.
    virtual void Insert(float const* samples, int count) = 0;
    TheoraVideoClip* GetClip() const { return m_clip; }
    int GetChannels() const { return m_channels; }
    int GetSampleRate() const { return m_sampleRate; }

private:
    TheoraVideoClip* m_clip;
    int m_channels;
    int m_sampleRate;
};

class TheoraAudioInterfaceFactory
{
public:
    virtual ~TheoraAudioInterfaceFactory() = default;
    virtual TheoraAudioInterface* Create(TheoraVideoClip* clip, int channels, int sampleRate) = 0;
};

// One decoded picture; the data is height rows of width x bytesPerPixel
// bytes, packed.
struct TheoraVideoFrame
{
    int number = 0;
    float time = 0.0f;
    int width = 0;
    int height = 0;
    int bytesPerPixel = 4;
    std::vector<uint8_t> pixels;
    uint8_t const* GetData() const { return pixels.data(); }
};

// A playing video. The operations other than the decoding itself are main
// thread only.
class TheoraVideoClip
{
public:
    virtual ~TheoraVideoClip() = default;
    void SetTimer(TheoraTimer* timer) { m_timer = timer ? timer : &m_ownTimer; }
    TheoraTimer* GetTimer() const { return m_timer; }
    // The newest ready frame due at the timer's time (older ones are
    // dropped); null when none is due. Valid until the next call, Stop or
    // the clip's destruction.
    virtual TheoraVideoFrame const* GetNextFrame() = 0;
    virtual int GetWidth() const = 0;
    virtual int GetHeight() const = 0;
    virtual int GetReadyFrameCount() const = 0;
    // Whether decoding has reached the end (or a break) of the stream, so
    // no more frames will become ready.
    virtual bool HasDecodedAll() const = 0;
    virtual bool IsSeeking() const = 0;
    virtual float GetDuration() const = 0;
    // Whether the picture carries its alpha mask beside it (twice as wide).
    virtual bool HasAlphaBesidePicture() const { return false; }
    // Rewinds to the start, paused.
    virtual void Stop() = 0;
    // The manager's step: advances the timer and, while it runs, hands the
    // decoded sound to the audio interface.
    virtual void Update(float seconds) { m_timer->Advance(seconds); }

private:
    TheoraTimer m_ownTimer;
    TheoraTimer* m_timer = &m_ownTimer;
};

// Owns the clips. `CreateClip` answers null (and logs) for a file that
// cannot be played.
class TheoraVideoManager
{
public:
    // The one output mode made: 4 bytes per pixel, b g r a in memory.
    static constexpr int kOutputBgra = 8;

    TheoraVideoManager() = default;
    virtual ~TheoraVideoManager();
    TheoraVideoManager(TheoraVideoManager const&) = delete;
    TheoraVideoManager& operator=(TheoraVideoManager const&) = delete;

    void SetAudioInterfaceFactory(TheoraAudioInterfaceFactory* factory) { m_audioFactory = factory; }
    TheoraAudioInterfaceFactory* GetAudioInterfaceFactory() const { return m_audioFactory; }
    TheoraVideoClip* CreateClip(std::string const& file, int outputMode, int precachedFrames, bool powerOfTwoStride);
    void DestroyClip(TheoraVideoClip* clip);
    void Update(float seconds);

protected:
    // Makes the clip; a stand-in layer overrides this.
    virtual std::unique_ptr<TheoraVideoClip> OpenClip(std::string const& file, int precachedFrames);

private:
    TheoraAudioInterfaceFactory* m_audioFactory = nullptr;
    std::vector<std::unique_ptr<TheoraVideoClip>> m_clips;
};

// A clip over Ogg bytes held in memory: opens from a buffer (the manager
// reads the file whole). Null from Open when the headers do not give a
// Theora stream.
std::unique_ptr<TheoraVideoClip> OpenOggVideoClip(std::vector<uint8_t> bytes, int precachedFrames,
                                                  TheoraAudioInterfaceFactory* audioFactory);

} // namespace GAME
