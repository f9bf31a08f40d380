#include "navigation/NavAllocator.h"

#include "core/ArrayAllocate.h"

#include <DetourAlloc.h>
#include <RecastAlloc.h>

#include <mutex>

namespace GAME {

namespace {
void* RecastArrayAllocate(size_t size, rcAllocHint /*hint*/)
{
    return ArrayAllocate(size);
}

void* DetourArrayAllocate(size_t size, dtAllocHint /*hint*/)
{
    return ArrayAllocate(size);
}
} // namespace

void InstallNavigationAllocator()
{
    // Once: a block the library allocated before a change of hooks would be
    // released by the other pair.
    static std::once_flag installed;
    std::call_once(installed, [] {
        rcAllocSetCustom(&RecastArrayAllocate, &ArrayRelease);
        dtAllocSetCustom(&DetourArrayAllocate, &ArrayRelease);
    });
}

} // namespace GAME
