#pragma once

#include "plugins/headlesssound/HeadlessSoundControl.h"

#include <map>
#include <string>
#include <vector>

namespace GAME::Test {

// The stand-in sound module's control interface, resolved from the module
// "headlesssound" (or "wavsound"). Keeps the module loaded while it lives.
// The constructor resets the module: knobs, device names, clock and log, and
// records every call for the tests unless `recordCalls` is false (a host
// running long counts the calls by name instead).
class SoundControl
{
public:
    explicit SoundControl(std::string const& moduleName = "headlesssound", bool recordCalls = true);
    ~SoundControl();
    SoundControl(SoundControl const&) = delete;
    SoundControl& operator=(SoundControl const&) = delete;

    // False when the module or one of its exports is missing.
    bool IsValid() const { return m_valid; }

    // Resets the module and records the calls as the constructor was told.
    void Reset() const;
    void SetCallRecording(bool record) const;
    // The calls recorded.
    std::vector<HeadlessSoundCall> Calls() const;
    // The operation names of the log, in order.
    std::vector<std::string> CallNames() const;
    // Only the calls of these names, in order.
    std::vector<std::string> CallNames(std::vector<std::string> const& only) const;
    // Recorded or not, since the log was last cleared.
    int CountCalls(std::string const& name) const;
    std::map<std::string, int> Tallies() const;
    // The calls made on one sound object, in order.
    std::vector<HeadlessSoundCall> CallsOn(int sound) const;
    // The serial of the sound object of the last call of that name (0: none).
    int LastSound(std::string const& name) const;
    void ClearCalls() const;

    HeadlessSoundKnobs GetKnobs() const;
    void SetKnobs(HeadlessSoundKnobs const& knobs) const;
    void SetDeviceNames(bool capture, std::vector<std::string> const& names) const;
    void SetClock(int ms) const;
    int EndSound(int sound) const;
    HeadlessSoundInfo GetSoundInfo(int sound) const;
    // Every sound object the module made, living or destroyed, by serial.
    std::vector<HeadlessSoundInfo> Sounds() const;
    HeadlessSoundSystemInfo GetSystemInfo() const;
    void SetWavOutput(std::string const& path) const;

private:
    void* m_library = nullptr;
    bool m_valid = false;
    bool m_recordCalls = true;
    HeadlessSoundSetCallRecordingFunction m_setCallRecording = nullptr;
    HeadlessSoundGetCallCountFunction m_getCallCount = nullptr;
    HeadlessSoundGetTallyFunction m_getTally = nullptr;
    HeadlessSoundGetCallFunction m_getCall = nullptr;
    HeadlessSoundClearCallsFunction m_clearCalls = nullptr;
    HeadlessSoundGetKnobsFunction m_getKnobs = nullptr;
    HeadlessSoundSetKnobsFunction m_setKnobs = nullptr;
    HeadlessSoundResetFunction m_reset = nullptr;
    HeadlessSoundSetDeviceNamesFunction m_setDeviceNames = nullptr;
    HeadlessSoundSetClockFunction m_setClock = nullptr;
    HeadlessSoundEndSoundFunction m_endSound = nullptr;
    HeadlessSoundGetSoundInfoFunction m_getSoundInfo = nullptr;
    HeadlessSoundGetSystemInfoFunction m_getSystemInfo = nullptr;
    HeadlessSoundSetWavOutputFunction m_setWavOutput = nullptr;
};

} // namespace GAME::Test
