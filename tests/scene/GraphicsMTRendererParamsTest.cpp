/*
 * Checks the shader constants that the renderer derives from its scene settings and from one light
 * entry. Each test changes settings or builds a light, runs Apply to set the parameters and draw,
 * then reads the newest upload of a named constant through Last. Expected floats are compared
 * exactly, so they are written as the same single-precision values the renderer has to compute.
 */
#include "scene/GraphicsMTRenderer.h"

#include "core/IntVec3.h"
#include "core/RegionId.h"
#include "graphics/RenderSurface.h"
#include "graphics/RenderTexture.h"
#include "scene/GraphicsLight.h"
#include "tests/scene/RendererFixture.h"
#include "world/Region.h"

#include <vector>

namespace GAME::Test {
namespace {

// Sets the scene parameters inside one Begin of the scene shader and applies
// them, so that the device receives their constants.
class GraphicsMTRendererParams : public RendererFixture
{
protected:
    // Entries are applied in order within a single Begin, so a later one overwrites only the
    // constants it sets itself. A null element still makes one call, without a light, whereas an
    // empty vector would set nothing. A failed Begin leaves only this helper; the calling test
    // carries on.
    void Apply(GraphicsScene const& scene, std::vector<LightEntry const*> const& lights)
    {
        m_control.ClearDrawLog(m_device);
        ASSERT_TRUE(m_shader->Begin(0));
        for (LightEntry const* light : lights)
            m_renderer->SetShaderParamsForScene(scene, *m_shader, light);
        m_shader->Render("params");
        m_shader->End();
    }
    // Gives an empty vector when nothing was uploaded, so a missing constant shows up as a failed
    // comparison instead of a read past the end.
    std::vector<float> Last(char const* parameter, size_t count)
    {
        std::vector<std::vector<float>> const uploads = Uploads(parameter, count);
        return uploads.empty() ? std::vector<float>() : uploads.back();
    }
};

TEST_F(GraphicsMTRendererParams, FogAmbientAndCameraValuesFollowTheSettings)
{
    // The three offsets differ, so the height fog check can tell which axis was used: 20 - 3 = 17,
    // while x would give 13 and z 22.
    Region region(nullptr, 0, "raised", ABBox(Vec3(), Vec3(10, 10, 10)), IntVec3(7, 3, -2), RegionId(), 0, 0);
    m_camera.SetCoords(Coords(Vec3(1, 2, 3)));
    m_scene = m_renderer->GetCustomScene(m_camera, &region, Viewport{0, 0, 200, 100}, Frustum(), 0);
    m_renderer->SetDepthFogParams(Vec3(10, 50, 0.5f));
    m_renderer->SetHeightFogParams(Vec3(20, 30, 0.25f));
    m_renderer->SetSkyAmbientColor(Color(0.1f, 0.2f, 0.3f));
    m_renderer->SetGroundAmbientColor(Color(0.4f, 0.5f, 0.6f));
    Apply(*m_scene, {nullptr});
    // The second value is the inverse of the fog range: 1 / (50 - 10) = 0.025. Start and density
    // pass through.
    EXPECT_EQ(Last("depthFogParams", 3), (std::vector<float>{10.0f, 0.025f, 0.5f}));
    // The range is unaffected by the offset, which moves both ends alike: 1 / (30 - 20) = 0.1.
    EXPECT_EQ(Last("heightFogParams", 3), (std::vector<float>{17.0f, 0.1f, 0.25f})) << "less the y offset 3";
    EXPECT_EQ(Last("skyAmbientColor", 3), (std::vector<float>{0.1f, 0.2f, 0.3f}));
    EXPECT_EQ(Last("groundAmbientColor", 3), (std::vector<float>{0.4f, 0.5f, 0.6f}));
    EXPECT_EQ(Last("cameraOrigin", 3), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(Last("invViewportSize", 2), (std::vector<float>{1.0f / 200.0f, 1.0f / 100.0f}));
    EXPECT_EQ(Last("zFar", 1), (std::vector<float>{500.0f}));

    m_renderer->SetLightingEnabled(false);
    Apply(*m_scene, {nullptr});
    EXPECT_EQ(Last("skyAmbientColor", 3), (std::vector<float>{1, 1, 1})) << "white with lighting off";
    EXPECT_EQ(Last("groundAmbientColor", 3), (std::vector<float>{1, 1, 1}));
    // The scene was given the address of the local region, so it is destroyed here while the
    // region still exists, and the fixture's pointer is cleared so that it doesn't dangle.
    m_renderer->Reset();
    m_renderer->DestroyScene(m_scene);
    m_scene = nullptr;
}

TEST_F(GraphicsMTRendererParams, NoLightEntrySetsOnlyTheDirectionOfTheLightRows)
{
    m_scene = MakeScene({});
    GraphicsLight sun;
    sun.SetType(GraphicsLight::LIGHT_DIRECTIONAL);
    sun.SetColor(Color(0.5f, 0.25f, 1.0f));
    // The light looks straight down, so the x axis serves as the second vector; y would be
    // parallel to the view direction.
    sun.SetObjectToWorldCoords(WorldCoords(nullptr, Coords::LookIn(Vec3(), Vec3(0, -1, 0), Vec3(1, 0, 0))));
    LightEntry entry;
    entry.light = &sun;
    Apply(*m_scene, {&entry});
    EXPECT_EQ(Last("lightColor", 3), (std::vector<float>{0.5f, 0.25f, 1.0f}));
    EXPECT_EQ(Last("lightDirection", 3), (std::vector<float>{0, -1, 0}));
    EXPECT_EQ(Last("shadowBluriness", 1), (std::vector<float>{1.0f})) << "no shadow texture";

    // Within one Begin the colour set before stays; only the direction goes.
    Apply(*m_scene, {&entry, nullptr});
    EXPECT_EQ(Last("lightColor", 3), (std::vector<float>{0.5f, 0.25f, 1.0f}));
    EXPECT_EQ(Last("lightDirection", 3), (std::vector<float>{0, 0, 0}));
}

TEST_F(GraphicsMTRendererParams, AShadowTargetBlursBySoftnessOverItsWidth)
{
    m_scene = MakeScene({});
    RenderSurface* shadow = m_canvas->CreateTextureSurface(2048, 2048, RTF_A8R8G8B8, RTF_R32F);
    ASSERT_NE(shadow, nullptr);
    GraphicsLight point;
    point.SetObjectToWorldCoords(WorldCoords(nullptr, Coords(Vec3(4, 5, 6))));
    LightEntry entry;
    entry.light = &point;
    entry.shadowTarget = shadow;
    m_renderer->SetShadowSoftness(2.0f);
    Apply(*m_scene, {&entry});
    // Both numbers are powers of two, so the quotient, 1/1024, is exact in a float.
    EXPECT_EQ(Last("shadowBluriness", 1), (std::vector<float>{2.0f / 2048.0f}));
    EXPECT_EQ(Last("lightPosition", 3), (std::vector<float>{4, 5, 6}));
    EXPECT_EQ(Last("lightDirection", 3), (std::vector<float>{0, 0, 0})) << "a point light has no direction";
    // The renderer has been handed an entry pointing at this surface, so it is reset before the
    // surface goes.
    m_renderer->Reset();
    m_canvas->DestroySurface(shadow);
}

} // namespace
} // namespace GAME::Test
