/*
 * Checks what an initialized engine offers on the headless device, from its managers and switches
 * to texture reduction, UI scaling, shared resources, screenshots and frame counters. SetUp
 * creates the device and then initializes the engine on it, with a 64 by 32 resolution that many
 * of the expected numbers rest on. The tests then call the engine and compare its answers with the
 * recorded messages or with the counters that m_control keeps for m_device. No test starts the
 * loader's threads, so a load yields a resource object whose file has not been read.
 */
#include "graphics/GraphicsEngine.h"

#include "core/Clock.h"
#include "core/Color.h"
#include "core/TestClock.h"
#include "core/Rect.h"
#include "core/Vec2.h"
#include "graphics/GraphicsResourceManager.h"
#include "graphics/GraphicsShader2.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/RenderTexture.h"
#include "resources/ResourceLoader.h"
#include "tests/graphics/GraphicsEngineFixture.h"
#include "tests/support/FileContents.h"

#include <filesystem>

namespace GAME::Test {
namespace {

class GraphicsEngineServices : public GraphicsEngineFixture
{
protected:
    void SetUp() override
    {
        // The option decides the size of the primary surface, not the 320 by 200 that
        // HeadlessSettings carries.
        GetOptions().SetInt2(Options::resolution, {64, 32});
        ASSERT_TRUE(m_graphics.CreateDevice(&m_window, HeadlessSettings()));
        ASSERT_TRUE(m_graphics.Initialize(&m_window, HeadlessSettings(), &m_loader));
        m_device = m_graphics.GetRenderDevice();
    }

