/*
 * Draws lines in the world as textured strips: LineEffect turns lists of points into vertex pairs,
 * and ChaosBeam and FlyingBolt make such lists for themselves, a waving bundle and a short dart.
 * Updating and drawing meet only in shared members: UpdateSelf leaves points as offsets from
 * m_start, and RenderPass later takes m_start to scene space, where FillStrip adds it to each
 * offset. A plain LineEffect draws nothing until it has been given points and a top fraction above
 * 0, while the two derived classes open the whole line in their constructors and refill their
 * points on update.
 */
#include "effects/LineEffect.h"

#include "core/FloatToInt.h"
#include "core/Log.h"
#include "core/ObjectManager.h"
#include "core/Rand.h"
#include "core/WorldCoords.h"
#include "effects/EffectEntity.h"
#include "engine/EngineAccess.h"
#include "graphics/Camera.h"
#include "resources/LoadTable.h"
#include "scene/GraphicsScene.h"
#include "scene/RenderablePass.h"
#include "world/Region.h"
#include "world/World.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace GAME {

RTTI_DEFINE_CLASS(LineEffect, Entity)
RTTI_DEFINE_CLASS(ChaosBeam, LineEffect)
RTTI_DEFINE_CLASS(FlyingBolt, LineEffect)

namespace {

constexpr char const* kLineEffectTexture = "FX/Textures/LightningBolt256_01.tex";
constexpr char const* kLineEffectShader = "Shaders/Effects/TrailAdditive.ssh";
constexpr char const* kChaosBeamTexture = "FX/Textures/ChaosBolt_Line01.tex";
constexpr char const* kChaosBeamShader = "Shaders/Effects/Chaos.ssh";
constexpr float kInfinity = std::numeric_limits<float>::infinity();
// rand() over its 0 to 32767 range to a phase of 500 to 1500.
constexpr float kPhasePerRandStep = 0.03051851f;
constexpr int kMaxBeamPoints = kStripMaxSegments;
constexpr float kFlyingBoltLength = 1.4f;
constexpr int kFlyingBoltPoints = 10;

// A missing key counts as 255, so a record that names no colour gives full white. Values are
// clamped first: 300 gives 1.0 and -5 gives 0.
float LineEffectChannel(LoadTable const& table, char const* key)
{
    return static_cast<float>(std::clamp(table.GetInt(key, 255), 0, 255)) * (1.0f / 255.0f);
}

// 0 when the denominator is, so that a record's degenerate percentages give
// no wave instead of an infinite one.
float LineEffectRatio(float numerator, float denominator)
{
    return denominator != 0.0f ? numerator / denominator : 0.0f;
}

} // namespace

// The minimum starts above the maximum on every axis, which no real box does; UpdateBoundingBox
// reads that as bounds never set.
LineEffect::LineEffect() : m_boundsMin(kInfinity, kInfinity, kInfinity), m_boundsMax(-kInfinity, -kInfinity, -kInfinity)
{
    SetTexture(kLineEffectTexture);
    SetShader(kLineEffectShader);
}

LineEffect::~LineEffect() = default;

void LineEffect::AddToScene(GraphicsScene& scene, Frustum const*)
{
    scene.AddRenderable(static_cast<GraphicsRenderable const*>(this), GetRegion());
}

void LineEffect::SetBounds(Vec3 const& minimum, Vec3 const& maximum)
{
    m_boundsMin = minimum;
    m_boundsMax = maximum;
}

// Only the size of the bounds counts, not where they lie: -20 to 20 gives half extents of 20
// around the entity, or around m_start while the entity is in no region.
void LineEffect::UpdateBoundingBox()
{
    Vec3 const centre =
        GetRegion() != nullptr ? GetCoords().GetOrigin().GetRegionPosition() : m_start.GetRegionPosition();
    // Bounds never set leave an empty box rather than an inside-out one.
    bool const set = m_boundsMax.x >= m_boundsMin.x && m_boundsMax.y >= m_boundsMin.y && m_boundsMax.z >= m_boundsMin.z;
    m_regionBoundingBox = ABBox(centre, set ? (m_boundsMax - m_boundsMin) * 0.5f : Vec3());
}

void LineEffect::LogInfo() const
{
    Log(LOG_NORMAL, "LineEffect:");
    Entity::LogInfo();
}

