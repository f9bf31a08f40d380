// Bytes of any kind as the control-group files the processor quota is read
// from: the first line as a cgroup v2 cpu.max, the first two as v1's quota
// and period, and the whole as a process's group list resolved under a
// folder that holds a limit of its own. No read may leave that folder, read
// a hierarchy that is not the cpu controller's or give a quota the files do
// not allow.

#include "platform/SystemInfo.h"
#include "tests/support/FileContents.h"
#include "tests/support/TempDir.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    // One hierarchy of the process: the root's cpu.max allows two processors,
    // and a limit outside it would allow one, so a read that escapes shows;
    // so does one taken from the hierarchies of cpuacct or cpuset, whose
    // folders hold a limit of one too.
    static GAME::Test::TempDir const folder;
    static std::string const root = [] {
        std::filesystem::create_directories(folder.File("mount/a/b"));
        std::filesystem::create_directories(folder.File("mount/cpuacct"));
        std::filesystem::create_directories(folder.File("mount/cpuset"));
        if (!GAME::Test::WriteFileContents(folder.File("mount/cpu.max"), std::string("200000 100000\n")) ||
            !GAME::Test::WriteFileContents(folder.File("cpu.max"), std::string("100000 100000\n")))
            std::abort();
        for (char const* other : {"mount/cpuacct/", "mount/cpuset/"}) {
            if (!GAME::Test::WriteFileContents(folder.File(std::string(other) + "cpu.cfs_quota_us"),
                                               std::string("100000\n")) ||
                !GAME::Test::WriteFileContents(folder.File(std::string(other) + "cpu.cfs_period_us"),
                                               std::string("100000\n")))
                std::abort();
        }
        return folder.File("mount");
    }();
    std::string_view const text(reinterpret_cast<char const*>(data), size);
    size_t const firstEnd = std::min(text.find('\n'), text.size());
    std::string_view const first = text.substr(0, firstEnd);
    std::string_view const rest = firstEnd < text.size() ? text.substr(firstEnd + 1) : std::string_view();
    GAME::ParseCpuMaxQuota(first);
    GAME::ParseCfsQuota(first, rest.substr(0, std::min(rest.find('\n'), rest.size())));
    // Only the root of the hierarchy sets a limit: a group resolved within it
    // finds two processors, one that cannot be resolved none.
    unsigned const tree = GAME::ReadProcessorQuota(text, root);
    if (tree != 0 && tree != 2)
        std::abort();
    return 0;
}
