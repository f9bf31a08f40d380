#pragma once

#include "graphics/RenderSurface.h"

#include <memory>

namespace GAME::Headless {

class HeadlessTexture;
class HeadlessWarnings;

// A render target kept in memory: its own colour texture and a depth texture
// that is its own or shared with other surfaces.
class HeadlessSurface : public RenderSurface
{
public:
    // `color` may be null for a depth-only surface; `sharedDepth` is not owned.
    HeadlessSurface(HeadlessWarnings& warnings, std::unique_ptr<HeadlessTexture> color,
                    std::unique_ptr<HeadlessTexture> ownDepth, HeadlessTexture* sharedDepth);
    ~HeadlessSurface() override;

    RenderTexture* GetTexture() override;
    RenderTexture* GetDepthTexture() override;
    bool ReadPixels(void* destination, int width, int height, int format) override;
    bool Copy(RenderSurface* destination, Rect* area, int filter) override;
    void Resolve(RenderSurface* destination) override;

    HeadlessTexture* GetColor() const { return m_color.get(); }
    HeadlessTexture* GetDepth() const { return m_depth; }
    bool OwnsDepth() const { return m_ownDepth != nullptr; }
    // Takes new textures of its own (a device reset with a new size).
    void Replace(std::unique_ptr<HeadlessTexture> color, std::unique_ptr<HeadlessTexture> ownDepth);
    // Forgets a shared depth texture that is being destroyed.
    void ForgetDepth(HeadlessTexture const* texture);

private:
    HeadlessWarnings& m_warnings;
    std::unique_ptr<HeadlessTexture> m_color;
    std::unique_ptr<HeadlessTexture> m_ownDepth;
    HeadlessTexture* m_depth;
};

} // namespace GAME::Headless
