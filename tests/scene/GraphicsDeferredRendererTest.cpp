/*
 * Renders single frames on a headless device and checks the log of draws, constant uploads and
 * bound targets that the deferred renderer leaves behind. The fixture writes a deferred shader
 * file, switches the canvas to deferred rendering and keeps the canvas's renderer under two
 * pointers, one of them with the deferred type. A test then builds a scene from renderables with
 * named passes, may put entries into the frame's light list, and renders. Scene draws are told
 * from lighting draws by style name: single letters for the renderables' passes, the names in
 * AllDeferredStyles for the deferred shader. Derived fixtures leave out some styles or the whole
 * shader.
 */
#include "scene/GraphicsDeferredRenderer.h"

#include "core/WorldCoords.h"
#include "graphics/RenderSurface.h"
#include "graphics/RenderTexture.h"
#include "scene/GraphicsLight.h"
#include "tests/scene/RendererFixture.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace GAME::Test {
namespace {

// Parameter number i of the list below is found at register 40 + i: upVector at 40,
// lightDirection, number 10, at 50.
constexpr int32_t kDeferredRegisterBase = 40;

// Serves both as the default contents of the shader file and as the filter that picks deferred
// draws out of the log, so a style not named here would not show up in DeferredDraws.
std::vector<std::string> AllDeferredStyles()
{
    return {"ambient",       "directional",  "directionalAmbient",   "point",
            "pointSpecular", "pointGrouped", "pointSpecularGrouped", "fog",
            "glow",          "stencil"};
}

// The canvas fixture's scene shader, and a deferred shader whose styles the
// test chooses (none: no file) and whose values each go to a pixel register
// of their own (kDeferredRegisterBase plus the parameter's index), with the
// canvas switched to its deferred renderer.
class GraphicsDeferredRendererTest : public RendererFixture
{
protected:
    static std::vector<SshParameter> const& DeferredParameters()
    {
        // The order matters: the writer of the shader file and LastDeferredUpload both derive a
        // register from the position in this one list.
        static std::vector<SshParameter> const parameters = {
            {"upVector", SSH_FLOAT3, 1, false, 0},
            {"skyAmbientColor", SSH_FLOAT3, 1, false, 0},
            {"groundAmbientColor", SSH_FLOAT3, 1, false, 0},
            {"specularPower", SSH_FLOAT, 1, false, 0},
            {"specularIntensity", SSH_FLOAT, 1, false, 0},
            {"shadowBias", SSH_FLOAT, 1, false, 0},
            {"shadowBluriness", SSH_FLOAT, 1, false, 0},
            {"screenToCameraMatrix", SSH_FLOAT4X4, 1, false, 0},
            {"cameraToShadowMatrix", SSH_FLOAT4X4, 1, false, 0},
            {"lightColor", SSH_FLOAT3, 1, false, 0},
            {"lightDirection", SSH_FLOAT3, 1, false, 0},
            {"lightPosition", SSH_FLOAT3, 1, false, 0},
            {"lightMaxDistance", SSH_FLOAT, 1, false, 0},
            {"fogColor", SSH_FLOAT3, 1, false, 0},
            {"depthFogParams", SSH_FLOAT3, 1, false, 0},
            {"heightFogParams", SSH_FLOAT3, 1, false, 0},
            {"zNear", SSH_FLOAT, 1, false, 0},
            {"zFar", SSH_FLOAT, 1, false, 0},
            {"albedoTexture", SSH_DEVICE_TEXTURE, 1, false, 0},
            {"normalTexture", SSH_DEVICE_TEXTURE, 1, false, 0},
            {"materialTexture", SSH_DEVICE_TEXTURE, 1, false, 0},
            {"specularTexture", SSH_DEVICE_TEXTURE, 1, false, 0},
            {"glowTexture", SSH_DEVICE_TEXTURE, 1, false, 0},
            {"depthTexture", SSH_DEVICE_TEXTURE, 1, false, 0},
            {"shadowTexture", SSH_DEVICE_TEXTURE, 1, false, 0},
        };
        return parameters;
    }

    // The styles have to be known at construction, because SetUp writes the shader file from them.
    explicit GraphicsDeferredRendererTest(std::vector<std::string> styles = AllDeferredStyles())
        : m_deferredStyles(std::move(styles))
    {}

    void SetUp() override
    {
        // The file is written before the base fixture is set up and the renderer is made, so
        // whichever of them loads the shader finds it there.
        std::filesystem::create_directories(m_dir.File("data/shaders/deferred"));
        if (!m_deferredStyles.empty()) {
            ASSERT_TRUE(
                WriteFileContents(m_dir.File("data/shaders/deferred/deferred.ssh"),
                                  MakeEffectSsh(DeferredParameters(), m_deferredStyles, kDeferredRegisterBase)));
        }
        RendererFixture::SetUp();
        m_canvas->SetDeferredRendering(true);
        m_renderer = GraphicsMTRenderer::Of(*m_canvas, true, false);
        // The cast gives null if the canvas made some other renderer, and the assert then ends
        // SetUp.
        m_deferred = dynamic_cast<GraphicsDeferredRenderer*>(m_renderer);
        ASSERT_NE(m_deferred, nullptr);
        // Drops what setting up has drawn, so a test's log starts empty.
        m_control.ClearDrawLog(m_device);
    }

