/*
 * Lists the process's threads from /proc/self/task and reads the CPU times and nice value of each
 * from its stat line. ReadProcessThreadTimes walks the folder and hands each line, with the clock
 * tick rate, to ParseThreadStat. A thread that cannot be read or parsed is skipped and does not
 * fail the whole list.
 */
#include "platform/ThreadTimes.h"

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

namespace GAME {
namespace {

// The fields after the command name, which is in parentheses and may itself
// hold blanks and parentheses: the last ')' ends it.
bool ParseThreadStat(std::string const& line, uint64_t ticksPerSecond, KernelThreadTimes& times)
{
    // In "7 (a) b) S 1" the search from the end finds the second ')', so the fields start at S.
    size_t const nameEnd = line.rfind(')');
    if (nameEnd == std::string::npos)
        return false;
    std::istringstream fields(line.substr(nameEnd + 1));
    std::string field;
    // Field 3 (state) is the first after the name; utime is 14, stime 15 and
    // nice 19.
    unsigned long long user = 0, system = 0;
    long nice = 0;
    for (int index = 3; index <= 19; ++index) {
        if (!(fields >> field))
            return false;
        char const* begin = field.data();
        char const* end = begin + field.size();
        std::from_chars_result result{};
        if (index == 14)
            result = std::from_chars(begin, end, user);
        else if (index == 15)
            result = std::from_chars(begin, end, system);
        else if (index == 19)
            result = std::from_chars(begin, end, nice);
        else
            continue;
        // The number must fill the whole field; trailing characters or an overflow reject the
        // line.
        if (result.ec != std::errc() || result.ptr != end)
            return false;
    }
    constexpr uint64_t kUnitsPerSecond = 10000000;
    // Whole seconds and the remainder are scaled apart, so the product does not overflow as early
    // as user * 10000000 would. At 100 ticks per second, 250 ticks give 2 * 10000000 + 50 *
    // 10000000 / 100 = 25000000.
    times.userTime = user / ticksPerSecond * kUnitsPerSecond + user % ticksPerSecond * kUnitsPerSecond / ticksPerSecond;
    times.kernelTime =
        system / ticksPerSecond * kUnitsPerSecond + system % ticksPerSecond * kUnitsPerSecond / ticksPerSecond;
    times.nice = static_cast<int>(nice);
    return true;
}

} // namespace

bool ReadProcessThreadTimes(std::vector<KernelThreadTimes>& threads)
{
    threads.clear();
    long const clockTicks = sysconf(_SC_CLK_TCK);
    // The fallback also keeps the divisor in ParseThreadStat from being zero.
    uint64_t const ticksPerSecond = clockTicks > 0 ? static_cast<uint64_t>(clockTicks) : 100;
    std::error_code error;
    std::filesystem::directory_iterator tasks("/proc/self/task", error);
    if (error)
        return false;
    for (auto const& task : tasks) {
        std::string const name = task.path().filename().string();
        uint32_t id = 0;
        auto const parsed = std::from_chars(name.data(), name.data() + name.size(), id);
        if (parsed.ec != std::errc() || parsed.ptr != name.data() + name.size())
            continue;
        std::ifstream stat(task.path() / "stat");
        std::string line;
        // The thread may have ended since its folder was listed.
        if (!std::getline(stat, line))
            continue;
        KernelThreadTimes times;
        times.id = id;
        if (ParseThreadStat(line, ticksPerSecond, times))
            threads.push_back(times);
    }
    return true;
}

} // namespace GAME
