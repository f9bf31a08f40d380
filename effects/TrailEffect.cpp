/*
 * Draws a ribbon behind a moving pair of anchor points. Each update may append a segment at the
 * back of m_segments, then shrinks and fades them all and drops dead ones from the front.
 * FillPoints smooths what is left into m_points, which FillStrip turns into vertices when the
 * trail is rendered. Both lists are in region space and must be shifted when the entity changes
 * region. A weapon trail reads its anchors from its parent's bones before the shared update runs.
 */
#include "effects/TrailEffect.h"

#include "core/Log.h"
#include "core/Name.h"
#include "core/ObjectManager.h"
#include "core/Singleton.h"
#include "core/WorldCoords.h"
#include "engine/EngineAccess.h"
#include "graphics/DebugRenderManager.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsShader2.h"
#include "graphics/GraphicsTexture.h"
#include "resources/LoadTable.h"
#include "scene/GraphicsScene.h"
#include "scene/RenderablePass.h"
#include "world/Region.h"
#include "world/World.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace GAME {

RTTI_DEFINE_CLASS(TrailEffect, Entity)
RTTI_DEFINE_CLASS(WeaponTrail, TrailEffect)

namespace {

// A frame longer than this breaks the trail.
constexpr int kTrailLongestFrameMs = 250;
// How far the upper anchor must move from the newest segment before another is added.
constexpr float kTrailMinStep = 0.05f;
// Neighbouring segments further apart than this leave a gap.
constexpr float kTrailLongestGap = 10.0f;
// The alpha limit decides when a fading segment is dead; the width limit does so when fading is
// off.
constexpr float kTrailDeadAlpha = 0.0001f;
constexpr float kTrailDeadWidth = 0.01f;
// Alpha is cut where the coordinate passes the texture's end.
constexpr float kTrailTextureEnd = 0.99f;
// About 1/255: a channel of 255 becomes 1 and one of 128 about 0.502.
constexpr float kTrailChannel = 0.003921569f;

// One step of the Barry and Goldman pyramid; coincident knots keep `a`, so
// that repeated control points give no NaN.
Vec3 TrailBlend(Vec3 const& a, float ta, Vec3 const& b, float tb, float t)
{
    float const span = tb - ta;
    // Written as a negation so that a NaN span is caught as well.
    if (!(span > 0.0f))
        return a;
    // Linear between the knots: with knots 0 and 2, t = 0.5 gives 0.75 a + 0.25 b.
    return (a * (tb - t) + b * (t - ta)) * (1.0f / span);
}

// The centripetal form's value at `t` over chord-length knots.
Vec3 TrailSpline(std::array<Vec3, 4> const& p, float t)
{
    // Each knot lies as far from the one before as the two control points are apart, so unevenly
    // spaced segments do not distort the curve's pace.
    float const t0 = 0.0f;
    float const t1 = t0 + Length(p[1] - p[0]);
    float const t2 = t1 + Length(p[2] - p[1]);
    float const t3 = t2 + Length(p[3] - p[2]);
    Vec3 const a1 = TrailBlend(p[0], t0, p[1], t1, t);
    Vec3 const a2 = TrailBlend(p[1], t1, p[2], t2, t);
    Vec3 const a3 = TrailBlend(p[2], t2, p[3], t3, t);
    Vec3 const b1 = TrailBlend(a1, t0, a2, t2, t);
    Vec3 const b2 = TrailBlend(a2, t1, a3, t3, t);
    // The curve runs from p[1] at t1 to p[2] at t2. The outer two points only shape how it bends.
    return TrailBlend(b1, t1, b2, t2, t);
}

// Gives the parameter of step j when the stretch from p[1] to p[2] is cut into n equal parts. With
// chords of 1 and 2, j = 1 and n = 4 give 1 + 2/4 = 1.5. Here n must not be 0, and FillPoints asks
// only when it is at least 2.
float TrailKnot(std::array<Vec3, 4> const& p, int j, int n)
{
    float const t1 = Length(p[1] - p[0]);
    float const t2 = t1 + Length(p[2] - p[1]);
    return t1 + static_cast<float>(j) * (t2 - t1) / static_cast<float>(n);
}

// The four control points of one edge for the stretch from segment `index`
// to the next; the ends are mirrored.
void TrailControlPoints(std::vector<TrailEffect::Segment> const& segments, Vec3 TrailEffect::Segment::*edge, int index,
                        std::array<Vec3, 4>& out)
{
    int const count = static_cast<int>(segments.size());
    auto at = [&](int i) { return segments[static_cast<size_t>(i)].*edge; };
    out[1] = at(index);
    out[2] = at(index + 1);
    // Ends at 3 and 5 put the missing point before them at 1. With only two segments both outer
    // points are mirrored, and the curve is a straight line.
    out[0] = index == 0 ? out[1] * 2.0f - out[2] : at(index - 1);
    out[3] = index < count - 2 ? at(index + 2) : out[2] * 2.0f - out[1];
}

} // namespace

