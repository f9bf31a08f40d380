#include "tests/support/AddressSpaceLimit.h"

#include <cstdio>

#include <sys/resource.h>
#include <unistd.h>

namespace GAME::Test {

bool LimitAddressSpace(size_t headroom)
{
    // The first field of statm: the pages mapped now, reserved ranges (a
    // sanitizer's shadow memory) included.
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr)
        return false;
    unsigned long long pages = 0;
    bool const read = std::fscanf(statm, "%llu", &pages) == 1;
    std::fclose(statm);
    long const pageSize = sysconf(_SC_PAGESIZE);
    if (!read || pageSize <= 0)
        return false;
    rlimit limit{};
    limit.rlim_cur = static_cast<rlim_t>(pages * static_cast<unsigned long long>(pageSize) + headroom);
    limit.rlim_max = limit.rlim_cur;
    return setrlimit(RLIMIT_AS, &limit) == 0;
}

} // namespace GAME::Test
