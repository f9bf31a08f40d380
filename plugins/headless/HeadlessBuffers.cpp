/*
 * Keeps vertices and indices in ordinary memory. Static buffers are filled once at creation, while
 * dynamic ones hand out successive stretches through RingPosition, one lock at a time, and bind
 * themselves through the device that made them.
 */
#include "plugins/headless/HeadlessBuffers.h"

#include "plugins/headless/HeadlessDevice.h"
#include "plugins/headless/HeadlessWarnings.h"

#include <cstring>

namespace GAME::Headless {

HeadlessVertexBuffer::HeadlessVertexBuffer(unsigned bytes, void const* data) : m_data(bytes)
{
    // Without initial data the contents stay zero, as the vector clears them.
    if (data)
        std::memcpy(m_data.data(), data, bytes);
}

HeadlessIndexBuffer::HeadlessIndexBuffer(unsigned indexCount, unsigned bytesPerIndex, void const* data)
    : m_bytesPerIndex(bytesPerIndex), m_data(static_cast<size_t>(indexCount) * bytesPerIndex)
{
    if (data)
        std::memcpy(m_data.data(), data, m_data.size());
}

bool RingPosition::Reserve(size_t count)
{
    if (count > m_capacity)
        return false;
    // With a capacity of 100, locks of 60 and 40 start at 0 and 60 and fill it exactly; a further
    // lock of 1 wraps to 0. The tail is skipped when a request does not fit, since a lock must be
    // contiguous.
    if (m_position + count > m_capacity) {
        m_position = 0;
        ++m_wraps;
    }
    m_lockedStart = m_position;
    m_position += count;
    return true;
}

HeadlessDynamicVertexBuffer::HeadlessDynamicVertexBuffer(HeadlessDevice& device, unsigned bytes)
    : m_device(device), m_data(bytes), m_ring(bytes)
{}

void* HeadlessDynamicVertexBuffer::Lock(unsigned bytes)
{
    // The lock flag is tested first, so a second lock without Unlock does not move the ring.
    if (m_locked || !m_ring.Reserve(bytes)) {
        m_device.GetWarnings().WarnFormat("dynamic vertex lock of %u bytes refused", bytes);
        return nullptr;
    }
    m_locked = true;
    return m_data.data() + m_ring.GetLockedStart();
}

void HeadlessDynamicVertexBuffer::Bind(int stream, unsigned stride)
{
    m_device.BindDynamicVertices(stream, this, stride);
}

HeadlessDynamicIndexBuffer::HeadlessDynamicIndexBuffer(HeadlessDevice& device, unsigned bytes)
    : m_device(device), m_indices(bytes / 4), m_ring(bytes / 4)
{}

uint32_t* HeadlessDynamicIndexBuffer::Lock(unsigned indexCount)
{
    // Asked before the ring is touched, so a lock made to fail leaves the position and the lock
    // flag unchanged.
    if (m_device.TakeDynamicIndexLockFailure()) {
        m_device.GetWarnings().WarnFormat("dynamic index lock of %u indices made to fail", indexCount);
        return nullptr;
    }
    if (m_locked || !m_ring.Reserve(indexCount)) {
        m_device.GetWarnings().WarnFormat("dynamic index lock of %u indices refused", indexCount);
        return nullptr;
    }
    m_locked = true;
    return m_indices.data() + m_ring.GetLockedStart();
}

void HeadlessDynamicIndexBuffer::Bind()
{
    m_device.BindDynamicIndices(this);
}

HeadlessVertexDeclaration::HeadlessVertexDeclaration(RenderVertexElement const* elements, unsigned count)
    : m_elements(elements, elements + count)
{
    // The stride sums the sizes of the elements, whichever stream they name.
    for (RenderVertexElement const& element : m_elements) {
        m_stride += GetVertexTypeSize(element.type);
        m_readsStream1 = m_readsStream1 || element.stream == 1;
    }
}

} // namespace GAME::Headless