TrailEffect::TrailEffect() = default;

void TrailEffect::Load(LoadTable const& table)
{
    m_color = Color(static_cast<float>(table.GetInt("Red256", 0)) * kTrailChannel,
                    static_cast<float>(table.GetInt("Green256", 0)) * kTrailChannel,
                    static_cast<float>(table.GetInt("Blue256", 0)) * kTrailChannel,
                    static_cast<float>(table.GetInt("Alpha256", 0)) * kTrailChannel);
    // The time an alpha of 1 takes to reach 0; a trail that starts at 0.5 is gone in half of it.
    m_fadeTime = table.GetInt("MSFadeTime", 500);
    m_textureName = table.GetValue("Texture", "System/Textures/White.tex");
    m_shaderName = table.GetValue("Shader", "Shaders/Effects/TrailAdditive.ssh");
    SetTexture(m_textureName);
    SetShader(m_shaderName);
    m_shrinkSpeed = table.GetFloat("TrailShrinkSpeed", 7.0f);
    m_textureRepeat = table.GetBool("TextureRepeat", true);
    m_dragTexCoords = table.GetBool("DragUVs", true);
    // A zero distance would make every texture coordinate infinite.
    float const distance = table.GetFloat("TextureDistance", 1.0f);
    // Negative, infinite and NaN distances fall back to 1 as well.
    m_textureDistance = std::isfinite(distance) && distance > 0.0f ? distance : 1.0f;
    m_fadeAlpha = table.GetBool("FadeAlpha", true);
}

bool TrailEffect::PreLoad(bool flag)
{
    if (!Entity::PreLoad(flag))
        return false;
    if (flag)
        EnqueueStripResources();
    return true;
}

void TrailEffect::AddToScene(GraphicsScene& scene, Frustum const*)
{
    GraphicsTexture const* texture = GetStripTexture();
    GraphicsShader2 const* shader = GetStripShader();
    // The trail stays out of the scene until both its texture and its shader have finished
    // loading.
    if (texture == nullptr || shader == nullptr || texture->GetLoadedState() != Resource::LOAD_STATE_LOADED ||
        shader->GetLoadedState() != Resource::LOAD_STATE_LOADED)
        return;
    texture->MarkAsUsed();
    shader->MarkAsUsed();
    scene.AddRenderable(static_cast<GraphicsRenderable const*>(this), GetRegion());
}

void TrailEffect::UpdateBoundingBox()
{
    // Without a region there is no region position to ask for, so the box sits at the origin.
    Vec3 const centre = GetRegion() != nullptr ? GetCoords().GetOrigin().GetRegionPosition() : Vec3();
    m_regionBoundingBox = ABBox(centre, Vec3(1.0f, 1.0f, 1.0f));
}

void TrailEffect::InitialUpdate()
{
    Entity::InitialUpdate();
    SetDefaultAnchors();
    UpdateBoundingBox();
}

void TrailEffect::LogInfo() const
{
    Log(LOG_NORMAL, "WeaponTrail:");
    Entity::LogInfo();
}

ABBox const& TrailEffect::GetRenderPassBoundingBox() const
{
    return m_regionBoundingBox;
}

void TrailEffect::Start()
{
    UpdateBoundingBox();
    m_emitting = true;
}

void TrailEffect::SetAnchorPoints(WorldVec3 const& upper, WorldVec3 const& lower)
{
    Region* region = GetRegion();
    if (region == nullptr)
        return;
    // The anchors are kept in region space, like the segments made from them. Without a region the
    // previous anchors stay.
    m_anchor1 = region->GetRelativePosition(upper);
    m_anchor2 = region->GetRelativePosition(lower);
}

void TrailEffect::SetDefaultAnchors()
{
    m_anchor1 = Vec3();
    m_anchor2 = Vec3(0.0f, 0.0f, -1.0f);
}

