/*
 * Runs the canvas's post effects on a headless device with small shader files that the tests write
 * themselves, and checks the passes, constants and targets that result. Each shader file binds its
 * parameters to its own range of pixel registers, so an upload in the device's log can be traced
 * back to one parameter by its register number. A test binds a target and a viewport, applies an
 * effect, then compares the draw records, the uploads and the device state left behind. The last
 * suite repeats the effects with one shader file missing and expects no draw.
 */
#include "graphics/GraphicsCanvas.h"

#include "core/Color.h"
#include "core/Rect.h"
#include "engine/Options.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/RenderSurface.h"
#include "graphics/RenderTexture.h"
#include "graphics/Viewport.h"
#include "tests/graphics/CanvasFixture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace GAME::Test {
namespace {

// One of the post-effect shader files the tests write: its parameters (each
// constant bound to its own pixel register from `registerBase` on) and styles.
struct EffectShaderFile
{
    char const* path;
    std::vector<SshParameter> parameters;
    std::vector<std::string> styles;
    // The ranges of two files must not overlap, or an upload could belong to either. The filter
    // file's 14 parameters take registers 0 to 13, for example, and the next file starts at 20.
    int32_t registerBase;
};

SshParameter Parameter(char const* name, uint32_t type)
{
    return SshParameter{name, type, 1, false, 0};
}

// Built once, on the first call. The order of a file's parameters matters, since Uploads works out
// a register from the position in the list: inserting one moves all that follow it.
std::vector<EffectShaderFile> const& EffectShaderFiles()
{
    static std::vector<EffectShaderFile> const files = [] {
        // The filter takes eight taps: their weights are packed four to a constant in
        // sampleWeight0 and sampleWeight1, while each tap has an offset constant of its own.
        std::vector<SshParameter> filter = {Parameter("texture", SSH_DEVICE_TEXTURE),
                                            Parameter("sampleWeight0", SSH_FLOAT4),
                                            Parameter("sampleWeight1", SSH_FLOAT4)};
        for (int i = 0; i < 8; ++i)
            filter.push_back(Parameter(("sampleOffset" + std::to_string(i)).c_str(), SSH_FLOAT2));
        filter.push_back(Parameter("blendDstFactor", SSH_INT));
        filter.push_back(Parameter("extractConst", SSH_FLOAT4));
        filter.push_back(Parameter("saturation", SSH_FLOAT));
        return std::vector<EffectShaderFile>{
            {"shaders/filter.ssh", filter, {"normal", "extractHot", "alphaMask"}, 0},
            {"shaders/postprocessing/downsample.ssh", {Parameter("baseTexture", SSH_DEVICE_TEXTURE)}, {"normal"}, 20},
            {"shaders/postprocessing/depthoffield.ssh",
             {Parameter("baseTexture", SSH_DEVICE_TEXTURE), Parameter("blurTexture", SSH_DEVICE_TEXTURE),
              Parameter("depthTexture", SSH_DEVICE_TEXTURE), Parameter("dofRange", SSH_FLOAT),
              Parameter("dofDistance", SSH_FLOAT), Parameter("zNear", SSH_FLOAT), Parameter("zFar", SSH_FLOAT)},
             {"normal"},
             30},
            {"shaders/postprocessing/ssao.ssh",
             {Parameter("depthTexture", SSH_DEVICE_TEXTURE), Parameter("rotationTexture", SSH_DEVICE_TEXTURE),
              Parameter("baseTexture", SSH_DEVICE_TEXTURE), Parameter("screenSize", SSH_FLOAT2),
              Parameter("ssaoScale", SSH_FLOAT), Parameter("ssaoStrength", SSH_FLOAT), Parameter("zNear", SSH_FLOAT),
              Parameter("zFar", SSH_FLOAT)},
             {"create", "render"},
             40},
            {"shaders/postprocessing/fxaa.ssh",
             {Parameter("baseTexture", SSH_DEVICE_TEXTURE), Parameter("pixelSize", SSH_FLOAT2)},
             {"normal"},
             50},
            {"shaders/postprocessing/colorblind.ssh",
             {Parameter("baseTexture", SSH_DEVICE_TEXTURE), Parameter("red", SSH_FLOAT3),
              Parameter("green", SSH_FLOAT3), Parameter("blue", SSH_FLOAT3)},
             {"daltonize"},
             60},
            {"shaders/postprocessing/enhance.ssh",
             {Parameter("baseTexture", SSH_DEVICE_TEXTURE), Parameter("contrastAdjustment", SSH_FLOAT),
              Parameter("brightnessAdjustment", SSH_FLOAT), Parameter("saturationAdjustment", SSH_FLOAT)},
             {"normal"},
             70},
            {"shaders/postprocessing/gammacorrect.ssh",
             {Parameter("sourceTexture", SSH_DEVICE_TEXTURE)},
             {"normal"},
             80},
            {"shaders/postprocessing/glow.ssh", {Parameter("baseTexture", SSH_DEVICE_TEXTURE)}, {"normal"}, 90},
            // A caller's adjustment shader.
            {"shaders/adjust.ssh",
             {Parameter("baseTexture", SSH_DEVICE_TEXTURE), Parameter("maskTexture", SSH_DEVICE_TEXTURE)},
             {"mono"},
             100},
        };
    }();
    return files;
}

// The canvas fixture with every post-effect shader file written (all but the
// one a test leaves out) and a basic texture shader that also has "lighten".
class EffectsFixture : public CanvasFixture
{
protected:
    void WriteShaders(std::string const& omitted)
    {
        for (EffectShaderFile const& file : EffectShaderFiles()) {
            if (file.path == omitted)
                continue;
            std::filesystem::path const path = m_dir.File("data/" + std::string(file.path));
            // The paths are nested, so the folder has to be there before the file can be written.
            std::filesystem::create_directories(path.parent_path());
            // A failed ASSERT leaves this function alone and SetUpWithout carries on. GoogleTest
            // then skips the test body, because the fatal failure came during SetUp.
            ASSERT_TRUE(
                WriteFileContents(path.string(), MakeEffectSsh(file.parameters, file.styles, file.registerBase)));
        }
    }
    void SetUpWithout(std::string const& omitted)
    {
        // The effect files are on disk before the engine starts, while the basic texture shader is
        // written after the base SetUp, so that this version is the one that stays.
        WriteShaders(omitted);
        CanvasFixture::SetUp();
        // Before its first use, so the canvas loads this one.
        ASSERT_TRUE(WriteFileContents(m_dir.File("data/shaders/basictexture.ssh"),
                                      MakeDrawingSsh({"normal", "overwrite", "lighten"})));
        // Colour remapping is off at the start of each test; the tests that need it switch it on.
        GetOptions().SetInt(Options::colorblind, 0);
    }

