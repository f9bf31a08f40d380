/*
 * Draws a lightning bolt as textured strips along random polylines and reshapes it until its life
 * runs out. UpdateSelf counts down both the life and the time to the next shape; Generate then
 * rebuilds m_tendrils, strikes at the tip and refreshes the box. RenderPass only reads that result
 * and turns it into vertices. Points are stored as offsets from m_start, so the start needs a
 * region before a shape can appear. SetEnd reads m_fromSky and m_start, so loading and placing the
 * start come before it.
 */
#include "effects/Lightning2.h"

#include "core/Log.h"
#include "core/ObjectManager.h"
#include "core/Rand.h"
#include "core/WorldCoords.h"
#include "effects/Decal.h"
#include "effects/EffectEntity.h"
#include "engine/EngineAccess.h"
#include "graphics/Camera.h"
#include "resources/LoadTable.h"
#include "scene/GraphicsScene.h"
#include "scene/RenderablePass.h"
#include "world/World.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace GAME {

RTTI_DEFINE_CLASS(Lightning2, Entity)

namespace {

// SetEnd places the start this far above the end for bolts from the sky.
constexpr float kLightningSkyHeight = 20.0f;
// Every mesh face qualifies for the scorch.
constexpr float kLightningDecalSlope = -1.5707964f;
// 3.9 pi: the bolt's sideways swing over its length.
constexpr float kLightningSwing = 12.252211f;

float LightningRand()
{
    return static_cast<float>(Rand()) * (1.0f / static_cast<float>(kRandMax));
}

// A record's zero or missing size keeps the constructor's, so that the bolt
// is never drawn without width or with infinite texture coordinates.
float LightningPositive(LoadTable const& table, char const* key, float fallback)
{
    float const value = table.GetFloat(key, 0.0f);
    // Negative, infinite and NaN values fall back as well.
    return std::isfinite(value) && value > 0.0f ? value : fallback;
}

// Two directions across `dir`; random horizontal ones for a vertical `dir`.
void LightningAcross(Vec3 const& dir, Vec3& a, Vec3& b)
{
    // The cross product with the up axis would be zero for a vertical direction, leaving no
    // sideways swing, so a random horizontal pair at right angles is used instead.
    if (std::fabs(dir.y) == 1.0f) {
        float const x = 2.0f * LightningRand() - 1.0f;
        float const y = 2.0f * LightningRand() - 1.0f;
        float const squared = x * x + y * y;
        // If both draws give 0 there is no direction to normalise; n of 0 avoids the division and
        // gives two zero vectors.
        float const n = squared > 0.0f ? 1.0f / std::sqrt(squared) : 0.0f;
        a = Vec3(n * y, 0.0f, n * x);
        b = Vec3(n * x, 0.0f, -n * y);
        return;
    }
    // Neither vector is normalised: for a unit dir of (0.6, 0.8, 0) both have length 0.6, so
    // steeper bolts swing less.
    a = Cross(Vec3(0.0f, 1.0f, 0.0f), dir);
    b = Cross(a, dir);
}

} // namespace

Lightning2::Lightning2() = default;

void Lightning2::Load(LoadTable const& table)
{
    m_fromSky = table.GetBool("fromSky", false);
    m_color = Color(table.GetFloat("color.r", 1.0f), table.GetFloat("color.g", 1.0f), table.GetFloat("color.b", 1.0f),
                    table.GetFloat("color.a", 1.0f));
    SetTexture(table.GetValue("texture", "FX/Textures/lightningbolt128_02.tex"));
    SetShader(table.GetValue("shader", "Shaders/Effects/TrailAdditive.ssh"));
    m_lineWidth = LightningPositive(table, "lineWidth", m_lineWidth);
    m_textureLength = LightningPositive(table, "textureLength", m_textureLength);
    m_strikeEffect = table.GetValue("strikeEffect", "records/fx/ambient/fx_lightningblast.dbr");
    m_strikeDecal = table.GetValue("strikeDecal", "records/fx/decals/decal_blackchar.dbr");
}

void Lightning2::AddToScene(GraphicsScene& scene, Frustum const*)
{
    scene.AddRenderable(static_cast<GraphicsRenderable const*>(this), GetRegion());
}

void Lightning2::UpdateBoundingBox()
{
    if (m_start.GetRegion() == nullptr)
        return;
    float const radius = Length(m_endOffset) * 0.5f;
    // The cube is centred halfway along the bolt: an offset of (0, -20, 0) puts the centre 10
    // below the start with half extents of 10.
    m_regionBoundingBox = ABBox(m_start.GetRegionPosition() + m_endOffset * 0.5f, Vec3(radius, radius, radius));
}