float LineEffect::GetFadeMultiplier(int) const
{
    return m_fadeMultiplier;
}

ABBox const& LineEffect::GetRenderPassBoundingBox() const
{
    return m_regionBoundingBox;
}

// Both values are fractions from 0 to 1, not percentages, and FillStrip multiplies them by the
// point count. With 20 points, a top of 0.5 and a bottom of 0.25 show points 5 to 9.
void LineEffect::SetTopBottomPercent(float top, float bottom)
{
    m_topFraction = top;
    m_bottomFraction = bottom;
}

void LineEffect::UpdateSelf(int dt)
{
    Entity::UpdateSelf(dt);
    if (!m_paused)
        m_elapsed += dt;
    // m_reached makes this stop happen once, so a caller that unpauses the line afterwards is not
    // paused again. The time of the update that reaches the target is still counted.
    if (m_pauseAtTarget && !m_reached && m_topFraction > 0.9999f) {
        m_paused = true;
        m_reached = true;
    }
}

int LineEffect::FillStrip(int list, Coords const& camera, Vec3 const& sceneStart, Vec3 const& d, StripVertex* out) const
{
    PointList const& points = m_pointLists[static_cast<size_t>(list)];
    int const n = static_cast<int>(points.size());
    int const top = static_cast<int>(static_cast<float>(n) * m_topFraction);
    int const bottom = static_cast<int>(static_cast<float>(n) * m_bottomFraction);
    if (top > n || bottom > n)
        return -1;
    int const visible = top - bottom;
    // One point makes no quad. An empty list also leaves here, before points[0] and points[n - 1]
    // are read below.
    if (visible < 2)
        return 0;

    // The cosine follows -d.Y and the sine d.X in camera axes, which turns the line's on-screen
    // direction by a quarter circle. The result is a unit vector across the line, so the strip
    // keeps its width however steeply the line points at the camera.
    float const angle = std::atan2(Dot(d, camera.X), -Dot(d, camera.Y));
    Vec3 const across = camera.X * std::cos(angle) + camera.Y * std::sin(angle);
    Vec3 const alongLine = StripDirection(Cross(camera.Z, points[0] - points[static_cast<size_t>(n - 1)]));
    float const fade = GetFadeMultiplier(list);
    int const f = std::min(m_fadePoints, visible);
    float const fadeSteps = static_cast<float>(std::max(f, 1));
    int threshold = top - f - 1;
    if (threshold < 0)
        threshold = top - 2;

    float running = 0.0f;
    int pairs = 0;
    // Starts at 0 and not at bottom because running must include the hidden points: the texture
    // then stays in place on the line while the bottom fraction moves. The limit on pairs keeps
    // the writes inside out.
    for (int i = 0; i < top && pairs < kStripMaxVertices / 2; ++i) {
        if (i + 1 < n)
            running += Length(points[static_cast<size_t>(i + 1)] - points[static_cast<size_t>(i)]);
        if (i < bottom)
            continue;
        float const v = running / m_textureLength;
        float const edge = i == bottom || i == top - 1 ? m_endAlpha : 1.0f;
        float a1 = 1.0f;
        // Fade in from the bottom end. With five fade points and bottom 0, the raw values 0.8,
        // 0.6, 0.4, 0.2 and 0 are inverted to 0.2, 0.4, 0.6, 0.8 and 1 at points 0 to 4.
        if (i < bottom + f) {
            a1 = static_cast<float>(bottom + f - 1 - i) / fadeSteps;
            if (f > 1)
                a1 = 1.0f - a1;
        }
        float a2 = 1.0f;
        // The same fade towards the top end: five fade points and a top of 20 give 1, 0.8, 0.6,
        // 0.4 and 0.2 at points 15 to 19. On a short line where both fades meet, the smaller one
        // wins below.
        if (i >= threshold) {
            a2 = static_cast<float>(f - top + i) / fadeSteps;
            if (f > 1)
                a2 = 1.0f - a2;
        }
        if (a1 > a2 && a2 > 0.0f)
            a1 = a2;

        Vec3 h;
        if (m_lineAligned)
            h = alongLine * (a1 * m_width * 0.5f);
        else
            h = across * ((m_taperWidth ? a1 * m_width : m_width) * 0.5f);
        // Colour is scaled along with alpha, so a faded point also adds less light under an
        // additive blend.
        float const k = fade * a1 * edge;
        uint32_t const color = StripColor(m_color.r * k, m_color.g * k, m_color.b * k, m_color.a * k);
        Vec3 const at = sceneStart + points[static_cast<size_t>(i)];
        Vec3 const left = at - h;
        Vec3 const right = at + h;
        out[2 * pairs] = StripVertex{{left.x, left.y, left.z}, 0.0f, v, color};
        out[2 * pairs + 1] = StripVertex{{right.x, right.y, right.z}, 1.0f, v, color};
        ++pairs;
    }
    return pairs;
}

