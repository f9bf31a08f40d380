/*
 * Animates and draws a waiting indicator made of a background picture and a ring of segments with
 * changing opacity. Update advances the overall fade, moves each segment's opacity towards its
 * target and then flips the targets that are due; Render turns that state into triangles without
 * changing it. SetWedgeMode builds the ring from the segment texture's width, so the constructor
 * calls it after loading. The destructor hands the textures and the shader back to the graphics
 * engine.
 */
#include "engine/PieOmatic.h"

#include "core/Color.h"
#include "core/Name.h"
#include "core/Rect.h"
#include "engine/EngineAccess.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsPrimitiveDrawer.h"
#include "graphics/GraphicsShader2.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/RenderDevice.h"
#include "graphics/Viewport.h"

#include <algorithm>
#include <cmath>

namespace GAME {

namespace {

// Snaps to the target once the step would pass it.
void PieMoveTowards(float& value, float target, float step)
{
    if (value == target)
        return;
    float const distance = std::fabs(value - target);
    // From 0.95 towards 1 with a step of 0.1, the distance is 0.05 and the value becomes exactly
    // 1; without this it would swing around the target.
    if (step > distance)
        value = target;
    else
        value += value < target ? step : -step;
}

} // namespace

PieOmatic::PieOmatic(std::string const& backgroundTexture, std::string const& segmentTexture)
{
    if (GraphicsEngine* graphics = CurrentGraphicsEngine()) {
        m_background = graphics->LoadTexture(backgroundTexture);
        m_segmentTexture = graphics->LoadTexture(segmentTexture);
        m_shader = graphics->LoadShader2("Shaders/BasicTexture.ssh");
    }
    SetWedgeMode(false);
}

PieOmatic::~PieOmatic()
{
    GraphicsEngine* graphics = CurrentGraphicsEngine();
    if (graphics == nullptr)
        return;
    if (m_background != nullptr)
        graphics->UnloadTexture(m_background);
    if (m_segmentTexture != nullptr)
        graphics->UnloadTexture(m_segmentTexture);
    if (m_shader != nullptr)
        graphics->UnloadShader2(m_shader);
}

void PieOmatic::SetWedgeMode(bool wedgeMode)
{
    m_wedgeMode = wedgeMode;
    m_nextSegment = 0;
    if (m_segmentTexture == nullptr)
        return;
    // Read after m_wedgeMode is set, because the count follows the mode.
    uint32_t const n = GetSegmentCount();
    m_segments.resize(n);
    // Half the width times the square root of two, so the circle passes through the corners of a
    // square of that width. A width of 64 gives about 45.25.
    float const radius = m_segmentTexture->GetRect().width * 0.70710677f;
    for (uint32_t i = 0; i < n; ++i) {
        // Segment 0 points straight up; with y down the screen the indices
        // run clockwise.
        float const angle = float(i) * (1.0f / float(n)) * 6.2831855f - 1.5707964f;
        float const c = std::cos(angle);
        float const s = std::sin(angle);
        Segment& segment = m_segments[i];
        segment.x = c * radius;
        segment.y = s * radius;
        // The same point in texture space, with 0.5 as the middle: at 45 degrees c is 0.7071 and u
        // is 1, the picture's edge; straight to the right u is 1.207, beyond it.
        segment.u = (c * 1.4142135f + 1.0f) * 0.5f;
        segment.v = (s * 1.4142135f + 1.0f) * 0.5f;
        segment.alpha = 1.0f;
        segment.targetAlpha = 1.0f;
    }
}

void PieOmatic::Update(int elapsed)
{
    // Compared as unsigned, so a negative time counts as a long one.
    uint32_t const t = std::min(static_cast<uint32_t>(elapsed), 100u);
    // A full fade takes about 1000 ms of counted time.
    PieMoveTowards(m_fade, m_targetFade, float(t) * 0.001f);

    // A wedge switches at once; a thin segment fades in 500 ms.
    float const fadeTime = m_wedgeMode ? 1e-7f : 0.5f;
    // In 16 ms a thin segment moves by 0.032. A wedge's step is 10000 per millisecond, so it
    // reaches its target in one call unless the time is 0.
    float const speed = 0.001f / fadeTime * float(t);
    for (Segment& segment : m_segments)
        PieMoveTowards(segment.alpha, segment.targetAlpha, speed);

    m_timer += t;
    uint32_t const n = GetSegmentCount();
    // Cut to 66 ms for 30 segments; 200 ms for 10 wedges.
    uint32_t const period = static_cast<uint32_t>(2000.0 / double(n));
    while (m_timer >= period) {
        // Smooth mode carries the remainder: a timer of 165 flips two segments and keeps 33. Wedge
        // mode drops it, which ends the loop after one flip. Flips come after the opacity step
        // above, so they begin to show at the next Update.
        m_timer = m_wedgeMode ? 0 : m_timer - period;
        FlipSegment(m_nextSegment);
        if (++m_nextSegment >= n)
            m_nextSegment = 0;
    }
}

void PieOmatic::FlipSegment(uint32_t index)
{
    // Without a segment texture there are no segments to flip.
    if (index >= m_segments.size())
        return;
    Segment& segment = m_segments[index];
    // Targets are either 0 or 1, so 0.5 tells them apart without an exact comparison.
    segment.targetAlpha = segment.targetAlpha > 0.5f ? 0.0f : 1.0f;
}

void PieOmatic::Render(GraphicsCanvas& canvas, Vec2 const& centre, float alpha) const
{
    static Name const filtered = Name::Create("filtered");
    RenderDevice* device = canvas.GetRenderDevice();
    Viewport screen;
    screen.width = device->GetWidth();
    screen.height = device->GetHeight();
    // Comes before the texture check, so the viewport changes even when nothing is drawn. The 2D
    // mode below reads it back from the device.
    device->SetViewport(screen);
    if (m_background == nullptr || m_segmentTexture == nullptr)
        return;

    float const width = float(m_background->GetWidth()) * kScale;
    float const height = float(m_background->GetHeight()) * kScale;
    GraphicsPrimitiveDrawer drawer(canvas);
    drawer.Enable2DMode(device->GetViewport(), 0.0f);
    drawer.SetShader(m_shader, GraphicsPrimitiveDrawer::NormalStyle());
    drawer.SetTexture0(m_background->GetTexture());
    Draw2DRectangle(drawer, Rect(centre.x - width / 2, centre.y - height / 2, width, height), m_fade * alpha);

    drawer.SetShader(m_shader, filtered);
    drawer.SetTexture0(m_segmentTexture->GetTexture());
    drawer.Begin(GraphicsPrimitiveDrawer::PRIMITIVE_TRIANGLES);
    auto vertex = [&](Vec2 const& position, Vec2 const& texCoord, float segmentAlpha) {
        // The three opacities multiply: a segment at 0.5 with a fade of 0.5 and alpha 1 is drawn
        // at 0.25.
        drawer.SetColor(Color(1.0f, 1.0f, 1.0f, segmentAlpha * m_fade * alpha));
        drawer.SetTexCoord(texCoord);
        drawer.SetVertex(position);
    };
    Vec2 const centreTexCoord(0.5f, 0.5f);
    size_t const n = m_segments.size();
    for (size_t i = 0; i < n; ++i) {
        Segment const& from = m_segments[i];
        // The remainder closes the ring: of 30 points, number 29 pairs with 0.
        Segment const& to = m_segments[(i + 1) % n];
        Vec2 const p0 = centre + Vec2(from.x, from.y) * kScale;
        Vec2 const p1 = centre + Vec2(to.x, to.y) * kScale;
        Vec2 const t0(from.u, from.v);
        Vec2 const t1(to.u, to.v);
        if (m_wedgeMode) {
            // One opacity for the whole triangle gives a hard edge against the next wedge.
            vertex(centre, centreTexCoord, from.alpha);
            vertex(p0, t0, from.alpha);
            vertex(p1, t1, from.alpha);
        } else {
            // The middle of the edge takes the mean opacity, so neighbouring
            // segments blend.
            Vec2 const middle = (p0 + p1) * 0.5f;
            Vec2 const middleTexCoord = (t0 + t1) * 0.5f;
            float const mean = (from.alpha + to.alpha) * 0.5f;
            // Between opacities 1 and 0 the mean is 0.5. Both halves use it at the centre and the
            // middle, so no seam shows where they meet.
            vertex(centre, centreTexCoord, mean);
            vertex(p0, t0, from.alpha);
            vertex(middle, middleTexCoord, mean);
            vertex(centre, centreTexCoord, mean);
            vertex(middle, middleTexCoord, mean);
            vertex(p1, t1, to.alpha);
        }
    }
}

} // namespace GAME
