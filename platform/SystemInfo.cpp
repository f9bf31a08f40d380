#include "platform/SystemInfo.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

namespace GAME {

size_t GetMemoryPageSize()
{
    long const size = sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<size_t>(size) : 4096;
}

size_t GetProcessResidentBytes()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            unsigned long long kilobytes = 0;
            if (!(status >> kilobytes))
                return 0;
            unsigned long long const limit = std::numeric_limits<size_t>::max() / 1024;
            return kilobytes > limit ? std::numeric_limits<size_t>::max() : static_cast<size_t>(kilobytes * 1024);
        }
        status.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    return 0;
}

std::tm GetLocalCalendarTime(std::time_t moment)
{
    std::tm local = {};
    localtime_r(&moment, &local);
    return local;
}

char const* GetEnvironmentVariable(char const* name)
{
    return name != nullptr ? std::getenv(name) : nullptr;
}

bool SetEnvironmentVariable(char const* name, char const* value)
{
    if (name == nullptr)
        return false;
    return (value != nullptr ? setenv(name, value, 1) : unsetenv(name)) == 0;
}

namespace {

std::string_view TrimBlanks(std::string_view text)
{
    size_t const first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// A whole decimal number above zero, nothing before or after it.
std::optional<uint64_t> ParsePositive(std::string_view text)
{
    uint64_t value = 0;
    char const* const end = text.data() + text.size();
    auto const [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || stop != end || value == 0)
        return std::nullopt;
    return value;
}

unsigned QuotaProcessors(std::optional<uint64_t> quota, std::optional<uint64_t> period)
{
    if (!quota || !period)
        return 0;
    uint64_t const processors = *quota / *period + (*quota % *period != 0 ? 1 : 0);
    return static_cast<unsigned>(std::min<uint64_t>(processors, std::numeric_limits<unsigned>::max()));
}

// A kernel file's text, at most 64 KiB of it; empty when it cannot be read.
// Read through a small buffer on the stack: these files hold a line or a
// few, and a 64 KiB heap buffer made and freed for each of them had the
// allocator grow and shrink the heap every time, a few hundred microseconds
// each on a busy machine, where the renderer reads the quota as it runs.
std::string ReadKernelText(std::string const& path)
{
    constexpr size_t kMostBytes = 64 * 1024;
    std::ifstream file(path, std::ios::binary);
    std::string text;
    char chunk[1024];
    while (file && text.size() < kMostBytes) {
        size_t const want = std::min(sizeof chunk, kMostBytes - text.size());
        file.read(chunk, static_cast<std::streamsize>(want));
        std::streamsize const got = file.gcount();
        if (got <= 0)
            break;
        text.append(chunk, static_cast<size_t>(got));
    }
    return text;
}

// The folders of a group and its ancestors under a hierarchy's mount, the
// group's own first; none for a path that is not plainly absolute.
std::vector<std::string> GroupFolders(std::string const& mount, std::string_view group)
{
    std::vector<std::string> folders;
    group = TrimBlanks(group);
    if (group.empty() || group.front() != '/' || group.find("/..") != std::string_view::npos)
        return folders;
    while (!group.empty() && group != "/") {
        folders.push_back(mount + std::string(group));
        group = group.substr(0, group.rfind('/'));
    }
    folders.push_back(mount);
    return folders;
}

bool ListsController(std::string_view controllers, std::string_view name)
{
    while (!controllers.empty()) {
        size_t const comma = controllers.find(',');
        if (controllers.substr(0, comma) == name)
            return true;
        if (comma == std::string_view::npos)
            break;
        controllers.remove_prefix(comma + 1);
    }
    return false;
}

// 0 is no limit.
void KeepTightest(unsigned& tightest, unsigned quota)
{
    if (quota != 0 && (tightest == 0 || quota < tightest))
        tightest = quota;
}

// The tightest limit of the group's folders under a hierarchy's mount.
unsigned TightestQuota(std::string const& mount, std::string_view group, bool unified)
{
    unsigned tightest = 0;
    for (std::string const& folder : GroupFolders(mount, group)) {
        KeepTightest(tightest, unified ? ParseCpuMaxQuota(ReadKernelText(folder + "/cpu.max"))
                                       : ParseCfsQuota(ReadKernelText(folder + "/cpu.cfs_quota_us"),
                                                       ReadKernelText(folder + "/cpu.cfs_period_us")));
    }
    return tightest;
}

} // namespace

unsigned ParseCpuMaxQuota(std::string_view cpuMax)
{
    cpuMax = TrimBlanks(cpuMax);
    size_t const space = cpuMax.find(' ');
    if (space == std::string_view::npos)
        return 0;
    return QuotaProcessors(ParsePositive(cpuMax.substr(0, space)), ParsePositive(TrimBlanks(cpuMax.substr(space))));
}

unsigned ParseCfsQuota(std::string_view quota, std::string_view period)
{
    return QuotaProcessors(ParsePositive(TrimBlanks(quota)), ParsePositive(TrimBlanks(period)));
}

unsigned GetProcessorQuota()
{
    return ReadProcessorQuota(ReadKernelText("/proc/self/cgroup"), "/sys/fs/cgroup");
}

unsigned WithinProcessorQuota(unsigned processors, unsigned quota)
{
    return quota != 0 ? std::min(processors, quota) : processors;
}

unsigned ReadProcessorQuota(std::string_view groups, std::string const& mountRoot)
{
    // Each line is "<id>:<controllers>:<group>"; cgroup v2's has no
    // controllers. Mounted as in a container, a group's own path may not
    // exist below the mount, whose root folder is then the group's.
    std::string_view rest = groups;
    unsigned tightest = 0;
    while (!rest.empty()) {
        std::string_view const line = rest.substr(0, rest.find('\n'));
        rest.remove_prefix(std::min(rest.size(), line.size() + 1));
        size_t const first = line.find(':');
        size_t const second = first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos)
            continue;
        std::string_view const controllers = line.substr(first + 1, second - first - 1);
        std::string_view const group = line.substr(second + 1);
        if (controllers.empty())
            KeepTightest(tightest, TightestQuota(mountRoot, group, true));
        else if (ListsController(controllers, "cpu"))
            KeepTightest(tightest, TightestQuota(mountRoot + "/" + std::string(controllers), group, false));
    }
    return tightest;
}

} // namespace GAME
