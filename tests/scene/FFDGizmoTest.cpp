/*
 * Checks a lattice of eight control points that deforms a mesh in a shader, mostly by what reaches
 * the graphics device. A test changes the gizmo, calls SetShaderParameters to hand its state to
 * the shader, then reads the values back through Uploaded or UploadedFloat, which render once and
 * search the headless device's log of constants. The order matters, since a change to the gizmo
 * does not show until the parameters are set again. The remaining tests look at the idle phase,
 * the index guards and the debug lines.
 */
#include "scene/FFDGizmo.h"

#include "core/ABBox.h"
#include "core/Clock.h"
#include "core/Singleton.h"
#include "core/TestClock.h"
#include "graphics/DebugRenderManager.h"
#include "graphics/GraphicsShader2.h"
#include "tests/scene/MeshFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace GAME::Test {
namespace {

class FFDGizmoTest : public MeshFixture
{
protected:
    static constexpr int32_t kBaseRegister = 8;
    static constexpr int32_t kDeltaRegister = 16;

    void TearDown() override
    {
        // SetFrameTime leaves game time running, so it is paused again for the tests that follow.
        // The base class is torn down last because the shader is unloaded through its graphics
        // engine.
        PauseGameTime();
        if (m_shader != nullptr)
            m_graphics.UnloadShader2(m_shader);
        // Drops the debug queue and its enabled state, which would otherwise carry over into the
        // next test.
        Singleton<DebugRenderManager>::Destroy();
        MeshFixture::TearDown();
    }

    // A shader with the lattice's parameters, each in registers of its own
    // (the two point lists eight registers each), its style begun.
    GraphicsShader2 const* LatticeShader()
    {
        std::vector<SshParameter> const parameters = {
            {"ffdExponent", SSH_FLOAT, 1, false, 0},      {"ffdIdleFrequency", SSH_FLOAT, 1, false, 0},
            {"ffdIdleAmplitude", SSH_FLOAT, 1, false, 0}, {"FFDBase", SSH_FLOAT3, 8, false, 0},
            {"FFDDelta", SSH_FLOAT3, 8, false, 0},
        };
        SshSection section = MakeEffectSshSection(m_graphics.GetGenerationName(), parameters, {"Default"}, 0);
        std::vector<SshBinding>& bindings = section.values[1].bindings;
        // 3 and 4 are the positions of FFDBase and FFDDelta in the parameter list above and must
        // follow it if it changes. The lists take registers 8 to 15 and 16 to 23, clear of the
        // three single floats in 0 to 2.
        for (int list : {3, 4}) {
            bindings[list].registerIndex = list == 3 ? kBaseRegister : kDeltaRegister;
            bindings[list].registerCount = 8;
            bindings[list].elementCount = 8;
        }
        WriteData("shaders/ffd.ssh", MakeSsh({section}));
        m_shader = m_graphics.LoadShader2("shaders/ffd.ssh");
        // ASSERT macros need a function that returns void, so a failed load is noted here and the
        // callers assert on the returned pointer.
        EXPECT_NE(m_shader, nullptr);
        if (m_shader != nullptr) {
            EXPECT_TRUE(m_shader->Begin(0));
        }
        return m_shader;
    }

    // The element of the list the shader last sent to the device.
    Vec3 Uploaded(int32_t listRegister, int element)
    {
        // Clearing the log first means that a match can come only from the render below, not from
        // values sent before.
        m_control.ClearDrawLog(m_device);
        m_shader->Render("ffd");
        for (HeadlessConstantUpload const& upload : m_control.GetConstantUploads(m_device)) {
            if (upload.stage == 1 && upload.registerIndex == listRegister && upload.count > uint32_t(element)) {
                float values[3];
                // A register holds four floats, so element 2 starts at float 8. A point uses the
                // first three of its register.
                std::memcpy(values, static_cast<float const*>(upload.data) + 4 * element, sizeof(values));
                return Vec3(values[0], values[1], values[2]);
            }
        }
        ADD_FAILURE() << "no upload at register " << listRegister;
        return Vec3(-99, -99, -99);
    }
    float UploadedFloat(int32_t index)
    {
        m_control.ClearDrawLog(m_device);
        m_shader->Render("ffd");
        for (HeadlessConstantUpload const& upload : m_control.GetConstantUploads(m_device)) {
            if (upload.stage == 1 && upload.registerIndex == index)
                return *static_cast<float const*>(upload.data);
        }
        // Unlike Uploaded, this adds no failure of its own; it relies on -99 being a value no test
        // expects.
        return -99.0f;
    }

    // The game frame lasts `milliseconds`.
    void SetFrameTime(int milliseconds)
    {
        UnpauseGameTime();
        SetGameFrameTime(m_engine, m_clock, milliseconds);
        // Makes sure the engine really took over the frame time, since the phase sums are worked
        // out from it.
        ASSERT_EQ(m_engine.GetUpdateTime(), milliseconds);
    }

