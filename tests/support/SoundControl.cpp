#include "tests/support/SoundControl.h"

#include "platform/DynamicLibrary.h"
#include "tests/support/ModuleSymbol.h"

#include <algorithm>

namespace GAME::Test {

SoundControl::SoundControl(std::string const& moduleName, bool recordCalls)
    : m_library(DynamicLibrary::Load((moduleName + ".dll").c_str())), m_recordCalls(recordCalls)
{
    // The chain stops at the first lookup that fails and leaves the later pointers null, so
    // `m_valid` has to be tested before a pointer is called.
    m_valid = m_library && ResolveModuleSymbol(m_library, "HeadlessSoundSetCallRecording", m_setCallRecording) &&
              ResolveModuleSymbol(m_library, "HeadlessSoundGetCallCount", m_getCallCount) &&
              ResolveModuleSymbol(m_library, "HeadlessSoundGetTally", m_getTally) &&
              ResolveModuleSymbol(m_library, "HeadlessSoundGetCall", m_getCall) &&
              ResolveModuleSymbol(m_library, "HeadlessSoundClearCalls", m_clearCalls) &&
              ResolveModuleSymbol(m_library, "HeadlessSoundGetKnobs", m_getKnobs) &&
              ResolveModuleSymbol(m_library, "HeadlessSoundSetKnobs", m_setKnobs) &&
              ResolveModuleSymbol(m_library, "HeadlessSoundReset", m_reset) &&
              ResolveModuleSymbol(m_library, "HeadlessSoundSetDeviceNames", m_setDeviceNames) &&
              ResolveModuleSymbol(m_library, "HeadlessSoundSetClock", m_setClock) &&
              ResolveModuleSymbol(m_library, "HeadlessSoundEndSound", m_endSound) &&
              ResolveModuleSymbol(m_library, "HeadlessSoundGetSoundInfo", m_getSoundInfo) &&
              ResolveModuleSymbol(m_library, "HeadlessSoundGetSystemInfo", m_getSystemInfo) &&
              ResolveModuleSymbol(m_library, "HeadlessSoundSetWavOutput", m_setWavOutput);
    Reset();
}

SoundControl::~SoundControl()
{
    // Done while the library is still loaded, since the function pointers lead into it. Other
    // holders of the module then find it reset and without a WAV output.
    if (m_valid) {
        m_reset();
        m_setWavOutput(nullptr);
    }
    DynamicLibrary::Free(m_library);
}

void SoundControl::Reset() const
{
    if (!m_valid)
        return;
    // The recording choice goes in after the reset, so that it holds whatever the reset leaves
    // behind; it also undoes an earlier SetCallRecording.
    m_reset();
    m_setCallRecording(m_recordCalls ? 1 : 0);
}

void SoundControl::SetCallRecording(bool record) const
{
    if (m_valid)
        m_setCallRecording(record ? 1 : 0);
}

std::vector<HeadlessSoundCall> SoundControl::Calls() const
{
    std::vector<HeadlessSoundCall> calls;
    if (!m_valid)
        return calls;
    int const count = m_getCallCount();
    calls.resize(size_t(count));
    for (int i = 0; i < count; ++i) {
        // The count was read beforehand, so the log may give out early: with 5 counted and index 3
        // refused, the first three calls are returned and the blank rest is dropped.
        if (!m_getCall(i, &calls[size_t(i)])) {
            calls.resize(size_t(i));
            break;
        }
    }
    return calls;
}

std::vector<std::string> SoundControl::CallNames() const
{
    std::vector<std::string> names;
    for (HeadlessSoundCall const& call : Calls())
        names.emplace_back(call.name);
    return names;
}

std::vector<std::string> SoundControl::CallNames(std::vector<std::string> const& only) const
{
    std::vector<std::string> names;
    for (HeadlessSoundCall const& call : Calls()) {
        // An empty list of names matches nothing and gives an empty result.
        if (std::find(only.begin(), only.end(), call.name) != only.end())
            names.emplace_back(call.name);
    }
    return names;
}

// A name without a tally counts as 0, the same answer as for a module that failed to load.
int SoundControl::CountCalls(std::string const& name) const
{
    std::map<std::string, int> const tallies = Tallies();
    auto const found = tallies.find(name);
    return found != tallies.end() ? found->second : 0;
}

std::map<std::string, int> SoundControl::Tallies() const
{
    std::map<std::string, int> tallies;
    HeadlessSoundTally tally{};
    // Entries are asked for by index from 0 until the module answers 0. Testing `m_valid` first
    // keeps a null pointer from being called.
    for (int i = 0; m_valid && m_getTally(i, &tally) != 0; ++i)
        tallies[tally.name] = tally.count;
    return tallies;
}

std::vector<HeadlessSoundCall> SoundControl::CallsOn(int sound) const
{
    std::vector<HeadlessSoundCall> calls = Calls();
    calls.erase(std::remove_if(calls.begin(), calls.end(), [sound](auto const& call) { return call.sound != sound; }),
                calls.end());
    return calls;
}

int SoundControl::LastSound(std::string const& name) const
{
    int sound = 0;
    // Runs through the whole log and overwrites, so the last match stays: calls of that name on
    // sounds 2 and then 5 give 5.
    for (HeadlessSoundCall const& call : Calls()) {
        if (name == call.name)
            sound = call.sound;
    }
    return sound;
}

void SoundControl::ClearCalls() const
{
    if (m_valid)
        m_clearCalls();
}

HeadlessSoundKnobs SoundControl::GetKnobs() const
{
    HeadlessSoundKnobs knobs{};
    if (m_valid)
        m_getKnobs(&knobs);
    return knobs;
}

void SoundControl::SetKnobs(HeadlessSoundKnobs const& knobs) const
{
    if (m_valid)
        m_setKnobs(&knobs);
}

void SoundControl::SetDeviceNames(bool capture, std::vector<std::string> const& names) const
{
    if (!m_valid)
        return;
    // These point into the strings of `names` and hold no copies, so they are good while the
    // caller's vector stays unchanged.
    std::vector<char const*> pointers;
    for (std::string const& name : names)
        pointers.push_back(name.c_str());
    m_setDeviceNames(capture ? 1 : 0, pointers.data(), int(pointers.size()));
}

void SoundControl::SetClock(int ms) const
{
    if (m_valid)
        m_setClock(ms);
}

int SoundControl::EndSound(int sound) const
{
    return m_valid ? m_endSound(sound) : 0;
}

HeadlessSoundInfo SoundControl::GetSoundInfo(int sound) const
{
    HeadlessSoundInfo info{};
    if (m_valid)
        m_getSoundInfo(sound, &info);
    return info;
}

std::vector<HeadlessSoundInfo> SoundControl::Sounds() const
{
    std::vector<HeadlessSoundInfo> sounds;
    HeadlessSoundInfo info{};
    // Serials are handed out from 1 without gaps, and kept after destruction.
    for (int serial = 1; m_valid && m_getSoundInfo(serial, &info) != 0; ++serial)
        sounds.push_back(info);
    return sounds;
}

HeadlessSoundSystemInfo SoundControl::GetSystemInfo() const
{
    HeadlessSoundSystemInfo info{};
    if (m_valid)
        m_getSystemInfo(&info);
    return info;
}

void SoundControl::SetWavOutput(std::string const& path) const
{
    if (m_valid)
        m_setWavOutput(path.c_str());
}

} // namespace GAME::Test