    // Declared before m_graphics so that it outlives the engine, which is given its address in
    // Initialize.
    ResourceLoader m_loader{1};
    TestGraphicsEngine m_graphics;
    RenderDevice* m_device = nullptr;
};

TEST_F(GraphicsEngineServices, InitializeMakesManagersTexturesAndSwitches)
{
    EXPECT_TRUE(m_engine.Logged("Graphics engine initialized successfully"));
    ASSERT_NE(m_graphics.GetTextureManager(), nullptr);
    EXPECT_EQ(m_graphics.GetTextureManager()->GetName(), "- TextureResourceManager");
    EXPECT_EQ(m_graphics.GetCursorManager()->GetName(), "- CursorResourceManager");
    EXPECT_EQ(m_graphics.GetFontManager()->GetName(), "- FontResourceManager");
    EXPECT_EQ(m_graphics.GetShaderManager()->GetName(), "- ShaderResourceManager");
    EXPECT_EQ(m_graphics.GetMeshManager()->GetName(), "- MeshResourceManager");
    EXPECT_EQ(m_graphics.GetAnimationManager()->GetName(), "- AnimationResourceManager");
    // The registry lists the five managers of device resources, in order.
    DeviceResourceRegistry const* registry = m_graphics.GetDeviceResourceRegistry();
    ASSERT_NE(registry, nullptr);
    EXPECT_EQ(registry->device, m_device);
    // The animation manager exists as well but must not appear here, which is why five are listed
    // and not six.
    EXPECT_EQ(registry->managers,
              (std::vector<BaseResourceManager*>{m_graphics.GetTextureManager(), m_graphics.GetCursorManager(),
                                                 m_graphics.GetFontManager(), m_graphics.GetShaderManager(),
                                                 m_graphics.GetMeshManager()}));
    EXPECT_NE(m_graphics.GetDefaultTexture(), nullptr);
    EXPECT_NE(m_graphics.GetEmptyTexture(), nullptr);
    EXPECT_NE(m_graphics.GetBasicVertexDeclaration(), nullptr);
    HeadlessCounters const counters = m_control.GetCounters(m_device);
    // The built-in textures and declaration, and the canvas's rotation
    // texture and declaration.
    EXPECT_EQ(counters.liveTextures, 3);
    EXPECT_EQ(counters.liveDeclarations, 2);
    // Made with usage code 4: the headless device shadows only managed
    // textures (usage 0) in system memory.
    EXPECT_EQ(m_graphics.GetDefaultTexture()->GetSystemMemoryUsage(), 0u);
    EXPECT_EQ(m_graphics.GetEmptyTexture()->GetSystemMemoryUsage(), 0u);
    EXPECT_EQ(m_graphics.GetDefaultTexture()->GetWidth(), 64);
    EXPECT_EQ(m_graphics.GetEmptyTexture()->GetWidth(), 16);

    // The debugging displays start switched off, while lighting, fog and water start switched on.
    EXPECT_FALSE(m_graphics.IsWireframeEnabled());
    EXPECT_FALSE(m_graphics.AreStatsEnabled());
    EXPECT_FALSE(m_graphics.IsFPSEnabled());
    EXPECT_FALSE(m_graphics.IsShowLightsEnabled());
    EXPECT_FALSE(m_graphics.IsShowBoundingBoxesEnabled());
    EXPECT_FALSE(m_graphics.IsRegionListEnabled());
    EXPECT_TRUE(m_graphics.IsLightingEnabled());
    EXPECT_TRUE(m_graphics.GetIsFogEnabled());
    EXPECT_TRUE(m_graphics.IsWaterEnabled());

    // Switches that also need their option.
    GetOptions().SetBool(Options::shadows, false);
    EXPECT_FALSE(m_graphics.AreShadowsEnabled());
    GetOptions().SetBool(Options::shadows, true);
    EXPECT_TRUE(m_graphics.AreShadowsEnabled());
    GetOptions().SetBool(Options::advancedEffects, false);
    EXPECT_FALSE(m_graphics.ArePostEffectsEnabled());
}

// The expected values fit an offset for each directory prefix, added to the global level and held
// at 0 or above. With "fx" at -1, a global level of 2 gives 1, and a global level of 0 stays 0
// instead of becoming -1. A path without a matching prefix gets the global level unchanged.
TEST_F(GraphicsEngineServices, TextureReductionByDirectory)
{
    struct Case
    {
        char const* path;
        int global;
        int expected;
    };
    Case const cases[] = {
        {"level art/flora/trees/oak.tex", 1, 1}, // the longer prefix wins over "level art"
        {"level art/rocks/a.tex", 1, 0},
        {"fx/spark.tex", 0, 0}, // never below 0
        {"fx/spark.tex", 2, 1},
        {"ui/button.tex", 1, 0},
        {"creatures/a.tex", 1, 1},
        {"xfx/a.tex", 1, 1}, // prefixes match from the start only
    };
    for (Case const& c : cases) {
        m_graphics.SetTextureReduction(c.global);
        EXPECT_EQ(m_graphics.GetTextureReduction(c.path), c.expected) << c.path << " " << c.global;
    }
    // Normalised, replaced in place, new ones in length order.
    m_graphics.SetDirectoryTextureReduction("Level Art\\Flora\\Trees", 2);
    // With a global level of 0 the results below are the directory values themselves.
    m_graphics.SetTextureReduction(0);
    EXPECT_EQ(m_graphics.GetTextureReduction("level art/flora/trees/x.tex"), 2);
    // This prefix is shorter than the trees one but is added after it. Trees must still give 2 and
    // not 3, so the search can't depend on the order in which prefixes were set.
    m_graphics.SetDirectoryTextureReduction("level art/flora", 3);
    EXPECT_EQ(m_graphics.GetTextureReduction("level art/flora/bush.tex"), 3);
    EXPECT_EQ(m_graphics.GetTextureReduction("level art/flora/trees/x.tex"), 2);
}

TEST_F(GraphicsEngineServices, GenerationRefusesZeroAndKeepsTheCurrentOne)
{
    m_graphics.SetGeneration(RGI_GEFORCE6);
    EXPECT_EQ(m_graphics.GetGenerationId(), RGI_GEFORCE6);
    // A refused generation is logged and changes nothing, so the value set before it must still be
    // there.
    m_graphics.SetGeneration(RGI_UNKNOWN);
    EXPECT_TRUE(m_engine.Logged("Invalid Render Generation!"));
    EXPECT_EQ(m_graphics.GetGenerationId(), RGI_GEFORCE6);
    // The overload that takes a name has to undo GetNameForGeneration, so the same table serves
    // both directions.
    m_graphics.SetGeneration(RenderDevice::GetNameForGeneration(RGI_R200));
    EXPECT_EQ(m_graphics.GetGenerationId(), RGI_R200);
    EXPECT_STREQ(m_graphics.GetGenerationName(), RenderDevice::GetNameForGeneration(RGI_R200));
}

TEST_F(GraphicsEngineServices, UIScalingAndAlignment)
{
    Options& options = GetOptions();
    // An option value of 0.5 is the neutral middle, with a factor of 1. The two sides are not
    // equally steep: 0 goes down by 0.3 to 0.7, while 1 goes up by 0.8 to 1.8.
    options.SetFloat(Options::uiScale, 0.5f);
    EXPECT_FALSE(m_graphics.IsUIScalingEnabled());
    EXPECT_FLOAT_EQ(m_graphics.GetUIScaleFactor(), 1.0f);
    options.SetFloat(Options::uiScale, 0.0f);
    EXPECT_FLOAT_EQ(m_graphics.GetUIScaleFactor(), 0.7f);
    options.SetFloat(Options::uiScale, 1.0f);
    EXPECT_TRUE(m_graphics.IsUIScalingEnabled());
    EXPECT_FLOAT_EQ(m_graphics.GetUIScaleFactor(), 1.8f);
    Rect scaled;
    // The width of 101 is picked because it doesn't scale to a whole number: 101 * 1.8 = 181.8,
    // which must come out as 182. The others are exact, with 10 * 1.8 = 18 and 50 * 1.8 = 90.
    m_graphics.GetUIScaledRect(Rect(10, 20, 101, 50), scaled);
    EXPECT_FLOAT_EQ(scaled.x, 18.0f);
    EXPECT_FLOAT_EQ(scaled.width, 182.0f);
    EXPECT_FLOAT_EQ(scaled.height, 90.0f);

    Vec2 const p(5, 6);
    Vec2 a = m_graphics.AlignPositionToScreen(p, GRAPHICS_X_ALIGN_LEFT, GRAPHICS_Y_ALIGN_TOP);
    EXPECT_FLOAT_EQ(a.x, 5);
    EXPECT_FLOAT_EQ(a.y, 6);
    // Right alignment measures inwards from the 64 wide screen, giving 64 - 5 = 59. Centring adds
    // the offset to half the height, giving 32 / 2 + 6 = 22.
    a = m_graphics.AlignPositionToScreen(p, GRAPHICS_X_ALIGN_RIGHT, GRAPHICS_Y_ALIGN_CENTER);
    EXPECT_FLOAT_EQ(a.x, 64 - 5);
    EXPECT_FLOAT_EQ(a.y, 16 + 6);
}

TEST_F(GraphicsEngineServices, ResourceLoadsShareOneReferenceCountedResourcePerName)
{
    // Textures and shaders have their classes; each load is one more
    // reference, each release one less, and nothing is read yet.
    GraphicsTexture const* texture = m_graphics.LoadTexture("Textures\\A.tex");
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetResourceType(), RESOURCE_TYPE_TEXTURE);
    // The name differs in case and in its slash, yet must lead to the same object, so names are
    // normalised before the lookup.
    EXPECT_EQ(m_graphics.LoadTexture("textures/a.tex"), texture);
    EXPECT_EQ(m_graphics.GetTextureManager()->GetReferenceCount(texture), 2u);
    EXPECT_FALSE(texture->GetIsNotUnloaded());
    m_graphics.UnloadTexture(texture);
    m_graphics.UnloadTexture(texture);
    // The count can still be asked for after the last release, and is then 0.
    EXPECT_EQ(m_graphics.GetTextureManager()->GetReferenceCount(texture), 0u);
    m_graphics.UnloadTexture(nullptr);

