#include "platform/SystemInfo.h"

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

} // namespace GAME
