#pragma once

#include "core/ABBox.h"
#include "engine/DisplayWidget.h"
#include "tests/support/HeadlessControl.h"
#include "tools/sample-host/SampleView.h"

#include <cstdint>
#include <string>
#include <vector>

namespace GAME {
class World;
} // namespace GAME

// The sample host's water as a game shows it: a pond of the data set's water
// type over a hollow of the start level's ground, a view of its own onto it,
// and a disturbance every hundred frames that ripples it. Main thread only.

// The start level's water chunk.
std::vector<uint8_t> MakeSampleWater();
// The water's files in `folder`: the water type's and the ripples' shaders.
// False when one cannot be written.
bool WriteSampleWaterFiles(std::string const& folder);

namespace GAME {

// Draws the first region's pond each frame from above with the scene
// renderer and keeps what the headless device drew for it by label; like
// the ground view, only until the host lets the start level go.
struct PondCount
{
    unsigned layers = 0;
    unsigned blocks = 0;
    unsigned withPhysics = 0;
    unsigned ripples = 0;
};

class WaterViewWidget final : public DisplayWidget, public LevelFigures<PondCount>
{
public:
    WaterViewWidget(Test::HeadlessControl const& headless, RenderDevice* device, World& world)
        : m_headless(headless), m_device(device), m_world(world)
    {}
    void Render(GraphicsCanvas& canvas) override;

    // The region-space box the view takes in: the pond and its banks.
    static ABBox GetViewBox();

    // Draws of the last frame by their labels.
    int lastWater = 0;
    int lastRipples = 0;
    // Over the run.
    int mostRipples = 0;
    // Stops drawing, keeping the pond as it is now for the report.
    void LetGo(World& world, int frame);

private:
    Test::HeadlessControl const& m_headless;
    RenderDevice* m_device;
    World& m_world;
};

// Every hundredth frame a disturbance over the middle of the pond; true when
// the water took it.
bool DisturbSampleWater(World& world, int frame);
// One line: the pond's layers, blocks and physics, its ripples and the last
// frame's water and ripple draws.
void PrintWaterView(WaterViewWidget const& view, World& world, int frame);
// Whether the pond loaded with its physics and has been drawn, ripples
// included.
bool WaterViewDrewEverything(WaterViewWidget const& view, World& world);

} // namespace GAME