    // The pixel-constant uploads of one parameter of a shader file, in order,
    // as words.
    std::vector<std::vector<uint32_t>> Uploads(char const* path, char const* parameter) const
    {
        // The register is the file's base plus the parameter's position: dofDistance is fifth in a
        // file based at 30, so 34. A misspelt path or name leaves -1 and fails below instead of
        // passing as a parameter that was never uploaded.
        int32_t registerIndex = -1;
        for (EffectShaderFile const& file : EffectShaderFiles()) {
            if (std::string(file.path) != path)
                continue;
            for (size_t i = 0; i < file.parameters.size(); ++i) {
                if (file.parameters[i].name == parameter)
                    registerIndex = file.registerBase + static_cast<int32_t>(i);
            }
        }
        EXPECT_GE(registerIndex, 0) << path << " " << parameter;
        std::vector<std::vector<uint32_t>> values;
        // The log keeps the uploads in the order they were made, so element n belongs to the nth
        // pass that set the parameter. Clearing the draw log clears these too, which lets loops
        // count from zero.
        for (HeadlessConstantUpload const& upload : m_control.GetConstantUploads(m_device)) {
            if (upload.stage == 1 && upload.registerIndex == registerIndex)
                values.emplace_back(upload.words, upload.words + 4);
        }
        return values;
    }
    // Copies the bits, without converting numbers. Count must not exceed the 4 words of an upload,
    // and integer parameters such as blendDstFactor are read from the words directly.
    static std::vector<float> Floats(std::vector<uint32_t> const& words, size_t count)
    {
        std::vector<float> values(count);
        std::memcpy(values.data(), words.data(), count * sizeof(float));
        return values;
    }
    // For surfaces with a texture behind them, such as the temporary ones.
    static int SurfaceWidth(RenderSurface* surface) { return surface->GetTexture()->GetWidth(); }
    static int SurfaceHeight(RenderSurface* surface) { return surface->GetTexture()->GetHeight(); }
    // In the order x, y, width, height.
    static std::vector<int> ViewportOf(HeadlessState const& state)
    {
        return {state.viewport[0], state.viewport[1], state.viewport[2], state.viewport[3]};
    }
    static std::vector<int> ViewportOf(HeadlessDrawRecord const& draw) { return ViewportOf(draw.state); }
    // A render target the tests draw into, bound as colour and depth target.
    RenderSurface* BindOwnTarget(int width, int height)
    {
        // One surface with a depth format serves as both targets, so a test can look for the same
        // pointer in both places. It is a temporary surface, which BeginFrame frees, so tests that
        // loop over frames bind a new one each time.
        RenderSurface* target = m_canvas->CreateTemporaryTextureSurface(width, height, RTF_A8R8G8B8, RTF_D24S8, false);
        m_canvas->SetTargetSurface(target);
        return target;
    }
};

class GraphicsCanvasEffects : public EffectsFixture
{
protected:
    void SetUp() override { SetUpWithout(""); }
};

TEST_F(GraphicsCanvasEffects, BlurFrameBufferHalvesThroughAFullWidthVerticalPass)
{
    // This generation has pixel shader version 7, which blurs in one pass per direction.
    m_graphics.SetGeneration(RGI_DIRECTX11);
    // Unlike any size the blur uses, so a viewport that was not put back would be noticed.
    m_canvas->SetViewport(Viewport{10, 10, 300, 180});
    RenderSurface* const colorBefore = m_canvas->GetColorTarget();

    // The first pass halves the height, 800 x 600 to 800 x 300, and the second the width, to 400 x
    // 300. Each pass therefore shrinks the direction it blurs.
    RenderSurface* blurred = m_canvas->BlurFrameBuffer(800, 600, Rect(0, 0, 320, 200));
    ASSERT_NE(blurred, nullptr);
    EXPECT_EQ(SurfaceWidth(blurred), 400);
    EXPECT_EQ(SurfaceHeight(blurred), 300);

    ASSERT_EQ(DrawCount(), 2u);
    // The device state holds its targets as plain const void pointers, so the surface has to be
    // cast back before its size can be read.
    RenderSurface* vertical = static_cast<RenderSurface*>(const_cast<void*>(Draw(0).state.renderTargets[0]));
    ASSERT_NE(vertical, nullptr);
    EXPECT_EQ(SurfaceWidth(vertical), 800);
    EXPECT_EQ(SurfaceHeight(vertical), 300);
    EXPECT_EQ(ViewportOf(Draw(0)), (std::vector<int>{0, 0, 800, 300}));
    EXPECT_EQ(Draw(0).state.depthTarget, nullptr);
    EXPECT_EQ(Draw(1).state.renderTargets[0], blurred);
    EXPECT_EQ(ViewportOf(Draw(1)), (std::vector<int>{0, 0, 400, 300}));
    EXPECT_EQ(Draw(1).state.textures[0], vertical->GetTexture()) << "the second pass reads the first";
    EXPECT_EQ(std::string(Draw(0).styleName), "normal");

    // Offsets by the source's height, then its width; weights as given.
    auto offsets = Uploads("shaders/filter.ssh", "sampleOffset0");
    ASSERT_EQ(offsets.size(), 2u);
    // Eight taps one texel apart start at -3.5 texels. The first pass steps through the 600 rows
    // of the source, the second through the 800 columns of the first pass's result.
    EXPECT_EQ(Floats(offsets[0], 2), (std::vector<float>{0.0f, -3.5f / 600.0f}));
    EXPECT_EQ(Floats(offsets[1], 2), (std::vector<float>{-3.5f / 800.0f, 0.0f}));
    auto weights = Uploads("shaders/filter.ssh", "sampleWeight1");
    ASSERT_EQ(weights.size(), 2u);
    // The second half of the kernel mirrors the first, and each half adds up to 0.5, so the whole
    // adds up to 1 and the blur keeps the brightness.
    EXPECT_EQ(Floats(weights[0], 4), (std::vector<float>{0.15f, 0.14f, 0.11f, 0.10f}));

    // The viewport and colour target come back; depth and shaders stay unbound.
    HeadlessState const state = State();
    EXPECT_EQ(ViewportOf(state), (std::vector<int>{10, 10, 300, 180}));
    EXPECT_EQ(state.renderTargets[0], colorBefore);
    EXPECT_EQ(m_canvas->GetColorTarget(), colorBefore);
    EXPECT_EQ(state.depthTarget, nullptr);
    EXPECT_EQ(state.pixelShader, nullptr);
    EXPECT_EQ(state.vertexShader, nullptr);
    EXPECT_EQ(Counters().invalidCalls, 0);
}

TEST_F(GraphicsCanvasEffects, BlurPassesByPixelShaderVersion)
{
    struct Case
    {
        RenderGenerationId generation;
        unsigned draws;
        std::vector<int> blendDstFactors;
    };
    // With four draws the first pass of each direction uploads the factor 1 and the second 0; with
    // one pass a direction it is 1 both times.
    Case const cases[] = {
        {RGI_GEFORCE4, 4, {1, 0, 1, 0}}, // version 3: two additive passes a direction
        {RGI_R200, 4, {1, 0, 1, 0}},     // version 4
        {RGI_GEFORCE5, 2, {1, 1}},       // version 5: one pass a direction
        {RGI_DIRECTX11, 2, {1, 1}},      // version 7
    };
    for (Case const& c : cases) {
        m_graphics.SetGeneration(c.generation);
        m_control.ClearDrawLog(m_device);
        ASSERT_NE(m_canvas->BlurFrameBuffer(64, 32, Rect(0, 0, 64, 32)), nullptr);
        EXPECT_EQ(DrawCount(), c.draws) << c.generation;
        // The factor is an integer constant, so its word is taken as it is and not read as float
        // bits.
        std::vector<int> factors;
        for (auto const& words : Uploads("shaders/filter.ssh", "blendDstFactor"))
            factors.push_back(static_cast<int>(words[0]));
        EXPECT_EQ(factors, c.blendDstFactors) << c.generation;
        if (c.draws == 4) {
            // The second pass of a direction takes taps 5 to 8 in the first four slots.
            auto weights = Uploads("shaders/filter.ssh", "sampleWeight0");
            ASSERT_EQ(weights.size(), 4u);
            EXPECT_EQ(Floats(weights[0], 4), (std::vector<float>{0.10f, 0.11f, 0.14f, 0.15f}));
            EXPECT_EQ(Floats(weights[1], 4), (std::vector<float>{0.15f, 0.14f, 0.11f, 0.10f}));
            // Element 1 is the second vertical pass. Its first tap is the fifth of the eight, at
            // -3.5 + 4 = 0.5 texels, over the 32 rows of the source.
            EXPECT_EQ(Floats(Uploads("shaders/filter.ssh", "sampleOffset0")[1], 2),
                      (std::vector<float>{0.0f, 0.5f / 32.0f}));
        }
        ASSERT_TRUE(m_canvas->BeginFrame()) << "frees the temporary surfaces";
    }
}

TEST_F(GraphicsCanvasEffects, BlurSurfaceScalesItsKernelAndRefusesAMissingSource)
{
    m_graphics.SetGeneration(RGI_DIRECTX11);
    // A missing source gives null before a temporary surface is taken, which the count below
    // confirms.
    EXPECT_EQ(m_canvas->BlurSurface(nullptr, RTF_A8R8G8B8, 1.0f, 1.0f), nullptr);
    EXPECT_EQ(m_canvas->GetNumTemporarySurfaces(), 0u);
    RenderSurface* source = m_canvas->CreateTemporaryTextureSurface(40, 20, RTF_A8R8G8B8, RTF_NONE, false);
    // The third argument widens the kernel and the fourth scales its weights. The weight 0.10
    // becomes 0.10 * 0.5 = 0.05, and the last tap moves from 3.5 to 7 texels: 7 / 20 down the
    // source, then 7 / 40 across it.
    RenderSurface* blurred = m_canvas->BlurSurface(source, RTF_A16B16G16R16, 2.0f, 0.5f);
    ASSERT_NE(blurred, nullptr);
    // The result has the format that was asked for, not that of the source.
    EXPECT_EQ(blurred->GetTexture()->GetFormat(), RTF_A16B16G16R16);
    EXPECT_EQ(SurfaceWidth(blurred), 20);
    EXPECT_EQ(SurfaceHeight(blurred), 10);
    auto weights = Uploads("shaders/filter.ssh", "sampleWeight0");
    ASSERT_FALSE(weights.empty());
    EXPECT_EQ(Floats(weights[0], 4), (std::vector<float>{0.05f, 0.055f, 0.07f, 0.075f}));
    auto offsets = Uploads("shaders/filter.ssh", "sampleOffset7");
    ASSERT_EQ(offsets.size(), 2u);
    EXPECT_EQ(Floats(offsets[0], 2), (std::vector<float>{0.0f, 3.5f * 2.0f / 20.0f}));
    EXPECT_EQ(Floats(offsets[1], 2), (std::vector<float>{3.5f * 2.0f / 40.0f, 0.0f}));
}

TEST_F(GraphicsCanvasEffects, ColorRemapByOption)
{
    struct Case
    {
        int mode;
        std::vector<float> red, green, blue;
    };
    // An empty red marks the modes that must do nothing: 0 and the values on either side of 1 to
    // 3. Each working mode replaces one of the three rows and leaves the other two as they would
    // be in an identity matrix.
    Case const cases[] = {
        {0, {}, {}, {}},
        {4, {}, {}, {}},
        {-1, {}, {}, {}},
        {1, {0, 2.02344f, -2.5281f}, {0, 1, 0}, {0, 0, 1}},
        {2, {1, 0, 0}, {0.494207f, 0, 1.24827f}, {0, 0, 1}},
        {3, {1, 0, 0}, {0, 1, 0}, {-0.395913f, 0.801109f, 0}},
    };
    for (Case const& c : cases) {
        // A new frame frees the surfaces of the case before, so the count taken below starts from
        // the same point for each mode.
        ASSERT_TRUE(m_canvas->BeginFrame());
        m_control.ClearDrawLog(m_device);
        GetOptions().SetInt(Options::colorblind, c.mode);
        size_t const surfaces = m_canvas->GetNumTemporarySurfaces();
        m_canvas->ApplyColorRemap();
        if (c.red.empty()) {
            EXPECT_EQ(DrawCount(), 0u) << c.mode;
            EXPECT_EQ(m_canvas->GetNumTemporarySurfaces(), surfaces) << c.mode << ": no surface taken";
            continue;
        }
        ASSERT_EQ(DrawCount(), 1u) << c.mode;
        EXPECT_EQ(std::string(Draw(0).styleName), "daltonize");
        // Exact comparison is fine here, since the constants pass through to the device without
        // arithmetic.
        EXPECT_EQ(Floats(Uploads("shaders/postprocessing/colorblind.ssh", "red").at(0), 3), c.red);
        EXPECT_EQ(Floats(Uploads("shaders/postprocessing/colorblind.ssh", "green").at(0), 3), c.green);
        EXPECT_EQ(Floats(Uploads("shaders/postprocessing/colorblind.ssh", "blue").at(0), 3), c.blue);
    }
    // The options are not made anew for each case, so the setting is put back.
    GetOptions().SetInt(Options::colorblind, 0);
}

TEST_F(GraphicsCanvasEffects, GlowRestoresTheViewportAndTargetsExactly)
{
    m_graphics.SetGeneration(RGI_DIRECTX11);
    // The test's own surface is both colour and depth target, so the checks below can tell whether
    // the effect brought both back.
    RenderSurface* target = BindOwnTarget(kWidth, kHeight);
    m_canvas->SetViewport(Viewport{10, 10, 300, 200});
    // The blur halves the layer, so the glow pass must read a texture 128 / 2 = 64 wide; a width
    // of 128 would mean that the layer was drawn unblurred.
    RenderSurface* glow = m_canvas->CreateTemporaryTextureSurface(128, 64, RTF_A8R8G8B8, RTF_NONE, false);
    m_canvas->ApplyGlow(glow, 1.0f, 1.0f);

    ASSERT_EQ(DrawCount(), 3u) << "two blur passes and the glow";
    HeadlessDrawRecord const last = Draw(2);
    EXPECT_EQ(ViewportOf(last), (std::vector<int>{10, 10, 300, 200}));
    EXPECT_EQ(last.state.renderTargets[0], target);
    EXPECT_EQ(last.state.depthTarget, target);
    ASSERT_NE(last.state.textures[0], nullptr);
    EXPECT_EQ(static_cast<RenderTexture const*>(last.state.textures[0])->GetWidth(), 64) << "the blurred layer";
    // The quad covers the viewport: corners at clip -1 and 1.
    std::vector<CanvasVertex> const quad = ReadVertices(last);
    ASSERT_EQ(quad.size(), 4u);
    // Vertices 0 and 3 are on opposite sides of the quad. The positions are in clip space, so -1
    // to 1 covers the viewport whatever its size.
    EXPECT_FLOAT_EQ(quad[0].position.x, -1.0f);
    EXPECT_FLOAT_EQ(quad[3].position.x, 1.0f);

    HeadlessState const state = State();
    EXPECT_EQ(ViewportOf(state), (std::vector<int>{10, 10, 300, 200}));
    EXPECT_EQ(state.renderTargets[0], target);
    // Unlike BlurFrameBuffer called by itself, which leaves depth unbound, the glow puts the depth
    // target back after its blur.
    EXPECT_EQ(state.depthTarget, target);
    EXPECT_EQ(Counters().invalidCalls, 0);
}

TEST_F(GraphicsCanvasEffects, SSAOAndDepthOfFieldLeaveTheWholeBackBuffer)
{
    m_graphics.SetGeneration(RGI_DIRECTX11);
    RenderSurface* depth = m_canvas->CreateTemporaryTextureSurface(kWidth, kHeight, RTF_R32F, RTF_NONE, false);
    ASSERT_NE(depth, nullptr);
    struct Case
    {
        char const* name;
        // The lambdas capture nothing, so they convert to plain function pointers.
        void (*apply)(GraphicsCanvas&, RenderTexture*);
        // The styles of all draws in order, which gives the number of passes as well as their
        // sequence.
        std::vector<std::string> styles;
        // The parameter checked, and its first value.
        char const* file;
        char const* parameter;
        std::vector<float> value;
    };
    // The SSAO rows make the same call and each looks at another constant. The screen size is 100
    // x 50 because the effect takes it from the viewport set in the loop, not from the back
    // buffer.
    Case const cases[] = {
        {"SSAO",
         [](GraphicsCanvas& canvas, RenderTexture* d) { canvas.ApplySSAO(d, 1.0f, 500.0f); },
         {"create", "normal", "normal", "render"},
         "shaders/postprocessing/ssao.ssh",
         "screenSize",
         {100.0f, 50.0f}},
        {"SSAO strength",
         [](GraphicsCanvas& canvas, RenderTexture* d) { canvas.ApplySSAO(d, 1.0f, 500.0f); },
         {"create", "normal", "normal", "render"},
         "shaders/postprocessing/ssao.ssh",
         "ssaoStrength",
         {0.7f}},
        {"SSAO scale",
         [](GraphicsCanvas& canvas, RenderTexture* d) { canvas.ApplySSAO(d, 1.0f, 500.0f); },
         {"create", "normal", "normal", "render"},
         "shaders/postprocessing/ssao.ssh",
         "ssaoScale",
         {0.015f}},
        {"depth of field",
         [](GraphicsCanvas& canvas, RenderTexture* d) { canvas.ApplyDepthOfField(d, 1.0f, 500.0f, 20.0f, 5.0f); },
         {"normal", "normal"},
         "shaders/postprocessing/depthoffield.ssh",
         "dofDistance",
         {20.0f}},
    };
    for (Case const& c : cases) {
        m_control.ClearDrawLog(m_device);
        RenderSurface* target = BindOwnTarget(kWidth, kHeight);
        // Small and off the corner, so that the full viewport expected afterwards cannot be this
        // one left alone. These effects do not restore it, where the glow does.
        m_canvas->SetViewport(Viewport{10, 10, 100, 50});
        c.apply(*m_canvas, depth->GetTexture());
        std::vector<std::string> styles;
        for (unsigned i = 0; i < DrawCount(); ++i)
            styles.push_back(Draw(i).styleName);
        EXPECT_EQ(styles, c.styles) << c.name;
        HeadlessState const state = State();
        EXPECT_EQ(ViewportOf(state), (std::vector<int>{0, 0, kWidth, kHeight})) << c.name;
        EXPECT_EQ(state.renderTargets[0], target) << c.name;
        EXPECT_EQ(state.depthTarget, target) << c.name;
        // The last pass already draws over the whole back buffer, so the full viewport is set
        // before it and not afterwards.
        EXPECT_EQ(ViewportOf(Draw(DrawCount() - 1)), (std::vector<int>{0, 0, kWidth, kHeight})) << c.name;
        // The engine's default occlusion values and the view's size.
        auto const uploads = Uploads(c.file, c.parameter);
        ASSERT_FALSE(uploads.empty()) << c.name;
        EXPECT_EQ(Floats(uploads[0], c.value.size()), c.value) << c.name;
        ASSERT_TRUE(m_canvas->BeginFrame());
    }
    // The engine's values as its setter leaves them.
    m_control.ClearDrawLog(m_device);
    // The first value reaches the shader turned round, as 1 - 0.25 = 0.75, and the second
    // unchanged. Here the target is no longer the test's own, since the last BeginFrame has come
    // after it.
    m_engine.SetSSAOParams(0.25f, 0.03f);
    m_canvas->ApplySSAO(depth->GetTexture(), 1.0f, 500.0f);
    EXPECT_EQ(Floats(Uploads("shaders/postprocessing/ssao.ssh", "ssaoStrength").at(0), 1), (std::vector<float>{0.75f}));
    EXPECT_EQ(Floats(Uploads("shaders/postprocessing/ssao.ssh", "ssaoScale").at(0), 1), (std::vector<float>{0.03f}));
    EXPECT_EQ(Counters().invalidCalls, 0);
}

TEST_F(GraphicsCanvasEffects, HotBlurClampsTheThreshold)
{
    m_graphics.SetGeneration(RGI_DIRECTX11);
    // Needed for a threshold of zero, where the last constant is a division by zero; two
    // infinities of the same sign compare equal, so the exact comparison still works.
    float const inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        float threshold;
        std::vector<float> extractConst;
    };
    // The threshold is first held to 0 to 1. The constants are then 1 - threshold three times and
    // 0.5 / threshold: 0.25 gives 0.75 and 2, while 1.5 counts as 1 and gives 0 and 0.5. Anything
    // at or below 0 gives 1 and infinity.
    Case const cases[] = {
        {1.5f, {0, 0, 0, 0.5f}}, {1.0f, {0, 0, 0, 0.5f}}, {0.25f, {0.75f, 0.75f, 0.75f, 2.0f}},
        {0.0f, {1, 1, 1, inf}},  {-3.0f, {1, 1, 1, inf}},
    };
    for (Case const& c : cases) {
        ASSERT_TRUE(m_canvas->BeginFrame());
        m_control.ClearDrawLog(m_device);
        RenderSurface* target = BindOwnTarget(kWidth, kHeight);
        m_canvas->SetViewport(Viewport{0, 0, 200, 100});
        // Each stage halves the size: 512 for the source, 256 for the bright pass, 128 after the
        // blur.
        m_canvas->HotBlurFrameBuffer(512, 512, c.threshold, 0.8f, 0.3f);
        auto extract = Uploads("shaders/filter.ssh", "extractConst");
        ASSERT_EQ(extract.size(), 1u) << c.threshold;
        EXPECT_EQ(Floats(extract[0], 4), c.extractConst) << c.threshold;
        // The bright pass at 256 x 256, the blur down to 128 x 128, then the
        // composite in "lighten" over the viewport of the copy.
        ASSERT_EQ(DrawCount(), 4u) << c.threshold;
        // Draws 1 and 2 are the two blur passes, so the composite is draw 3.
        EXPECT_EQ(std::string(Draw(0).styleName), "extractHot");
        EXPECT_EQ(ViewportOf(Draw(0)), (std::vector<int>{0, 0, 256, 256}));
        EXPECT_EQ(std::string(Draw(3).styleName), "lighten");
        EXPECT_EQ(static_cast<RenderTexture const*>(Draw(3).state.textures[0])->GetWidth(), 128);
        HeadlessState const state = State();
        EXPECT_EQ(ViewportOf(state), (std::vector<int>{0, 0, 200, 100}));
        EXPECT_EQ(state.renderTargets[0], target);
        EXPECT_EQ(state.depthTarget, nullptr) << "the depth target stays unbound";
    }
    // Taps 5 to 8 only for pixel shader version 5 and up; intensity scales the blur.
    EXPECT_EQ(Floats(Uploads("shaders/filter.ssh", "sampleOffset4").at(0), 2),
              (std::vector<float>{1.0f / 512.0f, 0.0f}));
    // The log was cleared for each case, so these uploads belong to the last one. The 0.8 passed
    // as intensity turns the weight 0.10 into 0.08 and 0.15 into 0.12.
    EXPECT_EQ(Floats(Uploads("shaders/filter.ssh", "sampleWeight0").at(0), 4),
              (std::vector<float>{0.10f * 0.8f, 0.11f * 0.8f, 0.14f * 0.8f, 0.15f * 0.8f}));
}