    // One frame of a custom scene holding the renderables and the scene
    // lights; `entries` are entered in the frame's light list ahead of them,
    // as they stand.
    void RenderFrame(std::vector<TestRenderable*> const& renderables, std::vector<GraphicsLight> const& lights = {},
                     std::vector<LightEntry> const& entries = {})
    {
        GraphicsScene* scene = MakeScene(renderables);
        for (GraphicsLight const& light : lights)
            scene->AddLight(light, false);
        // An entry only points at its light, so the lights have to outlive this call. The frame
        // uses the list up: a test that renders several cases in a row gets just the lights of the
        // current one.
        for (LightEntry const& entry : entries)
            m_renderer->GetLights().push_back(entry);
        // Cleared as late as possible, so that the log holds the draws of this one frame.
        m_control.ClearDrawLog(m_device);
        m_renderer->RenderCustomScene(scene);
    }

    static bool IsDeferredStyle(char const* style)
    {
        std::vector<std::string> const all = AllDeferredStyles();
        // A draw may carry no style name, hence the null check before the comparison.
        return style && std::find(all.begin(), all.end(), style) != all.end();
    }
    // The deferred shader's styles the frame drew with, in order.
    std::vector<std::string> DeferredDraws() const
    {
        std::vector<std::string> styles;
        for (unsigned i = 0; i < DrawCount(); ++i) {
            HeadlessDrawRecord const draw = Draw(i);
            if (IsDeferredStyle(draw.styleName))
                styles.emplace_back(draw.styleName);
        }
        return styles;
    }
    // The index of the first draw in the style; DrawCount() when none.
    unsigned FindDraw(char const* style) const
    {
        // Callers compare the result with DrawCount() before they use it as an index, because the
        // value for "not found" is one past the last draw.
        for (unsigned i = 0; i < DrawCount(); ++i) {
            if (Draw(i).styleName && std::string(Draw(i).styleName) == style)
                return i;
        }
        return DrawCount();
    }
    // The latest upload of a deferred parameter, as `count` floats; empty
    // when it was not uploaded.
    std::vector<float> LastDeferredUpload(char const* parameter, size_t count) const
    {
        // -1 stays when the parameter is not in the list; it is no register, so the result is then
        // empty.
        int32_t registerIndex = -1;
        for (size_t i = 0; i < DeferredParameters().size(); ++i) {
            if (DeferredParameters()[i].name == parameter)
                registerIndex = kDeferredRegisterBase + static_cast<int32_t>(i);
        }
        std::vector<float> value;
        for (HeadlessConstantUpload const& upload : m_control.GetConstantUploads(m_device)) {
            // Stage 1 is the pixel stage. An upload may be longer than asked for, and its first
            // `count` words are then taken; a shorter one is passed over so that the copy does not
            // read beyond it.
            if (upload.stage != 1 || upload.registerIndex != registerIndex || upload.wordCount < count)
                continue;
            // Each later match overwrites the one before, which leaves the latest upload when the
            // loop ends.
            value.assign(count, 0.0f);
            std::memcpy(value.data(), upload.words, count * sizeof(float));
        }
        return value;
    }
    static std::vector<float> Floats(Mat4 const& m) { return std::vector<float>(m.m, m.m + 16); }

    GraphicsLight MakeLight(GraphicsLight::LightType type, unsigned group, bool specular, Coords const& frame = {})
    {
        GraphicsLight light;
        light.SetType(type);
        light.SetGroup(group);
        light.SetCastsSpecular(specular);
        // These components are exact in binary, so tests can compare the uploaded colour without a
        // tolerance.
        light.SetColor(Color(0.5f, 0.25f, 1.0f, 1.0f));
        light.SetRadius(7.0f);
        light.SetObjectToWorldCoords(WorldCoords(nullptr, frame));
        return light;
    }
    LightEntry MakeEntry(GraphicsLight const& light, Rect const& scissor = Rect(0, 0, 320, 200)) const
    {
        LightEntry entry;
        entry.group = light.GetGroup();
        // Stores the address of the caller's light, which therefore must neither move nor die
        // before the frame is rendered.
        entry.light = &light;
        entry.scissorRect = scissor;
        // The plain white surface stands for a light without shadows; tests that need a real
        // shadow surface, or none, replace it.
        entry.shadowTarget = m_renderer->GetWhiteShadowSurface();
        return entry;
    }

