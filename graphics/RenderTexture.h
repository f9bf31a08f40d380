#pragma once

#include <cstdint>

namespace GAME {

// A texture owned by the render device that made it; created and destroyed
// only through that device. Called from the thread that drives the frame,
// and from the resource loader while textures are initialised.
class RenderTexture
{
public:
    virtual int GetWidth() const = 0;
    virtual int GetHeight() const = 0;
    // Not called by the engine: the device's pixel format and mip count.
    virtual int GetFormat() const = 0;
    virtual int GetLevelCount() const = 0;
    virtual unsigned GetSystemMemoryUsage() const = 0;
    virtual unsigned GetVideoMemoryUsage() const = 0;
    // The first pixel of the top level; `pitch` receives the row pitch in
    // bytes. Null when the texture cannot be locked.
    virtual uint8_t* Lock(int* pitch, unsigned flags) = 0;
    virtual void Unlock() = 0;
    // Copies the whole source with its top-left corner at (x, y).
    virtual void CopyFrom(RenderTexture const* source, int x, int y) = 0;
    // Copies pixels into the texture; a zero width or height means the whole
    // texture, a zero pitch means rows packed without gaps.
    virtual void Update(uint8_t const* pixels, int x, int y, int width, int height, int pitch) = 0;
    virtual ~RenderTexture() = default;
};

} // namespace GAME
