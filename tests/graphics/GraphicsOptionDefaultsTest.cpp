/*
 * Checks the option values the graphics engine picks by default, and the rendering generation,
 * shader version and bone count it derives. The fixture creates a device on the headless backend;
 * a test then changes what that device or the monitor reports, calls SetOptionsToDefaults on a
 * separate options object and reads the result back. That object is not reset between the cases of
 * a test, so each case depends on the defaults overwriting what the one before left.
 */
#include "graphics/GraphicsEngine.h"

#include "tests/graphics/GraphicsEngineFixture.h"

namespace GAME::Test {
namespace {

// Holds a headless device whose reported adapter and display modes the tests can change after
// creation, since SetOptionsToDefaults works from the current values.
class GraphicsOptionDefaults : public GraphicsEngineFixture
{
protected:
    void SetUp() override
    {
        GetOptions().SetInt2(Options::resolution, {320, 200});
        // A fatal failure in SetUp keeps the test body from running, so the tests can use m_device
        // without checking it.
        ASSERT_TRUE(m_graphics.CreateDevice(&m_window, HeadlessSettings()));
        m_device = m_graphics.GetRenderDevice();
    }

    // Reads the current knobs, changes three of them and writes the whole set back, so the others
    // keep their values. The shift turns megabytes into bytes in 32 bits: 1024 gives 2^30, while
    // 4096 would wrap around to 0.
    void SetAdapter(int gpuClass, unsigned videoMemoryMB, unsigned deviceId)
    {
        HeadlessKnobs knobs = m_control.GetKnobs(m_device);
        knobs.gpuClass = gpuClass;
        knobs.videoMemoryBytes = videoMemoryMB << 20;
        knobs.deviceId = deviceId;
        m_control.SetKnobs(m_device, knobs);
    }

    Options::Int2 Resolution() { return m_options.GetInt2(Options::resolution); }
    // x is the numerator and y the denominator, so 60000 over 1000 and 60 over 1 stay
    // distinguishable.
    Options::Int2 Refresh() { return m_options.GetInt2(Options::refreshRate); }

