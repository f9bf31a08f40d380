/*
 * Turns printf-style calls into finished text and hands it to whichever sink functions are
 * installed. Both Log overloads pass through Forward, which picks the plain or the categorised
 * sink; the statistics calls each have their own. The four sink pointers are separate atomics
 * shared by all threads, and a null one drops its messages.
 */
#include "core/Log.h"

#include "platform/FileIO.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace GAME {

uint32_t gLogNoCategory = 0;
uint32_t gLogEngine = 0;
uint32_t gLogGraphics = 0;
uint32_t gLogRelease = 0;

namespace {

// These are constant-initialised, so code that logs during static initialisation finds null and
// its message is dropped.
std::atomic<void (*)(LogPriority, char const*)> s_message{nullptr};
std::atomic<void (*)(LogPriority, uint32_t, char const*)> s_categorisedMessage{nullptr};
std::atomic<void (*)(char const*)> s_statistic{nullptr};
std::atomic<void (*)(char const*, float, Color const&)> s_statisticGraph{nullptr};

// Measures and formats in one pass when the text fits the stack buffer: 511 characters fit with
// their terminator, while 512 need the second pass into a string.
std::string FormatText(char const* format, va_list args)
{
    char small[512];
    va_list copy;
    // The first vsnprintf uses up the list it is given, so it gets a copy and `args` stays fresh
    // for the second.
    va_copy(copy, args);
    int const length = std::vsnprintf(small, sizeof(small), format, copy);
    va_end(copy);
    // A formatting error gives empty text, and the sink is still called with it.
    if (length < 0)
        return std::string();
    if (static_cast<size_t>(length) < sizeof(small))
        return std::string(small, static_cast<size_t>(length));
    std::string text(static_cast<size_t>(length), '\0');
    // The extra byte is for the terminator, which lands on the string's own closing null.
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    return text;
}

// What the file calls below this one say they leave alone comes here, as
// warnings, from the library's start.
void LogFileNotice(char const* line)
{
    // Passing the line as an argument keeps any percent sign in it from being read as a format.
    Log(LOG_WARNING, "%s", line);
}
// The variable exists only so that its initialiser installs the notice sink.
[[maybe_unused]] bool const s_fileNoticesLogged = (SetFileNoticeSink(&LogFileNotice), true);

// Formats only when a sink will take the text.
void Forward(LogPriority priority, uint32_t const* category, char const* format, va_list args)
{
    // The category comes by pointer so that 0 still counts as a category; only null means
    // uncategorised.
    if (category == nullptr) {
        // Loaded once, so the pointer tested is the one called even if SetLogSink runs in between.
        if (auto const sink = s_message.load(std::memory_order_acquire))
            sink(priority, FormatText(format, args).c_str());
    } else if (auto const sink = s_categorisedMessage.load(std::memory_order_acquire)) {
        sink(priority, *category, FormatText(format, args).c_str());
    }
}

} // namespace

void Log(LogPriority priority, char const* format, ...)
{
    va_list args;
    va_start(args, format);
    Forward(priority, nullptr, format, args);
    va_end(args);
}

void Log(LogPriority priority, uint32_t category, char const* format, ...)
{
    va_list args;
    va_start(args, format);
    Forward(priority, &category, format, args);
    va_end(args);
}

void AddStatisticLine(char const* format, ...)
{
    auto const sink = s_statistic.load(std::memory_order_acquire);
    if (sink == nullptr)
        return;
    va_list args;
    va_start(args, format);
    std::string const text = FormatText(format, args);
    va_end(args);
    sink(text.c_str());
}

void AddStatisticGraphLine(char const* name, float value, Color const& color)
{
    if (auto const sink = s_statisticGraph.load(std::memory_order_acquire))
        sink(name, value, color);
}

void SetLogSink(LogSink const& sink)
{
    // The four stores are not one atomic step: a thread logging meanwhile could meet both old and
    // new sinks.
    s_message.store(sink.message, std::memory_order_release);
    s_categorisedMessage.store(sink.categorisedMessage, std::memory_order_release);
    s_statistic.store(sink.statistic, std::memory_order_release);
    s_statisticGraph.store(sink.statisticGraph, std::memory_order_release);
}

LogSink GetLogSink()
{
    LogSink sink;
    sink.message = s_message.load(std::memory_order_acquire);
    sink.categorisedMessage = s_categorisedMessage.load(std::memory_order_acquire);
    sink.statistic = s_statistic.load(std::memory_order_acquire);
    sink.statisticGraph = s_statisticGraph.load(std::memory_order_acquire);
    return sink;
}

} // namespace GAME
