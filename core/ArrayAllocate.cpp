/*
 * Blocks come from the non-throwing array new and go back through the matching array delete.
 */
#include "core/ArrayAllocate.h"

#include <cstdint>
#include <new>

namespace GAME {

void* ArrayAllocate(size_t size)
{
    return new (std::nothrow) uint8_t[size];
}

void ArrayRelease(void* block)
{
    delete[] static_cast<uint8_t*>(block);
}

} // namespace GAME
