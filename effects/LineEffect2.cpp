/*
 * Draws one straight beam as a textured strip whose ends fade and whose texture scrolls. Generate
 * turns the two end points into four offsets from m_start, UpdateSelf only moves the texture, and
 * RenderPass has FillStrip build the vertices around the start's scene position. The offsets are
 * those of the last Generate: a moved start shifts the whole beam at once, but a new length or
 * direction shows only after another call.
 */
#include "effects/LineEffect2.h"

#include "core/Log.h"
#include "graphics/Camera.h"
#include "resources/LoadTable.h"
#include "scene/GraphicsScene.h"
#include "scene/RenderablePass.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace GAME {

RTTI_DEFINE_CLASS(LineEffect2, Entity)

namespace {

// Shorter beams have no room for their faded ends.
constexpr float kLineEffect2MinLength = 0.1f;

} // namespace

LineEffect2::LineEffect2() = default;

void LineEffect2::Load(LoadTable const& table)
{
    m_color = Color(table.GetFloat("color.r", 1.0f), table.GetFloat("color.g", 1.0f), table.GetFloat("color.b", 1.0f),
                    table.GetFloat("color.a", 1.0f));
    SetTexture(table.GetValue("texture", "FX/Textures/beam.tex"));
    SetShader(table.GetValue("shader", "Shaders/Effects/TrailAdditive.ssh"));
    m_lineWidth = table.GetFloat("lineWidth", 0.0f);
    // A missing or zero length would make every texture coordinate infinite.
    float const length = table.GetFloat("textureLength", 0.0f);
    if (std::isfinite(length) && length > 0.0f)
        m_textureLength = length;
    m_textureSpeed = table.GetFloat("textureSpeed", 0.0f);
    m_endAlpha = table.GetFloat("endAlpha", 0.0f);
    m_fadeDistance = table.GetFloat("fadeDistance", 0.25f);
}

bool LineEffect2::PreLoad(bool flag)
{
    if (!Entity::PreLoad(flag))
        return false;
    EnqueueStripResources();
    return true;
}

void LineEffect2::AddToScene(GraphicsScene& scene, Frustum const*)
{
    scene.AddRenderable(static_cast<GraphicsRenderable const*>(this), GetRegion());
}

void LineEffect2::UpdateBoundingBox()
{
    // Without a region at both ends the difference is not taken, and the box shrinks to the
    // entity's position. Otherwise it is a cube of half the beam's length, which holds the beam in
    // any direction: a length of 10 gives half extents of 5 around the middle.
    bool const ends = m_start.GetRegion() != nullptr && m_end.GetRegion() != nullptr;
    Vec3 const d = ends ? m_end - m_start : Vec3();
    float const r = ends ? Length(d) * 0.5f : 0.0f;
    if (IsInWorld())
        m_regionBoundingBox = ABBox(GetCoords().GetOrigin().GetRegionPosition() + d * 0.5f, Vec3(r, r, r));
}

void LineEffect2::LogInfo() const
{
    Log(LOG_NORMAL, "LineEffect2:");
    Entity::LogInfo();
}

Vec3 LineEffect2::GetDirection() const
{
    Vec3 const d = m_end - m_start;
    float const length = Length(d);
    return length > 0.0f ? d * (1.0f / length) : Vec3();
}

float LineEffect2::GetLength() const
{
    return Length(m_end - m_start);
}

void LineEffect2::Generate()
{
    // An end without a region leaves the former shape in place, whereas a beam that is too short,
    // tested further down, has already lost its points and draws nothing.
    if (m_start.GetRegion() == nullptr || m_end.GetRegion() == nullptr)
        return;
    m_points.clear();
    Vec3 const d = m_end - m_start;
    float const length = Length(d);
    if (!std::isfinite(length) || !(length > kLineEffect2MinLength))
        return;
    // The cap at a tenth of the length keeps the inner points in order. With a fade distance of
    // 0.25, a beam of 10 has points at 0, 0.25, 9.75 and 10, and a beam of 1 at 0, 0.1, 0.9 and 1.
    float const fade = std::min(length * 0.1f, m_fadeDistance);
    Vec3 const dir = d * (1.0f / length);
    m_points = {Vec3(), dir * fade, dir * (length - fade), d};
}

void LineEffect2::UpdateSelf(int dt)
{
    // The offset counts texture repeats and is kept between -1 and 1, so it doesn't lose precision
    // over time. One correction is enough as long as an update moves the texture by less than a
    // repeat.
    m_textureOffset -= static_cast<float>(dt) * 0.001f * m_textureSpeed;
    if (m_textureOffset >= 1.0f)
        m_textureOffset -= 1.0f;
    else if (m_textureOffset <= -1.0f)
        m_textureOffset += 1.0f;
}

ABBox const& LineEffect2::GetRenderPassBoundingBox() const
{
    return m_regionBoundingBox;
}

int LineEffect2::FillStrip(Vec3 const& cameraZ, Vec3 const& sceneStart, StripVertex* out) const
{
    int const count = std::min(static_cast<int>(m_points.size()), maxQuads + 1);
    if (count < 2)
        return 0;
    int const last = count - 1;
    for (int i = 0; i < count; ++i) {
        Vec3 const& p = m_points[static_cast<size_t>(i)];
        float const alpha = i == 0 || i == last ? m_endAlpha : 1.0f;
        // The first point has no predecessor and takes the direction of the whole beam, which is
        // the same since the points lie on one line.
        Vec3 const dir =
            i == 0 ? m_points[static_cast<size_t>(last)] - m_points[0] : p - m_points[static_cast<size_t>(i - 1)];
        // The cross product is not normalised again, so the strip narrows as the beam turns
        // towards the view axis.
        Vec3 const h = Cross(cameraZ, StripDirection(dir)) * (m_lineWidth * 0.5f);
        // Measured from the start: with a texture length of 5, a beam of 10 spans two repeats.
        float const v = Length(p) / m_textureLength + m_textureOffset;
        uint32_t const color = StripColor(m_color.r, m_color.g, m_color.b, alpha);
        Vec3 const a = sceneStart + p + h;
        Vec3 const b = sceneStart + p - h;
        out[2 * i] = StripVertex{{a.x, a.y, a.z}, 0.0f, v, color};
        out[2 * i + 1] = StripVertex{{b.x, b.y, b.z}, 1.0f, v, color};
    }
    return count;
}

void LineEffect2::RenderPass(RenderablePass const& pass, Name const&, GraphicsCanvas& canvas,
                             GraphicsScene const& scene) const
{
    if (GetRegion() == nullptr)
        return;
    std::array<StripVertex, kStripMaxVertices> vertices;
    int const pairs = FillStrip(scene.GetCamera().GetCoords().Z,
                                pass.regionToScene.TransformPoint(m_start.GetRegionPosition()), vertices.data());
    if (pairs < 2)
        return;
    int const runs[1] = {pairs};
    DrawStrips(canvas, scene, GetObjectName(), std::span<StripVertex const>(vertices.data(), 2 * pairs), runs);
}

} // namespace GAME
