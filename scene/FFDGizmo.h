#pragma once

#include "core/Color.h"
#include "core/Vec3.h"

#include <array>

namespace GAME {

class GraphicsShader2;
struct ABBox;

// The lattice of a free-form deformation: eight base points (the undeformed
// box, corners numbered as ABBox::GetCorners gives them) and eight control
// points they are pulled to, with the fall-off exponent and an idle wobble.
// The shader bends the mesh; the gizmo only holds the lattice, hands it to a
// shader and draws it for debugging. Owned and called by the host program on
// its main thread.
class FFDGizmo
{
public:
    static constexpr int kNumPoints = 8;

    FFDGizmo() = default;

    void SetFFDExponent(float exponent) { m_exponent = exponent; }
    void SetFFDAmplitude(float amplitude) { m_idleAmplitude = amplitude; }
    void SetFFDFrequency(float frequency) { m_idleFrequency = frequency; }
    // Base and control points both become the box's corners (no deformation).
    void SetFFDDefault(ABBox const& box);

    // An index outside 0 to 7 reads as the origin and is not written.
    Vec3 GetFFDBasePoint(int index) const;
    void SetFFDBasePoint(int index, Vec3 const& point);
    Vec3 GetFFDControlPoint(int index) const;
    void SetFFDControlPoint(int index, Vec3 const& point);
    void OffsetFFDControlPoint(int index, Vec3 const& offset);

    float GetFFDExponent() const { return m_exponent; }
    float GetFFDAmplitude() const { return m_idleAmplitude; }
    float GetFFDFrequency() const { return m_idleFrequency; }
    float GetPhase() const { return m_phase; }

    // Advances the wobble's phase by this frame's update time (every call
    // does, so a gizmo set on two shaders in a frame moves on twice), then
    // sets the lattice on the shader. A null shader only advances the phase.
    void SetShaderParameters(GraphicsShader2 const* shader);
    // Queues the base lattice in green and the control lattice in red as
    // debug lines.
    void RenderDebugFFD() const;
    // Queues the twelve edges of a lattice while the debug renderer is on.
    static void RenderFFDBox(std::array<Vec3, kNumPoints> const& points, Color const& color);

private:
    static bool IsPoint(int index) { return index >= 0 && index < kNumPoints; }

    float m_exponent = 4.0f;
    float m_idleAmplitude = 0.2f;
    float m_phaseRateBase = 0.2f;
    float m_idleFrequency = 0.0f;
    float m_phase = 0.0f;
    std::array<Vec3, kNumPoints> m_controlPoints{};
    std::array<Vec3, kNumPoints> m_basePoints{};
};

} // namespace GAME
