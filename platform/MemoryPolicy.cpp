/*
 * Raises two glibc malloc limits, given in bytes: 32 << 20 is 33554432.
 */
#include "platform/MemoryPolicy.h"

#include <malloc.h>

namespace GAME {

void KeepFreedMemoryForReuse()
{
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
}

} // namespace GAME