void LineEffect::RenderPass(RenderablePass const& pass, Name const&, GraphicsCanvas& canvas,
                            GraphicsScene const& scene) const
{
    Region* startRegion = m_start.GetRegion();
    if (startRegion == nullptr)
        return;
    Vec3 const start = pass.regionToScene.TransformPoint(m_start.GetRegionPosition());
    Vec3 const end = pass.regionToScene.TransformPoint(startRegion->GetRelativePosition(m_end));
    Vec3 d = start - end;
    // An end that can't be expressed in the start's region may give a difference that isn't
    // finite, and it would spread through FillStrip's angle into the vertices. With a zero
    // difference atan2 still returns an angle.
    if (!std::isfinite(d.x) || !std::isfinite(d.y) || !std::isfinite(d.z))
        d = Vec3();
    Coords const& camera = scene.GetCamera().GetCoords();
    std::array<StripVertex, kStripMaxVertices> vertices;
    for (size_t list = 0; list < m_pointLists.size(); ++list) {
        int const pairs = FillStrip(static_cast<int>(list), camera, start, d, vertices.data());
        // A fraction that is too large ends the whole pass, while a list that is merely too short
        // is skipped and the next one is tried.
        if (pairs < 0)
            return;
        if (pairs < 2)
            continue;
        int const runs[1] = {pairs};
        DrawStrips(canvas, scene, GetObjectName(), std::span<StripVertex const>(vertices.data(), 2 * pairs), runs);
    }
}

ChaosBeam::ChaosBeam()
{
    m_taperWidth = false;
    m_width = 0.5f;
    m_textureLength = 6.0f;
    // LineEffect starts with a top fraction of 0, which shows no points; a beam shows its full
    // length from the beginning.
    m_topFraction = 1.0f;
    m_bottomFraction = 0.0f;
    m_fadePoints = 5;
    SetTexture(kChaosBeamTexture);
    SetShader(kChaosBeamShader);
}

ChaosBeam::~ChaosBeam()
{
    // The effect is told to finish, not deleted. The pointer must still be valid here, so an
    // effect that goes first has to be detached with SetAttachedEffect(nullptr).
    if (m_attachedEffect != nullptr) {
        m_attachedEffect->StopEmitting();
        m_attachedEffect->SetSelfRemove(true);
    }
}

void ChaosBeam::Load(LoadTable const& table)
{
    m_color = Color(LineEffectChannel(table, "Red255"), LineEffectChannel(table, "Green255"),
                    LineEffectChannel(table, "Blue255"), LineEffectChannel(table, "Alpha255"));
    m_width = table.GetFloat("Width", 0.5f);
    // A missing or zero stretch would make every texture coordinate infinite.
    float const stretch = table.GetFloat("TextureStretch", 0.0f);
    if (std::isfinite(stretch) && stretch > 0.0f)
        m_textureLength = stretch;
    m_textureName = table.GetValue("Texture", "");
    if (!m_textureName.empty())
        SetTexture(m_textureName);
    m_shaderName = table.GetValue("Shader", "");
    if (!m_shaderName.empty())
        SetShader(m_shaderName);
    m_waveSpeed = table.GetFloat("WaveSpeed", 1.0f);
    m_totalAmplitude = table.GetFloat("TotalAmplitude", 1.0f);
    m_waveAmplitude = table.GetFloat("WaveAmplitude", 0.3f);
    m_startScale = table.GetFloat("StartScale", 1.0f);
    m_endScale = table.GetFloat("EndScale", 1.5f);
    m_endAlpha = table.GetFloat("EndAlpha", 0.0f);
    m_segmentsPerUnit = table.GetFloat("TotalSegments", 5.0f);
    m_scaleLengthPercent1 = table.GetInt("ScaleLengthPercent1", 30);
    m_scaleLengthPercent2 = table.GetInt("ScaleLengthPercent2", 70);
    m_dynamicScale = table.GetBool("DynamicScale", false);
    // A missing count gives three beams and 0 gives one, but a negative count becomes no beams in
    // SetNumBeams.
    int const beams = table.GetInt("BeamCount", 3);
    SetNumBeams(beams == 0 ? 1 : beams);
}

