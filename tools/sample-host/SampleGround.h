#pragma once

#include "core/ABBox.h"
#include "core/Frustum.h"
#include "engine/DisplayWidget.h"
#include "tests/support/HeadlessControl.h"
#include "tools/sample-host/SampleView.h"

#include <cstdint>
#include <string>
#include <vector>

namespace GAME {
class PointDisturbance;
class World;
class WorldFrustum;
namespace Test {
class ArzWriter;
struct SshParameter;
} // namespace Test
} // namespace GAME

// The sample host's ground as a game shows it: the data set's grass blades
// and the point disturbance that keeps them moving, and a view of its own
// onto the start level's ground. Main thread only.

// The data set's records of the ground: the point disturbance.
void AddSampleGroundRecords(GAME::Test::ArzWriter& database);
// The ground's files in `folder`: the blade texture. False when it cannot
// be written.
bool WriteSampleGroundFiles(std::string const& folder);
// A ground shader file: an effect shader (Test::MakeEffectSsh) for every
// render generation whose styles sort at 100, as a game's opaque styles do,
// so that the solid ground, sorted just below a light's layers, is drawn.
std::vector<uint8_t> SampleGroundShader(std::vector<GAME::Test::SshParameter> const& parameters,
                                        std::vector<std::string> const& styles);
// The blade texture the grass type names, and the disturbance's record.
std::string SampleBladeTextureName();
std::string SampleDisturbanceRecord();

namespace GAME {

// Draws the first region's ground each frame from above its middle with the
// scene renderer, as a game's view of it, and keeps what the headless device
// drew for it by label. A view drawn from a region keeps that region in use,
// so the view watches the start level only until the host lets it go.
struct GrassCount
{
    int blades = 0;
    int blocks = 0;
    int moving = 0;
};

class GroundViewWidget final : public DisplayWidget, public LevelFigures<GrassCount>
{
public:
    GroundViewWidget(Test::HeadlessControl const& headless, RenderDevice* device, World& world)
        : m_headless(headless), m_device(device), m_world(world)
    {}
    void Render(GraphicsCanvas& canvas) override;

    // The region-space box the view takes in and the frustum it draws.
    static ABBox GetViewBox();

    // Stops drawing, keeping the last frame's draws and the grass as it is
    // now for the report, so that the level can go idle and unload.
    void LetGo(World& world, int frame);

    // Draws of the last frame drawn by their labels.
    int lastSolid = 0;
    int lastGround = 0;
    int lastGrass = 0;
    int frames = 0;

private:
    Test::HeadlessControl const& m_headless;
    RenderDevice* m_device;
    World& m_world;
};

// Places the data set's point disturbance on the middle of the first
// region's ground; null when the record makes none.
PointDisturbance* PlaceGroundDisturbance(World& world);
// Runs the first region's level for the ground view (its blades' springs and
// the disturbance) on frames when the viewer's view does not reach it.
void KeepGroundRunning(World& world, WorldFrustum const& viewerView, int elapsedMs);
// One line: the last frame's ground and grass draws, the blades built and
// how many blocks' grass moves.
void PrintGroundView(GroundViewWidget const& view, World& world, int frame);
// Whether the last frame drew both ground passes and the grass, with blades
// built and some of them moving.
bool GroundViewDrewEverything(GroundViewWidget const& view, World& world);

} // namespace GAME