void TrailEffect::UpdateSelf(int dt)
{
    Entity::UpdateSelf(dt);
    if (dt > kTrailLongestFrameMs)
        m_segments.clear();
    // The first update only notes the region. Later ones shift the old segments before
    // InternalUpdate runs, so that they and the new anchors are measured from the same origin.
    if (m_lastRegion == nullptr)
        m_lastRegion = GetRegion();
    else if (GetRegion() != m_lastRegion)
        ShiftForRegionChange();
    InternalUpdate(dt, GetCoords().GetRegionCoords());
    CleanSegmentList();
    // CleanSegmentList leaves the last segment alone, so a trail that has stopped emitting drops
    // it here.
    if (!m_emitting && m_segments.size() == 1)
        m_segments.clear();
    UpdateBoundingBox();
    // Has to follow the ageing and cleaning above, since the points are rebuilt from the segments
    // that are left.
    FillPoints();
    // A liberated trail gets no new segments, so once fewer than two are left it can draw nothing
    // more and removes itself.
    if (m_liberated && m_segments.size() < 2) {
        if (GetRegion() != nullptr) {
            if (World* world = CurrentWorld())
                world->RemoveEntity(this, true);
        }
        // Must stay the last step, as no member may be touched after the object is destroyed.
        ObjectManager::Get()->DestroyObjectEx(this, __FILE__, __LINE__);
    }
}

void TrailEffect::InternalUpdate(int dt, Coords const& frame)
{
    // A trail without a parent sits out its first update, so its first segment comes with the
    // second one at the earliest.
    if (GetParent() == nullptr && !m_firstUpdateSeen) {
        m_firstUpdateSeen = true;
        return;
    }
    // Close to the region's origin nothing is added, and the segments already there neither shrink
    // nor fade in this update.
    if (Length(frame.origin) < 0.1f)
        return;
    Segment segment;
    segment.upper = m_anchor1;
    segment.lower = m_anchor2;
    segment.color[0] = m_color.r;
    segment.color[1] = m_color.g;
    segment.color[2] = m_color.b;
    segment.color[3] = m_color.a;
    float moved = 0.0f;
    if (!m_segments.empty()) {
        moved = Length(m_segments.back().upper - m_anchor1);
        // The coordinate grows with the distance travelled: 1.5 at the last segment, a move of 0.5
        // and a texture distance of 2 give 1.75.
        segment.texCoord = m_segments.back().texCoord + moved / m_textureDistance;
    }
    // An empty trail takes its first segment at once. A full one takes no more until
    // CleanSegmentList has freed a place at the front.
    if (static_cast<int>(m_segments.size()) < m_maxSegments && !m_liberated && m_emitting &&
        (m_segments.empty() || moved >= kTrailMinStep))
        m_segments.push_back(segment);
    // A segment added just above is shrunk and faded in the same update.
    ScaleSegments(dt);
    DecrementAlpha(dt);
}

void TrailEffect::ScaleSegments(int dt)
{
    // At 16 ms and a speed of 7, k is 1 - 0.112 = 0.888. The factor applies to the current width
    // on each update, so the ribbon narrows quickly at first and then ever more slowly.
    float const k = 1.0f - static_cast<float>(dt) * 0.001f * m_shrinkSpeed;
    for (Segment& segment : m_segments) {
        // Both edges move towards the middle, which itself stays in place, so the trail keeps its
        // path as it narrows.
        Vec3 const middle = (segment.upper + segment.lower) * 0.5f;
        segment.upper = middle + (segment.upper - middle) * k;
        segment.lower = middle + (segment.lower - middle) * k;
    }
}

void TrailEffect::DecrementAlpha(int dt)
{
    if (!m_fadeAlpha)
        return;
    // A fade time of 0 fades at once, as soon as any time passes.
    float step = dt > 0 ? 1.0f : 0.0f;
    // With a fade time of 500, a frame of 50 ms takes 0.1 off each alpha.
    if (m_fadeTime > 0)
        step = static_cast<float>(dt) / static_cast<float>(m_fadeTime);
    for (Segment& segment : m_segments) {
        segment.color[3] -= step;
        if (segment.color[3] < 0.0f)
            segment.color[3] = 0.0f;
    }
}