// One more list than beams is made; BuildBeams never fills the last, so it draws nothing. All
// phases are drawn anew, also those of beams kept from before. They lie between 500 and 1500, and
// BuildBeams relies on that when it divides by them.
void ChaosBeam::SetNumBeams(int count)
{
    m_beamCount = std::max(count, 0);
    m_pointLists.assign(static_cast<size_t>(m_beamCount) + 1, PointList());
    m_phases.resize(static_cast<size_t>(m_beamCount));
    for (int& phase : m_phases)
        phase = static_cast<int>(static_cast<float>(Rand()) * kPhasePerRandStep + 500.0f);
}

void ChaosBeam::SetEndPoints(WorldVec3 const& start, WorldVec3 const& end)
{
    m_start = start;
    m_end = end;
    SetBounds(Vec3(-20.0f, -20.0f, -20.0f), Vec3(20.0f, 20.0f, 20.0f));
    UpdateBoundingBox();
}

void ChaosBeam::Liberate()
{
    // The beam must leave the world before it is destroyed, and nothing may touch its members
    // after the last call.
    m_liberated = true;
    if (IsInWorld() && GetRegion() != nullptr) {
        if (World* world = CurrentWorld())
            world->RemoveEntity(this, true);
    }
    ObjectManager::Get()->DestroyObjectEx(this, __FILE__, __LINE__);
}

void ChaosBeam::UpdateSelf(int dt)
{
    LineEffect::UpdateSelf(dt);
    // BuildBeams uses the start's region without a check of its own.
    if (m_start.GetRegion() == nullptr)
        return;
    BuildBeams(dt);
    if (m_attachedEffect == nullptr)
        return;
    mem::vector<SimpleSeg> segments;
    for (PointList const& list : m_pointLists) {
        for (size_t i = 1; i < list.size(); ++i)
            segments.push_back(SimpleSeg{list[i - 1], list[i]});
    }
    mem::vector<bool> const active(segments.size(), true);
    m_attachedEffect->SetDynamicLines(segments, active);
}

// With the dynamic scale off, the scale climbs from 0 over the first unit, stays at 1, and grows
// over the last unit to 1 + m_endScale. With it on, it rises to the start scale at p1, moves to
// the end scale at p2 and falls to 0 at dist. For a dist of 10, p1 3, p2 7 and scales 1 and 1.5,
// it is 0.5 at 1.5, 1.25 at 5 and 0.75 at 8.5.
float ChaosBeam::WaveScale(float h, float e, float p1, float p2, float dist) const
{
    if (!m_dynamicScale) {
        if (e < 1.0f)
            return (1.0f - e) * m_endScale + 1.0f;
        return h < 1.0f ? m_startScale * h : 1.0f;
    }
    // A first or last stretch under 3 units caps its scale at 2, so that a short beam doesn't
    // swell abruptly.
    float const s1 = p1 < 3.0f ? std::min(m_startScale, 2.0f) : m_startScale;
    float const s2 = dist - p2 < 3.0f ? std::min(m_endScale, 2.0f) : m_endScale;
    if (h <= p1)
        return std::max(LineEffectRatio(h, p1) * s1, 0.0f);
    if (h <= p2)
        return std::max(LineEffectRatio(h - p1, p2 - p1) * (s2 - s1) + s1, 0.0f);
    return std::max((1.0f - LineEffectRatio(h - p2, dist - p2)) * s2, 0.0f);
}

