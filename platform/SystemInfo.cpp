#include "platform/SystemInfo.h"

#include <cstdlib>

#include <unistd.h>

namespace GAME {

size_t GetMemoryPageSize()
{
    long const size = sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<size_t>(size) : 4096;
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