void TrailEffect::CleanSegmentList()
{
    // Segments are stored oldest first, so the search starts at the front and stops at the first
    // live one. At least one always remains, which gives InternalUpdate a position and texture
    // coordinate to continue from.
    while (m_segments.size() >= 2) {
        Segment const& first = m_segments[0];
        // When fading, the second segment must be invisible too, because the stretch between the
        // two still shows while either end does.
        bool const dead = m_fadeAlpha ? first.color[3] <= kTrailDeadAlpha && m_segments[1].color[3] <= kTrailDeadAlpha
                                      : Length(first.upper - first.lower) <= kTrailDeadWidth;
        if (!dead)
            break;
        m_segments.erase(m_segments.begin());
    }
}

void TrailEffect::ShiftForRegionChange()
{
    Region* region = GetRegion();
    // Without a region m_lastRegion is kept, so the shift is made once the entity has a region
    // again.
    if (m_lastRegion == nullptr || region == nullptr)
        return;
    IntVec3 const last = m_lastRegion->GetOffsetFromWorld();
    IntVec3 const now = region->GetOffsetFromWorld();
    // Keeps each point at its place in the world: if the offset goes from 100 to 164, the shift is
    // -64 and a point at 70 moves to 6, which is 170 in the world both times.
    Vec3 const shift(static_cast<float>(last.x - now.x), static_cast<float>(last.y - now.y),
                     static_cast<float>(last.z - now.z));
    for (std::vector<Segment>* list : {&m_segments, &m_points}) {
        for (Segment& segment : *list) {
            segment.upper += shift;
            segment.lower += shift;
        }
    }
    m_lastRegion = region;
}

void TrailEffect::GetUpperPoints(int index, std::array<Vec3, 4>& out) const
{
    TrailControlPoints(m_segments, &Segment::upper, index, out);
}

void TrailEffect::GetLowerPoints(int index, std::array<Vec3, 4>& out) const
{
    TrailControlPoints(m_segments, &Segment::lower, index, out);
}

void TrailEffect::FillPoints()
{
    m_points.clear();
    int const count = static_cast<int>(m_segments.size());
    if (count < 2)
        return;
    m_points.push_back(m_segments[0]);
    for (int i = 0; i + 1 < count; ++i) {
        Segment const& from = m_segments[static_cast<size_t>(i)];
        Segment const& to = m_segments[static_cast<size_t>(i + 1)];
        // The longer of the two edges decides, so a trail swung about one end still gets enough
        // points along the other.
        float const d = std::max(Length(from.upper - to.upper), Length(from.lower - to.lower));
        if (!std::isfinite(d) || d > kTrailLongestGap)
            continue;
        // Ten steps for each unit of length: a stretch of 0.35 gives n = 3, which is two points in
        // between and then the end segment.
        int const n = std::min(static_cast<int>(d * 10.0f), kMaxSplinePoints);
        std::array<Vec3, 4> upper;
        std::array<Vec3, 4> lower;
        GetUpperPoints(i, upper);
        GetLowerPoints(i, lower);
        for (int j = 1; j < n; ++j) {
            float const f = static_cast<float>(j) / static_cast<float>(n);
            Segment point;
            point.upper = TrailSpline(upper, TrailKnot(upper, j, n));
            point.lower = TrailSpline(lower, TrailKnot(lower, j, n));
            // Only the positions follow the spline; texture coordinate and colour run linearly
            // between the two segments.
            point.texCoord = from.texCoord + (to.texCoord - from.texCoord) * f;
            for (int c = 0; c < 4; ++c)
                point.color[c] = from.color[c] + (to.color[c] - from.color[c]) * f;
            m_points.push_back(point);
        }
        // Ends closer than 0.1 give n = 0. The newer segment then replaces the last point, so that
        // no near-duplicate pair is added.
        if (n == 0)
            m_points.back() = to;
        else
            m_points.push_back(to);
    }
}