    // The basic and overlay shaders are loaded by Initialize.
    GraphicsShader2 const* basic = m_graphics.GetBasicShader();
    ASSERT_NE(basic, nullptr);
    EXPECT_EQ(basic->GetResourceType(), RESOURCE_TYPE_SHADER);
    EXPECT_STREQ(basic->GetFileName(), "shaders/basic.ssh");
    ASSERT_NE(m_graphics.GetOverlayShader(), nullptr);
    EXPECT_STREQ(m_graphics.GetOverlayShader()->GetFileName(), "shaders/overlay.ssh");
    EXPECT_EQ(m_graphics.LoadShader2("shaders/basic.ssh"), basic);
    // One reference belongs to Initialize and one to the load just above. The unload below gives
    // back only the second, so the engine keeps its own.
    EXPECT_EQ(m_graphics.GetShaderManager()->GetReferenceCount(basic), 2u);
    m_graphics.UnloadShader2(basic);

    // Fonts and cursors have their classes too; an engine without managers
    // gives null.
    Resource const* font = m_graphics.LoadFont("Fonts\\A.fnt");
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->GetResourceType(), RESOURCE_TYPE_FONT);
    EXPECT_EQ(m_graphics.LoadFont("fonts/a.fnt"), font);
    m_graphics.UnloadFont(font);
    m_graphics.UnloadFont(font);
    Resource const* cursor = m_graphics.LoadCursorA("cursors/a.tex");
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(cursor->GetResourceType(), RESOURCE_TYPE_TEXTURE);
    m_graphics.UnloadCursor(cursor);
    // This engine has had neither CreateDevice nor Initialize called. Loads give null and unloads
    // must do nothing, without relying on a manager.
    GraphicsEngine bare;
    EXPECT_EQ(bare.LoadTexture("textures/a.tex"), nullptr);
    EXPECT_EQ(bare.LoadShader2("shaders/a.ssh"), nullptr);
    bare.UnloadTexture(nullptr);
    bare.UnloadAllResources();
}

