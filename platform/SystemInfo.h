#pragma once

#include <cstddef>
#include <ctime>

namespace GAME {

// What the operating system says of the machine and the calendar, for the
// few places that need more than the standard library gives. Any thread.

// The size of a memory page in bytes (what aligned, direct reads use).
size_t GetMemoryPageSize();

// The process's resident memory in bytes; 0 when the system does not say.
size_t GetProcessResidentBytes();

// The calendar time of `moment` in the local time zone.
std::tm GetLocalCalendarTime(std::time_t moment);

// The value of an environment variable; null when it is not set (an empty
// value is set).
char const* GetEnvironmentVariable(char const* name);
// Sets (or, with a null value, removes) an environment variable; false when
// the name is refused. Not while other threads read the environment.
bool SetEnvironmentVariable(char const* name, char const* value);

} // namespace GAME