void ChaosBeam::BuildBeams(int dt)
{
    Region* region = m_start.GetRegion();
    Vec3 const start = m_start.GetRegionPosition();
    Vec3 const end = region->GetRelativePosition(m_end);
    float const dist = Length(end - start);
    float const p1 = static_cast<float>(m_scaleLengthPercent1) * 0.01f * dist;
    float const p2 = static_cast<float>(m_scaleLengthPercent2) * 0.01f * dist;
    m_chaosElapsed += dt;
    float const t = static_cast<float>(m_chaosElapsed) * 0.001f;

    for (PointList& list : m_pointLists)
        list.clear();
    // A beam shorter than one segment, or without a reachable end, has none.
    int const count = std::isfinite(dist) ? SaturateToInt(m_segmentsPerUnit * dist) : 0;
    if (count <= 0)
        return;
    // The spacing comes from the uncapped count, so a beam over the cap keeps its density and
    // stops early instead of stretching its points. At 5 segments per unit, 10 units give 50
    // points 0.2 apart, the last at 9.8.
    int const built = std::min(count, kMaxBeamPoints);
    float const step = dist / static_cast<float>(count);
    Vec3 const dirStep = Normalize(end - start) * step;
    Vec3 const across1 = Normalize(Cross(dirStep, Vec3(0.0f, 1.0f, 0.0f)));
    Vec3 const across2 = Normalize(Cross(across1, dirStep));

    m_sharedOffsets.resize(static_cast<size_t>(built));
    for (int i = 0; i < built; ++i) {
        float const fi = static_cast<float>(i);
        // Pins the sway at the start and lets it grow over 20 points from either end: point 10 of
        // 50 gets half, points 20 to 30 all of it.
        float const envelope = std::min(static_cast<float>(std::min(i, count - i)) * 0.05f, 1.0f);
        m_sharedOffsets[static_cast<size_t>(i)] =
            across1 * (2.0f * m_totalAmplitude) *
            ((std::cos(fi * 0.0322581f + 2.0f * t) + std::sin(fi * 0.0434783f - t / 3.0f)) * envelope);
    }

    for (int b = 0; b < m_beamCount; ++b) {
        PointList& list = m_pointLists[static_cast<size_t>(b)];
        float const phase = static_cast<float>(m_phases[static_cast<size_t>(b)]) * 0.001f;
        // m_waveSpeed drives only the waves of the single beams; the sway they share runs on t
        // alone.
        float const c = m_waveSpeed * t;
        Vec3 cur = start;
        for (int j = 0; j < built; ++j) {
            float const fj = static_cast<float>(j);
            float const w1 = std::sin(fj * 0.25f + 2.0f * c) * std::cos(fj * 0.1f / phase + c / 3.0f);
            float const w2 = std::cos(fj * 0.1f + 2.0f * c) * std::sin(fj * phase / 2.0f + c / 2.0f);
            float const g = WaveScale(Length(cur - start), Length(cur - end), p1, p2, dist);
            // The scale is taken from the straight line, before any offset, and start is
            // subtracted because the lists hold offsets from m_start.
            list.push_back(m_sharedOffsets[static_cast<size_t>(j)] + (cur - start) +
                           across2 * (w2 * m_waveAmplitude * g) + across1 * (w1 * m_waveAmplitude * g));
            cur += dirStep;
        }
    }
}

FlyingBolt::FlyingBolt()
{
    m_width = 0.7f;
    m_pointLists.assign(1, PointList());
    m_topFraction = 1.0f;
    m_bottomFraction = 0.0f;
    m_fadePoints = 2;
}

void FlyingBolt::Load(LoadTable const&)
{
    // Until Load has run, the strip is turned by the start-to-end difference like any other line
    // effect.
    m_lineAligned = true;
    SetTexture(kLineEffectTexture);
}

void FlyingBolt::UpdateSelf(int dt)
{
    LineEffect::UpdateSelf(dt);
    m_textureLength = kFlyingBoltLength;
    SetBounds(Vec3(-1.0f, -1.0f, -1.0f), Vec3(1.0f, 1.0f, 1.0f));
    WorldCoords const frame = GetCoords();
    Vec3 const axis = frame.GetRegionCoords().Z;
    m_start = frame.GetOrigin();
    m_end = m_start;
    m_end.TranslateInRegion(axis * kFlyingBoltLength);
    PointList& list = m_pointLists[0];
    list.clear();
    // Ten points 0.14 apart end at 1.26, one step short of m_end at 1.4. List 0 comes from the
    // constructor and must not be taken away through SetPointLists.
    for (int k = 0; k < kFlyingBoltPoints; ++k)
        list.push_back(axis * (static_cast<float>(k) * (kFlyingBoltLength / kFlyingBoltPoints)));
    UpdateBoundingBox();
}

} // namespace GAME
