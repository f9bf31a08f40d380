#pragma once

#include "plugins/headlesssound/HeadlessSoundControl.h"
#include "sound/SoundSystem.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace GAME::HeadlessSound {

// A sound object of the stand-in device: simulated playback whose position
// advances with the module's clock at each system Update; with mixing on
// (the "wavsound" module) the decoded PCM is mixed into the output file.
// Every call is tallied, and logged while a test records. Main thread, like
// the engine that drives it.
struct Voice
{
    int serial = 0;
    int lengthMs = 0;
    // Milliseconds played in the current run.
    double positionMs = 0.0;
    float volume = 1.0f;
    int rate = 44100;
    float position[3] = {0.0f, 0.0f, 0.0f};
    float nearDistance = 1.0f;
    float farDistance = 100.0f;
    int playCount = 0;
    int volumeCount = 0;

    // Decoded PCM for mixing: interleaved frames of `channels` 16-bit
    // samples at `sampleRate`.
    std::vector<int16_t> pcm;
    int channels = 0;
    int sampleRate = 0;
    // Float blocks fed to an external stream, not yet mixed.
    std::deque<float> queued;
    int queuedChannels = 2;
    int queuedRate = 44100;
    double mixCursor = 0.0;
    unsigned bytesWritten = 0;
    unsigned bytesPlayed = 0;
    double streamSeconds = 0.0;
};

class HeadlessSample final : public SoundSample
{
public:
    explicit HeadlessSample(bool is3d);
    ~HeadlessSample() override;

    void Update() override;
    bool IsPlaying() override;
    void SetFinished() override;
    void Play() override;
    void Stop() override;
    void Pause() override;
    void Resume() override;
    void SetVolume(float volume) override;
    void SetPlaybackRate(int hz) override;
    void Set3dPosition(float x, float y, float z) override;
    void SetFalloffDistances(float nearDistance, float farDistance) override;
    void GetTime(int* lengthMs, int* positionMs) override;
    bool LoadFromMemory(void const* image, unsigned size) override;

    Voice& GetVoice() { return m_voice; }
    void SetState(int state) { m_state = state; }

private:
    Voice m_voice;
};

class HeadlessStream final : public SoundStream
{
public:
    // A file stream when `fileName` is given, else fed by StreamData.
    HeadlessStream(bool is3d, char const* fileName);
    ~HeadlessStream() override;

    void Update() override;
    bool IsPlaying() override;
    void Play() override;
    void Stop() override;
    void Pause() override;
    void Resume() override;
    void SetVolume(float volume) override;
    void GetTime(int* lengthMs, int* positionMs) override;
    bool StreamData(uint8_t const* data, unsigned bytes, int channels, int sampleRate) override;
    bool StreamData(float const* samples, int count, int channels, int sampleRate) override;
    float GetStreamTime() override;
    unsigned GetBytesWritten() override;
    unsigned GetBytesPlayed() override;

    Voice& GetVoice() { return m_voice; }
    bool IsFileStream() const { return m_fileStream; }
    void SetState(int state) { m_state = state; }

private:
    Voice m_voice;
    bool m_fileStream;
};

class HeadlessSoundSystem final : public SoundSystem
{
public:
    HeadlessSoundSystem();
    ~HeadlessSoundSystem() override;

    void GetSoundDeviceNames(std::vector<std::string>& names) override;
    void GetCaptureDeviceNames(std::vector<std::string>& names) override;
    bool Open(EWindow* window, int deviceIndex, int bitsPerSample, int sampleRate, int channels) override;
    void SetCaptureDevice(int index) override;
    void Update() override;
    void Close() override;
    bool Supports3D() override;
    void SetMasterVolume(float volume) override;
    void SetSpeakerType(int type) override;
    Sound* CreateSample(bool is3d) override;
    SoundStream* CreateStream() override;
    Sound* CreateFileStream(char const* fileName, int flags) override;
    void DestroySound(Sound* sound) override;
    void SetListenerPosition(float x, float y, float z) override;
    void SetListenerOrientation(float forwardX, float forwardY, float forwardZ, float upX, float upY,
                                float upZ) override;
    void SetCaptureEnabled(bool enabled) override;
    unsigned GetCapturedAudioData(std::vector<uint8_t>& buffer) override;

private:
    void Advance(double ms);
    void Mix(double ms);
    void WriteWav();

    bool m_open = false;
    int m_lastClock = 0;
    bool m_clockStarted = false;
    double m_mixCarry = 0.0;
    std::vector<int16_t> m_output;
};

// What the module was built as: "wavsound" mixes, "headlesssound" does not.
extern bool const kMixes;

// The module's shared state, behind one lock.
void LogCall(char const* name, int sound, std::initializer_list<int> ints = {},
             std::initializer_list<float> floats = {});
HeadlessSoundKnobs Knobs();
int RegisterSound(Sound* sound, Voice* voice, bool isStream);
void UnregisterSound(int serial);
int CurrentClock();
void NoteSystem(int delta);

} // namespace GAME::HeadlessSound
