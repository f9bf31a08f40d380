/*
 * Holds the editable settings of one particle emitter: strings, booleans, integers, floats and a
 * set of curves, all filled with defaults on construction. The curve defaults come from a table
 * walked by curve index, and one helper applies each row in a fixed order. The loop switch lives
 * among the booleans but is also mirrored into the curves listed in kEmitterTimeCurves, so setting
 * it and copying the object both end by pushing it there again. Shader choice from a pair of blend
 * factors and a count of owned heap storage complete it.
 */
#include "effects/EmitterData.h"

namespace GAME {
namespace {

// Says when a curve's half-graph flag is switched on relative to SetRange. The moment matters
// because the flag's effect depends on the range in force at that time.
enum class HalfGraph
{
    None,
    // Set while the range is still 1: the value beyond the domain is 0.5.
    BeforeRange,
    // Set after the range: half of it.
    AfterRange,
};

struct CurveDefault
{
    float range;
    // Both default points get this y; NaN keeps the curve's own default
    // points.
    float flatY;
    PSColor color;
    HalfGraph halfGraph;
};

// NaN serves as the marker because every ordinary number, 0 included, is a valid flat y.
constexpr float kUntouched = __builtin_nanf("");

// Rows are matched to curves by position alone, so a new curve index needs its row at the same
// place. A row left out at the end would still compile, as a zeroed entry with range 0 and flat y
// 0.
constexpr CurveDefault kCurveDefaults[EmitterData::kNumCurves] = {
    {1.0f, 1.0f, PSCOLOR_ALPHA, HalfGraph::None},              // alpha
    {1.0f, 0.5f, PSCOLOR_RED, HalfGraph::None},                // red
    {1.0f, 0.5f, PSCOLOR_GREEN, HalfGraph::None},              // green
    {1.0f, 0.5f, PSCOLOR_BLUE, HalfGraph::None},               // blue
    {720.0f, 360.0f, PSCOLOR_DEFAULT, HalfGraph::BeforeRange}, // particleSpin
    {0.5f, 0.25f, PSCOLOR_DEFAULT, HalfGraph::None},           // size
    {200.0f, 80.0f, PSCOLOR_DEFAULT, HalfGraph::None},         // emissionRate
    {10.0f, 0.0f, PSCOLOR_DEFAULT, HalfGraph::None},           // speed
    {10.0f, 5.0f, PSCOLOR_DEFAULT, HalfGraph::BeforeRange},    // gravity
    {10.0f, 5.0f, PSCOLOR_DEFAULT, HalfGraph::BeforeRange},    // offsetX
    {10.0f, 5.0f, PSCOLOR_DEFAULT, HalfGraph::BeforeRange},    // offsetY
    {10.0f, 5.0f, PSCOLOR_DEFAULT, HalfGraph::BeforeRange},    // offsetZ
    {1.0f, kUntouched, PSCOLOR_DEFAULT, HalfGraph::None},      // reserved
    {1.0f, kUntouched, PSCOLOR_DEFAULT, HalfGraph::None},      // reserved
    {360.0f, 10.0f, PSCOLOR_DEFAULT, HalfGraph::None},         // coneAngle
    {1.0f, 0.5f, PSCOLOR_DEFAULT, HalfGraph::None},            // emissionRadius
    {10.0f, 5.0f, PSCOLOR_DEFAULT, HalfGraph::BeforeRange},    // orbitSpeed
    {4.0f, 0.0f, PSCOLOR_DEFAULT, HalfGraph::None},            // shaderFactor
    {6.0f, 3.0f, PSCOLOR_DEFAULT, HalfGraph::AfterRange},      // emitterSpinX
    {6.0f, 3.0f, PSCOLOR_DEFAULT, HalfGraph::AfterRange},      // emitterSpinY
    {6.0f, 3.0f, PSCOLOR_DEFAULT, HalfGraph::AfterRange},      // emitterSpinZ
    {1.0f, 0.0f, PSCOLOR_DEFAULT, HalfGraph::None},            // drag
    {1.0f, 0.5f, PSCOLOR_RED, HalfGraph::None},                // lightRed
    {1.0f, 0.5f, PSCOLOR_GREEN, HalfGraph::None},              // lightGreen
    {1.0f, 0.5f, PSCOLOR_BLUE, HalfGraph::None},               // lightBlue
    {15.0f, 5.0f, PSCOLOR_DEFAULT, HalfGraph::None},           // lightRadius
};

// The order of calls is part of the result. Gravity gets its half graph first, then range 10, then
// both end points at 5; emitterSpinX gets range 6 first, then its half graph, then end points at
// 3.
void SetDefault(CurveData& curve, CurveDefault const& defaults)
{
    curve.SetColor(defaults.color);
    if (defaults.halfGraph == HalfGraph::BeforeRange)
        curve.SetHalfGraph(true);
    curve.SetRange(defaults.range);
    if (defaults.halfGraph == HalfGraph::AfterRange)
        curve.SetHalfGraph(true);
    // NaN never equals itself, so this test fails only for kUntouched rows. Compiler options that
    // assume no NaNs would break it.
    if (defaults.flatY == defaults.flatY)
        curve.SetFirstLastY(defaults.flatY, defaults.flatY);
}

} // namespace

EmitterData::EmitterData() : m_strings{kDefaultTextureName, kAdditiveShader, ""}, m_floats{10.0f, 0.0f, 0.0f, 0.0f}
{
    for (int i = 0; i < kNumCurves; ++i)
        SetDefault(m_curves[i], kCurveDefaults[i]);
}

// A null source is allowed and leaves the plain defaults, which the delegated constructor has
// already set.
EmitterData::EmitterData(EmitterData const* other) : EmitterData()
{
    if (other != nullptr)
        *this = *other;
}

// Members are listed by hand here and in the assignment operator, so a new one must be added to
// both or copies will silently miss it.
EmitterData::EmitterData(EmitterData const& other)
    : m_debugLines(other.m_debugLines), m_enabled(other.m_enabled), m_strings(other.m_strings),
      m_booleans(other.m_booleans), m_integers(other.m_integers), m_floats(other.m_floats), m_curves(other.m_curves)
{
    ApplyLoopToCurves();
}

EmitterData& EmitterData::operator=(EmitterData const& other)
{
    if (this != &other) {
        m_debugLines = other.m_debugLines;
        m_enabled = other.m_enabled;
        m_strings = other.m_strings;
        m_booleans = other.m_booleans;
        m_integers = other.m_integers;
        m_floats = other.m_floats;
        m_curves = other.m_curves;
        ApplyLoopToCurves();
    }
    return *this;
}

void EmitterData::SetLoop(bool value)
{
    m_booleans[loop] = value;
    ApplyLoopToCurves();
}

// Must run after each change to the loop boolean or to the curves as a whole; otherwise the curves
// could loop differently from what the switch says.
void EmitterData::ApplyLoopToCurves()
{
    for (int index : kEmitterTimeCurves)
        m_curves[index].SetLoop(m_booleans[loop]);
}

// Only three pairs are recognised: 6 with 0, 6 with 8, and 9 with 0. Any other pair keeps the
// current shader name.
void EmitterData::UpdateShader(uint32_t sourceBlend, uint32_t destinationBlend)
{
    // RenderBlendFactor values.
    constexpr uint32_t kOne = 0, kSrcAlpha = 6, kInvSrcAlpha = 8, kInvDstColor = 9;
    if (sourceBlend == kSrcAlpha && destinationBlend == kOne)
        m_strings[shaderName] = kAdditiveShader;
    else if (sourceBlend == kSrcAlpha && destinationBlend == kInvSrcAlpha)
        m_strings[shaderName] = kCombineShader;
    else if (sourceBlend == kInvDstColor && destinationBlend == kOne)
        m_strings[shaderName] = kAdditiveSmoothShader;
}

// Sums capacities rather than lengths, so reserved but unused characters count; the object's own
// size is not included.
uint32_t EmitterData::GetAllocatedSize() const
{
    size_t bytes = 0;
    for (std::string const& text : m_strings)
        bytes += text.capacity();
    for (CurveData const& curve : m_curves)
        bytes += curve.GetAllocatedSize();
    return static_cast<uint32_t>(bytes);
}

} // namespace GAME
