/*
 * Runs the icey effect on a real mesh instance in steps of whole milliseconds and checks its
 * scale, blend, shader and texture after each step. An effect is made with `new` for one instance
 * and handed over with InstallGMIEffect; from then on the instance drives it through Update and
 * disposes of it. The tests keep raw pointers to look inside, which hold only until the instance
 * lets the effect go. A listener that collects ids shows when an effect is reported as finished.
 */
#include "scene/GMIEffectIcey.h"

#include "graphics/GraphicsShader2.h"
#include "graphics/GraphicsTexture.h"
#include "scene/GraphicsMeshInstance.h"
#include "tests/scene/MeshFixture.h"
#include "tests/support/MathExpect.h"

#include <string>
#include <vector>

namespace GAME::Test {
namespace {

// Keeps each reported id in order of arrival, so a test can tell a single report from none or from
// several by comparing the whole vector.
struct FinishedIds : GMIEffectListener
{
    void OnEffectFinished(int id) override { ids.push_back(id); }
    std::vector<int> ids;
};

// An effect that changes nothing, to take the place of another.
class PlainEffect : public GMIEffect
{
public:
    using GMIEffect::GMIEffect;
    void Update(int) override {}
    void CleanParent() override {}
    void BeginFinishing() override {}
};

class GMIEffectIceyTest : public MeshFixture
{
protected:
    void SetUp() override
    {
        MeshFixture::SetUp();
        WriteData("meshes/bare.msh", MeshFileWriter().BoundingBox(Vec3(-1, -1, -1), Vec3(1, 1, 1)).Bytes());
    }

    void GiveMesh(GraphicsMeshInstance& instance)
    {
        instance.SetMesh("meshes/bare.msh");
        // The mesh is loaded here at once, because the effect picks its shader while it is made
        // and installed, and an instance with no mesh gets none.
        instance.GetMesh()->EnsureAvailable();
    }

    // Runs the instance's updates of `ms` each.
    void Run(GraphicsMeshInstance& instance, int count, int ms)
    {
        Vec3 motion;
        for (int i = 0; i < count; ++i)
            instance.Update(ms, motion, false);
    }

