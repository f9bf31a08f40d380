/*
 * Plays sounds without a device: it logs the calls made, keeps each sound's state and moves
 * playback on by a clock. Sounds and systems share one ModuleState behind a mutex, and a sound
 * registers itself when built, getting the serial by which calls and queries refer to it.
 * HeadlessSoundSystem::Update measures the time passed, mixes that stretch if kMixes is set and
 * then advances the playing sounds. Close writes the mixed output as a WAV file. The exported
 * functions at the end create and destroy the system, set its knobs and clock, and read back what
 * happened.
 */
#include "plugins/headlesssound/HeadlessSound.h"

#include "core/Clock.h"
#include "core/Log.h"
#include "platform/FileIO.h"
#include "sound/SoundResource.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>

namespace GAME::HeadlessSound {

namespace {

constexpr int kOutputRate = 44100;

// Zero in the other knobs means no forced failure and no forced length, so only these fields need
// a value of their own.
HeadlessSoundKnobs DefaultKnobs()
{
    HeadlessSoundKnobs knobs{};
    knobs.defaultLengthMs = 1000;
    knobs.initialLoopCount = 1;
    return knobs;
}

// Both pointers are borrowed, and the voice is a member of the sound, so the entry has to be
// removed before the sound is gone. isStream tells which class the sound may be cast to, as those
// casts are unchecked.
struct SoundEntry
{
    Sound* sound;
    Voice* voice;
    bool isStream;
};

// There is one of these for the whole module, so settings and sounds outlive any single system.
// Its fields are read and written with `mutex` held.
struct ModuleState
{
    std::recursive_mutex mutex;
    // Kept only while recording: a windowed run makes thousands a second.
    bool recordCalls = false;
    std::vector<HeadlessSoundCall> calls;
    // Calls by name, kept whether or not they are recorded.
    std::map<std::string, int> tallies;
    HeadlessSoundKnobs knobs = DefaultKnobs();
    std::vector<std::string> deviceNames{"Headless Output"};
    std::vector<std::string> captureNames{"Headless Capture"};
    bool manualClock = false;
    // Stands in for the machine's time while manualClock is set.
    int clock = 0;
    // Starts at 1 because 0 stands for no sound in logged calls and in lookups by pointer.
    int nextSerial = 1;
    std::map<int, SoundEntry> sounds;
    // Serials handed out and since destroyed, with their last state.
    std::map<int, HeadlessSoundInfo> destroyed;
    int liveSystems = 0;
    int openCount = 0;
    // This and the capture device stay at -1 until the engine sets them.
    int speakerType = -1;
    int captureDevice = -1;
    float masterVolume = 1.0f;
    float listenerPosition[3] = {0.0f, 0.0f, 0.0f};
    float listenerForward[3] = {0.0f, 0.0f, 1.0f};
    float listenerUp[3] = {0.0f, 1.0f, 0.0f};
    std::string wavPath;
};

// A static inside the function is built at the first call, so the state exists before any caller
// needs it.
ModuleState& Module()
{
    static ModuleState state;
    return state;
}

using Lock = std::lock_guard<std::recursive_mutex>;

// Puts little-endian bytes together one at a time, so neither the alignment of `bytes` nor the
// byte order of the machine matters.
uint32_t ReadU32(uint8_t const* bytes)
{
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

// Little-endian as well: the bytes 0x44 0xAC give 44100.
uint16_t ReadU16(uint8_t const* bytes)
{
    return uint16_t(bytes[0] | bytes[1] << 8);
}

// Takes a snapshot by value, which can be kept after the sound is gone. The caller holds the
// module's mutex and the sound must still exist. The position loses its fraction of a millisecond.
HeadlessSoundInfo Describe(SoundEntry const& entry)
{
    HeadlessSoundInfo info{};
    Voice const& voice = *entry.voice;
    info.alive = 1;
    info.type = entry.sound->GetType();
    info.is3d = entry.sound->Is3d() ? 1 : 0;
    info.state = entry.sound->GetState();
    info.loopCount = entry.sound->GetLoopCount();
    info.rate = voice.rate;
    info.lengthMs = voice.lengthMs;
    info.positionMs = int(voice.positionMs);
    info.playCount = voice.playCount;
    info.volumeCount = voice.volumeCount;
    info.volume = voice.volume;
    std::copy(voice.position, voice.position + 3, info.position);
    info.nearDistance = voice.nearDistance;
    info.farDistance = voice.farDistance;
    return info;
}

// Playback speed in source time per output time.
double Speed(Voice const& voice)
{
    // Data made at 22050 Hz and played at a rate of 44100 gives 2.0. A voice with no known sample
    // rate runs at the speed of the clock.
    return voice.sampleRate > 0 ? double(voice.rate) / double(voice.sampleRate) : 1.0;
}

} // namespace

// At most five ints and six floats are kept, and unused slots stay zero. Takes the mutex itself,
// so callers log before they lock.
void LogCall(char const* name, int sound, std::initializer_list<int> ints, std::initializer_list<float> floats)
{
    HeadlessSoundCall call{};
    std::snprintf(call.name, sizeof(call.name), "%s", name);
    call.sound = sound;
    std::copy_n(ints.begin(), std::min<size_t>(ints.size(), 5), call.ints);
    std::copy_n(floats.begin(), std::min<size_t>(floats.size(), 6), call.floats);
    Lock lock(Module().mutex);
    ModuleState& state = Module();
    // Tallied under the name as it was stored, possibly cut short, so that tallies and recorded
    // calls agree.
    ++state.tallies[call.name];
    if (state.recordCalls)
        state.calls.push_back(call);
}

// Returns a copy, so a caller can read several knobs without the lock and still see one consistent
// set.
HeadlessSoundKnobs Knobs()
{
    Lock lock(Module().mutex);
    return Module().knobs;
}

// Also writes the serial into the voice, so that the sound's methods can log it without a lookup.
// Serials only rise and are not reused, which lets one still name a sound that has been destroyed.
int RegisterSound(Sound* sound, Voice* voice, bool isStream)
{
    Lock lock(Module().mutex);
    int const serial = Module().nextSerial++;
    voice->serial = serial;
    Module().sounds[serial] = {sound, voice, isStream};
    return serial;
}

void UnregisterSound(int serial)
{
    Lock lock(Module().mutex);
    auto found = Module().sounds.find(serial);
    if (found == Module().sounds.end())
        return;
    // The snapshot comes before the erase and reads through the entry's pointers, which is why the
    // destructors call this while the voice still exists.
    HeadlessSoundInfo info = Describe(found->second);
    info.alive = 0;
    Module().destroyed[serial] = info;
    Module().sounds.erase(found);
}

// After HeadlessSoundSetClock time moves only when that is called again, until HeadlessSoundReset
// goes back to the machine's time.
int CurrentClock()
{
    Lock lock(Module().mutex);
    return Module().manualClock ? Module().clock : GetMachineTime();
}

void NoteSystem(int delta)
{
    Lock lock(Module().mutex);
    Module().liveSystems += delta;
}

// --- samples ---------------------------------------------------------------

HeadlessSample::HeadlessSample(bool is3d) : SoundSample(is3d)
{
    // Registering comes first because it assigns the serial. The default length holds until
    // LoadFromMemory sets another.
    RegisterSound(this, &m_voice, false);
    m_loopCount = Knobs().initialLoopCount;
    m_voice.lengthMs = Knobs().defaultLengthMs;
}

HeadlessSample::~HeadlessSample()
{
    UnregisterSound(m_voice.serial);
}

// Only logged, since time moves on for all sounds together in HeadlessSoundSystem::Update.
void HeadlessSample::Update()
{
    LogCall("Update", m_voice.serial);
}

// Does not look at the clock: a sound that runs out is marked stopped by Advance, so it counts as
// playing until the system's next update.
bool HeadlessSample::IsPlaying()
{
    LogCall("IsPlaying", m_voice.serial);
    Lock lock(Module().mutex);
    return m_state == STATE_PLAYING;
}

void HeadlessSample::SetFinished()
{
    LogCall("SetFinished", m_voice.serial);
    Lock lock(Module().mutex);
    // Unlike Stop, this leaves the position where it was.
    m_state = STATE_STOPPED;
}

void HeadlessSample::Play()
{
    LogCall("Play", m_voice.serial, {m_loopCount});
    Lock lock(Module().mutex);
    // A paused sound goes on from where it stood; from any other state it starts over, so a second
    // Play on a playing sound restarts it.
    if (m_state != STATE_PAUSED)
        m_voice.positionMs = 0.0;
    m_state = STATE_PLAYING;
    ++m_voice.playCount;
}

void HeadlessSample::Stop()
{
    LogCall("Stop", m_voice.serial);
    Lock lock(Module().mutex);
    m_state = STATE_STOPPED;
    m_voice.positionMs = 0.0;
}

void HeadlessSample::Pause()
{
    LogCall("Pause", m_voice.serial);
    Lock lock(Module().mutex);
    // Only a playing sound can be paused, so Pause followed by Resume cannot start a stopped one.
    if (m_state == STATE_PLAYING)
        m_state = STATE_PAUSED;
}

// Unlike Play, this does not raise the play count.
void HeadlessSample::Resume()
{
    LogCall("Resume", m_voice.serial);
    Lock lock(Module().mutex);
    if (m_state == STATE_PAUSED)
        m_state = STATE_PLAYING;
}

void HeadlessSample::SetVolume(float volume)
{
    LogCall("SetVolume", m_voice.serial, {}, {volume});
    Lock lock(Module().mutex);
    m_voice.volume = volume;
    // Counts calls, including those that set the same volume again.
    ++m_voice.volumeCount;
}

void HeadlessSample::SetPlaybackRate(int hz)
{
    LogCall("SetPlaybackRate", m_voice.serial, {hz});
    Lock lock(Module().mutex);
    // sampleRate stays that of the data; Speed takes the ratio of the two.
    m_voice.rate = hz;
}

void HeadlessSample::Set3dPosition(float x, float y, float z)
{
    LogCall("Set3dPosition", m_voice.serial, {}, {x, y, z});
    Lock lock(Module().mutex);
    m_voice.position[0] = x;
    m_voice.position[1] = y;
    m_voice.position[2] = z;
}

// Mix plays a 3D sound at full gain up to `nearDistance` and leaves it silent from `farDistance`
// on.
void HeadlessSample::SetFalloffDistances(float nearDistance, float farDistance)
{
    LogCall("SetFalloffDistances", m_voice.serial, {}, {nearDistance, farDistance});
    Lock lock(Module().mutex);
    m_voice.nearDistance = nearDistance;
    m_voice.farDistance = farDistance;
}

void HeadlessSample::GetTime(int* lengthMs, int* positionMs)
{
    LogCall("GetTime", m_voice.serial);
    Lock lock(Module().mutex);
    if (lengthMs != nullptr)
        *lengthMs = m_voice.lengthMs;
    // The fraction is cut off, so 12.9 ms reads as 12.
    if (positionMs != nullptr)
        *positionMs = int(m_voice.positionMs);
}

// Ogg data is known by its first four bytes and is not decoded, so its length comes from the
// knobs. Anything else must be a PCM WAV image of one or two channels with 8 or 16 bits. The voice
// is changed only after every check has passed, so a failed load leaves it as it was.
bool HeadlessSample::LoadFromMemory(void const* image, unsigned size)
{
    LogCall("LoadFromMemory", m_voice.serial, {int(size)});
    HeadlessSoundKnobs const knobs = Knobs();
    // The tag test below reads four bytes.
    if (knobs.loadFromMemoryFails != 0 || image == nullptr || size < 4)
        return false;
    auto const* bytes = static_cast<uint8_t const*>(image);
    Lock lock(Module().mutex);
    if (ReadU32(bytes) == FourCC("OggS")) {
        m_voice.lengthMs = knobs.forceLengthMs > 0 ? knobs.forceLengthMs : knobs.defaultLengthMs;
        return true;
    }
    unsigned dataSize = 0;
    auto const* data = static_cast<uint8_t const*>(RIFFGetWAVData(image, size, dataSize));
    unsigned fmtOffset = 0;
    unsigned fmtSize = 0;
    // The first 16 bytes of the format chunk are read below, so both the chunk and the image must
    // hold them. The sum is made in 64 bits so that a large offset cannot wrap.
    if (data == nullptr || !RIFFGetChunk(image, size, FourCC("fmt "), fmtOffset, fmtSize) || fmtSize < 16 ||
        uint64_t(fmtOffset) + 16 > size)
        return false;
    uint8_t const* format = bytes + fmtOffset;
    int const channels = ReadU16(format + 2);
    int const sampleRate = int(ReadU32(format + 4));
    int const blockAlign = ReadU16(format + 12);
    int const bits = ReadU16(format + 14);
    // Format 1 is PCM. The last test also rules out a block size of 0, which would divide by zero
    // below; two channels of 16 bits need 4.
    if (ReadU16(format) != 1 || channels < 1 || channels > 2 || (bits != 8 && bits != 16) || sampleRate <= 0 ||
        blockAlign != channels * bits / 8)
        return false;
    // An incomplete frame at the end is dropped.
    unsigned const frames = dataSize / unsigned(blockAlign);
    m_voice.channels = channels;
    m_voice.sampleRate = sampleRate;
    // A frame holds one sample for each channel: 176400 bytes at 4 bytes a frame are 44100 frames,
    // or 1000 ms at 44100 Hz. The product is made in 64 bits because 32 would overflow beyond
    // about 4.29 million frames.
    m_voice.lengthMs =
        knobs.forceLengthMs > 0 ? knobs.forceLengthMs : int(uint64_t(frames) * 1000 / unsigned(sampleRate));
    // Only Mix reads the samples, so without mixing the length is enough.
    if (kMixes) {
        m_voice.pcm.resize(size_t(frames) * size_t(channels));
        // Samples of 8 bits are unsigned with silence at 128, so 128 becomes 0 and 255 becomes
        // 32512.
        for (size_t i = 0; i < m_voice.pcm.size(); ++i)
            m_voice.pcm[i] = bits == 16 ? int16_t(ReadU16(data + 2 * i)) : int16_t((int(data[i]) - 128) << 8);
    }
    return true;
}

// --- streams ---------------------------------------------------------------

HeadlessStream::HeadlessStream(bool is3d, char const* fileName) : SoundStream(is3d), m_fileStream(fileName != nullptr)
{
    // Without a file name the stream is fed through StreamData. It has no length then, and Advance
    // drains its queue instead of moving its position.
    RegisterSound(this, &m_voice, true);
    HeadlessSoundKnobs const knobs = Knobs();
    m_loopCount = knobs.initialLoopCount;
    m_voice.lengthMs = m_fileStream ? (knobs.forceLengthMs > 0 ? knobs.forceLengthMs : knobs.defaultLengthMs) : 0;
}

HeadlessStream::~HeadlessStream()
{
    UnregisterSound(m_voice.serial);
}

void HeadlessStream::Update()
{
    LogCall("Update", m_voice.serial);
}

bool HeadlessStream::IsPlaying()
{
    LogCall("IsPlaying", m_voice.serial);
    Lock lock(Module().mutex);
    return m_state == STATE_PLAYING;
}

void HeadlessStream::Play()
{
    LogCall("Play", m_voice.serial, {m_loopCount});
    Lock lock(Module().mutex);
    // A fed stream has no position to rewind; it plays whatever is queued.
    if (m_state != STATE_PAUSED && m_fileStream)
        m_voice.positionMs = 0.0;
    m_state = STATE_PLAYING;
    ++m_voice.playCount;
}

// Queued samples are kept, so a fed stream goes on with them at the next Play.
void HeadlessStream::Stop()
{
    LogCall("Stop", m_voice.serial);
    Lock lock(Module().mutex);
    m_state = STATE_STOPPED;
    m_voice.positionMs = 0.0;
}

void HeadlessStream::Pause()
{
    LogCall("Pause", m_voice.serial);
    Lock lock(Module().mutex);
    if (m_state == STATE_PLAYING)
        m_state = STATE_PAUSED;
}

void HeadlessStream::Resume()
{
    LogCall("Resume", m_voice.serial);
    Lock lock(Module().mutex);
    if (m_state == STATE_PAUSED)
        m_state = STATE_PLAYING;
}

void HeadlessStream::SetVolume(float volume)
{
    LogCall("SetVolume", m_voice.serial, {}, {volume});
    Lock lock(Module().mutex);
    m_voice.volume = volume;
    ++m_voice.volumeCount;
}

void HeadlessStream::GetTime(int* lengthMs, int* positionMs)
{
    LogCall("GetTime", m_voice.serial);
    Lock lock(Module().mutex);
    if (lengthMs != nullptr)
        *lengthMs = m_voice.lengthMs;
    if (positionMs != nullptr)
        *positionMs = int(m_voice.positionMs);
}

bool HeadlessStream::StreamData(uint8_t const* data, unsigned bytes, int channels, int sampleRate)
{
    // The last number tells the overloads apart in the log: 0 for 16-bit data, 1 for floats.
    LogCall("StreamData", m_voice.serial, {int(bytes), channels, sampleRate, 0});
    // With this knob set the base class decides the answer and nothing is queued.
    if (Knobs().streamsRefuseData != 0)
        return SoundStream::StreamData(data, bytes, channels, sampleRate);
    if (data == nullptr || channels < 1 || channels > 2 || sampleRate <= 0)
        return false;
    // Samples are scaled to the range -1 to 1, so that both overloads feed one queue: -32768
    // becomes -1.0. An odd last byte is not queued.
    Lock lock(Module().mutex);
    // 16-bit PCM.
    for (unsigned i = 0; i + 1 < bytes; i += 2)
        m_voice.queued.push_back(float(int16_t(ReadU16(data + i))) / 32768.0f);
    // The queue has one format, so the channels and rate of the latest call also govern samples
    // queued before it.
    m_voice.queuedChannels = channels;
    m_voice.queuedRate = sampleRate;
    m_voice.bytesWritten += bytes;
    return true;
}

// `count` is in single samples over all channels: 100 stereo frames are 200.
bool HeadlessStream::StreamData(float const* samples, int count, int channels, int sampleRate)
{
    LogCall("StreamData", m_voice.serial, {count, channels, sampleRate, 1});
    if (Knobs().streamsRefuseData != 0)
        return SoundStream::StreamData(samples, count, channels, sampleRate);
    if (samples == nullptr || count < 0 || channels < 1 || channels > 2 || sampleRate <= 0)
        return false;
    Lock lock(Module().mutex);
    m_voice.queued.insert(m_voice.queued.end(), samples, samples + count);
    m_voice.queuedChannels = channels;
    m_voice.queuedRate = sampleRate;
    // Four bytes a sample, the same size by which Advance counts bytesPlayed.
    m_voice.bytesWritten += unsigned(count) * 4;
    return true;
}

float HeadlessStream::GetStreamTime()
{
    LogCall("GetStreamTime", m_voice.serial);
    Lock lock(Module().mutex);
    // The time played since the last question: the caller adds it up.
    float const seconds = float(m_voice.streamSeconds);
    // Cleared under the lock that Advance adds under, so no stretch of time is lost or told twice.
    m_voice.streamSeconds = 0.0;
    return seconds;
}

unsigned HeadlessStream::GetBytesWritten()
{
    LogCall("GetBytesWritten", m_voice.serial);
    Lock lock(Module().mutex);
    return m_voice.bytesWritten;
}

// Rises when Advance takes samples from the queue, not when they are handed in.
unsigned HeadlessStream::GetBytesPlayed()
{
    LogCall("GetBytesPlayed", m_voice.serial);
    Lock lock(Module().mutex);
    return m_voice.bytesPlayed;
}

// --- system ----------------------------------------------------------------

HeadlessSoundSystem::HeadlessSoundSystem()
{
    NoteSystem(1);
}

HeadlessSoundSystem::~HeadlessSoundSystem()
{
    NoteSystem(-1);
}

void HeadlessSoundSystem::GetSoundDeviceNames(std::vector<std::string>& names)
{
    LogCall("GetSoundDeviceNames", 0);
    Lock lock(Module().mutex);
    names = Module().deviceNames;
}

void HeadlessSoundSystem::GetCaptureDeviceNames(std::vector<std::string>& names)
{
    LogCall("GetCaptureDeviceNames", 0);
    Lock lock(Module().mutex);
    names = Module().captureNames;
}

bool HeadlessSoundSystem::Open(EWindow* window, int deviceIndex, int bitsPerSample, int sampleRate, int channels)
{
    LogCall("Open", 0, {deviceIndex, bitsPerSample, sampleRate, channels, window != nullptr ? 1 : 0});
    Lock lock(Module().mutex);
    // Counts attempts, so those refused by the openFails knob are included.
    ++Module().openCount;
    m_open = Module().knobs.openFails == 0;
    return m_open;
}

void HeadlessSoundSystem::SetCaptureDevice(int index)
{
    LogCall("SetCaptureDevice", 0, {index});
    Lock lock(Module().mutex);
    Module().captureDevice = index;
}

void HeadlessSoundSystem::Update()
{
    LogCall("Update", 0);
    int const now = CurrentClock();
    // The first update only notes the time, as there is nothing yet to measure from.
    if (!m_clockStarted) {
        m_clockStarted = true;
        m_lastClock = now;
        return;
    }
    int const elapsed = MachineTimeElapsed(m_lastClock, now);
    // Moved on even when no time has passed or the clock went back, so the next update measures
    // from the new reading.
    m_lastClock = now;
    if (elapsed <= 0)
        return;
    // Mixing comes first, because Advance removes from the queues the very samples that belong to
    // this stretch.
    if (kMixes)
        Mix(elapsed);
    Advance(elapsed);
}

// Moves every playing sound on by `ms` of clock time. A fed stream uses up its queue; samples and
// file streams move their position, scaled by Speed, and stop at their end.
void HeadlessSoundSystem::Advance(double ms)
{
    Lock lock(Module().mutex);
    for (auto& [serial, entry] : Module().sounds) {
        if (entry.sound->GetState() != Sound::STATE_PLAYING)
            continue;
        Voice& voice = *entry.voice;
        if (entry.isStream && !static_cast<HeadlessStream*>(entry.sound)->IsFileStream()) {
            // Whole frames times channels: 10 ms at 44100 Hz are 441 frames, or 882 samples in
            // stereo.
            size_t const wanted = size_t(ms * voice.queuedRate / 1000.0) * size_t(voice.queuedChannels);
            // A queue that runs dry does not stop the stream, which stays playing and waits for
            // more data.
            size_t const taken = std::min(wanted, voice.queued.size());
            voice.queued.erase(voice.queued.begin(), voice.queued.begin() + ptrdiff_t(taken));
            voice.bytesPlayed += unsigned(taken * 4);
            // Only samples really taken count as time: 882 stereo samples at 44100 Hz add 0.01
            // seconds, and a starved stream adds nothing.
            voice.streamSeconds += double(taken) / double(voice.queuedChannels) / double(voice.queuedRate);
            continue;
        }
        voice.positionMs += ms * Speed(voice);
        if (voice.positionMs >= voice.lengthMs) {
            // The position is held at the end and not rewound, so a sound at 990 of 1000 ms that
            // moves 16 ms reads 1000 when stopped.
            voice.positionMs = voice.lengthMs;
            if (entry.isStream)
                static_cast<HeadlessStream*>(entry.sound)->SetState(Sound::STATE_STOPPED);
            else
                static_cast<HeadlessSample*>(entry.sound)->SetState(Sound::STATE_STOPPED);
        }
    }
}

// Adds the playing voices into a stereo buffer of floats, left and right in turn, and appends it
// to m_output as 16-bit samples. It changes no voice, as moving them on is left to Advance.
void HeadlessSoundSystem::Mix(double ms)
{
    Lock lock(Module().mutex);
    // The fraction of a frame is carried over so that rounding does not add up. 16 ms are 705.6
    // frames: 705 are mixed now, and the next 16 ms give 706.
    double const exact = ms * kOutputRate / 1000.0 + m_mixCarry;
    size_t const frames = size_t(exact);
    m_mixCarry = exact - double(frames);
    std::vector<float> mix(frames * 2, 0.0f);
    float const* listener = Module().listenerPosition;
    float const* forward = Module().listenerForward;
    // With the default forward (0, 0, 1) and up (0, 1, 0) the cross product below is (1, 0, 0), so
    // positive x lies to the right.
    float const* up = Module().listenerUp;
    // The listener's right: up x forward.
    float const right[3] = {up[1] * forward[2] - up[2] * forward[1], up[2] * forward[0] - up[0] * forward[2],
                            up[0] * forward[1] - up[1] * forward[0]};
    for (auto& [serial, entry] : Module().sounds) {
        if (entry.sound->GetState() != Sound::STATE_PLAYING)
            continue;
        Voice& voice = *entry.voice;
        // A sound that is not 3D keeps its plain volume on both sides.
        float left = voice.volume;
        float rightGain = voice.volume;
        if (entry.sound->Is3d()) {
            float const d[3] = {voice.position[0] - listener[0], voice.position[1] - listener[1],
                                voice.position[2] - listener[2]};
            float const distance = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            // Beyond the near distance the gain falls with the inverse of the distance: with near
            // at 10, a sound at 40 gets 0.25.
            float gain = distance <= voice.nearDistance ? 1.0f : voice.nearDistance / distance;
            if (distance >= voice.farDistance)
                gain = 0.0f;
            // The cosine of the angle to the listener's right: 1 is fully right, -1 fully left. A
            // sound at the listener's own position has no direction and is centred, which also
            // avoids dividing by zero.
            float const pan = distance > 0.0f ? (d[0] * right[0] + d[1] * right[1] + d[2] * right[2]) / distance : 0.0f;
            // Panning only lowers the side turned away: a pan of 0.5 halves the left and leaves
            // the right as it is.
            left = voice.volume * gain * std::min(1.0f, 1.0f - pan);
            rightGain = voice.volume * gain * std::min(1.0f, 1.0f + pan);
        }
        if (entry.isStream && !static_cast<HeadlessStream*>(entry.sound)->IsFileStream()) {
            // Picks the frame at or before each output time, without interpolation. A queue at
            // 22050 Hz gives a step of 0.5, so each of its frames is used twice.
            double const step = double(voice.queuedRate) / kOutputRate;
            size_t const channels = size_t(voice.queuedChannels);
            for (size_t i = 0; i < frames; ++i) {
                size_t const at = size_t(double(i) * step) * channels;
                // Past the last whole frame queued, the stream adds silence for the rest of the
                // stretch.
                if (at + channels > voice.queued.size())
                    break;
                mix[2 * i] += voice.queued[at] * left;
                // The last channel of the frame: the right one in stereo, the same sample again in
                // mono.
                mix[2 * i + 1] += voice.queued[at + channels - 1] * rightGain;
            }
            continue;
        }
        // File streams and Ogg data have a length but no samples, so they are not heard.
        // LoadFromMemory fills pcm only together with a channel count of 1 or 2, so the division
        // below has a divisor.
        if (voice.pcm.empty() || voice.sampleRate <= 0)
            continue;
        size_t const channels = size_t(voice.channels);
        size_t const total = voice.pcm.size() / channels;
        // Worked out from the position at each mix: 500 ms at 22050 Hz is frame 11025. The step
        // uses the playback rate, so a higher rate raises speed and pitch together.
        double const start = voice.positionMs * voice.sampleRate / 1000.0;
        double const step = double(voice.rate) / kOutputRate;
        for (size_t i = 0; i < frames; ++i) {
            size_t const frame = size_t(start + double(i) * step);
            if (frame >= total)
                break;
            mix[2 * i] += float(voice.pcm[frame * channels]) / 32768.0f * left;
            mix[2 * i + 1] += float(voice.pcm[frame * channels + channels - 1]) / 32768.0f * rightGain;
        }
    }
    float const master = Module().masterVolume;
    // Clamped after the master volume, so that loud sounds added together are cut at full scale
    // and stay within the range of int16_t.
    for (float sample : mix)
        m_output.push_back(int16_t(std::clamp(sample * master, -1.0f, 1.0f) * 32767.0f));
}

void HeadlessSoundSystem::WriteWav()
{
    std::string path;
    {
        // The path is copied so that the mutex is not held while the file is written.
        Lock lock(Module().mutex);
        path = Module().wavPath;
    }
    if (path.empty())
        return;
    FileNoticeWatch const notices;
    FILE* file = OpenFileToWrite(path.c_str());
    if (file == nullptr) {
        if (notices.NoneSaid())
            Log(LOG_WARNING, "Could not write the sound output %s: %s", path.c_str(), DescribeFileError(errno));
        return;
    }
    // Writes the lowest byte first, as WAV requires, whatever the byte order of the machine.
    auto u32 = [file](uint32_t value) {
        uint8_t const bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
        std::fwrite(bytes, 1, 4, file);
    };
    auto u16 = [file](uint16_t value) {
        uint8_t const bytes[2] = {uint8_t(value), uint8_t(value >> 8)};
        std::fwrite(bytes, 1, 2, file);
    };
    uint32_t const dataBytes = uint32_t(m_output.size() * 2);
    std::fwrite("RIFF", 1, 4, file);
    // Counts everything after this field: 4 bytes for WAVE, 24 for the format chunk, 8 for the
    // data chunk's header, and the data.
    u32(36 + dataBytes);
    std::fwrite("WAVEfmt ", 1, 8, file);
    // A format chunk of 16 bytes: PCM, two channels, the rate, bytes a second, bytes a frame and
    // bits a sample. At 4 bytes a frame, 44100 frames make 176400 bytes a second.
    u32(16);
    u16(1);
    u16(2);
    u32(kOutputRate);
    u32(kOutputRate * 4);
    u16(4);
    u16(16);
    std::fwrite("data", 1, 4, file);
    u32(dataBytes);
    for (int16_t sample : m_output)
        u16(uint16_t(sample));
    std::fclose(file);
}

void HeadlessSoundSystem::Close()
{
    LogCall("Close", 0);
    // Tested before m_open is cleared, so a second Close or one after a failed Open writes no
    // file.
    if (kMixes && m_open)
        WriteWav();
    m_open = false;
}

bool HeadlessSoundSystem::Supports3D()
{
    LogCall("Supports3D", 0);
    return Knobs().no3d == 0;
}

void HeadlessSoundSystem::SetMasterVolume(float volume)
{
    LogCall("SetMasterVolume", 0, {}, {volume});
    Lock lock(Module().mutex);
    Module().masterVolume = volume;
}

void HeadlessSoundSystem::SetSpeakerType(int type)
{
    LogCall("SetSpeakerType", 0, {type});
    Lock lock(Module().mutex);
    Module().speakerType = type;
}

Sound* HeadlessSoundSystem::CreateSample(bool is3d)
{
    if (Knobs().createSampleFails != 0) {
        LogCall("CreateSample", 0, {is3d ? 1 : 0});
        return nullptr;
    }
    auto* sample = new HeadlessSample(is3d);
    // Logged after the sample is built so that the call carries its serial; a refused one is
    // logged with 0.
    LogCall("CreateSample", sample->GetVoice().serial, {is3d ? 1 : 0});
    return sample;
}

SoundStream* HeadlessSoundSystem::CreateStream()
{
    // A null name makes this a stream fed through StreamData.
    auto* stream = new HeadlessStream(false, nullptr);
    LogCall("CreateStream", stream->GetVoice().serial);
    return stream;
}

// The name is only tested for null. No file is opened, and the stream's length comes from the
// knobs.
Sound* HeadlessSoundSystem::CreateFileStream(char const* fileName, int flags)
{
    if (Knobs().createFileStreamFails != 0 || fileName == nullptr) {
        LogCall("CreateFileStream", 0, {flags});
        return nullptr;
    }
    auto* stream = new HeadlessStream(false, fileName);
    LogCall("CreateFileStream", stream->GetVoice().serial, {flags});
    return stream;
}

void HeadlessSoundSystem::DestroySound(Sound* sound)
{
    if (sound == nullptr) {
        LogCall("DestroySound", 0);
        return;
    }
    int serial = 0;
    bool isStream = false;
    {
        Lock lock(Module().mutex);
        // The pointer is only compared and not followed, so one that is not registered ends up
        // logged with serial 0.
        for (auto const& [key, entry] : Module().sounds) {
            if (entry.sound == sound) {
                serial = key;
                isStream = entry.isStream;
            }
        }
    }
    LogCall("DestroySound", serial);
    // Only what this module made is deleted.
    if (serial == 0)
        return;
    // The mutex is free again by now, and the destructor takes it to unregister the sound.
    // isStream picks the class that was really built.
    if (isStream)
        delete static_cast<HeadlessStream*>(sound);
    else
        delete static_cast<HeadlessSample*>(sound);
}

void HeadlessSoundSystem::SetListenerPosition(float x, float y, float z)
{
    LogCall("SetListenerPosition", 0, {}, {x, y, z});
    Lock lock(Module().mutex);
    Module().listenerPosition[0] = x;
    Module().listenerPosition[1] = y;
    Module().listenerPosition[2] = z;
}

// Mix uses the vectors as given, without normalising them, so they need unit length and a right
// angle between them for the pan to stay within -1 and 1.
void HeadlessSoundSystem::SetListenerOrientation(float forwardX, float forwardY, float forwardZ, float upX, float upY,
                                                 float upZ)
{
    LogCall("SetListenerOrientation", 0, {}, {forwardX, forwardY, forwardZ, upX, upY, upZ});
    Lock lock(Module().mutex);
    float const forward[3] = {forwardX, forwardY, forwardZ};
    float const up[3] = {upX, upY, upZ};
    std::copy(forward, forward + 3, Module().listenerForward);
    std::copy(up, up + 3, Module().listenerUp);
}

void HeadlessSoundSystem::SetCaptureEnabled(bool enabled)
{
    // Only logged, as no sound is captured either way.
    LogCall("SetCaptureEnabled", 0, {enabled ? 1 : 0});
}

unsigned HeadlessSoundSystem::GetCapturedAudioData(std::vector<uint8_t>& buffer)
{
    LogCall("GetCapturedAudioData", 0);
    // No microphone: nothing captured.
    buffer.clear();
    return 0;
}

} // namespace GAME::HeadlessSound

// --- the module's exports ----------------------------------------------------

using namespace GAME;
using namespace GAME::HeadlessSound;

// C linkage keeps the names unmangled, so that they can be looked up in the loaded module, and
// default visibility exports them even where the build hides symbols.
#define HEADLESSSOUND_EXPORT extern "C" __attribute__((visibility("default")))

// The caller owns the system and gives it back through DestroySoundSystem.
HEADLESSSOUND_EXPORT SoundSystem* CreateSoundSystem()
{
    LogCall("CreateSoundSystem", 0);
    return new HeadlessSoundSystem;
}

// Takes the address of the caller's pointer to null it, so a second call with the same variable is
// only logged. The cast is unchecked, so the system must come from CreateSoundSystem.
HEADLESSSOUND_EXPORT void DestroySoundSystem(SoundSystem** system)
{
    LogCall("DestroySoundSystem", 0);
    if (system == nullptr || *system == nullptr)
        return;
    delete static_cast<HeadlessSoundSystem*>(*system);
    *system = nullptr;
}

// Affects later calls only: turning it off keeps what is already recorded.
HEADLESSSOUND_EXPORT void HeadlessSoundSetCallRecording(int record)
{
    Lock lock(Module().mutex);
    Module().recordCalls = record != 0;
}

HEADLESSSOUND_EXPORT int HeadlessSoundGetCallCount()
{
    Lock lock(Module().mutex);
    return int(Module().calls.size());
}

HEADLESSSOUND_EXPORT int HeadlessSoundGetCall(int index, HeadlessSoundCall* call)
{
    Lock lock(Module().mutex);
    // On a bad index the caller's struct is left untouched.
    if (call == nullptr || index < 0 || size_t(index) >= Module().calls.size())
        return 0;
    *call = Module().calls[size_t(index)];
    return 1;
}

HEADLESSSOUND_EXPORT int HeadlessSoundGetTally(int index, HeadlessSoundTally* tally)
{
    Lock lock(Module().mutex);
    std::map<std::string, int> const& tallies = Module().tallies;
    if (tally == nullptr || index < 0 || size_t(index) >= tallies.size())
        return 0;
    // The index follows the names in sorted order, so a name logged for the first time can shift
    // those after it between two calls.
    auto const found = std::next(tallies.begin(), index);
    *tally = HeadlessSoundTally{};
    std::snprintf(tally->name, sizeof(tally->name), "%s", found->first.c_str());
    tally->count = found->second;
    return 1;
}

HEADLESSSOUND_EXPORT void HeadlessSoundClearCalls()
{
    Lock lock(Module().mutex);
    Module().calls.clear();
    Module().tallies.clear();
}

HEADLESSSOUND_EXPORT void HeadlessSoundGetKnobs(HeadlessSoundKnobs* knobs)
{
    if (knobs != nullptr)
        *knobs = Knobs();
}

// Replaces the whole set, so to change one knob a caller first gets the current ones. Sounds
// already built keep the loop count and length they were given.
HEADLESSSOUND_EXPORT void HeadlessSoundSetKnobs(HeadlessSoundKnobs const* knobs)
{
    Lock lock(Module().mutex);
    if (knobs != nullptr)
        Module().knobs = *knobs;
}

// Puts back the call log, knobs, device names and clock. Sounds, serials, records of destroyed
// sounds, the open count, volume, listener and WAV path stay as they are.
HEADLESSSOUND_EXPORT void HeadlessSoundReset()
{
    Lock lock(Module().mutex);
    ModuleState& state = Module();
    state.recordCalls = false;
    state.calls.clear();
    state.tallies.clear();
    state.knobs = DefaultKnobs();
    state.deviceNames = {"Headless Output"};
    state.captureNames = {"Headless Capture"};
    state.manualClock = false;
    state.clock = 0;
}

HEADLESSSOUND_EXPORT void HeadlessSoundSetDeviceNames(int capture, char const* const* names, int count)
{
    std::vector<std::string> list;
    // A null list leaves no devices, while a null entry in it becomes a device with an empty name.
    for (int i = 0; names != nullptr && i < count; ++i)
        list.emplace_back(names[i] != nullptr ? names[i] : "");
    Lock lock(Module().mutex);
    (capture != 0 ? Module().captureNames : Module().deviceNames) = std::move(list);
}

// Sounds move only at the next system update, by the difference between readings: updates at 1000
// and then 1250 play 250 ms.
HEADLESSSOUND_EXPORT void HeadlessSoundSetClock(int ms)
{
    Lock lock(Module().mutex);
    Module().manualClock = true;
    Module().clock = ms;
}

// Ends one playing sound by serial, or all of them for 0, and returns how many. Paused and stopped
// sounds are skipped.
HEADLESSSOUND_EXPORT int HeadlessSoundEndSound(int sound)
{
    Lock lock(Module().mutex);
    int ended = 0;
    for (auto& [serial, entry] : Module().sounds) {
        if ((sound != 0 && serial != sound) || entry.sound->GetState() != Sound::STATE_PLAYING)
            continue;
        // Set to the end, where Advance also leaves a sound that has run out.
        entry.voice->positionMs = entry.voice->lengthMs;
        if (entry.isStream)
            static_cast<HeadlessStream*>(entry.sound)->SetState(Sound::STATE_STOPPED);
        else
            static_cast<HeadlessSample*>(entry.sound)->SetState(Sound::STATE_STOPPED);
        ++ended;
    }
    return ended;
}

HEADLESSSOUND_EXPORT int HeadlessSoundGetSoundInfo(int sound, HeadlessSoundInfo* info)
{
    Lock lock(Module().mutex);
    if (info == nullptr)
        return 0;
    auto living = Module().sounds.find(sound);
    if (living != Module().sounds.end()) {
        *info = Describe(living->second);
        return 1;
    }
    // A destroyed sound still answers with its last state, marked as not alive.
    auto gone = Module().destroyed.find(sound);
    if (gone == Module().destroyed.end())
        return 0;
    *info = gone->second;
    return 1;
}

HEADLESSSOUND_EXPORT void HeadlessSoundGetSystemInfo(HeadlessSoundSystemInfo* info)
{
    if (info == nullptr)
        return;
    Lock lock(Module().mutex);
    ModuleState const& state = Module();
    *info = HeadlessSoundSystemInfo{};
    info->liveSystems = state.liveSystems;
    // Counts registered sounds, whether or not they are playing.
    info->liveSounds = int(state.sounds.size());
    info->openCount = state.openCount;
    info->speakerType = state.speakerType;
    info->captureDevice = state.captureDevice;
    info->masterVolume = state.masterVolume;
    std::copy(state.listenerPosition, state.listenerPosition + 3, info->listenerPosition);
    std::copy(state.listenerForward, state.listenerForward + 3, info->listenerForward);
    std::copy(state.listenerUp, state.listenerUp + 3, info->listenerUp);
}

// Compares addresses only, so `sound` has to be the Sound pointer that the create functions
// returned. Gives 0 for a sound that is not registered.
HEADLESSSOUND_EXPORT int HeadlessSoundGetSerial(void const* sound)
{
    Lock lock(Module().mutex);
    for (auto const& [serial, entry] : Module().sounds) {
        if (entry.sound == sound)
            return serial;
    }
    return 0;
}

// Read when the system closes, so it may be set at any time before that. Null or an empty path
// writes no file.
HEADLESSSOUND_EXPORT void HeadlessSoundSetWavOutput(char const* path)
{
    Lock lock(Module().mutex);
    Module().wavPath = path != nullptr ? path : "";
}
