/*
 * Builds a small world on a headless graphics device and fills it with pieces that record how a
 * scene treats them. A region needs a level before a piece can be placed in it, and a scene then
 * views that region. The renderer is built on the graphics engine's canvas, and the test engine
 * holds a plain pointer to the graphics engine, so tear-down lets go of the renderer and that
 * pointer before it destroys the graphics engine.
 */
#include "tests/scene/SceneFixture.h"

#include "core/Log.h"
#include "core/ObjectManager.h"
#include "graphics/GraphicsEngineSettings.h"
#include "world/GridBase.h"

namespace GAME::Test {

void BoxRenderable::LogInfo() const
{
    Log(LOG_NORMAL, "Box renderable at (%g, %g, %g)", static_cast<double>(box.center.x),
        static_cast<double>(box.center.y), static_cast<double>(box.center.z));
}

RTTI_DEFINE_CLASS(ScenePiece, Entity)

namespace {

struct ScenePieceRegistration
{
    // Runs during static initialisation, so the class is registered under its name before a test
    // asks CreateObject for "ScenePiece".
    ScenePieceRegistration() { ScenePiece::GetStaticClassInfo().Register("ScenePiece"); }
} const s_scenePieceRegistration;

} // namespace

ScenePiece::ScenePiece() : renderable(ABBox(Vec3(), Vec3(1.0f, 1.0f, 1.0f))) {}

void ScenePiece::AddToScene(GraphicsScene& scene, Frustum const* frustum)
{
    ++scenesAdded;
    lastFrustumGiven = frustum != nullptr;
    scene.AddRenderable(&renderable, GetRegion());
    // One positive component is enough for a light: (0, 0.5, 0) adds one, while the default black
    // adds none.
    if (lightColor.r > 0.0f || lightColor.g > 0.0f || lightColor.b > 0.0f) {
        GraphicsLight light;
        light.SetColor(lightColor);
        light.SetRadius(5.0f);
        light.SetObjectToWorldCoords(GetCoords());
        scene.AddLight(light, false);
    }
    Entity::AddToScene(scene, frustum);
}

void ScenePiece::SetTransparency(Frustum const&)
{
    ++transparencyCalls;
}

void ScenePiece::UpdateBoundingBox()
{
    // The second argument is the half size, so a piece at (10, 0, 0) spans x from 9 to 11. The
    // same box serves the renderable and the region's bounds, which keeps the two in step.
    renderable.box = ABBox(m_placement.GetOrigin().GetRegionPosition(), Vec3(1.0f, 1.0f, 1.0f));
    SetRegionBoundingBox(renderable.box, false);
}

SceneFixture::SceneFixture() : m_region(m_fixture.region)
{
    m_fixture.engine.SetDefaultSettingsPath(m_dir.File("default.txt"));
    m_fixture.engine.SetNormalSettingsPath(m_dir.File("settings/options.txt"));
}

SceneFixture::~SceneFixture() = default;

void SceneFixture::SetUp()
{
    WindowSystem::SetMonitors({});
    ASSERT_TRUE(m_window.Initialize("Scene", 10, 20, 640, 480, nullptr, EWindow::StyleFixed, nullptr));
    GraphicsEngineSettings settings;
    settings.deviceName = "headless";
    settings.width = kWidth;
    settings.height = kHeight;
    m_graphics = std::make_unique<GraphicsEngine>();
    m_fixture.engine.LendGraphicsEngine(m_graphics.get());
    GetOptions().SetInt2(Options::resolution, {kWidth, kHeight});
    ASSERT_TRUE(m_graphics->CreateDevice(&m_window, settings));
    ASSERT_TRUE(m_graphics->Initialize(&m_window, settings, &m_loader));
    m_loader.PurgeAllResources();
    m_renderer = std::make_unique<GraphicsMTRenderer>(m_graphics->GetCanvas());
}

void SceneFixture::TearDown()
{
    m_renderer.reset();
    GetWorld().Unload();
    m_fixture.DestroyAllObjects();
    m_loader.StopThreads();
    // Takes the plain pointer back before the graphics engine is destroyed; left in place it would
    // dangle.
    m_fixture.engine.LendGraphicsEngine(nullptr);
    m_graphics.reset();
    WindowSystem::SetMonitors({});
}

Region* SceneFixture::AddRegion(std::string const& name, IntVec3 const& offset)
{
    int const index = GetWorld().AddRegion(name, offset, ABBox(Vec3(), Vec3(512.0f, 512.0f, 512.0f)), RegionId());
    return GetWorld().GetRegion(index);
}

Level* SceneFixture::GiveLevel(Region* region, bool underground)
{
    auto* level = new Level(region);
    level->NewSpace(Vec2(512.0f, 512.0f));
    if (underground)
        level->SetGrid(new GridBase(region));
    level->PostLoad(false);
    region->SetLevel(level);
    region->UpdateBoundingBox();
    return level;
}

ScenePiece* SceneFixture::PlacePiece(Region* region, Vec3 const& position)
{
    auto* piece = static_cast<ScenePiece*>(ObjectManager::Get()->CreateObject("ScenePiece"));
    if (piece == nullptr)
        return nullptr;
    // The region must already have a level, since the piece is added through it.
    region->GetLevelPtr()->AddEntity(piece, Coords::Translation(position));
    return piece;
}

std::unique_ptr<GraphicsScene> SceneFixture::NewScene(Region* region, uint32_t flags, Camera const& camera)
{
    auto scene = std::make_unique<GraphicsScene>(m_renderer.get());
    // The frustum is computed from the same viewport that the scene is given, so both describe the
    // same 320 x 200 view.
    scene->SetViewer(camera, region, GetViewport(), camera.GetFrustum(GetViewport()));
    scene->SetRenderFlags(flags);
    return scene;
}

} // namespace GAME::Test