TEST_F(GraphicsCanvasEffects, MaskFrameBufferCopiesTheWholeViewportWhateverTheArea)
{
    RenderSurface* target = BindOwnTarget(kWidth, kHeight);
    // The colour comes from a clear, not a draw, so the draw count at the end shows that the mask
    // itself is made without drawing.
    m_canvas->ClearRenderSurface(target, Color(0.0f, 1.0f, 0.0f, 1.0f), 1);
    m_canvas->SetViewport(Viewport{0, 0, 100, 60});
    // An area at the corner, one further in and an empty one off the screen all give the same mask
    // of 100 x 60, the size of the viewport. The 10 and 20 passed first do not change it either.
    for (Rect const& area : {Rect(0, 0, 10, 10), Rect(50, 50, 5, 5), Rect(-100, -100, 0, 0)}) {
        RenderSurface* mask = m_canvas->MaskFrameBuffer(10, 20, area);
        ASSERT_NE(mask, nullptr);
        EXPECT_EQ(SurfaceWidth(mask), 100);
        EXPECT_EQ(SurfaceHeight(mask), 60);
        std::vector<uint8_t> pixels(100 * 60 * 4);
        ASSERT_TRUE(mask->ReadPixels(pixels.data(), 100, 60, RTF_A8R8G8B8));
        // Green everywhere: bytes b, g, r, a.
        EXPECT_EQ(pixels[0], 0);
        EXPECT_EQ(pixels[1], 255);
        // Third byte from the end: the green of the last pixel, so both ends of the copy are
        // checked.
        EXPECT_EQ(pixels[pixels.size() - 3], 255);
    }
    EXPECT_EQ(DrawCount(), 0u);
}

