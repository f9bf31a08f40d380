/*
 * Passes the host's network display option on to the engine and, for the report, turns the
 * display's last rectangle count into a sentence.
 */
#include "tools/sample-host/SampleNetDisplay.h"

#include "engine/Engine.h"
#include "engine/NetworkDisplay.h"
#include "tools/sample-host/SampleArguments.h"

namespace GAME {

void ShowSampleNetworkDisplay(Engine& engine, Arguments const& arguments)
{
    engine.ShowNetworkDisplay(arguments.netDisplay);
}

std::string SampleNetworkDisplayLine(Engine const& engine)
{
    NetworkDisplay const* display = engine.GetNetworkDisplay();
    // A display that exists but is disabled counts as not shown.
    if (display == nullptr || !display->IsEnabled())
        return std::string();
    return "the network display drew " + std::to_string(display->GetLastDrawnRects()) + " rectangles in the last frame";
}

} // namespace GAME
