#pragma once

#include "core/Vec2.h"

#include <cstdint>
#include <string>
#include <vector>

namespace GAME {

class GraphicsCanvas;
class GraphicsShader2;
class GraphicsTexture;

// A circular waiting indicator drawn in screen space: a background picture
// under a circle of segments that go out one after another and come back, so
// the circle empties in one turn and refills in the next. Smooth mode has 30
// thin segments that fade; wedge mode 10 wedges that switch at once. The
// owner calls Update once a frame and Render while drawing the interface.
// Main thread only.
class PieOmatic
{
public:
    static constexpr uint32_t kSmoothSegments = 30;
    static constexpr uint32_t kWedgeSegments = 10;
    static constexpr float kScale = 0.5f;

    // A point on the circle relative to its centre, in texture pixels before
    // scaling, with its texture coordinates and opacity.
    struct Segment
    {
        float x = 0;
        float y = 0;
        float u = 0;
        float v = 0;
        float alpha = 0;
        float targetAlpha = 0;
    };

    // Loads both pictures and the drawing shader through the graphics
    // engine's managers; without one the pointers stay null.
    PieOmatic(std::string const& backgroundTexture, std::string const& segmentTexture);
    ~PieOmatic();
    // Not copyable: every copy would give the same textures and shader back.
    PieOmatic(PieOmatic const&) = delete;
    PieOmatic& operator=(PieOmatic const&) = delete;

    // Rebuilds the segments fully visible and restarts the flips at segment
    // 0; the timer keeps its value. Without a segment texture only the mode
    // changes.
    void SetWedgeMode(bool wedgeMode);
    void FadeIn() { m_targetFade = 1.0f; }
    void FadeOut() { m_targetFade = 0.0f; }
    // At most 100 ms count per call; a negative time counts as 100.
    void Update(int elapsed);
    // Centred on the screen point; `alpha` multiplies every opacity. Sets the
    // device's viewport to the whole surface and leaves it so.
    void Render(GraphicsCanvas& canvas, Vec2 const& centre, float alpha) const;

    bool IsWedgeMode() const { return m_wedgeMode; }
    float GetFade() const { return m_fade; }
    float GetTargetFade() const { return m_targetFade; }
    uint32_t GetNextSegment() const { return m_nextSegment; }
    uint32_t GetTimer() const { return m_timer; }
    std::vector<Segment> const& GetSegments() const { return m_segments; }
    GraphicsTexture const* GetBackgroundTexture() const { return m_background; }
    GraphicsTexture const* GetSegmentTexture() const { return m_segmentTexture; }
    GraphicsShader2 const* GetShader() const { return m_shader; }

private:
    uint32_t GetSegmentCount() const { return m_wedgeMode ? kWedgeSegments : kSmoothSegments; }
    void FlipSegment(uint32_t index);

    GraphicsTexture const* m_background = nullptr;
    GraphicsTexture const* m_segmentTexture = nullptr;
    GraphicsShader2 const* m_shader = nullptr;
    std::vector<Segment> m_segments;
    float m_fade = 0.0f;
    float m_targetFade = 0.0f;
    uint32_t m_nextSegment = 0;
    uint32_t m_timer = 0;
    bool m_wedgeMode = false;
};

} // namespace GAME
