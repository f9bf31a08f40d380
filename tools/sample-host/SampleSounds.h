#pragma once

#include "sound/SoundManager.h"

#include <string>

namespace GAME {
class WorldVec3;
namespace Test {
class SoundControl;
}
} // namespace GAME

// The host's sounds: a beep, and a hum looping beside the viewer's start
// that the listener, following the viewer, walks past. Main thread.
class SampleSounds
{
public:
    // Plays nothing without a running sound manager.
    SampleSounds(GAME::SoundManager* sounds, GAME::WorldVec3 const& viewer);

    bool Played() const { return m_played; }
    // Unloads the sounds and answers what the stand-in module was asked, call
    // by call; empty when nothing played.
    std::string Finish(GAME::Test::SoundControl const& control, std::string const& plugin);

private:
    GAME::SoundManager* m_sounds;
    GAME::SoundDescriptor m_beep;
    GAME::SoundDescriptor m_hum;
    bool m_played = false;
};
