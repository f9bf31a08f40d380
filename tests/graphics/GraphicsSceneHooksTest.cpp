#include "graphics/GraphicsSceneHooks.h"

#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsShader2.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/SceneRenderer.h"
#include "tests/graphics/CanvasFixture.h"
#include "tests/support/TestResource.h"

#include <string>
#include <vector>

namespace GAME::Test {
namespace {

// Global because the hooks are plain functions without a context argument; it outlives a case, so
// SetUp has to empty it.
std::vector<std::string> s_calls;

// Writes every call the canvas makes into the log, named by its kind.
class RecordingSceneRenderer final : public SceneRenderer
{
public:
    // m_name is initialised before the body runs, so Record can already put it in front: a
    // deferred renderer logs "deferred made".
    explicit RecordingSceneRenderer(bool deferred) : m_name(deferred ? "deferred" : "forward") { Record("made"); }
    ~RecordingSceneRenderer() override { Record("destroyed"); }

    void SetRenderMode(int32_t mode) override { Record("mode " + std::to_string(mode)); }
    void SetMultithreaded(bool on) override { Record(on ? "multithreaded" : "single-threaded"); }
    void SetMultithreadingAllowed(bool allowed) override { Record(allowed ? "allowed" : "not allowed"); }
    void RecreateRenderTargets(unsigned directional, unsigned point) override
    {
        Record("targets " + std::to_string(directional) + " " + std::to_string(point));
    }
    void PreDeviceReset() override { Record("pre-reset"); }
    void PostDeviceReset() override { Record("post-reset"); }

private:
    void Record(std::string const& call) { s_calls.push_back(m_name + " " + call); }

    std::string m_name;
};

// GAME::GraphicsCanvas: in a unit with the canvas tests the bare name is their fixture.
SceneRenderer* MakeRecordingRenderer(GAME::GraphicsCanvas&, bool deferred)
{
    // The caller owns the object: the deferred case expects the canvas itself to destroy the
    // forward renderer.
    return new RecordingSceneRenderer(deferred);
}

Resource* CreateRecordedMesh(BaseResourceManager* manager, std::string const& fileName)
{
    s_calls.push_back("mesh " + fileName);
    return new TestResource(manager, fileName);
}

// A canvas built with the given scene hooks in place of the library's, which
// come back when the case ends.
class GraphicsSceneHooksTest : public CanvasFixture
{
protected:
    // The initialiser of m_libraryHooks runs before this body, so the old hooks are saved before
    // they are replaced. Installing them in SetUp after the base call would be too late for the
    // first renderer.
    explicit GraphicsSceneHooksTest(GraphicsSceneHooks const& hooks) { SetGraphicsSceneHooks(hooks); }
    // GoogleTest calls TearDown before this destructor, so the case's own hooks are still
    // installed during tear-down.
    ~GraphicsSceneHooksTest() override { SetGraphicsSceneHooks(m_libraryHooks); }

    void SetUp() override
    {
        // Must come before the base SetUp, whose own calls are the first lines the renderer case
        // expects to find.
        s_calls.clear();
        CanvasFixture::SetUp();
    }