TEST_F(GraphicsCanvasEffects, FXAAEnhancementAdjustmentAndGammaDrawIntoTheCurrentTarget)
{
    RenderSurface* target = BindOwnTarget(kWidth, kHeight);
    m_canvas->SetViewport(Viewport{0, 0, 160, 100});
    // Loaded by the test, as a caller would, and therefore unloaded by it at the end.
    GraphicsShader2 const* adjust = m_graphics.LoadShader2("shaders/adjust.ssh");
    ASSERT_NE(adjust, nullptr);
    // Earlier clears are counted as well, so the check below works on the difference.
    int const clearsBefore = Counters().clears;

    // The order of these calls is the order of the draws: 0 for FXAA, 1 for enhancement, 2 for
    // adjustment and 3 for gamma.
    m_canvas->ApplyFXAA();
    m_canvas->ApplyEnhancement(1.5f, 0.25f, 0.5f, 1.0f, 0.0f, 0.0f);
    m_canvas->ApplyAdjustment(adjust, nullptr, 0.5f);
    m_canvas->GammaCorrect();
    ASSERT_EQ(DrawCount(), 4u);
    for (unsigned i = 0; i < 4; ++i) {
        EXPECT_EQ(Draw(i).state.renderTargets[0], target) << i;
        EXPECT_EQ(ViewportOf(Draw(i)), (std::vector<int>{0, 0, 160, 100})) << i;
        ASSERT_NE(Draw(i).state.textures[0], nullptr) << i;
        // A texture cannot be read reliably while it is the target of the same draw, so each
        // effect has to sample a copy of the frame.
        EXPECT_NE(Draw(i).state.textures[0], target->GetTexture()) << i << ": reads a copy";
    }
    EXPECT_EQ(Counters().clears, clearsBefore + 3) << "all but FXAA clear first";
    // One texel of the copy, which is as large as the 160 x 100 viewport.
    EXPECT_EQ(Floats(Uploads("shaders/postprocessing/fxaa.ssh", "pixelSize").at(0), 2),
              (std::vector<float>{1.0f / 160.0f, 1.0f / 100.0f}));
    EXPECT_EQ(Floats(Uploads("shaders/postprocessing/enhance.ssh", "contrastAdjustment").at(0), 1),
              (std::vector<float>{1.5f}));
    // The last three arguments of ApplyEnhancement travel as the colour of the quad's vertices,
    // with alpha 1, and not as a shader constant.
    EXPECT_EQ(ReadVertices(Draw(1)).at(0).color, PackColor(Color(1.0f, 0.0f, 0.0f, 1.0f)));
    EXPECT_EQ(std::string(Draw(2).styleName), "mono");
    // The adjustment's amount of 0.5 becomes the alpha of a white quad.
    EXPECT_EQ(ReadVertices(Draw(2)).at(0).color, PackColor(Color(1.0f, 1.0f, 1.0f, 0.5f)));
    HeadlessState const state = State();
    EXPECT_EQ(ViewportOf(state), (std::vector<int>{0, 0, 160, 100}));
    EXPECT_EQ(state.renderTargets[0], target);
    EXPECT_EQ(state.depthTarget, target);
    m_graphics.UnloadShader2(adjust);
    EXPECT_EQ(Counters().invalidCalls, 0);
}

