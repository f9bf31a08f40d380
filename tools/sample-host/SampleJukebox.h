#pragma once

#include <string>

namespace GAME::Test {
class SoundControl;
}

// One line on the music director: the start area's ambient and music
// sessions, and what the stand-in sound device was asked for their loop and
// track; empty without a running sound manager. Main thread, before the
// world is unloaded.
std::string SampleJukeboxLine(GAME::Test::SoundControl const& control);
