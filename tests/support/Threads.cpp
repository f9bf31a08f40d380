#include "tests/support/Threads.h"

#include "core/Thread.h"
#include "tests/support/FileContents.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace GAME::Test {

std::vector<std::string> ProcessThreadNames()
{
    std::vector<std::string> names;
    std::error_code error;
    for (auto const& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::string name = ReadFileContents((task.path() / "comm").string()).value_or("");
        if (!name.empty() && name.back() == '\n')
            name.pop_back();
        names.push_back(name);
    }
    return names;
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