    TestGraphicsEngine m_graphics;
    RenderDevice* m_device = nullptr;
    Options m_options;
};

// The GPU class gives the base values, video memory then adjusts textures and shadow quality, and
// a listed device id comes last. Such an id replaces detail, reflections, textures, shadow quality
// and the shadows switch; weather, fx and the other two switches stay with the class. For class 7
// with id 0x0410, detail 4 becomes 0 while weather keeps its 2.
TEST_F(GraphicsOptionDefaults, QualitiesByGPUClassVideoMemoryAndAdapter)
{
    struct Case
    {
        int gpuClass;
        unsigned memoryMB;
        unsigned deviceId;
        // detail, reflections, textures, shadow quality, weather, fx and lighting
        int qualities[6];
        bool shadows, detailObjects, advancedEffects;
    };
    // The memory rows test both sides of each limit. For class 4, textures are 2 from 512 MB, 1 at
    // 511 and 0 at 95, and shadow quality is 2 from 192 MB, 1 at 191 and 0 at 95. The last row has
    // an id next to a listed one and must keep the class values.
    Case const cases[] = {
        // The class table at 256 MB, which changes nothing.
        {1, 256, 0, {0, 0, 0, 0, 0, 1}, false, false, false},
        {2, 256, 0, {0, 0, 1, 0, 1, 1}, true, false, false},
        {3, 256, 0, {1, 1, 1, 1, 1, 1}, true, false, true},
        {4, 256, 0, {2, 2, 1, 2, 2, 2}, true, true, true},
        {5, 256, 0, {1, 1, 1, 1, 1, 1}, true, false, true},
        {6, 256, 0, {0, 0, 0, 0, 0, 1}, true, false, false},
        {7, 256, 0, {4, 2, 1, 2, 2, 1}, true, true, true},
        {8, 256, 0, {4, 2, 1, 2, 2, 1}, true, true, true},
        {0, 256, 0, {1, 1, 1, 1, 1, 1}, true, true, true},
        {9, 256, 0, {1, 1, 1, 1, 1, 1}, true, true, true},
        // Video memory thresholds.
        {4, 1024, 0, {2, 2, 2, 2, 2, 2}, true, true, true},
        {4, 512, 0, {2, 2, 2, 2, 2, 2}, true, true, true},
        {4, 511, 0, {2, 2, 1, 2, 2, 2}, true, true, true},
        {3, 128, 0, {1, 1, 1, 1, 1, 1}, true, false, true},
        {4, 191, 0, {2, 2, 1, 1, 2, 2}, true, true, true},
        {4, 192, 0, {2, 2, 1, 2, 2, 2}, true, true, true},
        {4, 96, 0, {2, 2, 1, 1, 2, 2}, true, true, true},
        {3, 64, 0, {1, 1, 0, 0, 1, 1}, true, false, true},
        {4, 95, 0, {2, 2, 0, 0, 2, 2}, true, true, true},
        // Adapter rows replace five values, whatever the memory says.
        {7, 1024, 0x0410, {0, 0, 0, 0, 2, 1}, false, true, true},
        {4, 64, 0x040D, {0, 0, 0, 0, 2, 2}, false, true, true},
        {1, 1024, 0x0818, {0, 1, 1, 1, 0, 1}, true, false, false},
        {4, 1024, 0x080C, {0, 1, 0, 0, 2, 2}, true, true, true},
        {2, 1024, 0x082F, {1, 1, 1, 1, 1, 1}, true, false, false},
        {6, 1024, 0x0829, {1, 1, 1, 1, 0, 1}, true, false, false},
        {4, 1024, 0x0411, {2, 2, 2, 2, 2, 2}, true, true, true},
    };
    // In the order of the columns in qualities, which the loop below indexes together with it.
    Options::QualityName const names[] = {Options::detailLevel,   Options::reflectionQuality, Options::textureQuality,
                                          Options::shadowQuality, Options::weatherQuality,    Options::fxQuality};
    for (Case const& c : cases) {
        SCOPED_TRACE("class " + std::to_string(c.gpuClass) + ", " + std::to_string(c.memoryMB) + " MB, id " +
                     std::to_string(c.deviceId));
        SetAdapter(c.gpuClass, c.memoryMB, c.deviceId);
        m_graphics.SetOptionsToDefaults(&m_options);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(m_options.GetQuality(names[i]), c.qualities[i]) << i;
        // Lighting has no column of its own: it must equal the fx value in the sixth.
        EXPECT_EQ(m_options.GetQuality(Options::lightingQuality), c.qualities[5]);
        EXPECT_EQ(m_options.GetBool(Options::shadows), c.shadows);
        EXPECT_EQ(m_options.GetBool(Options::detailObjects), c.detailObjects);
        EXPECT_EQ(m_options.GetBool(Options::advancedEffects), c.advancedEffects);
    }
}

TEST_F(GraphicsOptionDefaults, FixedValuesAreWritten)
{
    // These options first get values that differ from the defaults, so the checks below show that
    // the defaults were really written.
    m_options.SetInt2(Options::windowPosition, {5, 6});
    m_options.SetBool(Options::tripleBuffer, true);
    m_options.SetBool(Options::cameraShake, false);
    m_options.SetBool(Options::critMultipliers, true);
    m_options.SetBool(Options::fxaa, false);
    m_options.SetInt(Options::screenMode, 2);
    m_options.SetInt(Options::device, 3);
    m_options.SetFloat(Options::uiScale, 1.0f);
    m_options.SetFloat(Options::inactiveUpdateRate, 7.0f);
    m_graphics.SetOptionsToDefaults(&m_options);
    EXPECT_EQ(m_options.GetInt2(Options::windowPosition).x, 0);
    EXPECT_EQ(m_options.GetInt2(Options::windowPosition).y, 0);
    EXPECT_TRUE(m_options.GetBool(Options::weatherEnabled));
    EXPECT_FALSE(m_options.GetBool(Options::tripleBuffer));
    EXPECT_TRUE(m_options.GetBool(Options::cameraShake));
    EXPECT_FALSE(m_options.GetBool(Options::critMultipliers));
    EXPECT_FALSE(m_options.GetBool(Options::alphatocoverage));
    EXPECT_FALSE(m_options.GetBool(Options::softParticles));
    EXPECT_FALSE(m_options.GetBool(Options::gamepadSupport));
    EXPECT_FALSE(m_options.GetBool(Options::ambientocclusion));
    EXPECT_TRUE(m_options.GetBool(Options::fxaa));
    EXPECT_EQ(m_options.GetInt(Options::antiAliasing), 1);
    EXPECT_EQ(m_options.GetInt(Options::anisotropicFiltering), 1);
    EXPECT_EQ(m_options.GetInt(Options::screenMode), 0);
    EXPECT_EQ(m_options.GetInt(Options::colorblind), 0);
    EXPECT_EQ(m_options.GetInt(Options::device), 0);
    // The three picture settings and the interface scale share the middle value 0.5; uiScale was
    // set to 1 above.
    for (Options::FloatName name : {Options::brightness, Options::contrast, Options::gamma, Options::uiScale})
        EXPECT_FLOAT_EQ(m_options.GetFloat(name), 0.5f);
    EXPECT_FLOAT_EQ(m_options.GetFloat(Options::inactiveUpdateRate), 0.0f);
}

TEST_F(GraphicsOptionDefaults, DisplayModeMatchingTheMonitorAndRefresh)
{
    struct Case
    {
        char const* what;
        std::vector<RenderDisplayMode> modes;
        int width, height, numerator, denominator;
    };
    // Among modes of the monitor's size, here 1920 by 1080, the last one at exactly 60 Hz wins,
    // compared by value: 60000 / 1000 counts as 60. Without one, the fastest is taken and the
    // first of equals kept, so 75 / 1 stays ahead of 150 / 2. With no mode of that size the result
    // is 1024 by 768 at 60 / 1.
    Case const cases[] = {
        {"exact refresh", {{1920, 1080, 0, 144, 1}, {1920, 1080, 0, 60, 1}, {1280, 720, 0, 60, 1}}, 1920, 1080, 60, 1},
        {"last of the matches",
         {{1920, 1080, 0, 60, 1}, {1920, 1080, 0, 60000, 1000}, {1920, 1080, 0, 75, 1}},
         1920,
         1080,
         60000,
         1000},
        {"59.94 is not 60: the fastest, first of equals",
         {{1920, 1080, 0, 59940, 1000}, {1920, 1080, 0, 75, 1}, {1920, 1080, 0, 150, 2}},
         1920,
         1080,
         75,
         1},
        {"no mode of the monitor's size", {{1280, 720, 0, 60, 1}, {2560, 1440, 0, 60, 1}}, 1024, 768, 60, 1},
        {"no modes", {}, 1024, 768, 60, 1},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        m_control.SetDisplayModes(m_device, c.modes);
        // The previous case leaves its mode in m_options, so the fallback must write all four
        // numbers: 75 Hz is still there when the case without a matching size begins.
        m_graphics.SetOptionsToDefaults(&m_options);
        EXPECT_EQ(Resolution().x, c.width);
        EXPECT_EQ(Resolution().y, c.height);
        EXPECT_EQ(Refresh().x, c.numerator);
        EXPECT_EQ(Refresh().y, c.denominator);
    }
}

TEST_F(GraphicsOptionDefaults, PortraitMonitorFallsBackTo1024By768)
{
    WindowSystem::SetMonitors({MonitorInfo{{0, 0, 1080, 1920}, {0, 0, 1080, 1880}}});
    // The list does hold a mode of exactly the monitor's size, so the fallback comes from the
    // upright shape and not from a failed search.
    m_control.SetDisplayModes(m_device, {{1080, 1920, 0, 60, 1}, {1920, 1080, 0, 60, 1}});
    m_graphics.SetOptionsToDefaults(&m_options);
    EXPECT_EQ(Resolution().x, 1024);
    EXPECT_EQ(Resolution().y, 768);

    // A wide monitor on the same device gets its own size again. The size is that of the first
    // rectangle, 1440 high, not the 1400 of the second.
    WindowSystem::SetMonitors({MonitorInfo{{0, 0, 2560, 1440}, {0, 0, 2560, 1400}}});
    m_control.SetDisplayModes(m_device, {{2560, 1440, 0, 60, 1}});
    m_graphics.SetOptionsToDefaults(&m_options);
    EXPECT_EQ(Resolution().x, 2560);
    EXPECT_EQ(Resolution().y, 1440);
}

// Needs no device, as the function is static. The detail level matters for classes 2 and 3, where
// 0, 1 and 2 step through the generations; class 4 gives RGI_GEFORCE3 for detail 0 as well as 5,
// and class 7 gives RGI_DIRECTX11 for 0 and 3.
TEST(GraphicsGeneration, ForDetailLevelAndClass)
{
    struct Case
    {
        int detail, gpuClass;
        RenderGenerationId generation;
    };
    Case const cases[] = {
        {2, 3, RGI_GEFORCE5}, {3, 7, RGI_DIRECTX11}, {4, 1, RGI_GEFORCE3},  {0, 2, RGI_GEFORCE3},
        {1, 2, RGI_GEFORCE4}, {1, 3, RGI_GEFORCE4},  {0, 4, RGI_GEFORCE3},  {5, 4, RGI_GEFORCE3},
        {0, 5, RGI_R200},     {1, 5, RGI_R200},      {0, 7, RGI_DIRECTX11}, {0, 0, RGI_UNKNOWN},
    };
    for (Case const& c : cases)
        EXPECT_EQ(GraphicsEngine::GetGenerationForDetailLevel(c.detail, c.gpuClass), c.generation)
            << c.detail << " " << c.gpuClass;
}

TEST_F(GraphicsOptionDefaults, PixelShaderVersionAndBonesByGeneration)
{
    struct Case
    {
        RenderGenerationId generation;
        int version, bones;
    };
    for (Case const& c :
         {Case{RGI_GEFORCE3, 1, 24}, Case{RGI_GEFORCE4, 3, 24}, Case{RGI_GEFORCE5, 5, 27}, Case{RGI_RADEON9000, 5, 27},
          Case{RGI_GEFORCE6, 6, 27}, Case{RGI_R200, 4, 27}, Case{RGI_DIRECTX11, 7, 27}, Case{RGI_XBOXONE, 7, 27}}) {
        // Sets the generation directly, so both getters are tested apart from the adapter. The
        // first two generations allow 24 bones and the others here 27.
        m_graphics.SetGeneration(c.generation);
        EXPECT_EQ(m_graphics.GetPixelShaderVersion(), c.version) << c.generation;
        EXPECT_EQ(m_graphics.GetMaxNumBones(), c.bones) << c.generation;
    }
}

} // namespace
} // namespace GAME::Test
