#pragma once

#include "core/ABBox.h"
#include "core/Vec3.h"
#include "tests/support/HeadlessControl.h"

#include <functional>
#include <string>

namespace GAME {

class GraphicsCanvas;
class Region;
class RenderDevice;

// Draws `region` with the canvas's scene renderer, seen from `eye` (an offset
// from the box's centre, in the region's frame) and cut to the box, and hands
// the label of every draw the headless device recorded for it to `count`
// (empty for an unlabelled draw).
void RenderBoxView(GraphicsCanvas& canvas, Test::HeadlessControl const& headless, RenderDevice* device,
                   Region* region, ABBox const& box, Vec3 const& eye, float farPlane,
                   std::function<void(char const* label)> const& count);

// What a view's report adds once it has let the start level go (`letGoFrame`
// not negative): that its figures are from then. Empty while it watches.
std::string LetGoNote(int letGoFrame);

// What a view reports of the start level: counted anew while the view
// watches it, kept as it was when the view let it go so that it can unload.
template <class Count>
struct LevelFigures
{
    bool IsWatching() const { return letGoFrame < 0; }
    template <class CountNow>
    void KeepFigures(CountNow const& countNow, int frame)
    {
        if (!IsWatching())
            return;
        kept = countNow();
        letGoFrame = frame;
    }
    template <class CountNow>
    Count Figures(CountNow const& countNow) const
    {
        return IsWatching() ? countNow() : kept;
    }

    // The frame the view let the level go, or -1; the figures then.
    int letGoFrame = -1;
    Count kept{};
};

} // namespace GAME
