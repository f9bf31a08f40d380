#pragma once

#include <cstddef>
#include <ctime>

namespace GAME {

// What the operating system says of the machine and the calendar, for the
// few places that need more than the standard library gives. Any thread.

// The size of a memory page in bytes (what aligned, direct reads use).
size_t GetMemoryPageSize();

// The calendar time of `moment` in the local time zone.
std::tm GetLocalCalendarTime(std::time_t moment);

} // namespace GAME
