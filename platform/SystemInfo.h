#pragma once

#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>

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

// How many processors' worth of time the process's control group lets it use
// in each period, rounded up (at least 1); 0 when it sets no limit or the
// system does not say. The group and its ancestors are read (cgroup v2's
// cpu.max, else v1's CFS quota), the tightest limit kept. Reads a few small
// files: not for every frame.
unsigned GetProcessorQuota();
// A count of processors held to a quota as GetProcessorQuota gives it (0: no
// limit).
unsigned WithinProcessorQuota(unsigned processors, unsigned quota);
// The same from the text of a process's /proc/<id>/cgroup and the folder the
// hierarchies are mounted in (/sys/fs/cgroup).
unsigned ReadProcessorQuota(std::string_view groups, std::string const& mountRoot);
// The limit one group's files set: cgroup v2's cpu.max ("max 100000" or
// "<quota> <period>"), cgroup v1's cpu.cfs_quota_us and cpu.cfs_period_us
// ("-1": none). 0 for no limit and for text that is not a well-formed one.
unsigned ParseCpuMaxQuota(std::string_view cpuMax);
unsigned ParseCfsQuota(std::string_view quota, std::string_view period);

} // namespace GAME
