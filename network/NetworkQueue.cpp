/*
 * Moves bytes through a fixed ring between one producer and one consumer. Insert copies in at the
 * tail and then lowers the free count; Remove copies out at the head and then raises it. Head and
 * tail are equal both when the ring is empty and when it is full, so the free count alone tells
 * these apart.
 */
#include "network/NetworkQueue.h"

#include "core/Log.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace GAME {

NetworkQueue::NetworkQueue(unsigned capacity)
    : m_capacity(static_cast<int>(std::min<unsigned>(std::max(capacity, 1u), INT_MAX)))
{
    // A zero capacity still gets one byte, so first and last point into the
    // buffer; it then holds nothing because the free count says so.
    m_buffer = std::make_unique<uint8_t[]>(static_cast<size_t>(m_capacity));
    m_first = m_buffer.get();
    m_last = m_first + m_capacity - 1;
    m_head = m_first;
    m_tail = m_first;
    m_freeSpace = capacity == 0 ? 0 : m_capacity;
    if (capacity == 0)
        m_capacity = 0;
}

NetworkQueue::~NetworkQueue() = default;

bool NetworkQueue::Insert(uint8_t const* data, int length)
{
    // The consumer can only raise this count meanwhile, so a length that fits now still fits when
    // the bytes are written.
    int const freeSpace = GetSpaceFree();
    if (length < 0 || length > freeSpace || freeSpace < 0 || (data == nullptr && length > 0)) {
        Log(LOG_ERROR, "NetworkQueue: Buffer overrun.");
        return false;
    }
    uint8_t* tail = m_tail.load(std::memory_order_relaxed);
    // With 8 bytes and the tail at offset 6, a length of 5 puts 2 bytes at the end and 3 at the
    // start, leaving the tail at offset 3. A length that exactly reaches the end wraps to m_first,
    // so the tail never passes m_last.
    int const toEnd = static_cast<int>(m_last - tail) + 1;
    int const first = std::min(length, toEnd);
    std::memcpy(tail, data, static_cast<size_t>(first));
    if (length > first)
        std::memcpy(m_first, data + first, static_cast<size_t>(length - first));
    tail = length < toEnd ? tail + length : m_first + (length - toEnd);
    m_tail.store(tail, std::memory_order_relaxed);
    // Must come after the copy: taking the lock here is what makes the new bytes visible to the
    // consumer, and it is why relaxed pointer access is enough.
    DecrementFreeSpace(length);
    if (m_validate)
        Validate("Queue Error in QueueInsert()\n");
    return true;
}

// Leaves m_head alone and returns where it would move to: Remove stores that position, Peek drops
// it.
uint8_t* NetworkQueue::CopyOut(uint8_t* from, uint8_t* out, int length) const
{
    int const toEnd = static_cast<int>(m_last - from) + 1;
    int const first = std::min(length, toEnd);
    std::memcpy(out, from, static_cast<size_t>(first));
    if (length > first)
        std::memcpy(out + first, m_first, static_cast<size_t>(length - first));
    return length < toEnd ? from + length : m_first + (length - toEnd);
}

bool NetworkQueue::Remove(uint8_t* out, int length)
{
    int freeSpace;
    {
        CriticalSectionLock lock(m_lock);
        freeSpace = m_freeSpace;
    }
    if (length < 0 || length > m_capacity - freeSpace || freeSpace > m_capacity || (out == nullptr && length > 0))
        return false;
    m_head.store(CopyOut(m_head.load(std::memory_order_relaxed), out, length), std::memory_order_relaxed);
    // Raised only after the bytes are copied out, since from here on the producer may overwrite
    // them.
    IncrementFreeSpace(length);
    if (m_validate)
        Validate("Queue Error in QueueRemove()\n");
    return true;
}

bool NetworkQueue::Peek(uint8_t* out, int length)
{
    if (length < 0 || length > GetDataSize() || (out == nullptr && length > 0))
        return false;
    CopyOut(m_head.load(std::memory_order_relaxed), out, length);
    return true;
}

int NetworkQueue::GetDataSize()
{
    return m_capacity - GetSpaceFree();
}

int NetworkQueue::GetSpaceFree()
{
    CriticalSectionLock lock(m_lock);
    return m_freeSpace;
}

void NetworkQueue::IncrementFreeSpace(int amount)
{
    CriticalSectionLock lock(m_lock);
    m_freeSpace += amount;
}

void NetworkQueue::DecrementFreeSpace(int amount)
{
    CriticalSectionLock lock(m_lock);
    m_freeSpace -= amount;
}

// Only logs; the queue carries on unchanged. Either side may call this while the other is moving
// its pointer.
void NetworkQueue::Validate(char const* where)
{
    uint8_t const* const head = m_head.load(std::memory_order_relaxed);
    uint8_t const* const tail = m_tail.load(std::memory_order_relaxed);
    int const freeSpace = GetSpaceFree();
    if (head < m_first || head > m_last || tail < m_first || tail > m_last || m_capacity - freeSpace < 0 ||
        freeSpace > m_capacity)
        Log(LOG_ERROR, "%s", where);
}

} // namespace GAME