TEST_F(GraphicsCanvasEffects, EffectsWithoutAColourTargetOrSurfaceDrawNothing)
{
    // With no colour target there is no frame for the effects to copy or draw into.
    m_canvas->SetRenderTarget(0, nullptr);
    m_canvas->ApplyDepthOfField(nullptr, 1.0f, 2.0f, 3.0f, 4.0f);
    m_canvas->ApplySSAO(nullptr, 1.0f, 2.0f);
    m_canvas->HotBlurFrameBuffer(64, 64, 0.5f, 1.0f, 1.0f);
    EXPECT_EQ(m_canvas->MaskFrameBuffer(1, 1, Rect()), nullptr);
    // Switched on so that the remap is stopped by the missing target; with the option at 0 it
    // would draw nothing anyway.
    GetOptions().SetInt(Options::colorblind, 1);
    m_canvas->ApplyColorRemap();
    m_canvas->ApplyFXAA();
    GetOptions().SetInt(Options::colorblind, 0);
    EXPECT_EQ(DrawCount(), 0u);
    // No surface of that size: nothing to blur into.
    EXPECT_EQ(m_canvas->BlurFrameBuffer(0, 0, Rect()), nullptr);
    m_canvas->SetTargetSurface(nullptr);
}

// Each effect with its shader file missing draws nothing further.
struct MissingShaderCase
{
    char const* omitted;
    // Must match one of the names compared in the test body, which picks the call by this text.
    char const* effect;
};