    GraphicsSceneHooks const m_libraryHooks = GetGraphicsSceneHooks();
};

// What a generation change must have unloaded before the world reloads, and
// what only after.
Resource const* s_sceneHooksShader = nullptr;
Resource const* s_sceneHooksTexture = nullptr;

// Logs the state of both resources at the moment the hook is called; looking at them after
// SetGeneration returns could not show what happened before the reload and what after.
void SceneHooksRecordWorldReload()
{
    auto state = [](Resource const* resource) {
        return resource == nullptr ? "none" : resource->GetIsNotUnloaded() ? "loaded" : "unloaded";
    };
    s_calls.push_back(std::string("world reload, shader ") + state(s_sceneHooksShader) + ", texture " +
                      state(s_sceneHooksTexture));
}

class RecordingSceneHooks : public GraphicsSceneHooksTest
{
protected:
    // The third and fourth hooks stay null, and the mesh case relies on this when it expects no
    // animation.
    RecordingSceneHooks()
        : GraphicsSceneHooksTest(
              {&MakeRecordingRenderer, &CreateRecordedMesh, nullptr, nullptr, &SceneHooksRecordWorldReload})
    {}
};

TEST_F(RecordingSceneHooks, TheCanvasDrivesTheRendererItsHookMade)
{
    // Initialize chose the first generation: the targets are made for it.
    ASSERT_EQ(s_calls, (std::vector<std::string>{"forward made", "world reload, shader none, texture none",
                                                 "forward targets " + std::to_string(m_graphics.GetShadowMapSize()) +
                                                     " " + std::to_string(m_graphics.GetSmallShadowMapSize())}));
    s_calls.clear();

    // The cast proves that the canvas hands out the very object the hook made. This call and
    // SetMultithreaded together account for the first three lines expected below; the argument
    // true arrives as mode 1.
    EXPECT_NE(dynamic_cast<RecordingSceneRenderer*>(m_canvas->GetSceneRenderer(true, false)), nullptr);
    m_canvas->SetMultithreaded(true);
    m_canvas->RecreateSceneRenderTargets(256, 128);
    EXPECT_TRUE(m_canvas->PreDeviceReset());
    m_canvas->PostDeviceReset();
    EXPECT_EQ(s_calls,
              (std::vector<std::string>{"forward mode 1", "forward single-threaded", "forward allowed",
                                        "forward targets 256 128", "forward pre-reset", "forward post-reset"}));
}

TEST_F(RecordingSceneHooks, SwitchingToDeferredReplacesTheRendererAndMakesItsTargets)
{
    s_calls.clear();
    // The expected order has the old renderer destroyed before the new one is made, so the two do
    // not exist together, and the targets come last.
    m_canvas->SetDeferredRendering(true);
    EXPECT_EQ(s_calls, (std::vector<std::string>{"forward destroyed", "deferred made",
                                                 "deferred targets " + std::to_string(m_graphics.GetShadowMapSize()) +
                                                     " " + std::to_string(m_graphics.GetSmallShadowMapSize())}));
}

// A new generation reloads the world's data between the shaders and the
// textures, then makes the renderer's targets again; the same generation or
// none at all does neither.
TEST_F(RecordingSceneHooks, AGenerationChangeReloadsTheWorldAndRemakesTheTargets)
{
    // Picks a generation that differs from the current one whatever that is, since setting the
    // same one again would log nothing.
    RenderGenerationId const other = m_graphics.GetGenerationId() == RGI_GEFORCE6 ? RGI_GEFORCE5 : RGI_GEFORCE6;
    s_sceneHooksShader = m_graphics.LoadShader2("shaders/basic.ssh");
    s_sceneHooksTexture = m_graphics.LoadTexture("textures/any.tex");
    ASSERT_NE(s_sceneHooksShader, nullptr);
    ASSERT_NE(s_sceneHooksTexture, nullptr);
    // Both must be loaded beforehand; otherwise "unloaded" in the log would not show that the
    // generation change did it.
    s_sceneHooksShader->EnsureAvailable();
    s_sceneHooksTexture->EnsureAvailable();
    s_calls.clear();
    m_graphics.SetGeneration(other);
    // The sizes are read after the change, so the targets are compared with what the engine
    // reports for the new generation.
    std::string const targets = "forward targets " + std::to_string(m_graphics.GetShadowMapSize()) + " " +
                                std::to_string(m_graphics.GetSmallShadowMapSize());
    EXPECT_EQ(s_calls, (std::vector<std::string>{"world reload, shader unloaded, texture loaded", targets}));
    s_calls.clear();
    m_graphics.SetGeneration(other);
    m_graphics.SetGeneration(RGI_UNKNOWN);
    EXPECT_TRUE(s_calls.empty());
    m_graphics.UnloadShader2(static_cast<GraphicsShader2 const*>(s_sceneHooksShader));
    m_graphics.UnloadTexture(static_cast<GraphicsTexture const*>(s_sceneHooksTexture));
    // Back to null, because the globals outlive the case and another one expects "none" for both.
    s_sceneHooksShader = s_sceneHooksTexture = nullptr;
}

TEST_F(RecordingSceneHooks, MeshesComeFromTheHookAndAnimationsFromNowhere)
{
    s_calls.clear();
    Resource const* mesh = m_graphics.LoadMesh("meshes/lamp.msh");
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(s_calls, std::vector<std::string>{"mesh meshes/lamp.msh"});
    EXPECT_EQ(m_graphics.LoadAnimation("anims/walk.anm"), nullptr);
    m_graphics.UnloadMesh(mesh);
}

class NoSceneHooks : public GraphicsSceneHooksTest
{
protected:
    // The empty braces leave each hook null.
    NoSceneHooks() : GraphicsSceneHooksTest({}) {}
};

TEST_F(NoSceneHooks, TheCanvasWorksWithoutASceneRenderer)
{
    EXPECT_EQ(m_canvas->GetSceneRenderer(false, true), nullptr);
    m_canvas->SetMultithreaded(true);
    m_canvas->RecreateSceneRenderTargets(256, 128);
    m_canvas->SetDeferredRendering(true);
    EXPECT_TRUE(m_canvas->PreDeviceReset());
    m_canvas->PostDeviceReset();
    EXPECT_EQ(m_graphics.LoadMesh("meshes/lamp.msh"), nullptr);
    // Without a renderer the canvas must still not have sent the device a call it counts as
    // invalid.
    EXPECT_EQ(Counters().invalidCalls, 0);
}

} // namespace
} // namespace GAME::Test
