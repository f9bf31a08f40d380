#pragma once

#include "core/CriticalSection.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace GAME {

// A byte ring buffer of fixed capacity for the host. One producer thread
// (Insert) and one consumer thread (Remove, Peek, PeekHead) may use it at
// once: the lock guards only the free count, which the producer lowers after
// it has written and the consumer raises after it has read, so each side
// sees the other's bytes whole. Two producers or two consumers are not
// supported.
class NetworkQueue
{
public:
    explicit NetworkQueue(unsigned capacity);
    ~NetworkQueue();
    NetworkQueue(NetworkQueue const&) = delete;
    NetworkQueue& operator=(NetworkQueue const&) = delete;

    // Appends `length` bytes; a negative length or more than the free space
    // logs "NetworkQueue: Buffer overrun." and changes nothing.
    bool Insert(uint8_t const* data, int length);
    // Takes the oldest `length` bytes; false, changing nothing, when fewer
    // are held.
    bool Remove(uint8_t* out, int length);
    // Copies the oldest `length` bytes without taking them.
    bool Peek(uint8_t* out, int length);
    // The oldest byte (unlocked: the consumer's own view).
    uint8_t PeekHead() const { return *m_head.load(std::memory_order_relaxed); }
    int GetDataSize();
    int GetSpaceFree();

private:
    void IncrementFreeSpace(int amount);
    void DecrementFreeSpace(int amount);
    // Copies out from `from` with the ring's wrap; the position after.
    uint8_t* CopyOut(uint8_t* from, uint8_t* out, int length) const;
    void Validate(char const* where);

    std::unique_ptr<uint8_t[]> m_buffer;
    uint8_t* m_first;
    uint8_t* m_last;
    // Each side moves its own pointer; the other side reads it only to
    // validate, hence atomic.
    std::atomic<uint8_t*> m_head;
    std::atomic<uint8_t*> m_tail;
    int m_freeSpace;
    int m_capacity;
    CriticalSection m_lock;
    bool m_validate = true;
};

} // namespace GAME