// Without it the test names would show pointer values, which change from run to run.
void PrintTo(MissingShaderCase const& c, std::ostream* os)
{
    *os << c.effect << " without " << c.omitted;
}

class GraphicsCanvasEffectsMissing : public EffectsFixture, public ::testing::WithParamInterface<MissingShaderCase>
{
protected:
    // GoogleTest sets the parameter before it builds the fixture, so GetParam can be used here
    // already.
    void SetUp() override { SetUpWithout(GetParam().omitted); }
};

TEST_P(GraphicsCanvasEffectsMissing, DrawsNothing)
{
    std::string const effect = GetParam().effect;
    RenderSurface* target = BindOwnTarget(kWidth, kHeight);
    RenderSurface* layer = m_canvas->CreateTemporaryTextureSurface(64, 64, RTF_A8R8G8B8, RTF_NONE, false);
    // Mode 2 makes the remap reach for its shader. With the option at 0 it would return earlier
    // and the case would show nothing about the missing file.
    GetOptions().SetInt(Options::colorblind, 2);
    int const clearsBefore = Counters().clears;
    RenderSurface* result = nullptr;
    // A new case needs a branch here: a name that matches none calls no effect, and the checks
    // below would then pass without having tested anything.
    if (effect == "glow")
        m_canvas->ApplyGlow(layer, 1.0f, 1.0f);
    else if (effect == "depth of field")
        m_canvas->ApplyDepthOfField(layer->GetTexture(), 1.0f, 2.0f, 3.0f, 4.0f);
    else if (effect == "ssao")
        m_canvas->ApplySSAO(layer->GetTexture(), 1.0f, 2.0f);
    else if (effect == "fxaa")
        m_canvas->ApplyFXAA();
    else if (effect == "colour remap")
        m_canvas->ApplyColorRemap();
    else if (effect == "enhancement")
        m_canvas->ApplyEnhancement(1, 1, 1, 1, 1, 1);
    else if (effect == "gamma")
        m_canvas->GammaCorrect();
    else if (effect == "hot blur")
        m_canvas->HotBlurFrameBuffer(64, 64, 0.5f, 1.0f, 1.0f);
    else if (effect == "mask")
        result = m_canvas->MaskFrameBuffer(64, 64, Rect());
    else if (effect == "blur")
        result = m_canvas->BlurFrameBuffer(64, 64, Rect(0, 0, 64, 64));
    GetOptions().SetInt(Options::colorblind, 0);
    EXPECT_EQ(DrawCount(), 0u) << effect;
    // Masking makes no draws even with its shader present, so the null result is what tells this
    // case from a working one.
    if (effect == "mask") {
        EXPECT_EQ(result, nullptr);
    } else if (effect == "blur") {
        EXPECT_NE(result, nullptr) << "the surface is had, only the passes are missing";
    }
    // The grab and the clear come before the shader is asked for.
    bool const clears = effect == "enhancement" || effect == "gamma";
    // Enhancement and gamma clear the target once before they find the shader missing; the others
    // must leave the count alone.
    EXPECT_EQ(Counters().clears, clearsBefore + (clears ? 1 : 0)) << effect;
    // The target must be bound again even when an effect gives up partway.
    EXPECT_EQ(State().renderTargets[0], target) << effect;
}

