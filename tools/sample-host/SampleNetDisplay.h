#pragma once

#include <string>

namespace GAME {

class Engine;
struct Arguments;

// With --net-display (and a window, which the display needs) the engine's
// network display is shown over the frames.
void ShowSampleNetworkDisplay(Engine& engine, Arguments const& arguments);
// The report's line on what the display drew in the last frame; empty when
// it was not shown.
std::string SampleNetworkDisplayLine(Engine const& engine);

} // namespace GAME