// Writes an upper and a lower vertex for each point and returns the number of pairs, or 0 when
// there is too little to draw.
int TrailEffect::FillStrip(Coords const& regionToScene, StripVertex* out) const
{
    if (m_points.size() < 2 || m_segments.size() < 2)
        return 0;
    int const last = std::min(static_cast<int>(m_points.size()) - 1, kStripMaxSegments - 1);
    float u = 0.0f;
    float step = 0.0f;
    // Runs from the newest point to the oldest, so that u is 0 at the head and grows towards the
    // tail. Each pair is still stored at its own index, which leaves the strip oldest first.
    for (int i = last; i >= 0; --i) {
        Segment const& point = m_points[static_cast<size_t>(i)];
        Vec3 const upper = regionToScene.TransformPoint(point.upper);
        Vec3 const lower = regionToScene.TransformPoint(point.lower);
        // Without repetition the strip turns transparent near the texture's end, looking ahead by
        // the last step: u = 0.9 and a step of 0.1 exceed 0.99.
        float const alpha = !m_textureRepeat && u + step > kTrailTextureEnd ? 0.0f : point.color[3];
        uint32_t const color = StripColor(point.color[0], point.color[1], point.color[2], alpha);
        // Stored coordinates keep the texture where it was laid down. With u measured from the
        // head, the texture moves along with the trail.
        bool const own = !m_dragTexCoords && m_textureRepeat;
        float const v = own ? point.texCoord : u;
        out[2 * i] = StripVertex{{upper.x, upper.y, upper.z}, v, 0.0f, color};
        out[2 * i + 1] = StripVertex{{lower.x, lower.y, lower.z}, v, 1.0f, color};
        if (!own && i > 0) {
            // Points 0.5 apart with a texture distance of 2 move u on by 0.25.
            step = Length(point.upper - m_points[static_cast<size_t>(i - 1)].upper) / m_textureDistance;
            u += step;
        }
    }
    return last + 1;
}

void TrailEffect::QueueDebugLines() const
{
    DebugRenderManager* debug = Singleton<DebugRenderManager>::Get();
    GraphicsEngine* graphics = CurrentGraphicsEngine();
    if (debug == nullptr || graphics == nullptr)
        return;
    GraphicsShader2 const* shader = graphics->GetOverlayShader();
    Region* region = GetRegion();
    // The same limit as in FillStrip, so the lines cover just the points that are drawn.
    int const last = std::min(static_cast<int>(m_points.size()) - 1, kStripMaxSegments - 1);
    for (int i = 0; i < last; ++i) {
        Segment const& a = m_points[static_cast<size_t>(i)];
        Segment const& b = m_points[static_cast<size_t>(i + 1)];
        Color const red(1.0f, 0.0f, 0.0f, a.color[3]);
        debug->RenderLine(region, a.upper, b.upper, red, shader);
        debug->RenderLine(region, a.lower, b.lower, red, shader);
        debug->RenderLine(region, b.upper, b.lower, red, shader);
    }
}

void TrailEffect::RenderPass(RenderablePass const& pass, Name const&, GraphicsCanvas& canvas,
                             GraphicsScene const& scene) const
{
    std::array<StripVertex, kStripMaxVertices> vertices;
    int const pairs = FillStrip(pass.regionToScene, vertices.data());
    // One pair is only an edge; it takes two to span a surface.
    if (pairs < 2)
        return;
    if (IsTrailDebugging())
        QueueDebugLines();
    if (GraphicsTexture const* texture = GetStripTexture())
        texture->EnsureAvailable();
    // The trail is one unbroken run, so its single entry holds all the pairs.
    int const runs[1] = {pairs};
    DrawStrips(canvas, scene, GetObjectName(), std::span<StripVertex const>(vertices.data(), 2 * pairs), runs);
}

void WeaponTrail::UpdateSelf(int dt)
{
    // Must come first, because the shared update copies the anchors into the new segment.
    GetAnchorPoints();
    TrailEffect::UpdateSelf(dt);
}

void WeaponTrail::GetAnchorPoints()
{
    Entity* parent = GetParent();
    if (parent == nullptr) {
        SetDefaultAnchors();
        return;
    }
    static Name const anchors[4] = {Name::Create("Anchor1"), Name::Create("Anchor2"), Name::Create("Anchor3"),
                                    Name::Create("Anchor4")};
    // Point set 0 uses Anchor1 and Anchor2; any other index uses Anchor3 and Anchor4.
    int const first = m_pointSetIndex == 0 ? 0 : 2;
    m_anchor1 = parent->GetBoneCoordsInRegion(anchors[first], true).GetOrigin().GetRegionPosition();
    m_anchor2 = parent->GetBoneCoordsInRegion(anchors[first + 1], true).GetOrigin().GetRegionPosition();
    // Two anchors lying exactly at the region's origin are not used as real positions; the
    // defaults replace them.
    if (m_anchor1 == Vec3() && m_anchor2 == Vec3())
        SetDefaultAnchors();
}

} // namespace GAME
