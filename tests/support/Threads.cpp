/*
 * Finds this process's threads by listing /proc/self/task anew on each call and reading the name
 * of each entry. The lookups by name compare whole names, and threads may start or end between two
 * calls.
 */
#include "tests/support/Threads.h"

#include "core/Thread.h"
#include "tests/support/FileContents.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace GAME::Test {

namespace {

// The kernel's name of a thread listed in /proc/self/task.
std::string TaskName(std::filesystem::path const& task)
{
    // A name that cannot be read, as when the thread has just ended, counts as empty. The kernel
    // ends the name with a line break, which must go before names are compared.
    std::string name = ReadFileContents((task / "comm").string()).value_or("");
    if (!name.empty() && name.back() == '\n')
        name.pop_back();
    return name;
}

} // namespace

std::vector<std::string> ProcessThreadNames()
{
    std::vector<std::string> names;
    std::error_code error;
    // With the error argument, a folder that cannot be opened gives no entries instead of an
    // exception.
    for (auto const& task : std::filesystem::directory_iterator("/proc/self/task", error))
        names.push_back(TaskName(task.path()));
    return names;
}

ProcessorSet ProcessorsOfThreadNamed(std::string const& name)
{
    std::error_code error;
    for (auto const& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        // Each entry's folder name is the thread's id in decimal.
        if (TaskName(task.path()) == name)
            return GetThreadProcessors(std::atoi(task.path().filename().c_str()));
    }
    return {};
}

bool HasThreadNamed(std::string const& name)
{
    return CountThreadsNamed(name) > 0;
}

int CountThreadsNamed(std::string const& name)
{
    std::vector<std::string> const names = ProcessThreadNames();
    return static_cast<int>(std::count(names.begin(), names.end(), name));
}

bool BindToOneProcessorAsTheEngineDoes()
{
    return BindCurrentThreadToFirstProcessor();
}

std::string DescribeProcessors(ProcessorSet const& processors)
{
    std::string text;
    for (size_t cpu = 0; cpu < processors.size(); ++cpu) {
        if (processors.test(cpu))
            text += (text.empty() ? "" : ",") + std::to_string(cpu);
    }
    return text.empty() ? "none" : text;
}

} // namespace GAME::Test
