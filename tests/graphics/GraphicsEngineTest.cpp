/*
 * Checks how the engine creates its device and follows the options afterwards: which device it
 * falls back to, how often it tries for a primary surface, when it restores default options and
 * when it resets. Most tests set options, create a device through an engine of their own and
 * compare the result with the headless device's counters or with the recorded messages. Where the
 * device must misbehave, onDeviceCreated is set before CreateDevice is called, as it runs once the
 * device exists but before a surface is asked for. The last test fills a table that lasts as long
 * as the process and so runs in a child process.
 */
#include "graphics/GraphicsEngine.h"

#include "tests/graphics/GraphicsEngineFixture.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace GAME::Test {
namespace {

class GraphicsEngineTest : public GraphicsEngineFixture
{
protected:
    // The first `count` primary surfaces of the device the engine makes fail.
    void FailPrimarySurfaces(TestGraphicsEngine& graphics, int count)
    {
        // Knobs belong to one device and so can't be set before it exists. The count is captured
        // by value because the function outlives this call.
        graphics.onDeviceCreated = [this, count](RenderDevice* device) {
            HeadlessKnobs knobs = m_control.GetKnobs(device);
            knobs.failPrimarySurfaces = count;
            m_control.SetKnobs(device, knobs);
        };
    }
};

TEST_F(GraphicsEngineTest, CreatesTheHeadlessDeviceNamedInTheSettings)
{
    // Compared by difference, so devices made earlier under the same name don't matter.
    int const before = m_control.GetDeviceCreateCount();
    TestGraphicsEngine graphics;
    GetOptions().SetInt2(Options::resolution, {320, 200});
    ASSERT_TRUE(graphics.CreateDevice(&m_window, HeadlessSettings()));
    ASSERT_NE(graphics.GetRenderDevice(), nullptr);
    EXPECT_EQ(m_control.GetDeviceCreateCount(), before + 1);
    EXPECT_TRUE(m_engine.Logged("Renderer Initialized: headless"));
    EXPECT_NE(graphics.GetPrimarySurface(), nullptr);
    EXPECT_EQ(graphics.GetWidth(), 320);
    EXPECT_EQ(graphics.GetHeight(), 200);
    EXPECT_EQ(graphics.GetDeviceSettings().colorFormat, RTF_A8R8G8B8);
    EXPECT_EQ(graphics.GetDeviceSettings().depthFormat, RTF_D24S8);
    // The first attempt succeeded, so there was nothing to wait for.
    EXPECT_EQ(graphics.waits, 0);
}

TEST_F(GraphicsEngineTest, DefaultDeviceNameIsDirect3D11)
{
    // Looks only at the default of the structure, without making a device.
    EXPECT_EQ(GraphicsEngineSettings().deviceName, "direct3d11");
}

TEST_F(GraphicsEngineTest, UnknownDeviceFallsBackOnceToDirect3D)
{
    // Controls devices made under the fallback's name, so that they can be counted apart from the
    // usual "headless" ones.
    HeadlessControl fallback("direct3d");
    ASSERT_TRUE(fallback.IsValid());
    int const before = fallback.GetDeviceCreateCount();
    TestGraphicsEngine graphics;
    GraphicsEngineSettings settings = HeadlessSettings();
    settings.deviceName = "nosuchdevice";
    ASSERT_TRUE(graphics.CreateDevice(&m_window, settings));
    EXPECT_EQ(fallback.GetDeviceCreateCount(), before + 1);
    EXPECT_EQ(m_engine.CountLogged("Couldn't create rendering device 'nosuchdevice'!"), 1u);
    EXPECT_TRUE(m_engine.Logged("Renderer Initialized: direct3d"));
    // The final error belongs to the case where the fallback fails too, so it must stay out of the
    // log here.
    EXPECT_FALSE(m_engine.Logged("Couldn't initialize render device!"));
}

TEST_F(GraphicsEngineTest, PrimarySurfaceThatFailsAFewTimesThenSucceeds)
{
    TestGraphicsEngine graphics;
    // Three failures use up both requests of the first attempt and the first request of the
    // second. The fourth request, made with the default options, succeeds, so there is one wait
    // between two attempts.
    FailPrimarySurfaces(graphics, 3);
    ASSERT_TRUE(graphics.CreateDevice(&m_window, HeadlessSettings()));
    EXPECT_NE(graphics.GetPrimarySurface(), nullptr);
    HeadlessCounters const counters = m_control.GetCounters(graphics.GetRenderDevice());
    // Each attempt asks twice: as the options say, then after their defaults.
    EXPECT_EQ(counters.primarySurfaceRequests, 4);
    EXPECT_EQ(counters.initializeCalls, 2);
    EXPECT_EQ(graphics.waits, 1);
    EXPECT_FALSE(m_engine.Logged("Couldn't create the primary rendering surface"));
    // The defaults that succeeded were saved.
    EXPECT_TRUE(std::filesystem::exists(m_dir.File("settings/options.txt")));
}

TEST_F(GraphicsEngineTest, PrimarySurfaceGivesUpAfterAHundredAttempts)
{
    TestGraphicsEngine graphics;
    // More failures than the engine will ever ask for, so no request can succeed: 100 attempts
    // with two requests each make 200.
    FailPrimarySurfaces(graphics, 1000);
    EXPECT_FALSE(graphics.CreateDevice(&m_window, HeadlessSettings()));
    EXPECT_EQ(graphics.GetPrimarySurface(), nullptr);
    // The last failed attempt is followed by a wait as well, so there are as many waits as
    // attempts.
    EXPECT_EQ(graphics.waits, 100);
    // The device is still there after the failure, only without a surface, which is why its
    // counters can be read.
    EXPECT_EQ(m_control.GetCounters(graphics.GetRenderDevice()).primarySurfaceRequests, 200);
    EXPECT_TRUE(m_engine.Logged("Couldn't create the primary rendering surface"));
}

TEST_F(GraphicsEngineTest, MissingWidthOrHeightResetsTheOptionsToDefaults)
{
    struct Case
    {
        int width;
        int height;
        bool defaults;
    };
    for (Case const c : {Case{0, 600, true}, Case{800, 0, true}, Case{0, 0, true}, Case{800, 600, false}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        // Removed in each round, so that finding it later proves that this round saved it.
        std::filesystem::remove(m_dir.File("settings/options.txt"));
        // These values and the window size below differ from the defaults, so it shows whether
        // they were replaced or kept.
        GetOptions().SetInt2(Options::resolution, {640, 480});
        GetOptions().SetQuality(Options::textureQuality, Options::QUALITY_LOW);
        GetOptions().SetFloat(Options::gamma, 0.9f);
        m_window.SetSize(300, 200, EWindow::StyleFixed);

        TestGraphicsEngine graphics;
        // A device without display modes: the defaults give 1024 by 768.
        graphics.onDeviceCreated = [this](RenderDevice* device) { m_control.SetDisplayModes(device, {}); };
        ASSERT_TRUE(graphics.CreateDevice(&m_window, HeadlessSettings(c.width, c.height)));
        Options::Int2 const resolution = GetOptions().GetInt2(Options::resolution);
        if (c.defaults) {
            EXPECT_EQ(resolution.x, 1024);
            EXPECT_EQ(resolution.y, 768);
            EXPECT_FLOAT_EQ(GetOptions().GetFloat(Options::gamma), 0.5f);
            EXPECT_TRUE(std::filesystem::exists(m_dir.File("settings/options.txt")));
            EXPECT_EQ(m_window.GetClientWidth(), 1024);
            EXPECT_EQ(m_window.GetClientHeight(), 768);
            WindowRect monitor;
            m_window.GetMonitorRect(monitor, false);
            WindowRect outer;
            ASSERT_TRUE(WindowSystem::GetWindowRect(m_window.GetSystemWindow(), outer));
            // The outer width includes the window's frame. For example, a frame 1040 wide on a
            // monitor 1920 wide starts at (1920 - 1040) / 2 = 440.
            EXPECT_EQ(outer.left, (monitor.right - monitor.left - (outer.right - outer.left)) / 2) << "centred";
        } else {
            // The 800 by 600 from the settings does not become the resolution. It only keeps the
            // defaults from being applied, so the options and the window stay as they were.
            EXPECT_EQ(resolution.x, 640);
            EXPECT_FLOAT_EQ(GetOptions().GetFloat(Options::gamma), 0.9f);
            EXPECT_EQ(m_window.GetClientWidth(), 300);
        }
        // With or without defaults, the engine's size is the one in the options.
        EXPECT_EQ(graphics.GetWidth(), resolution.x);
        EXPECT_EQ(graphics.GetHeight(), resolution.y);
    }
}

TEST_F(GraphicsEngineTest, DeviceSettingsFollowTheOptions)
{
    TestGraphicsEngine graphics;
    Options& options = GetOptions();
    options.SetInt2(Options::resolution, {400, 300});
    // A rate of 0 over 0 is no usable fraction, and must come out as 60 over 1.
    options.SetInt2(Options::refreshRate, {0, 0});
    options.SetInt(Options::screenMode, 1);
    options.SetBool(Options::syncToRefresh, true);
    options.SetBool(Options::tripleBuffer, true);
    options.SetBool(Options::detailObjects, true);
    options.SetBool(Options::advancedEffects, false);
    options.SetInt(Options::antiAliasing, 4);
    ASSERT_TRUE(graphics.CreateDevice(&m_window, HeadlessSettings()));
    RenderDeviceSettings const& settings = graphics.GetDeviceSettings();
    EXPECT_EQ(settings.width, 400);
    EXPECT_EQ(settings.refreshNumerator, 60);
    EXPECT_EQ(settings.refreshDenominator, 1);
    // Compared as a whole, so a flag for the advanced effects, which are switched off above, or
    // for full screen would fail the test too.
    EXPECT_EQ(settings.flags, uint32_t(RDF_SYNC_TO_REFRESH | RDF_TRIPLE_BUFFER | RDF_DETAIL_OBJECTS));
    EXPECT_EQ(settings.antiAliasing, 4);
    EXPECT_FALSE(graphics.IsFullscreen());

    // Forced windowed: no full screen and no synchronisation whatever the options.
    TestGraphicsEngine windowed;
    // The options are shared by the three engines, and syncToRefresh is still true from above. Its
    // missing flag is therefore the work of forceWindowed.
    options.SetInt(Options::screenMode, 0);
    GraphicsEngineSettings forced = HeadlessSettings();
    forced.forceWindowed = true;
    ASSERT_TRUE(windowed.CreateDevice(&m_window, forced));
    EXPECT_EQ(windowed.GetDeviceSettings().flags & (RDF_FULLSCREEN | RDF_SYNC_TO_REFRESH), 0u);

    TestGraphicsEngine fullScreen;
    // The same mode left the first engine in a window, so full screen here comes from
    // forceFullScreen alone.
    options.SetInt(Options::screenMode, 1);
    forced = HeadlessSettings();
    forced.forceFullScreen = true;
    ASSERT_TRUE(fullScreen.CreateDevice(&m_window, forced));
    EXPECT_TRUE(fullScreen.IsFullscreen());
}

TEST_F(GraphicsEngineTest, SetResolutionAndUpdateFromOptionsResetOnlyOnChange)
{
    TestGraphicsEngine graphics;
    GetOptions().SetInt2(Options::resolution, {320, 200});
    ASSERT_TRUE(graphics.CreateDevice(&m_window, HeadlessSettings()));
    RenderDevice* device = graphics.GetRenderDevice();
    // Taken after creation, so that only later resets are counted.
    int const resets = m_control.GetCounters(device).resets;

    // Asking for the current size must cost nothing, since a reset throws away and remakes the
    // surface.
    graphics.SetResolution(320, 200);
    EXPECT_EQ(m_control.GetCounters(device).resets, resets);
    EXPECT_FALSE(graphics.UpdateFromOptions());
    EXPECT_EQ(m_control.GetCounters(device).resets, resets);
    EXPECT_FALSE(m_engine.Logged("Resetting device due to settings change."));

    GetOptions().SetInt2(Options::resolution, {400, 300});
    // The return value tells whether a reset took place: true here, and false above where nothing
    // had changed.
    EXPECT_TRUE(graphics.UpdateFromOptions());
    EXPECT_EQ(m_control.GetCounters(device).resets, resets + 1);
    EXPECT_TRUE(m_engine.Logged("Resetting device due to settings change."));
    EXPECT_EQ(graphics.GetWidth(), 400);

    graphics.SetResolution(500, 300);
    EXPECT_EQ(m_control.GetCounters(device).resets, resets + 2);
    EXPECT_EQ(graphics.GetWidth(), 500);

    // Resets even though no setting differs from the last time.
    graphics.ForceDeviceReset();
    EXPECT_EQ(m_control.GetCounters(device).resets, resets + 3);
}

TEST_F(GraphicsEngineTest, UpdateFromOptionsSetsQualitiesGammaAndGeneration)
{
    TestGraphicsEngine graphics;
    Options& options = GetOptions();
    options.SetInt2(Options::resolution, {320, 200});
    ASSERT_TRUE(graphics.CreateDevice(&m_window, HeadlessSettings()));
    HeadlessKnobs knobs = m_control.GetKnobs(graphics.GetRenderDevice());
    knobs.gpuClass = 3;
    m_control.SetKnobs(graphics.GetRenderDevice(), knobs);

    struct Case
    {
        int shadowQuality;
        unsigned sizes[2];
    };
    // The small map is not a fixed share of the large one. It is a quarter up to quality 2, as in
    // 1536 / 4 = 384, and a half from quality 3 on, as in 4096 / 2 = 2048.
    for (Case const& c : {Case{0, {1024, 256}}, Case{1, {1536, 384}}, Case{2, {2048, 512}}, Case{3, {2048, 1024}},
                          Case{4, {4096, 2048}}}) {
        options.SetQuality(Options::shadowQuality, Options::Quality(c.shadowQuality));
        graphics.UpdateFromOptions();
        EXPECT_EQ(graphics.GetShadowMapSize(), c.sizes[0]) << c.shadowQuality;
        EXPECT_EQ(graphics.GetSmallShadowMapSize(), c.sizes[1]) << c.shadowQuality;
    }
    // Each step of quality takes one off the reduction, from 2 down to 0, where it stays: quality
    // 4 gives 0 and not -2.
    for (auto [quality, reduction] : {std::pair{0, 2}, {1, 1}, {2, 0}, {4, 0}}) {
        options.SetQuality(Options::textureQuality, Options::Quality(quality));
        graphics.UpdateFromOptions();
        EXPECT_EQ(graphics.GetTextureReduction(), reduction) << quality;
    }
    // One option drives two results, the render generation and the terrain quality, so both are
    // checked for each level.
    for (auto [detail, generation, terrain] :
         {std::tuple{0, RGI_GEFORCE3, 0}, {1, RGI_GEFORCE4, 1}, {2, RGI_GEFORCE5, 2}}) {
        options.SetQuality(Options::detailLevel, Options::Quality(detail));
        graphics.UpdateFromOptions();
        EXPECT_EQ(graphics.GetGenerationId(), generation) << detail;
        EXPECT_EQ(graphics.GetTerrainQuality(), terrain) << detail;
    }
    options.SetQuality(Options::reflectionQuality, Options::QUALITY_LOW);
    options.SetQuality(Options::lightingQuality, Options::QUALITY_LOW);
    // Extreme values on purpose: the device must receive 0.75, 0.25 and 1.75 instead of 1, 0 and
    // 2.
    options.SetFloat(Options::brightness, 1.0f);
    options.SetFloat(Options::contrast, 0.0f);
    options.SetFloat(Options::gamma, 2.0f);
    graphics.UpdateFromOptions();
    EXPECT_FALSE(graphics.AreReflectionsEnabled());
    EXPECT_TRUE(graphics.UseLowQualityLighting());
    float brightness = 0, contrast = 0, gamma = 0;
    graphics.GetRenderDevice()->GetGammaRamp(brightness, contrast, gamma);
    EXPECT_FLOAT_EQ(brightness, 0.75f);
    EXPECT_FLOAT_EQ(contrast, 0.25f);
    EXPECT_FLOAT_EQ(gamma, 1.75f) << "clamped to its range";
}

// Fills the device-library table, so that no device at all can be bound, and
// counts what goes wrong. The table keeps its entries for the life of the
// process, so this runs in a child process of its own.
int CountBothDevicesFailingFaults()
{
    TempDir dir;
    GraphicsTestEngine engine(dir);
    int faults = 0;
    // Faults are counted instead of using EXPECT, because this runs in the child process and the
    // parent learns the outcome only from its exit code.
    auto check = [&faults](bool ok, char const* what) {
        if (!ok) {
            std::fprintf(stderr, "failed: %s\n", what);
            ++faults;
        }
    };
    int fillers = 0;
    // Ends when Create gives null. The devices themselves are not needed, only the table entries
    // they leave behind.
    while (RenderDevice::Create("headless", false))
        ++fillers;
    // Without this, a headless device that could never be made would look like a full table.
    check(fillers > 0, "devices were made before the table filled");

    for (char const* name : {"nosuchdevice", "direct3d"}) {
        // Each name starts with an empty log, so the counts below belong to one CreateDevice call.
        engine.ClearMessages();
        TestGraphicsEngine graphics;
        GraphicsEngineSettings settings;
        settings.deviceName = name;
        check(!graphics.CreateDevice(nullptr, settings), "CreateDevice fails");
        check(graphics.GetRenderDevice() == nullptr, "no device is kept");
        check(engine.Logged("Couldn't initialize render device!"), "the message is logged");
        // "direct3d" is the fallback itself: it is tried once only.
        check(engine.CountLogged("Couldn't create rendering device 'direct3d'!") == 1, "the fallback is tried once");
        // The text without a name matches every failed attempt: "nosuchdevice" and then the
        // fallback make 2, while "direct3d" alone makes 1.
        check(engine.CountLogged("Couldn't create rendering device") == (std::string(name) == "direct3d" ? 1u : 2u),
              "one attempt for each name");
    }
    return faults;
}

TEST(GraphicsEngineNoDevice, BothDevicesFailingGivesTheMessage)
{
    // In this style the child runs the test program afresh instead of going on from a fork, so it
    // doesn't inherit the parent's device table or threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // _Exit ends the child without running static destructors or exit handlers. The count is
    // turned into 0 or 1 because an exit code may keep only its low 8 bits, and 256 faults would
    // then read as 0.
    EXPECT_EXIT(std::_Exit(CountBothDevicesFailingFaults() == 0 ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace GAME::Test
