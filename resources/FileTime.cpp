/*
 * Turns a file's status into a 64-bit tick count split over two words, and compares such times by
 * joining the words again.
 */
#include "resources/FileTime.h"

#include "platform/FileIO.h"

namespace GAME {
namespace {

// Seconds from 1 January 1601 to 1 January 1970.
constexpr int64_t kEpochDifference = 11644473600;
constexpr int64_t kTicksPerSecond = 10000000;

uint64_t Ticks(FileTime const& time)
{
    // Widened first, since shifting a 32-bit value by 32 is undefined.
    return (static_cast<uint64_t>(time.high) << 32) | time.low;
}

} // namespace

FileTime FileTimeOf(FileStatus const& status)
{
    int64_t const seconds = status.modifiedTime + kEpochDifference;
    if (seconds < 0)
        return FileTime();
    // Time 0 with 250 nanoseconds gives 116444736000000002 ticks; the odd 50 nanoseconds are
    // dropped.
    uint64_t const ticks =
        static_cast<uint64_t>(seconds) * kTicksPerSecond + static_cast<uint64_t>(status.modifiedNanoseconds) / 100;
    return FileTime{static_cast<uint32_t>(ticks), static_cast<uint32_t>(ticks >> 32)};
}

int CompareFileTime(FileTime const& first, FileTime const& second)
{
    uint64_t const a = Ticks(first);
    uint64_t const b = Ticks(second);
    return a < b ? -1 : (a > b ? 1 : 0);
}

} // namespace GAME
