#include "platform/SystemInfo.h"

#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>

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

} // namespace GAME
