#pragma once

#include "core/ABBox.h"
#include "engine/Options.h"
#include "engine/WinWindow.h"
#include "environment/Water.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsRenderable.h"
#include "platform/WindowSystem.h"
#include "resources/ResourceLoader.h"
#include "scene/GraphicsLight.h"
#include "scene/GraphicsMTRenderer.h"
#include "scene/GraphicsScene.h"
#include "tests/support/HeadlessControl.h"
#include "tests/support/LevelFixture.h"
#include "tests/support/TempDir.h"
#include "world/Entity.h"
#include "world/Level.h"
#include "world/Region.h"
#include "world/World.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace GAME::Test {

// A renderable that only answers its box and counts how often it is asked
// to describe itself.
class BoxRenderable : public GraphicsRenderable
{
public:
    explicit BoxRenderable(ABBox const& box = ABBox()) : box(box) {}
    int GetNumRenderPasses(Name const&, RenderGenerationId) const override { return 0; }
    ABBox const& GetRenderPassBoundingBox() const override { return box; }
    int GetRenderPassSortOrder(int, Name const&, unsigned, RenderGenerationId) const override { return 0; }
    GraphicsShader2 const* GetShader2(int, Name const&) const override { return nullptr; }
    Name const& GetShaderStyle(int, Name const&, RenderGenerationId, GraphicsLight const*) const override
    {
        return Name::noName;
    }
    GraphicsTexture const* GetTexture(int, Name const&) const override { return nullptr; }
    void RenderPass(RenderablePass const&, Name const&, GraphicsCanvas&, GraphicsScene const&) const override {}
    void LogInfo() const override;

    ABBox box;
};

// A placed object that draws as one box around it and, with a light colour,
// adds a point light of radius 5 at its origin; it counts its scene visits
// and the frustums it is made see-through toward.
class ScenePiece : public Entity
{
    RTTI_DECLARE_CLASS(ScenePiece)

public:
    ScenePiece();
    void AddToScene(GraphicsScene& scene, Frustum const* frustum) override;
    void SetTransparency(Frustum const& frustum) override;
    void UpdateBoundingBox() override;

    BoxRenderable renderable;
    Color lightColor{0.0f, 0.0f, 0.0f, 1.0f};
    int scenesAdded = 0;
    int transparencyCalls = 0;
    // Set once the piece has drawn in a scene whose viewer frustum passed.
    bool lastFrustumGiven = false;
};

// Water that counts what the renderer and the level ask of it.
class CountingWater : public Water
{
public:
    explicit CountingWater(Region* region) : Water(region) {}
    void AddToScene(GraphicsScene&, Frustum const&) override { ++scenesAdded; }
    void AddReflectionPlanes(GraphicsMTRenderer&, Region* region, Frustum const&) override
    {
        ++reflectionCalls;
        lastRegion = region;
    }
    int scenesAdded = 0;
    int reflectionCalls = 0;
    Region* lastRegion = nullptr;
};

// The level fixture's engine and world (one region at offset 0) with a
// graphics engine on a 320 x 200 headless device lent to it, and a forward
// renderer on its canvas. Regions get levels and pieces from the helpers.
class SceneFixture : public testing::Test
{
protected:
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 200;

    SceneFixture();
    ~SceneFixture() override;
    void SetUp() override;
    void TearDown() override;

    World& GetWorld() { return m_fixture.world; }
    Options& GetOptions() { return *m_fixture.engine.GetOptions(); }
    RecordingEngine& GetEngine() { return m_fixture.engine; }
    // A region of half size 512 at the offset.
    Region* AddRegion(std::string const& name, IntVec3 const& offset);
    // A loaded, post-loaded empty level for the region (its space 512 each
    // way); with `underground` the level has a grid.
    Level* GiveLevel(Region* region, bool underground = false);
    // A piece placed in the region's level at the position.
    ScenePiece* PlacePiece(Region* region, Vec3 const& position);
    // A camera-view scene of this renderer looking along +z from the origin
    // of `region` over the whole viewport, flags as given.
    std::unique_ptr<GraphicsScene> NewScene(Region* region, uint32_t flags = RENDER_FLAG_DEFAULT,
                                            Camera const& camera = Camera());
    Viewport GetViewport() const { return Viewport{0, 0, kWidth, kHeight}; }

    LevelFixture m_fixture;
    Region* m_region = nullptr;
    TempDir m_dir;
    std::unique_ptr<GraphicsEngine> m_graphics;
    WinWindow m_window;
    ResourceLoader m_loader{1};
    HeadlessControl m_control{"headless"};
    std::unique_ptr<GraphicsMTRenderer> m_renderer;
};

} // namespace GAME::Test
