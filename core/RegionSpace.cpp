/*
 * Answers questions about regions through a replaceable table of functions held in one atomic
 * pointer. While that pointer is null, a built-in table reports zero offsets, invalid ids and no
 * regions. The helpers give a null region a zero offset and the invalid id without consulting the
 * table.
 */
#include "core/RegionSpace.h"

#include "core/Coords.h"
#include "core/Ray.h"
#include "core/RegionId.h"

#include <atomic>
#include <cstdint>

namespace GAME {
namespace {

// Only reached for a region, and a region installs the world's table first;
// these answer for a process that has none.
RegionSpace const kNoRegions = {
    [](Region const&) { return IntVec3(); },
    [](Region const&) { return RegionId(); },
    [](Region const&, Vec3 const&) { return false; },
    [](Region const&, Ray const&, Coords&, Region*&) { return false; },
    [](Region const&, Vec3 const&) -> Region* { return nullptr; },
    [](WorldVec3&) { return false; },
    [](RegionId const&) -> Region* { return nullptr; },
};

std::atomic<RegionSpace const*> s_regionSpace{nullptr};

} // namespace

RegionSpace const* InstallRegionSpace(RegionSpace const* space)
{
    // Only the pointer is kept, so the table must outlive its use; the previous one is returned.
    return s_regionSpace.exchange(space, std::memory_order_acq_rel);
}

RegionSpace const& GetRegionSpace()
{
    RegionSpace const* space = s_regionSpace.load(std::memory_order_acquire);
    return space != nullptr ? *space : kNoRegions;
}

IntVec3 GetRegionOffset(Region const* region)
{
    return region != nullptr ? GetRegionSpace().getOffsetFromWorld(*region) : IntVec3();
}

Vec3 GetOffsetDifference(Region const* from, Region const* to)
{
    IntVec3 const a = GetRegionOffset(from);
    IntVec3 const b = GetRegionOffset(to);
    // Subtracting in 64 bits avoids overflow and float rounding: 16777217 - 16777216 gives 1, but
    // 0 if converted first.
    return Vec3(static_cast<float>(int64_t(a.x) - int64_t(b.x)), static_cast<float>(int64_t(a.y) - int64_t(b.y)),
                static_cast<float>(int64_t(a.z) - int64_t(b.z)));
}

RegionId GetRegionIdOf(Region const* region)
{
    return region != nullptr ? GetRegionSpace().getRegionId(*region) : RegionId();
}

} // namespace GAME
