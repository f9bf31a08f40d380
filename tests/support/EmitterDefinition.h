#pragma once

namespace GAME {
class CurveData;
class EmitterData;
} // namespace GAME

namespace GAME::Test {

// The curve as two points flat at `y` over [0, domain].
void SetFlatCurve(CurveData& curve, float y, float domain = 10.0f);

// An emitter definition for tests and benchmarks: `rate` particles a second,
// each living `life` seconds, flat colour and size, no speed, gravity,
// drag, spin or cone (so particles stay where they are born, to within the
// minimum velocity), from a point (emission radius 0), not looping.
void MakeStillEmitter(EmitterData& definition, float rate, float life);

} // namespace GAME::Test
