#include "tests/support/UnprivilegedFiles.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace GAME::Test {
namespace {

// The raw calls act on the calling thread alone, which is the point: the C
// library's wrappers would change every thread of the process.
bool GetCapabilities(__user_cap_data_struct (&data)[2])
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return syscall(SYS_capget, &header, data) == 0;
}

bool SetCapabilities(__user_cap_data_struct (&data)[2])
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return syscall(SYS_capset, &header, data) == 0;
}

constexpr unsigned kOverrides = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER);

} // namespace

UnprivilegedFiles::UnprivilegedFiles()
{
    __user_cap_data_struct data[2] = {};
    if (!GetCapabilities(data) || (data[0].effective & kOverrides) == 0)
        return;
    m_effective[0] = data[0].effective;
    m_effective[1] = data[1].effective;
    data[0].effective &= ~kOverrides;
    m_dropped = SetCapabilities(data);
}

UnprivilegedFiles::~UnprivilegedFiles()
{
    __user_cap_data_struct data[2] = {};
    if (!m_dropped || !GetCapabilities(data))
        return;
    data[0].effective = m_effective[0];
    data[1].effective = m_effective[1];
    SetCapabilities(data);
}

} // namespace GAME::Test
