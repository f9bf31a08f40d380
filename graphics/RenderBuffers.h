#pragma once

#include <cstdint>

namespace GAME {

// Vertex and index buffers owned by the render device that made them. Called
// from the thread that drives the frame, and from the resource loader.

// A static vertex buffer, filled when it is made.
class RenderVertexBuffer
{
public:
    virtual ~RenderVertexBuffer() = default;
    // Not called by the engine.
    virtual void* Lock() = 0;
    virtual void Unlock() = 0;
    virtual unsigned GetSize() const = 0;
    virtual unsigned GetVideoMemoryUsage() const = 0;
};

// A static buffer of 16-bit indices.
class RenderIndexBuffer
{
public:
    virtual void* Lock() = 0;
    virtual void Unlock() = 0;
    virtual ~RenderIndexBuffer() = 0;
    virtual unsigned GetVideoMemoryUsage() const = 0;
};

inline RenderIndexBuffer::~RenderIndexBuffer() = default;

// A vertex buffer refilled for every draw. Successive locks follow one
// another through the buffer and start again at its beginning when the next
// one does not fit; binding uses the latest lock's data.
class RenderDynamicVertexBuffer
{
public:
    virtual ~RenderDynamicVertexBuffer() = 0;
    virtual unsigned GetSize() const = 0;
    // Room for `bytes` bytes; null when they exceed the buffer.
    virtual void* Lock(unsigned bytes) = 0;
    virtual void Unlock() = 0;
    virtual void Bind(int stream, unsigned stride) = 0;
};

inline RenderDynamicVertexBuffer::~RenderDynamicVertexBuffer() = default;

// A buffer of 32-bit indices refilled for every draw, locked like the
// dynamic vertex buffer.
class RenderDynamicIndexBuffer
{
public:
    virtual ~RenderDynamicIndexBuffer() = default;
    // Bytes; the buffer holds GetSize() / 4 indices.
    virtual unsigned GetSize() const = 0;
    // Room for `indexCount` indices; null when they exceed the buffer.
    virtual uint32_t* Lock(unsigned indexCount) = 0;
    virtual void Unlock() = 0;
    virtual void Bind() = 0;
    // The index of the first index written by the latest Lock: the start
    // index of the draw that uses them.
    virtual int GetLockedStart() const = 0;
};

} // namespace GAME