// Depth of field and SSAO appear twice because each needs a shared downsample file and one of its
// own, and the loss of either must stop it before its first draw. The glow case has the filter
// file in place, yet not even the blur passes may run without glow.ssh.
INSTANTIATE_TEST_SUITE_P(EachEffect, GraphicsCanvasEffectsMissing,
                         ::testing::Values(MissingShaderCase{"shaders/postprocessing/glow.ssh", "glow"},
                                           MissingShaderCase{"shaders/postprocessing/downsample.ssh", "depth of field"},
                                           MissingShaderCase{"shaders/postprocessing/depthoffield.ssh",
                                                             "depth of field"},
                                           MissingShaderCase{"shaders/postprocessing/downsample.ssh", "ssao"},
                                           MissingShaderCase{"shaders/postprocessing/ssao.ssh", "ssao"},
                                           MissingShaderCase{"shaders/postprocessing/fxaa.ssh", "fxaa"},
                                           MissingShaderCase{"shaders/postprocessing/colorblind.ssh", "colour remap"},
                                           MissingShaderCase{"shaders/postprocessing/enhance.ssh", "enhancement"},
                                           MissingShaderCase{"shaders/postprocessing/gammacorrect.ssh", "gamma"},
                                           MissingShaderCase{"shaders/filter.ssh", "hot blur"},
                                           MissingShaderCase{"shaders/filter.ssh", "mask"},
                                           MissingShaderCase{"shaders/filter.ssh", "blur"}));

} // namespace
} // namespace GAME::Test