TEST_F(GraphicsEngineServices, ListLoadedResourcesWritesEachManagerUnderItsCaption)
{
    // Drops what SetUp logged, so that the listing starts at index 0.
    m_engine.ClearMessages();
    m_graphics.ListLoadedResources();
    std::vector<std::string> texts;
    for (RecordingEngine::Message const& message : m_engine.Messages())
        texts.push_back(message.text);
    // Three heading lines and at least three for each of the six managers, 21 in all. It is an
    // ASSERT because the lines below index into the list.
    ASSERT_GE(texts.size(), 3u + 6u * 3u);
    EXPECT_EQ(texts[0], "Loaded Resources");
    EXPECT_EQ(texts[1], std::string(49, '='));
    EXPECT_EQ(texts[2], "\n");
    std::vector<std::string> captions;
    // A caption is known by the row of dashes after it. The main heading is underlined with equals
    // signs and so can't be taken for one, and the bound on i + 1 keeps the look-ahead inside the
    // list.
    for (size_t i = 3; i + 1 < texts.size(); ++i) {
        if (texts[i + 1] == std::string(49, '-'))
            captions.push_back(texts[i]);
    }
    EXPECT_EQ(captions, (std::vector<std::string>{"Fonts", "Meshes", "Shaders", "Textures", "Cursors", "Animations"}));
}

TEST_F(GraphicsEngineServices, ScreenshotOfTheFrameIsWrittenAndReadBack)
{
    // The surface is filled with one known colour first, so that any pixel of the saved picture
    // can be checked.
    m_device->SetRenderTarget(0, m_graphics.GetPrimarySurface());
    m_device->SetClearColor(Color(1.0f, 0.5f, 0.0f, 1.0f));
    m_device->Clear(RCF_COLOR, 1.0f);

    // Nothing here makes the "shots" folder, so saving has to work without it.
    std::string const path = m_dir.File("shots/frame.tga");
    ASSERT_TRUE(m_graphics.SaveScreenShot(path.c_str(), Image::FileFormat_TGA));
    Image shot;
    ASSERT_EQ(shot.Load(path.c_str(), Image::Format_None), Image::Error_None);
    EXPECT_EQ(shot.GetWidth(), 64u);
    EXPECT_EQ(shot.GetHeight(), 32u);
    // Red is full and blue is zero, so a swapped channel order would show in the first byte. Green
    // is 0.5 * 255 = 127.5, which may round either way, hence the tolerance of 1.
    uint8_t const* corner = shot.GetData();
    EXPECT_EQ(corner[0], 255) << "red stays red";
    EXPECT_NEAR(corner[1], 128, 1);
    EXPECT_EQ(corner[2], 0);
    // Steps to the last pixel of the last row: with 4 bytes a pixel and unpadded rows that is 32 *
    // 256 - 4 = 8188. It shows that the whole picture was filled, not just its start.
    uint8_t const* last = shot.GetData() + (size_t(shot.GetHeight()) * shot.GetPitch() - 4);
    EXPECT_EQ(last[0], 255);
}