    FinishedIds m_listener;
};

TEST_F(GMIEffectIceyTest, SwellsHoldsShrinksAndRetiresAfterTheBlendOut)
{
    GraphicsMeshInstance instance;
    GiveMesh(instance);
    instance.SetScale(Vec3(1, 2, 3));
    ASSERT_TRUE(GMIEffectIcey::IsCompatible(&instance));
    // The largest swell is 0.5, grown at 1 per second and shrunk at 100 per second. The instance
    // takes ownership on installing, so the test does not delete the effect.
    auto* icey = new GMIEffectIcey(&instance, &m_listener, 7, 0.5f, 1.0f, 100.0f, "fx/ice.tex");
    instance.InstallGMIEffect(icey);
    ASSERT_NE(instance.GetOverrideShader(), nullptr);
    EXPECT_EQ(instance.GetOverrideShader(), icey->GetInstalledShader());
    EXPECT_EQ(instance.GetOverrideShader()->GetFileNameString(), "shaders/iceystatic.ssh");
    ASSERT_NE(icey->GetIceTexture(), nullptr);
    // The effect holds the one reference to the ice texture.
    EXPECT_EQ(m_graphics.GetTextureManager()->GetReferenceCount(icey->GetIceTexture()), 1u);
    EXPECT_EQ(icey->GetIceyFactor(), 0.0f);
    EXPECT_EQ(icey->GetIceyAlphaMultiplier(), 1.0f);

    Run(instance, 1, 250);
    // 1 per second for 0.25 s gives 0.25, which is added to each axis of the scale and not
    // multiplied in. The blend runs for 500 ms, so its factor is 250 / 500 = 0.5, and the alpha
    // multiplier is 1 - 0.2 x 0.5 = 0.9.
    EXPECT_FLOAT_EQ(icey->GetAmount(), 0.25f);
    EXPECT_TRUE(Near(instance.GetScale(), Vec3(1.25f, 2.25f, 3.25f)));
    EXPECT_FLOAT_EQ(icey->GetIceyFactor(), 0.5f);
    EXPECT_FLOAT_EQ(icey->GetIceyAlphaMultiplier(), 0.9f);
    icey->SetShaderParameters(instance.GetOverrideShader());

    Run(instance, 1, 250);
    // At 500 ms the swell has reached its maximum of 0.5 and the blend its end, so both stop in
    // the same update.
    EXPECT_EQ(icey->GetPhase(), GMIEffectIcey::PHASE_HOLDING);
    EXPECT_EQ(icey->GetBlend(), GMIEffectIcey::BLEND_NONE);
    EXPECT_EQ(icey->GetIceyFactor(), 1.0f);
    EXPECT_EQ(icey->GetIceyAlphaMultiplier(), 0.8f);

    icey->SetUniformScaleFactor(2.0f);
    icey->BeginFinishing();
    // The phase changes inside BeginFinishing, before another update runs.
    EXPECT_EQ(icey->GetPhase(), GMIEffectIcey::PHASE_SHRINKING);
    Run(instance, 1, 100);
    // One update of 100 ms could shrink by 100 x 0.1 = 10, far more than the 0.5 there is, so the
    // amount stops at 0 and the scale is the first one times the new factor of 2. The blend-out is
    // slower: 1 - 100 / 500 = 0.8.
    EXPECT_EQ(icey->GetPhase(), GMIEffectIcey::PHASE_DONE);
    EXPECT_TRUE(Near(instance.GetScale(), Vec3(2, 4, 6)));
    EXPECT_FLOAT_EQ(icey->GetIceyFactor(), 0.8f);
    EXPECT_FLOAT_EQ(icey->GetIceyAlphaMultiplier(), 0.84f);
    // The blend timer reaches 0 on the fifth update; the listener hears on
    // the one after it.
    Run(instance, 4, 100);
    EXPECT_EQ(icey->GetBlendTimer(), 0);
    EXPECT_TRUE(m_listener.ids.empty());
    EXPECT_EQ(instance.GetGMIEffect(), icey);
    Run(instance, 1, 100);
    // This sixth update reports the id once and clears both the effect and the override shader.
    // The effect pointer is not used after it.
    EXPECT_EQ(m_listener.ids, std::vector<int>{7});
    EXPECT_EQ(instance.GetGMIEffect(), nullptr);
    EXPECT_EQ(instance.GetOverrideShader(), nullptr);
}

TEST_F(GMIEffectIceyTest, AMaximumOfZeroNeverTouchesTheScale)
{
    GraphicsMeshInstance instance;
    instance.SetScale(Vec3(1, 2, 3));
    EXPECT_FALSE(GMIEffectIcey::IsCompatible(&instance));
    EXPECT_FALSE(GMIEffectIcey::IsCompatible(nullptr));
    auto* icey = new GMIEffectIcey(&instance, nullptr, 1, 0.0f, 5.0f, 5.0f, "fx/ice.tex");
    instance.InstallGMIEffect(icey);
    EXPECT_EQ(icey->GetInstalledShader(), nullptr) << "no mesh, no shader";
    for (int i = 0; i < 20; ++i) {
        // The effect can retire by itself later in this loop, so its pointer is used at this step
        // only. From here 15 updates of 100 ms remain, well over the 500 ms blend-out.
        if (i == 5)
            icey->BeginFinishing();
        Run(instance, 1, 100);
        // Compared exactly, since adding a swell of 0 must not even round the scale.
        EXPECT_EQ(instance.GetScale(), Vec3(1, 2, 3));
    }
    EXPECT_EQ(instance.GetGMIEffect(), nullptr) << "done without a listener";
}

TEST_F(GMIEffectIceyTest, NoShaderWhileTheInstanceFadesOrDissolves)
{
    for (bool dissolve : {false, true}) {
        // Each pass takes a new instance, and the fade or dissolve starts before the effect is
        // made, so the effect meets it already running.
        GraphicsMeshInstance instance;
        GiveMesh(instance);
        if (dissolve)
            instance.BeginDissolve(0, 0, 0, 1.0f, "", false);
        else
            instance.BeginFade(0, 0, 0, 1.0f);
        auto* icey = new GMIEffectIcey(&instance, nullptr, 1, 0.1f, 1.0f, 1.0f, "");
        instance.InstallGMIEffect(icey);
        EXPECT_EQ(icey->GetInstalledShader(), nullptr);
        EXPECT_EQ(icey->GetIceTexture(), nullptr);
        EXPECT_EQ(instance.GetOverrideShader(), nullptr);
    }
}

TEST_F(GMIEffectIceyTest, ANewEffectRetiresTheCurrentOneAndTellsItsListener)
{
    struct Case
    {
        char const* name;
        bool overrideReplaced;
    };
    for (Case const c : {Case{"ice still the override", false}, Case{"override replaced", true}}) {
        SCOPED_TRACE(c.name);
        m_listener.ids.clear();
        GraphicsMeshInstance instance;
        GiveMesh(instance);
        auto* icey = new GMIEffectIcey(&instance, &m_listener, 3, 0.5f, 1.0f, 1.0f, "fx/ice.tex");
        instance.InstallGMIEffect(icey);
        // Read while the effect is still current; the reference counts below need the texture
        // after the effect has retired.
        GraphicsTexture const* ice = icey->GetIceTexture();
        GraphicsShader2 const* editor = nullptr;
        if (c.overrideReplaced)
            editor = instance.SetOverrideShader("shaders/editor.ssh");

        FinishedIds second;
        auto* plain = new PlainEffect(&instance, &second, 4);
        instance.InstallGMIEffect(plain);
        EXPECT_EQ(instance.GetGMIEffect(), plain);
        EXPECT_EQ(m_listener.ids, std::vector<int>{3}) << "a host waiting on the retired effect hears of it";
        // In the first case this expects null, so retiring takes away the effect's own shader. In
        // the second it expects the editor's shader, so an override set by someone else is left in
        // place.
        EXPECT_EQ(instance.GetOverrideShader(), editor);
        // The retired effect lives until the end of the next update.
        EXPECT_EQ(m_graphics.GetTextureManager()->GetReferenceCount(ice), 1u);
        Run(instance, 1, 10);
        EXPECT_EQ(m_graphics.GetTextureManager()->GetReferenceCount(ice), 0u);
        EXPECT_TRUE(second.ids.empty());
        // Installing the current effect again changes nothing.
        instance.InstallGMIEffect(plain);
        EXPECT_EQ(instance.GetGMIEffect(), plain);
        EXPECT_TRUE(second.ids.empty());
    }
}

} // namespace
} // namespace GAME::Test