    std::vector<std::string> m_deferredStyles;
    // The same object as m_renderer and owned by the canvas. It is set to null wherever a test
    // makes the canvas replace its renderer.
    GraphicsDeferredRenderer* m_deferred = nullptr;
};

TEST_F(GraphicsDeferredRendererTest, RenderModeZeroRecordsWhatTheForwardRendererDoes)
{
    RenderStyleNames const& s = Styles();
    TestRenderable renderable(ABBox(Vec3(0, 0, 20), Vec3(1, 1, 1)), "box");
    // One pass for each kind of style, the deferred one included, so the comparison also shows
    // that a forward frame leaves the deferred pass out.
    renderable.AddPass(s.ambientLightStyle, 100, m_shader, StyleName("a"));
    renderable.AddPass(s.pLightDiffuseStyle, 200, m_shader, StyleName("b"));
    renderable.AddPass(s.deferredStyle, 100, m_shader, StyleName("c"));
    renderable.AddPass(s.emissiveStyle, 300, m_shader, StyleName("d"));
    renderable.AddPass(s.stencilStyle, 9999, m_shader, StyleName("a"));
    renderable.SetLightGroup(3);
    // The light sits in the middle of the box, so its radius of 7 reaches it and the point light
    // pass gets drawn.
    std::vector<GraphicsLight> const lights = {
        MakeLight(GraphicsLight::LIGHT_POINT, 0, true, Coords::Translation(Vec3(0, 0, 20)))};

    struct Call
    {
        std::string style;
        std::string object;
        void const* target;
        void const* depth;
        int32_t stencilRef;
        // Compares every field. The names are held as strings, so they match by text and not by
        // pointer.
        bool operator==(Call const&) const = default;
    };
    auto record = [this] {
        std::vector<Call> calls;
        for (unsigned i = 0; i < DrawCount(); ++i) {
            HeadlessDrawRecord const draw = Draw(i);
            // Takes the second colour target when one is bound, so a frame that still had the
            // G-buffer bound would differ from the forward one.
            calls.push_back({draw.styleName ? draw.styleName : "", draw.objectName ? draw.objectName : "",
                             draw.state.renderTargets[1] ? draw.state.renderTargets[1] : draw.state.renderTargets[0],
                             draw.state.depthTarget, draw.state.stencilRef});
        }
        return calls;
    };

    // The canvas asks its renderer for a forward frame.
    m_renderer = GraphicsMTRenderer::Of(*m_canvas, false, false);
    // The canvas still renders deferred, so asking for a forward frame switches the mode of the
    // same renderer and does not make a new one. Its depth buffer is then the device's.
    ASSERT_EQ(m_renderer, m_deferred);
    EXPECT_EQ(m_deferred->GetDepthBuffer(), m_device->GetDepthSurface());
    ASSERT_NE(m_device->GetDepthSurface(), nullptr);
    int clears = Counters().clears;
    RenderFrame({&renderable}, lights);
    std::vector<Call> const deferredCalls = record();
    int const deferredClears = Counters().clears - clears;

    m_canvas->SetDeferredRendering(false);
    m_renderer = GraphicsMTRenderer::Of(*m_canvas, false, false);
    m_deferred = nullptr;
    // Counted anew after the switch, so clears made while the renderers are exchanged do not enter
    // the comparison.
    clears = Counters().clears;
    RenderFrame({&renderable}, lights);
    std::vector<Call> const forwardCalls = record();

    // Five passes were added and four are drawn: the deferred one has no place in a forward frame.
    ASSERT_EQ(forwardCalls.size(), 4u) << "ambient, point light, emissive and stencil passes";
    EXPECT_EQ(deferredCalls, forwardCalls);
    EXPECT_EQ(forwardCalls[0].stencilRef, 0) << "only deferred frames take the renderable's light group";
    EXPECT_EQ(deferredClears, Counters().clears - clears);
}

TEST_F(GraphicsDeferredRendererTest, TheGBufferPassFillsFiveTargetsWithTheLightGroupAsStencilReference)
{
    RenderStyleNames const& s = Styles();
    TestRenderable renderable(ABBox(Vec3(0, 0, 20), Vec3(1, 1, 1)), "box");
    renderable.AddPass(s.deferredStyle, 100, m_shader, StyleName("a"));
    // The same style at sort order 6000 lies just past the last order the G-buffer takes, so only
    // one of the two deferred passes may count.
    renderable.AddPass(s.deferredStyle, 6000, m_shader, StyleName("a"));
    renderable.AddPass(s.emissiveStyle, 300, m_shader, StyleName("b"));
    renderable.AddPass(s.stencilStyle, 9999, m_shader, StyleName("c"));
    renderable.AddPass(s.ambientLightStyle, 100, m_shader, StyleName("d"));
    renderable.SetLightGroup(3);
    // Remembered before the frame, to show at the end that the canvas has its own targets back.
    RenderSurface* const color = m_canvas->GetColorTarget();
    RenderSurface* const depth = m_canvas->GetDepthTarget();

    for (unsigned i = 0; i < GraphicsDeferredRenderer::kGBufferTargetCount; ++i) {
        RenderSurface* target = m_deferred->GetGBufferTarget(i);
        ASSERT_NE(target, nullptr) << i;
        ASSERT_NE(target->GetTexture(), nullptr);
        EXPECT_EQ(target->GetTexture()->GetWidth(), kWidth) << "the back buffer's size";
        EXPECT_EQ(target->GetTexture()->GetHeight(), kHeight);
        // Only the first target carries a depth texture, and it serves as the depth buffer for the
        // whole G-buffer.
        EXPECT_EQ(target->GetDepthTexture() != nullptr, i == 0) << i;
    }
    EXPECT_EQ(m_deferred->GetGBufferTarget(5), nullptr);
    EXPECT_EQ(m_deferred->GetDepthBuffer(), m_deferred->GetGBufferTarget(0));

    RenderFrame({&renderable});
    EXPECT_EQ(m_deferred->GetDeferredPassCount(), 1u) << "sort orders above 5999 are not G-buffer passes";
    EXPECT_EQ(m_deferred->GetEmissivePassCount(), 1u);
    EXPECT_EQ(m_deferred->GetStencilPassCount(), 1u);

    std::vector<TestRenderable::Drawn> const& drawn = renderable.GetDrawn();
    // The forward ambient pass and the deferred pass at 6000 are left out, so three of the five
    // passes are drawn.
    ASSERT_EQ(drawn.size(), 3u);
    EXPECT_EQ(drawn[0].style, s.deferredStyle);
    EXPECT_EQ(drawn[1].style, s.emissiveStyle);
    EXPECT_EQ(drawn[2].style, s.stencilStyle);

    unsigned const gBufferDraw = FindDraw("a");
    ASSERT_LT(gBufferDraw, DrawCount());
    HeadlessState const& filling = Draw(gBufferDraw).state;
    for (unsigned i = 0; i < GraphicsDeferredRenderer::kGBufferTargetCount; ++i)
        EXPECT_EQ(filling.renderTargets[i], m_deferred->GetGBufferTarget(i)) << i;
    EXPECT_EQ(filling.depthTarget, m_deferred->GetGBufferTarget(0));
    // The renderable's light group, 3, is written as stencil reference while the G-buffer fills;
    // the grouped light styles later draw with a reference of the same kind.
    EXPECT_EQ(filling.stencilRef, 3);

    // The lights and the later passes go to the frame's own targets.
    for (char const* style : {"ambient", "b", "c"}) {
        unsigned const index = FindDraw(style);
        ASSERT_LT(index, DrawCount()) << style;
        HeadlessState const& state = Draw(index).state;
        EXPECT_EQ(state.renderTargets[0], color) << style;
        // Slots 1 to 4 must be empty again, because the lighting reads the G-buffer's textures,
        // and a texture cannot be read while it is being drawn to.
        for (unsigned i = 1; i < GraphicsDeferredRenderer::kGBufferTargetCount; ++i)
            EXPECT_EQ(state.renderTargets[i], nullptr) << style << i;
        EXPECT_EQ(state.depthTarget, depth) << style;
    }
    unsigned const ambient = FindDraw("ambient");
    // The order is G-buffer, lighting, emissive, stencil.
    EXPECT_LT(gBufferDraw, ambient);
    EXPECT_LT(ambient, FindDraw("b"));
    EXPECT_LT(FindDraw("b"), FindDraw("c"));
    EXPECT_EQ(m_canvas->GetColorTarget(), color);
    EXPECT_EQ(m_canvas->GetDepthTarget(), depth);
}

TEST_F(GraphicsDeferredRendererTest, EachLightDrawsWithTheStyleItsKindGroupAndPlaceAsk)
{
    struct LightSetUp
    {
        GraphicsLight::LightType type;
        unsigned group;
        bool specular;
    };
    struct Case
    {
        char const* name;
        std::vector<LightSetUp> lights;
        std::vector<std::string> styles;
    };
    auto const D = GraphicsLight::LIGHT_DIRECTIONAL;
    auto const P = GraphicsLight::LIGHT_POINT;
    // A directional light that comes first also does the ambient part, in "directionalAmbient";
    // with any other start "ambient" is drawn alone, and directional lights after the first entry
    // use "directional". A point light of group 0 takes an ungrouped style, groups 3 and 254 a
    // grouped one, and group 255 is not drawn. The glow closes each frame.
    Case const cases[] = {
        {"no light", {}, {"ambient", "glow"}},
        {"point first", {{P, 0, true}}, {"ambient", "pointSpecular", "glow"}},
        {"plain point", {{P, 0, false}}, {"ambient", "point", "glow"}},
        {"directional first", {{D, 0, true}}, {"directionalAmbient", "glow"}},
        {"two directional", {{D, 0, true}, {D, 0, true}}, {"directionalAmbient", "directional", "glow"}},
        {"point then directional", {{P, 0, true}, {D, 0, true}}, {"ambient", "pointSpecular", "directional", "glow"}},
        {"group 3", {{P, 3, false}}, {"ambient", "pointGrouped", "glow"}},
        {"group 3 specular", {{P, 3, true}}, {"ambient", "pointSpecularGrouped", "glow"}},
        {"group 254", {{P, 254, true}}, {"ambient", "pointSpecularGrouped", "glow"}},
        {"group 255", {{P, 255, true}}, {"ambient", "glow"}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<GraphicsLight> lights;
        for (LightSetUp const& light : c.lights)
            lights.push_back(MakeLight(light.type, light.group, light.specular));
        std::vector<LightEntry> entries;
        // The entries are made only after the list of lights is complete: a vector that grows
        // moves its elements, and the entries point at them.
        for (GraphicsLight const& light : lights)
            entries.push_back(MakeEntry(light, Rect(32, 20, 64, 40)));
        RenderFrame({}, {}, entries);
        EXPECT_EQ(DeferredDraws(), c.styles);
        for (unsigned i = 0; i < DrawCount(); ++i) {
            std::string const style = Draw(i).styleName ? Draw(i).styleName : "";
            // True when the style's name begins with "point", which covers the four point light
            // styles.
            if (style.rfind("point", 0) == 0) {
                EXPECT_EQ(Draw(i).state.stencilRef, static_cast<int32_t>(c.lights.front().group))
                    << "the stencil reference is the light group";
            }
        }
    }
}

TEST_F(GraphicsDeferredRendererTest, ADirectionalLightGetsItsShadowAndLightInCameraSpace)
{
    // The camera at (1, 2, 3) looks along +x.
    Coords const cameraFrame(Vec3(0, 0, -1), Vec3(0, 1, 0), Vec3(1, 0, 0), Vec3(1, 2, 3));
    m_camera.SetCoords(cameraFrame);
    GraphicsLight const light = MakeLight(GraphicsLight::LIGHT_DIRECTIONAL, 0, true);
    LightEntry entry = MakeEntry(light);
    // The edge of 64 is what the blur is divided by below. The depth format gives the surface the
    // depth texture that the lighting samples.
    RenderSurface* shadow = m_canvas->CreateTextureSurface(64, 64, RTF_A8R8G8B8, RTF_D24S8);
    ASSERT_NE(shadow, nullptr);
    entry.shadowTarget = shadow;
    // A matrix with both a turn and a shift, so that multiplying in the wrong order gives another
    // result.
    entry.shadowMatrix = Mat4::FromCoords(Coords(Vec3(0, 1, 0), Vec3(-1, 0, 0), Vec3(0, 0, 1), Vec3(5, 6, 7)));
    m_renderer->SetShadowSoftness(2.0f);
    m_renderer->SetSkyAmbientColor(Color(0.1f, 0.2f, 0.3f));

    GraphicsScene* scene = MakeScene({});
    // The frame is put together by hand here and not through RenderFrame, because the camera
    // matrix has to be read from the scene before it is rendered.
    Mat4 const cameraToWorld = scene->GetCameraToWorldMatrix();
    m_renderer->GetLights().push_back(entry);
    m_control.ClearDrawLog(m_device);
    m_renderer->RenderCustomScene(scene);

    ASSERT_EQ(DeferredDraws(), (std::vector<std::string>{"directionalAmbient", "glow"}));
    Mat4 const expected = cameraToWorld.FollowedBy(entry.shadowMatrix);
    // Guards the test itself: if both orders gave the same matrix, the check of the upload would
    // prove nothing.
    ASSERT_NE(expected, cameraToWorld * entry.shadowMatrix) << "the two orders differ here";
    EXPECT_EQ(LastDeferredUpload("cameraToShadowMatrix", 16), Floats(expected));
    // The light's frame is unrotated and it shines along +z. On the camera's axes (0, 0, -1), (0,
    // 1, 0) and (1, 0, 0) that gives (-1, 0, 0); the camera's position must not enter.
    EXPECT_EQ(LastDeferredUpload("lightDirection", 3), (std::vector<float>{-1, 0, 0})) << "rotation only";
    EXPECT_EQ(LastDeferredUpload("upVector", 3), (std::vector<float>{0, 1, 0}));
    EXPECT_EQ(LastDeferredUpload("lightColor", 3), (std::vector<float>{0.5f, 0.25f, 1.0f})) << "not the linear copy";
    EXPECT_EQ(LastDeferredUpload("skyAmbientColor", 3), (std::vector<float>{0.1f, 0.2f, 0.3f}));
    // The softness over the width of the shadow surface: 2 / 64 = 0.03125.
    EXPECT_EQ(LastDeferredUpload("shadowBluriness", 1), (std::vector<float>{2.0f / 64.0f}));
    // A directional light has this bias of its own, while a point light takes the engine's
    // default.
    EXPECT_EQ(LastDeferredUpload("shadowBias", 1), (std::vector<float>{-0.001f}));
    EXPECT_EQ(LastDeferredUpload("specularPower", 1), (std::vector<float>{1.0f}));

    HeadlessState const& state = Draw(FindDraw("directionalAmbient")).state;
    std::set<void const*> const textures(std::begin(state.textures), std::end(state.textures));
    EXPECT_TRUE(textures.count(shadow->GetDepthTexture())) << "the shadow surface's depth";
    EXPECT_TRUE(textures.count(m_deferred->GetGBufferTarget(0)->GetDepthTexture()));
    EXPECT_TRUE(textures.count(m_deferred->GetGBufferTarget(3)->GetTexture()));
    // The test had the canvas create this surface, so the test gives it back.
    m_canvas->DestroySurface(shadow);
}

TEST_F(GraphicsDeferredRendererTest, APointLightDrawsItsScissorRectangleAtItsCameraSpacePosition)
{
    Coords const cameraFrame(Vec3(0, 0, -1), Vec3(0, 1, 0), Vec3(1, 0, 0), Vec3(1, 2, 3));
    m_camera.SetCoords(cameraFrame);
    GraphicsLight const light = MakeLight(GraphicsLight::LIGHT_POINT, 0, false, Coords::Translation(Vec3(0, 0, 20)));
    LightEntry entry = MakeEntry(light, Rect(32, 20, 64, 40));
    // With no shadow surface there is no size to divide the softness by, and the blur has to come
    // out as 0 although the softness is 2.
    entry.shadowTarget = nullptr;
    m_renderer->SetShadowSoftness(2.0f);
    RenderFrame({}, {}, {entry});

    unsigned const index = FindDraw("point");
    EXPECT_EQ(LastDeferredUpload("shadowBluriness", 1), (std::vector<float>{0.0f})) << "no shadow surface to blur";
    ASSERT_LT(index, DrawCount());
    // Relative to the camera the light is at (0, 0, 20) - (1, 2, 3) = (-1, -2, 17). Along the
    // camera's axes (0, 0, -1), (0, 1, 0) and (1, 0, 0) that is (-17, -2, -1).
    EXPECT_EQ(LastDeferredUpload("lightPosition", 3), (std::vector<float>{-17, -2, -1}));
    EXPECT_EQ(LastDeferredUpload("lightMaxDistance", 1), (std::vector<float>{7.0f}));
    EXPECT_EQ(LastDeferredUpload("shadowBias", 1), (std::vector<float>{m_engine.GetDefaultShadowBias()}));
    EXPECT_EQ(Draw(index).state.stencilRef, 0);
    // The source rectangle is the scissor rectangle over the screen size.
    float minU = 1e9f, minV = 1e9f, maxU = -1e9f, maxV = -1e9f;
    // Takes the bounds over all vertices, so the check does not depend on the order in which the
    // rectangle's corners are written.
    for (CanvasVertex const& v : ReadVertices(Draw(index))) {
        minU = std::min(minU, v.uv.x), maxU = std::max(maxU, v.uv.x);
        minV = std::min(minV, v.uv.y), maxV = std::max(maxV, v.uv.y);
    }
    // The rectangle is x, y, width and height on a screen of 320 x 200: 32 / 320 = 0.1 and (32 +
    // 64) / 320 = 0.3 across, 20 / 200 = 0.1 and (20 + 40) / 200 = 0.3 down.
    EXPECT_FLOAT_EQ(minU, 0.1f);
    EXPECT_FLOAT_EQ(maxU, 0.3f);
    EXPECT_FLOAT_EQ(minV, 0.1f);
    EXPECT_FLOAT_EQ(maxV, 0.3f);
}

TEST_F(GraphicsDeferredRendererTest, FogIsDrawnOnlyWhenEnabledWithADensity)
{
    m_camera.SetCoords(Coords::Translation(Vec3(0, 2, 0)));
    struct Case
    {
        bool enabled;
        float depthDensity;
        float heightDensity;
        bool drawn;
    };
    // Either density is enough to draw the fog. With both at 0 there is nothing to draw, and when
    // fog is disabled the densities do not matter.
    for (Case const c : {Case{true, 0, 0, false}, Case{true, 0.5f, 0, true}, Case{true, 0, 0.25f, true},
                         Case{false, 0.5f, 0.5f, false}}) {
        SCOPED_TRACE(testing::Message() << c.enabled << " " << c.depthDensity << " " << c.heightDensity);
        m_renderer->SetFogEnabled(c.enabled);
        m_renderer->SetDepthFogParams(Vec3(10, 50, c.depthDensity));
        m_renderer->SetHeightFogParams(Vec3(5, 15, c.heightDensity));
        RenderFrame({});
        EXPECT_EQ(FindDraw("fog") < DrawCount(), c.drawn);
        if (c.drawn) {
            // The camera is at height 2, so the start goes from 5 to 5 - 2 = 3. The second value
            // is one over the range, 1 / (15 - 5) = 0.1, and the density passes through unchanged.
            EXPECT_EQ(LastDeferredUpload("heightFogParams", 3), (std::vector<float>{3.0f, 0.1f, c.heightDensity}))
                << "lowered by the camera's height";
            EXPECT_EQ(LastDeferredUpload("zFar", 1), (std::vector<float>{500.0f}));
        }
    }
}

TEST_F(GraphicsDeferredRendererTest, TheGBufferFollowsTheDeviceAndGoesWithTheRenderer)
{
    // Taken while the G-buffer exists. The last check counts from here, so a reset that left
    // surfaces behind would show up there too.
    int const withRenderer = Counters().liveSurfaces;
    m_canvas->PreDeviceReset();
    for (unsigned i = 0; i < GraphicsDeferredRenderer::kGBufferTargetCount; ++i)
        EXPECT_EQ(m_deferred->GetGBufferTarget(i), nullptr) << i;
    m_canvas->PostDeviceReset();
    for (unsigned i = 0; i < GraphicsDeferredRenderer::kGBufferTargetCount; ++i)
        EXPECT_NE(m_deferred->GetGBufferTarget(i), nullptr) << i;

    m_canvas->SetDeferredRendering(false);
    m_renderer = GraphicsMTRenderer::Of(*m_canvas, false, false);
    m_deferred = nullptr;
    EXPECT_EQ(Counters().liveSurfaces, withRenderer - 5) << "the forward renderer has no G-buffer";
}

TEST_F(GraphicsDeferredRendererTest, TargetGlowDrawsOnlyTheOutlinePassesAfterTheSceneGlow)
{
    RenderStyleNames const& s = Styles();
    TestRenderable renderable(ABBox(Vec3(0, 0, 20), Vec3(1, 1, 1)), "box");
    renderable.AddPass(s.deferredStyle, 100, m_shader, StyleName("a"));
    renderable.AddPass(s.emissiveStyle, 100, m_shader, StyleName("b"));
    // Only this pass may be drawn into the glow layer, and the names "a", "b" and "c" tell the
    // three passes apart in the log.
    renderable.AddPass(s.outlineStyle, 20, m_shader, StyleName("c"));
    RenderSurface* const color = m_canvas->GetColorTarget();
    // Target glow needs one temporary surface for its layer, which the count below shows.
    size_t const surfaces = m_canvas->GetNumTemporarySurfaces();
    m_renderer->SetTargetGlowEnabled(true);
    RenderFrame({&renderable});

    // The G-buffer and emissive passes are not drawn again into the glow
    // layer.
    std::vector<Name> drawn;
    for (TestRenderable::Drawn const& d : renderable.GetDrawn())
        drawn.push_back(d.style);
    // Each style appears once: going through the renderable a second time for the outline must not
    // repeat the other two passes.
    EXPECT_EQ(drawn, (std::vector<Name>{s.deferredStyle, s.emissiveStyle, s.outlineStyle}));
    EXPECT_EQ(m_canvas->GetNumTemporarySurfaces(), surfaces + 1);
    unsigned const glow = FindDraw("glow");
    unsigned const outline = FindDraw("c");
    ASSERT_LT(outline, DrawCount());
    EXPECT_LT(glow, outline);
    EXPECT_NE(Draw(outline).state.renderTargets[0], color) << "the outline goes into its own layer";
    HeadlessState const& glowState = Draw(glow).state;
    EXPECT_EQ(glowState.renderTargets[0], color);
    // The scene's glow reads the last G-buffer target, number 4, which must be bound to exactly
    // one texture slot.
    EXPECT_EQ(std::count(std::begin(glowState.textures), std::end(glowState.textures),
                         m_deferred->GetGBufferTarget(4)->GetTexture()),
              1);
    // After drawing into the layer the canvas has to have its own colour target back.
    EXPECT_EQ(m_canvas->GetColorTarget(), color);
}

TEST_F(GraphicsDeferredRendererTest, TheDebugViewsDrawOverTheViewport)
{
    RenderSurface* const normals = m_deferred->GetGBufferTarget(1);
    struct Case
    {
        RenderSurface* surface;
        unsigned draws;
    };
    // A null surface is allowed and draws nothing.
    for (Case const c : {Case{normals, 1}, Case{nullptr, 0}}) {
        m_control.ClearDrawLog(m_device);
        m_deferred->RenderDebugSurface(Viewport{0, 0, 160, 100}, c.surface);
        ASSERT_EQ(DrawCount(), c.draws);
        if (c.draws) {
            EXPECT_STREQ(Draw(0).styleName, "overwrite");
            EXPECT_EQ(Draw(0).state.textures[0], normals->GetTexture());
        }
    }
    // The canvas's shader has no "stencil" style here: only the reference
    // is left behind.
    m_deferred->RenderStencilBuffer(Viewport{0, 0, 160, 100}, 7, Color(1, 0, 0, 1));
    // Read from the device's present state, since there is no draw in the log that could carry the
    // reference.
    EXPECT_EQ(State().stencilRef, 7);
}

TEST_F(GraphicsDeferredRendererTest, WithoutItsTargetsTheRendererDrawsForwardFrames)
{
    RenderStyleNames const& s = Styles();
    TestRenderable renderable(ABBox(Vec3(0, 0, 20), Vec3(1, 1, 1)), "box");
    renderable.AddPass(s.deferredStyle, 100, m_shader, StyleName("a"));
    renderable.AddPass(s.ambientLightStyle, 100, m_shader, StyleName("b"));
    // Takes the targets away but leaves deferred rendering switched on, so it is the renderer that
    // has to fall back, down to using the device's depth surface.
    m_deferred->DestroyRenderTargets();
    EXPECT_EQ(m_deferred->GetDepthBuffer(), m_device->GetDepthSurface());
    RenderFrame({&renderable});
    ASSERT_EQ(renderable.GetDrawn().size(), 1u);
    // The forward ambient pass is drawn and the deferred one is not, the reverse of what a
    // deferred frame does with the same renderable.
    EXPECT_EQ(renderable.GetDrawn()[0].style, s.ambientLightStyle);
    EXPECT_TRUE(DeferredDraws().empty());

    m_deferred->CreateRenderTargets();
    // The renderable collects its draws across frames, so the forward frame's record has to go
    // before the next count.
    renderable.ClearRecords();
    RenderFrame({&renderable});
    ASSERT_EQ(renderable.GetDrawn().size(), 1u);
    EXPECT_EQ(renderable.GetDrawn()[0].style, s.deferredStyle);
}

// A deferred shader without the "glow" style, and no deferred shader.
class GraphicsDeferredRendererWithoutGlowTest : public GraphicsDeferredRendererTest
{
protected:
    // Besides "glow" the list also leaves out the grouped and the specular point styles, so a
    // point light of any group but 0 finds no style.
    GraphicsDeferredRendererWithoutGlowTest()
        : GraphicsDeferredRendererTest({"ambient", "directional", "directionalAmbient", "point", "fog"})
    {}
};

TEST_F(GraphicsDeferredRendererWithoutGlowTest, AMissingStyleSkipsItsPassSilently)
{
    RenderStyleNames const& s = Styles();
    TestRenderable renderable(ABBox(Vec3(0, 0, 20), Vec3(1, 1, 1)), "box");
    renderable.AddPass(s.deferredStyle, 100, m_shader, StyleName("a"));
    // Group 2 without specular asks for "pointGrouped". The shader does have "point", but the
    // renderer must not use it in its place.
    GraphicsLight const light = MakeLight(GraphicsLight::LIGHT_POINT, 2, false);
    // Both counts are taken before the frame, so the checks at the end show that leaving out a
    // pass neither logs a message nor makes an invalid device call.
    size_t const messages = m_engine.Messages().size();
    int const invalid = Counters().invalidCalls;
    RenderFrame({&renderable}, {}, {MakeEntry(light)});
    EXPECT_EQ(DeferredDraws(), (std::vector<std::string>{"ambient"})) << "no grouped point style, no glow";
    EXPECT_EQ(renderable.GetDrawn().size(), 1u) << "the scene is still drawn";
    EXPECT_EQ(m_engine.Messages().size(), messages);
    EXPECT_EQ(Counters().invalidCalls, invalid);
}

class GraphicsDeferredRendererWithoutShaderTest : public GraphicsDeferredRendererTest
{
protected:
    // With an empty list SetUp writes no shader file at all.
    GraphicsDeferredRendererWithoutShaderTest() : GraphicsDeferredRendererTest({}) {}
};

TEST_F(GraphicsDeferredRendererWithoutShaderTest, TheSceneIsStillDrawn)
{
    RenderStyleNames const& s = Styles();
    TestRenderable renderable(ABBox(Vec3(0, 0, 20), Vec3(1, 1, 1)), "box");
    renderable.AddPass(s.deferredStyle, 100, m_shader, StyleName("a"));
    renderable.AddPass(s.emissiveStyle, 100, m_shader, StyleName("b"));
    GraphicsLight const light = MakeLight(GraphicsLight::LIGHT_DIRECTIONAL, 0, true);
    RenderFrame({&renderable}, {}, {MakeEntry(light)});
    EXPECT_TRUE(DeferredDraws().empty());
    // The G-buffer and emissive passes use the scene's own shader, so they are drawn even though
    // no lighting pass can be.
    EXPECT_EQ(renderable.GetDrawn().size(), 2u);
    EXPECT_EQ(Counters().invalidCalls, 0);
}

} // namespace
} // namespace GAME::Test
