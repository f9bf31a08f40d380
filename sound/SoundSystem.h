#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace GAME {

class EWindow;

// Base of every sound object a sound-device plug-in makes: a sample or a
// stream, 2D or 3D, with a loop count and a playing state. The engine never
// deletes one itself; it hands it back through SoundSystem::DestroySound.
// The state must read 2 while paused: the sound manager takes a sound that
// is neither paused nor playing as ended and then either plays it again or
// frees it, so Stop must end IsPlaying and Play must restart an ended sound.
// Main thread only, like the sound manager that drives it.
class Sound
{
public:
    enum Type : int32_t
    {
        TYPE_SAMPLE = 0,
        TYPE_STREAM = 1,
    };

    enum State : int32_t
    {
        STATE_STOPPED = 0,
        STATE_PLAYING = 1,
        STATE_PAUSED = 2,
    };

    Sound(Type type, bool is3d) : m_type(type), m_is3d(is3d) {}
    virtual ~Sound() = default;
    Sound(Sound const&) = default;
    Sound& operator=(Sound const&) = default;

    Type GetType() const { return m_type; }
    bool Is3d() const { return m_is3d; }
    int GetState() const { return m_state; }
    bool IsPaused() const { return m_state == STATE_PAUSED; }
    int GetLoopCount() const { return m_loopCount; }
    // -1 plays endlessly.
    void SetLoopCount(int count) { m_loopCount = count; }
    // 1, unchanged, for an endless sound; otherwise the lowered count.
    int DecLoopCount()
    {
        if (m_loopCount == -1)
            return 1;
        return --m_loopCount;
    }

    virtual void Update() {}
    virtual bool IsPlaying() { return m_state == STATE_PLAYING; }
    virtual void SetFinished() { m_state = STATE_STOPPED; }
    // Starts, or restarts an ended sound.
    virtual void Play() = 0;
    virtual void Stop() = 0;
    virtual void Pause() = 0;
    virtual void Resume() = 0;
    // Gain from 0 to 1.
    virtual void SetVolume(float volume) = 0;
    virtual void SetPlaybackRate(int hz);
    // Relative to the listener's region.
    virtual void Set3dPosition(float x, float y, float z);
    virtual void SetFalloffDistances(float nearDistance, float farDistance);
    // Milliseconds; either pointer may be null.
    virtual void GetTime(int* lengthMs, int* positionMs);

protected:
    Type m_type;
    bool m_is3d;
    // How many times the sound is still to be played.
    int m_loopCount = 1;
    int m_state = STATE_STOPPED;
};

// A sound played from a whole file image in memory.
class SoundSample : public Sound
{
public:
    explicit SoundSample(bool is3d) : Sound(TYPE_SAMPLE, is3d) {}

    // The bytes of a sound file as the sound resource holds them; false when
    // the plug-in cannot play them.
    virtual bool LoadFromMemory(void const* image, unsigned size) = 0;
};

// A sound played as it arrives: a file read bit by bit, or blocks of PCM fed
// from outside (video sound, voice). The base accepts no block and does
// nothing on the transport calls: a plug-in overrides what it supports.
class SoundStream : public Sound
{
public:
    explicit SoundStream(bool is3d) : Sound(TYPE_STREAM, is3d) {}

    void Play() override {}
    void Stop() override {}
    void Pause() override {}
    void Resume() override {}
    // True when the block of PCM bytes was accepted.
    virtual bool StreamData(uint8_t const* data, unsigned bytes, int channels, int sampleRate);
    // True when the block of 32-bit float samples was accepted.
    virtual bool StreamData(float const* samples, int count, int channels, int sampleRate);
    // Seconds played.
    virtual float GetStreamTime();
    virtual unsigned GetBytesWritten();
    virtual unsigned GetBytesPlayed();
};

// The sound device a plug-in library implements. The library exports
// "CreateSoundSystem" (no arguments, returns a new system or null) and
// "DestroySoundSystem" (takes the address of the engine's pointer). The sound
// manager calls it on the main thread only, in this order: Open once,
// Supports3D, SetCaptureDevice after a successful open, then per frame the
// sound and listener calls, last Update; at the end DestroySound for every
// object still held, Close, and the library's destroy function.
class SoundSystem
{
public:
    virtual ~SoundSystem() = default;

    virtual void GetSoundDeviceNames(std::vector<std::string>& names) = 0;
    virtual void GetCaptureDeviceNames(std::vector<std::string>& names) = 0;
    // The engine passes 16 bits, 44100 Hz and 2 channels.
    virtual bool Open(EWindow* window, int deviceIndex, int bitsPerSample, int sampleRate, int channels) = 0;
    virtual void SetCaptureDevice(int index) = 0;
    virtual void Update() = 0;
    virtual void Close() = 0;
    virtual bool Supports3D() = 0;
    virtual void SetMasterVolume(float volume) = 0;
    // 0 to 5; what they mean is the plug-in's.
    virtual void SetSpeakerType(int type) = 0;
    // A new SoundSample, or null.
    virtual Sound* CreateSample(bool is3d) = 0;
    // A new stream fed by StreamData.
    virtual SoundStream* CreateStream() = 0;
    // A new SoundStream playing the named file, or null; `flags` is 0.
    virtual Sound* CreateFileStream(char const* fileName, int flags) = 0;
    virtual void DestroySound(Sound* sound) = 0;
    // Within the listener's own region.
    virtual void SetListenerPosition(float x, float y, float z) = 0;
    virtual void SetListenerOrientation(float forwardX, float forwardY, float forwardZ, float upX, float upY,
                                        float upZ) = 0;
    virtual void SetCaptureEnabled(bool enabled) = 0;
    // Captured audio into `buffer`; its size in bytes.
    virtual unsigned GetCapturedAudioData(std::vector<uint8_t>& buffer) = 0;

    // File callbacks for a plug-in that streams files through the engine's
    // file system. The handle is the plug-in's to keep between the calls;
    // any thread may use a handle, one at a time.
    // 1 with a new handle in `*handle`, or 0 and no handle.
    static unsigned StreamOpenCallback(char const* name, void** handle);
    static void StreamCloseCallback(void* handle);
    // Origin 0 from the start, 1 from the position, 2 back from the end; the
    // new position is kept within the file. Returns the position.
    static int StreamSeekCallback(void* handle, int offset, int origin);
    // Bytes read, 0 at the end, -1 when the file cannot be read there.
    static int StreamReadCallback(void* handle, void* buffer, unsigned size);
    static long StreamTellCallback(void* handle);
};

using CreateSoundSystemFunction = SoundSystem* (*)();
using DestroySoundSystemFunction = void (*)(SoundSystem** system);

} // namespace GAME
