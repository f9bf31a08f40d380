#pragma once

#include <cstddef>

namespace GAME {

// The engine's byte-array allocation: what the navigation library allocates
// through its hooks and what it hands back to the engine (a pathing data
// blob) are blocks of this pair. Any thread.
//
// Null when the block cannot be had; never throws.
void* ArrayAllocate(size_t size);
// Releases a block of ArrayAllocate; null is ignored.
void ArrayRelease(void* block);

} // namespace GAME
