/*
 * Declares the memory-backed buffers and the vertex declaration of the headless device. Writers
 * get a pointer from Lock, and readers get a BufferView of the whole storage. The dynamic buffers
 * add a RingPosition, which decides where each lock starts, and a flag that is set from a
 * successful Lock until Unlock.
 */
#pragma once

#include "graphics/RenderBuffers.h"
#include "graphics/RenderVertexDeclaration.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace GAME::Headless {

class HeadlessDevice;

// Where a draw reads vertices or indices from.
struct BufferView
{
    // Borrowed from the buffer that gave the view, so it must not be used after that buffer is
    // deleted.
    uint8_t const* data = nullptr;
    size_t size = 0;
};

// Lock hands out the storage itself and Unlock has nothing to copy back, so writes show at once in
// views already taken. The storage is not resized after construction, which keeps those pointers
// valid.
class HeadlessVertexBuffer : public RenderVertexBuffer
{
public:
    HeadlessVertexBuffer(unsigned bytes, void const* data);
    void* Lock() override { return m_data.data(); }
    void Unlock() override {}
    unsigned GetSize() const override { return static_cast<unsigned>(m_data.size()); }
    unsigned GetVideoMemoryUsage() const override { return GetSize(); }
    BufferView GetView() const { return {m_data.data(), m_data.size()}; }

private:
    std::vector<uint8_t> m_data;
};

class HeadlessIndexBuffer : public RenderIndexBuffer
{
public:
    HeadlessIndexBuffer(unsigned indexCount, unsigned bytesPerIndex, void const* data);
    void* Lock() override { return m_data.data(); }
    void Unlock() override {}
    unsigned GetVideoMemoryUsage() const override { return static_cast<unsigned>(m_data.size()); }
    unsigned GetBytesPerIndex() const { return m_bytesPerIndex; }
    BufferView GetView() const { return {m_data.data(), m_data.size()}; }

private:
    // Set at creation and needed to interpret the view, which counts bytes rather than indices.
    unsigned m_bytesPerIndex;
    std::vector<uint8_t> m_data;
};

// The append-and-wrap position of a dynamic buffer, in units.
class RingPosition
{
public:
    explicit RingPosition(size_t capacity) : m_capacity(capacity) {}
    // The start of `count` units after the previous lock, or 0 when they do
    // not fit in what is left; false when they exceed the whole buffer.
    bool Reserve(size_t count);
    size_t GetLockedStart() const { return m_lockedStart; }
    unsigned GetWrapCount() const { return m_wraps; }

private:
    size_t m_capacity;
    // The next free unit; it never passes m_capacity.
    size_t m_position = 0;
    // Kept apart from m_position, which Reserve has already moved past the locked units.
    size_t m_lockedStart = 0;
    unsigned m_wraps = 0;
};

// The ring counts bytes here. GetLockedStart is therefore a byte offset into the view, which
// covers the whole buffer and not just the latest lock.
class HeadlessDynamicVertexBuffer : public RenderDynamicVertexBuffer
{
public:
    HeadlessDynamicVertexBuffer(HeadlessDevice& device, unsigned bytes);
    unsigned GetSize() const override { return static_cast<unsigned>(m_data.size()); }
    void* Lock(unsigned bytes) override;
    void Unlock() override { m_locked = false; }
    void Bind(int stream, unsigned stride) override;
    // A locked buffer must not be drawn from.
    bool IsLocked() const { return m_locked; }
    // Byte offset of the latest lock.
    size_t GetLockedStart() const { return m_ring.GetLockedStart(); }
    BufferView GetView() const { return {m_data.data(), m_data.size()}; }

private:
    // A reference that Lock and Bind use, so the device must outlive the buffer.
    HeadlessDevice& m_device;
    std::vector<uint8_t> m_data;
    RingPosition m_ring;
    bool m_locked = false;
};

// The ring counts 32-bit indices here, not bytes. A buffer asked for with 10 bytes holds 2
// indices, and GetSize then reports 8.
class HeadlessDynamicIndexBuffer : public RenderDynamicIndexBuffer
{
public:
    HeadlessDynamicIndexBuffer(HeadlessDevice& device, unsigned bytes);
    unsigned GetSize() const override { return static_cast<unsigned>(m_indices.size() * 4); }
    uint32_t* Lock(unsigned indexCount) override;
    void Unlock() override { m_locked = false; }
    void Bind() override;
    bool IsLocked() const { return m_locked; }
    // In indices: after locks of 6 and 3 in a large enough buffer this is 6, while the same place
    // in the view is byte 24.
    int GetLockedStart() const override { return static_cast<int>(m_ring.GetLockedStart()); }
    BufferView GetView() const { return {reinterpret_cast<uint8_t const*>(m_indices.data()), m_indices.size() * 4}; }

private:
    HeadlessDevice& m_device;
    std::vector<uint32_t> m_indices;
    RingPosition m_ring;
    bool m_locked = false;
};

class HeadlessVertexDeclaration : public RenderVertexDeclaration
{
public:
    HeadlessVertexDeclaration(RenderVertexElement const* elements, unsigned count);
    unsigned GetStride() const override { return m_stride; }
    std::vector<RenderVertexElement> const& GetElements() const { return m_elements; }
    bool ReadsStream1() const { return m_readsStream1; }

private:
    // A copy, so the caller's array may go away after construction.
    std::vector<RenderVertexElement> m_elements;
    unsigned m_stride = 0;
    bool m_readsStream1 = false;
};

} // namespace GAME::Headless