TEST_F(GraphicsEngineServices, ScreenshotThatCannotBeReadOrWrittenIsAFailure)
{
    std::string const path = m_dir.File("unread.tga");
    // The knobs are read, changed in one place and written back as a whole, so the other settings
    // keep their values.
    HeadlessKnobs knobs = m_control.GetKnobs(m_device);
    knobs.failFrameBufferRead = 1;
    m_control.SetKnobs(m_device, knobs);
    EXPECT_FALSE(m_graphics.SaveScreenShot(path.c_str(), Image::FileFormat_TGA));
    // A failed read must not leave an empty or partial file behind.
    EXPECT_FALSE(std::filesystem::exists(path));

    // Reading works again from here on, so the next failures come from the writing side or from
    // the arguments.
    knobs.failFrameBufferRead = 0;
    m_control.SetKnobs(m_device, knobs);
    // A plain file stands where the next path needs a folder, so the picture can't be created
    // there.
    ASSERT_TRUE(WriteFileContents(m_dir.File("file"), "x"));
    EXPECT_FALSE(m_graphics.SaveScreenShot(m_dir.File("file/shot.tga").c_str(), Image::FileFormat_TGA));
    EXPECT_FALSE(m_graphics.SaveScreenShot(m_dir.File("shot.x").c_str(), Image::FileFormat(7)));
    EXPECT_FALSE(m_graphics.SaveRenderSurface(m_dir.File("none.tga").c_str(), Image::FileFormat_TGA, nullptr));
}

// The rate is 15 frames divided by the time since the last period closed: 500 ms gives 15 / 0.5 =
// 30, even though only one update ran in that time.
TEST_F(GraphicsEngineServices, FramesPerSecondOverFifteenFramePeriods)
{
    TestClock clock;
    // The first update gives the moment from which the period is measured. UpdateTime has to come
    // before each Update, so that the engine sees the clock's new reading.
    UpdateTime();
    m_graphics.Update(true);
    // The engine's frame counter stands at 0 here, a multiple of 15, so every
    // update closes a period.
    clock.AdvanceMilliseconds(500);
    UpdateTime();
    m_graphics.Update(true);
    EXPECT_FLOAT_EQ(m_graphics.GetFramesPerSecond(), 30.0f);
    EXPECT_EQ(m_control.GetCounters(m_device).frames, 2);
}

TEST_F(GraphicsEngineServices, PresentAndFrameCounters)
{
    // Counted relative to this value, since setting up may already have presented.
    int const presents = m_control.GetCounters(m_device).presents;
    m_graphics.PresentSurface();
    EXPECT_EQ(m_control.GetCounters(m_device).presents, presents + 1);
    HeadlessKnobs knobs = m_control.GetKnobs(m_device);
    knobs.deviceLost = 1;
    m_control.SetKnobs(m_device, knobs);
    m_graphics.PresentSurface();
    EXPECT_EQ(m_control.GetCounters(m_device).presents, presents + 1) << "nothing is presented while lost";

    m_graphics.IncrementReflectionCount(2);
    // The second and third arguments come back as the rendered and the shadow-casting lights.
    m_graphics.IncrementLightCount(3, 2, 1);
    GraphicsStats stats;
    m_graphics.GetStats(stats);
    EXPECT_EQ(stats.reflections, 2);
    EXPECT_EQ(stats.renderedLights, 2);
    EXPECT_EQ(stats.shadowCastingLights, 1);
    // The size depends on the running process, so only its sign can be checked.
    EXPECT_GT(stats.workingSetMB, 0.0f);
}

} // namespace
} // namespace GAME::Test