void Lightning2::LogInfo() const
{
    Log(LOG_NORMAL, "Lightning2:");
    Entity::LogInfo();
}

void Lightning2::SetEnd(WorldVec3 const& end)
{
    if (m_fromSky) {
        m_start = end;
        m_start.Translate(Vec3(0.0f, kLightningSkyHeight, 0.0f), false);
    }
    // This must follow the sky adjustment, which replaces m_start; the offset then points straight
    // down.
    m_endOffset = end - m_start;
}

// Leaves the world before the object is destroyed. Callers must not touch the bolt afterwards,
// which is why UpdateSelf returns at once.
void Lightning2::End()
{
    if (GetRegion() != nullptr) {
        if (World* world = CurrentWorld())
            world->RemoveEntity(this, true);
    }
    ObjectManager::Get()->DestroyObjectEx(this, __FILE__, __LINE__);
}

void Lightning2::UpdateSelf(int dt)
{
    m_life -= dt;
    if (m_life <= 0) {
        End();
        return;
    }
    m_timer -= dt;
    if (m_timer <= 0) {
        // The next shape comes after 50 to 100 units of dt.
        m_timer = static_cast<int>(LightningRand() * 50.0f + 50.0f);
        Generate();
    }
}

void Lightning2::Generate()
{
    if (m_start.GetRegion() == nullptr)
        return;
    m_tendrils.clear();
    float const length = Length(m_endOffset);
    // An end in no region (or in an unreachable one) gives no shape.
    if (!std::isfinite(length))
        return;
    // The main tendril must be added first, because the code below reads it through front(). It
    // holds at least its starting point even when the length is 0.
    GenerateTendril(Vec3(), m_endOffset, 1.0f);
    if (length > 0.0f) {
        Vec3 const dir = m_endOffset * (1.0f / length);
        // The main tendril's points are copied: side tendrils grow the list.
        std::vector<Vec3> const main = m_tendrils.front().points;
        for (size_t k = 0; k < main.size();) {
            // Side tendrils start only from points within half the bolt's length of the start.
            if (Length(main[k]) / length <= 0.5f)
                GenerateSubTendril(main[k], dir, length, 0.5f, false);
            // The index advances by at least 1, so the loop ends: from k 0, a draw of 0.7 gives
            // 2.4 and goes on at point 2.
            k = static_cast<size_t>(static_cast<int>(static_cast<float>(k) + 1.0f + 2.0f * LightningRand()));
        }
    }
    m_textureOffset = LightningRand();
    Strike(m_tendrils.front().points.back());
    UpdateBoundingBox();
}

void Lightning2::Strike(Vec3 const& offset)
{
    WorldVec3 point = m_start;
    point.Translate(offset, false);
    if (point.GetRegion() == nullptr)
        return;
    ObjectManager* objects = ObjectManager::Get();
    if (EffectEntity* effect = objects->CreateEffectEntityFromFile(m_strikeEffect)) {
        effect->AddToWorld(WorldCoords::Translation(point), true);
        effect->StartEmitting();
    }
    if (Decal* decal = objects->CreateObjectFromFile<Decal>(m_strikeDecal)) {
        decal->SetDynamic(true);
        decal->SetMaxAngle(kLightningDecalSlope);
        // The effect has already been placed at the bolt's tip; only the decal is moved to the
        // floor.
        point.PutOnFloor();
        World* world = CurrentWorld();
        // A decal that the world does not take is destroyed here, so it is not left without an
        // owner.
        if (world == nullptr || !world->AddEntity(decal, WorldCoords::Translation(point), true))
            objects->DestroyObjectEx(decal, __FILE__, __LINE__);
    }
}

void Lightning2::GenerateTendril(Vec3 const& from, Vec3 const& to, float scale)
{
    Vec3 const d = to - from;
    float const length = Length(d);
    Tendril tendril;
    tendril.scale = scale;
    tendril.points.push_back(from);
    // A zero or non-finite length leaves a tendril of one point, so callers can still read its
    // front and back.
    if (length > 0.0f && std::isfinite(length)) {
        Vec3 const dir = d * (1.0f / length);
        Vec3 a;
        Vec3 b;
        LightningAcross(dir, a, b);
        float remaining = length;
        Vec3 cur = from;
        // scale must be above 0, or the step would be 0 and the loop would not end. At scale 1
        // each step is 2 to 4 units, and the last is cut to what remains.
        while (remaining > 0.0001f) {
            float const frac = remaining / length;
            float const step = std::min(LightningRand() * 2.0f * scale + 2.0f * scale, remaining);
            remaining -= step;
            cur += dir * step;
            float const m1 = LightningRand() * 0.5f * scale + 0.25f * scale;
            // frac is taken before the step, so the first new point has w of 0 and lies on the
            // straight line. The swing is added to a copy of cur and does not build up.
            float const w = std::sin((1.0f - frac) * kLightningSwing);
            float const m2 = LightningRand() * 0.5f * scale + 0.25f * scale;
            tendril.points.push_back(cur + b * (w * m1) + a * (w * m2));
        }
    }
    m_tendrils.push_back(std::move(tendril));
}