    TestClock m_clock;
    GraphicsShader2 const* m_shader = nullptr;
};

TEST_F(FFDGizmoTest, DefaultLatticeIsUndeformedAndAnOffsetMovesOnlyItsPoint)
{
    // The three axes have different values, so a mix-up of axes in the corners would show.
    ABBox const box(Vec3(1, 2, 3), Vec3(1, 2, 3));
    FFDGizmo gizmo;
    EXPECT_FLOAT_EQ(gizmo.GetFFDExponent(), 4.0f);
    gizmo.SetFFDDefault(box);
    // Setting the default lattice also changes the exponent, from the 4 of a new gizmo to 6.
    EXPECT_FLOAT_EQ(gizmo.GetFFDExponent(), 6.0f);
    Vec3 corners[8];
    box.GetCorners(corners);
    ASSERT_NE(LatticeShader(), nullptr);
    gizmo.SetShaderParameters(m_shader);
    for (int i = 0; i < FFDGizmo::kNumPoints; ++i) {
        EXPECT_EQ(Uploaded(kDeltaRegister, i), Vec3()) << i;
        EXPECT_EQ(Uploaded(kBaseRegister, i), corners[i]) << i;
    }
    EXPECT_FLOAT_EQ(UploadedFloat(0), 6.0f) << "ffdExponent";
    EXPECT_FLOAT_EQ(UploadedFloat(2), 0.2f) << "ffdIdleAmplitude";

    gizmo.OffsetFFDControlPoint(2, Vec3(0, 1, 0));
    gizmo.SetShaderParameters(m_shader);
    for (int i = 0; i < FFDGizmo::kNumPoints; ++i) {
        // The shader receives control points as offsets from the base points. Moving point 2
        // therefore changes one delta and leaves the uploaded base as it was.
        EXPECT_EQ(Uploaded(kDeltaRegister, i), i == 2 ? Vec3(0, 1, 0) : Vec3()) << i;
        EXPECT_EQ(gizmo.GetFFDBasePoint(i), corners[i]) << i;
    }
    EXPECT_EQ(gizmo.GetFFDControlPoint(2), corners[2] + Vec3(0, 1, 0));
}

TEST_F(FFDGizmoTest, EveryCallAdvancesThePhaseByTheFrameTime)
{
    ASSERT_NE(LatticeShader(), nullptr);
    SetFrameTime(450);
    FFDGizmo gizmo;
    gizmo.SetFFDFrequency(0.3f);
    gizmo.SetShaderParameters(m_shader);
    // 450 / 9000 plus (0.3 + 0.2) x 450 / 450.
    float const step = 0.55f;
    EXPECT_NEAR(gizmo.GetPhase(), step, 1e-5f);
    EXPECT_NEAR(UploadedFloat(1), step, 1e-5f) << "ffdIdleFrequency carries the phase";
    // Setting the parameters is not a pure read: it moves the phase on, even within one frame. The
    // sum of 1.10 also shows that the phase does not wrap at 1.
    gizmo.SetShaderParameters(m_shader);
    EXPECT_NEAR(gizmo.GetPhase(), 2 * step, 1e-5f) << "a second shader in the same frame moves it again";
}

TEST_F(FFDGizmoTest, PointIndicesOutsideTheLatticeAreRefused)
{
    FFDGizmo gizmo;
    gizmo.SetFFDDefault(ABBox(Vec3(), Vec3(1, 1, 1)));
    // A copy to compare with, so that a refused write that landed on some valid point would be
    // noticed.
    FFDGizmo const before = gizmo;
    // One below the range, the first past its end and one far outside. Setters ignore them and
    // getters answer with a zero vector.
    for (int index : {-1, 8, 1000}) {
        gizmo.SetFFDBasePoint(index, Vec3(5, 5, 5));
        gizmo.SetFFDControlPoint(index, Vec3(5, 5, 5));
        gizmo.OffsetFFDControlPoint(index, Vec3(5, 5, 5));
        EXPECT_EQ(gizmo.GetFFDBasePoint(index), Vec3()) << index;
        EXPECT_EQ(gizmo.GetFFDControlPoint(index), Vec3()) << index;
    }
    for (int i = 0; i < FFDGizmo::kNumPoints; ++i) {
        EXPECT_EQ(gizmo.GetFFDBasePoint(i), before.GetFFDBasePoint(i));
        EXPECT_EQ(gizmo.GetFFDControlPoint(i), before.GetFFDControlPoint(i));
    }
}

TEST_F(FFDGizmoTest, DebugLatticesQueueTwelveEdgesEachOnlyWhileEnabled)
{
    FFDGizmo gizmo;
    gizmo.SetFFDDefault(ABBox(Vec3(), Vec3(1, 1, 1)));
    DebugRenderManager* debug = Singleton<DebugRenderManager>::Get();
    // Set explicitly, so that the test does not depend on the state in which the manager starts.
    debug->Disable();
    gizmo.RenderDebugFFD();
    EXPECT_TRUE(debug->GetQueue().empty());
    debug->Enable();
    gizmo.RenderDebugFFD();
    // Twelve edges for the base lattice and twelve for the control lattice. Both are drawn in full
    // even though they coincide while nothing is deformed.
    ASSERT_EQ(debug->GetQueue().size(), 24u);
    Vec3 corners[8];
    ABBox(Vec3(), Vec3(1, 1, 1)).GetCorners(corners);
    for (size_t i = 0; i < 24; ++i) {
        auto const* line = dynamic_cast<DebugRenderLine const*>(debug->GetQueue()[i]);
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->color, i < 12 ? Color(0, 1, 0, 1) : Color(1, 0, 0, 1)) << "base first, then control";
        EXPECT_EQ(line->region, nullptr);
    }
    // The ninth edge is the first upright one.
    auto const* upright = static_cast<DebugRenderLine const*>(debug->GetQueue()[8]);
    EXPECT_EQ(upright->a, corners[0]);
    EXPECT_EQ(upright->b, corners[4]);
}

} // namespace
} // namespace GAME::Test
