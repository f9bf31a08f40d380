/*
 * Fills an emitter definition with constant curves. MakeStillEmitter sets the plain fields, then
 * runs a table of curve and value pairs through SetFlatCurve, which replaces a curve's points and
 * has its segments updated from them. The curves' own range and domain decide the scale of the
 * centred values and the length of the flat line.
 */
#include "tests/support/EmitterDefinition.h"

#include "effects/CurveData.h"
#include "effects/EmitterData.h"

namespace GAME::Test {

void SetFlatCurve(CurveData& curve, float y, float domain)
{
    curve.GetPointList().assign({Vec2(0.0f, y), Vec2(domain, y)});
    curve.UpdateSegmentList();
}

void MakeStillEmitter(EmitterData& definition, float rate, float life)
{
    definition.SetLoop(false);
    definition.SetFloat(EmitterData::particleLife, life);
    definition.SetInteger(EmitterData::emissionShape, 0);
    SetFlatCurve(definition.GetCurve(EmitterData::emissionRate), rate);
    // A negative y stands for half the curve's range: the swinging curves
    // hold their zero there.
    float const centred = -1.0f;
    struct Flat
    {
        int curve;
        float y;
    };
    Flat const flats[] = {
        {EmitterData::alpha, 1.0f},
        {EmitterData::red, 1.0f},
        {EmitterData::green, 0.5f},
        {EmitterData::blue, 0.25f},
        {EmitterData::size, 2.0f},
        {EmitterData::speed, 0.0f},
        {EmitterData::coneAngle, 0.0f},
        {EmitterData::emissionRadius, 0.0f},
        {EmitterData::drag, 0.0f},
        {EmitterData::shaderFactor, 0.0f},
        {EmitterData::offsetX, centred},
        {EmitterData::offsetY, centred},
        {EmitterData::offsetZ, centred},
        {EmitterData::gravity, centred},
        {EmitterData::particleSpin, centred},
        {EmitterData::orbitSpeed, centred},
        {EmitterData::emitterSpinX, centred},
        {EmitterData::emitterSpinY, centred},
        {EmitterData::emitterSpinZ, centred},
    };
    for (Flat const& flat : flats) {
        CurveData& curve = definition.GetCurve(flat.curve);
        // A centred entry on a curve of range 8 becomes 4. Zero is not negative, so a 0.0f entry
        // stays at the bottom.
        float const y = flat.y < 0.0f ? curve.GetRange() * 0.5f : flat.y;
        // A curve without a domain gets 10, or both points would share x = 0.
        SetFlatCurve(curve, y, curve.GetDomain() > 0.0f ? curve.GetDomain() : 10.0f);
    }
}

} // namespace GAME::Test