void Lightning2::GenerateSubTendril(Vec3 const& from, Vec3 const& dir, float length, float scale, bool randomLength)
{
    float const m = 4.0f * scale;
    Vec3 a;
    Vec3 b;
    LightningAcross(dir, a, b);
    // For a bolt of length 20 and scale 0.5 the branch reaches 10 units along dir, and m is 2 for
    // the sideways shift.
    Vec3 reach = dir * (length * scale);
    if (randomLength)
        reach = reach * (2.0f * LightningRand() - 1.0f);
    GenerateTendril(from, from + reach + a * m + b * m, scale);
}

ABBox const& Lightning2::GetRenderPassBoundingBox() const
{
    return m_regionBoundingBox;
}

// Returns the number of vertex pairs written and puts each tendril's pair count in runs; out must
// hold kStripMaxVertices. Tendrils of 6 and 4 points give 10 pairs, 20 vertices and runs of 6 and
// 4.
int Lightning2::FillStrips(Vec3 const& cameraZ, Vec3 const& sceneStart, StripVertex* out, std::vector<int>& runs) const
{
    runs.clear();
    int segments = 0;
    int pairs = 0;
    for (Tendril const& tendril : m_tendrils) {
        int const n = static_cast<int>(tendril.points.size());
        // A tendril takes one vertex pair more than its segments: both limits
        // end the filling.
        if (segments + n - 1 > kStripMaxSegments || 2 * (pairs + n) > kStripMaxVertices)
            break;
        std::vector<Vec3> const& p = tendril.points;
        for (int i = 0; i < n; ++i) {
            // Both ends are transparent, so each tendril fades in and out.
            float const alpha = i == 0 || i == n - 1 ? 0.0f : 1.0f;
            // The first point has no segment before it and takes the direction from first to last
            // point instead.
            Vec3 const dir = i == 0 ? p[static_cast<size_t>(n - 1)] - p[0]
                                    : p[static_cast<size_t>(i)] - p[static_cast<size_t>(i - 1)];
            // Crossing with the camera's Z axis turns the width towards the viewer; half of it
            // goes to each side, and side tendrils are thinner by their scale.
            Vec3 const h = Cross(cameraZ, StripDirection(dir)) * (m_lineWidth * 0.5f * tendril.scale);
            // The texture repeats once per m_textureLength of straight distance from the first
            // point, so that length must not be 0.
            float const v = Length(p[static_cast<size_t>(i)] - p[0]) / m_textureLength + m_textureOffset;
            uint32_t const color = StripColor(m_color.r, m_color.g, m_color.b, alpha);
            Vec3 const a = sceneStart + p[static_cast<size_t>(i)] + h;
            Vec3 const b = sceneStart + p[static_cast<size_t>(i)] - h;
            out[2 * (pairs + i)] = StripVertex{{a.x, a.y, a.z}, 0.0f, v, color};
            out[2 * (pairs + i) + 1] = StripVertex{{b.x, b.y, b.z}, 1.0f, v, color};
        }
        pairs += n;
        segments += n - 1;
        runs.push_back(n);
    }
    return pairs;
}

void Lightning2::RenderPass(RenderablePass const& pass, Name const&, GraphicsCanvas& canvas,
                            GraphicsScene const& scene) const
{
    if (m_start.GetRegion() == nullptr || m_tendrils.empty())
        return;
    // The array starts uninitialised, so only the first 2 * pairs entries may be passed on.
    std::array<StripVertex, kStripMaxVertices> vertices;
    std::vector<int> runs;
    int const pairs = FillStrips(scene.GetCamera().GetCoords().Z,
                                 pass.regionToScene.TransformPoint(m_start.GetRegionPosition()), vertices.data(), runs);
    DrawStrips(canvas, scene, GetObjectName(), std::span<StripVertex const>(vertices.data(), 2 * pairs), runs);
}

} // namespace GAME
