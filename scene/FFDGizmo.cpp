/*
 * Keeps two sets of eight corner points and sends a shader the first set plus the offsets to the
 * second. SetFFDDefault makes both sets equal, and the control points are then moved away from the
 * base points. Each SetShaderParameters call also advances the phase that animates the idle
 * motion. The debug drawing reads the same two arrays and changes nothing.
 */
#include "scene/FFDGizmo.h"

#include "core/ABBox.h"
#include "core/Name.h"
#include "core/Singleton.h"
#include "engine/EngineAccess.h"
#include "graphics/DebugRenderManager.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsShader2.h"

namespace GAME {

void FFDGizmo::SetFFDDefault(ABBox const& box)
{
    // The corners are written straight into the array, so its size must match what GetCorners
    // writes.
    box.GetCorners(m_basePoints.data());
    m_controlPoints = m_basePoints;
    // This differs from the member's initial 4. Amplitude, frequency and phase keep their values.
    m_exponent = 6.0f;
}

Vec3 FFDGizmo::GetFFDBasePoint(int index) const
{
    return IsPoint(index) ? m_basePoints[index] : Vec3();
}

void FFDGizmo::SetFFDBasePoint(int index, Vec3 const& point)
{
    if (IsPoint(index))
        m_basePoints[index] = point;
}

Vec3 FFDGizmo::GetFFDControlPoint(int index) const
{
    return IsPoint(index) ? m_controlPoints[index] : Vec3();
}

void FFDGizmo::SetFFDControlPoint(int index, Vec3 const& point)
{
    if (IsPoint(index))
        m_controlPoints[index] = point;
}

void FFDGizmo::OffsetFFDControlPoint(int index, Vec3 const& offset)
{
    if (IsPoint(index))
        m_controlPoints[index] = m_controlPoints[index] + offset;
}

void FFDGizmo::SetShaderParameters(GraphicsShader2 const* shader)
{
    float const dt = static_cast<float>(CurrentUpdateTime());
    // This part of the rate does not depend on the frequency, so the phase still moves when
    // `m_idleFrequency` is -0.2 and cancels the base rate.
    m_phase += dt * 0.00011111111f;
    // With frequency 0 and base 0.2, an update time of 16 adds about 0.0071 here and 0.0018 above.
    m_phase += (m_idleFrequency + m_phaseRateBase) * dt * 0.0022222223f;
    if (shader == nullptr)
        return;
    static Name const exponent = Name::Create("ffdExponent");
    static Name const frequency = Name::Create("ffdIdleFrequency");
    static Name const amplitude = Name::Create("ffdIdleAmplitude");
    static Name const base = Name::Create("FFDBase");
    static Name const delta = Name::Create("FFDDelta");
    shader->SetFloat(exponent, 0, m_exponent);
    // The shader's frequency parameter receives the accumulated phase, not `m_idleFrequency`.
    shader->SetFloat(frequency, 0, m_phase);
    shader->SetFloat(amplitude, 0, m_idleAmplitude);
    for (unsigned i = 0; i < kNumPoints; ++i) {
        shader->SetFloat3(base, i, m_basePoints[i]);
        // Offsets are sent, so an undeformed lattice gives zeros; base (1, 0, 0) with control (1,
        // 2, 0) gives (0, 2, 0).
        shader->SetFloat3(delta, i, m_controlPoints[i] - m_basePoints[i]);
    }
}

void FFDGizmo::RenderDebugFFD() const
{
    RenderFFDBox(m_basePoints, Color(0, 1, 0, 1));
    RenderFFDBox(m_controlPoints, Color(1, 0, 0, 1));
}

void FFDGizmo::RenderFFDBox(std::array<Vec3, kNumPoints> const& p, Color const& color)
{
    DebugRenderManager* debug = Singleton<DebugRenderManager>::Get();
    if (!debug->IsEnabled())
        return;
    // Four edges ring corners 0 to 3, four ring corners 4 to 7, and four join corner i to i + 4.
    // The table depends on that corner numbering.
    static constexpr int kEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                          {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    GraphicsEngine* graphics = CurrentGraphicsEngine();
    GraphicsShader2 const* shader = graphics != nullptr ? graphics->GetBasicShader() : nullptr;
    for (auto const& edge : kEdges)
        debug->RenderLine(nullptr, p[edge[0]], p[edge[1]], color, shader);
}

} // namespace GAME
