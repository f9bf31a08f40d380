#pragma once

namespace GAME {

class RenderTexture;
struct Rect;

// A render target: a colour texture and an optional depth texture, owned by
// the render device that made it. Called from the thread that drives the frame.
class RenderSurface
{
public:
    virtual ~RenderSurface() = default;
    virtual RenderTexture* GetTexture() = 0;
    // Null when the surface has no depth buffer.
    virtual RenderTexture* GetDepthTexture() = 0;
    // Copies the top-left width by height pixels of the colour texture into
    // `destination`, packed, in `format`. False when that cannot be done.
    virtual bool ReadPixels(void* destination, int width, int height, int format) = 0;
    // Copies `area` (null: the whole surface) stretched over the whole
    // destination, a surface of the same format. Filter 0 is nearest.
    virtual bool Copy(RenderSurface* destination, Rect* area, int filter) = 0;
    virtual void Resolve(RenderSurface* destination) = 0;
};

} // namespace GAME
