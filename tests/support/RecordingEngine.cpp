/*
 * Formats each log or statistic call into a string and keeps it in one of three lists, which the
 * query methods copy or count for a test. Messages can arrive from another thread, so one mutex
 * guards all three lists, and the text is formatted before the lock is taken. Construction puts
 * this engine in gEngine and destruction puts the previous one back, so nested engines must go
 * away in reverse order.
 */
#include "tests/support/RecordingEngine.h"

#include "tests/support/RecordingGateway.h"

#include "core/Clock.h"
#include "core/TestClock.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace GAME::Test {

namespace {
// At most `limit` - 1 bytes of the formatted text, as the engine's buffers cut.
template <size_t limit> std::string Format(char const* format, va_list args)
{
    // vsnprintf terminates the buffer even when it cuts: under a limit of 1024, a 2000 byte text
    // comes back as its first 1023 bytes.
    char buffer[limit];
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    return buffer;
}
} // namespace

RecordingEngine::RecordingEngine() : m_previous(gEngine)
{
    gEngine = this;
    // This changes settings shared by the whole process, and the destructor does not put them
    // back.
    KeepRouterServicesOffTheNetwork();
}

RecordingEngine::~RecordingEngine()
{
    // Taken back before Shutdown because the caller owns it; a graphics engine that has since
    // replaced the lent one is left alone.
    if (m_lentGraphicsEngine && GetGraphicsEngine() == m_lentGraphicsEngine)
        SetGraphicsEngine(nullptr);
    // Shut down while this is still a recording engine: the loader thread may
    // log until it is stopped, and its messages come here.
    Shutdown();
    gEngine = m_previous;
}

void RecordingEngine::Log(LogPriority priority, char const* format, ...) const
{
    va_list args;
    va_start(args, format);
    std::string text = Format<4096>(format, args);
    va_end(args);
    // The "%s" keeps percent signs in the finished text from being read as conversions. Naming
    // Engine::Log skips the override below, so the message is not recorded a second time as a
    // categorised one.
    if (m_writeToLogFiles)
        Engine::Log(priority, gLogRelease, "%s", text.c_str());
    std::lock_guard<std::mutex> guard(m_mutex);
    m_messages.push_back({priority, std::move(text)});
}

void RecordingEngine::Log(LogPriority priority, uint32_t category, char const* format, ...) const
{
    va_list args;
    va_start(args, format);
    std::string text = Format<1024>(format, args);
    va_end(args);
    // The base gets the text already cut to 1023 bytes, and gets it before the move below gives
    // the string away.
    Engine::Log(priority, category, "%s", text.c_str());
    std::lock_guard<std::mutex> guard(m_mutex);
    m_categorisedMessages.push_back({priority, category, std::move(text)});
}

std::vector<RecordingEngine::CategorisedMessage> RecordingEngine::CategorisedMessages() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_categorisedMessages;
}

size_t RecordingEngine::CountLoggedIn(uint32_t category, std::string const& fragment) const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return static_cast<size_t>(std::count_if(
        m_categorisedMessages.begin(), m_categorisedMessages.end(), [&](CategorisedMessage const& message) {
            return message.category == category && message.text.find(fragment) != std::string::npos;
        }));
}

void RecordingEngine::AddStatisticText(char const* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = Format<1024>(format, args);
    va_end(args);
    std::lock_guard<std::mutex> guard(m_mutex);
    m_statisticLines.push_back(std::move(text));
}

std::vector<std::string> RecordingEngine::StatisticLines() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_statisticLines;
}

std::vector<RecordingEngine::Message> RecordingEngine::Messages() const
{
    // The copy is made under the lock, so the caller can walk it while other threads go on
    // logging.
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_messages;
}

std::vector<std::string> RecordingEngine::ErrorLines() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    std::vector<std::string> lines;
    for (Message const& message : m_messages) {
        if (message.priority == LOG_ERROR)
            lines.push_back(message.text);
    }
    return lines;
}

bool RecordingEngine::Logged(std::string const& fragment) const
{
    // Takes no lock here: CountLogged locks m_mutex, which one thread cannot lock twice.
    return CountLogged(fragment) > 0;
}

size_t RecordingEngine::CountLogged(std::string const& fragment) const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    size_t count = 0;
    for (Message const& message : m_messages) {
        // A message counts once however often it holds the fragment, and an empty fragment matches
        // every message.
        if (message.text.find(fragment) != std::string::npos)
            ++count;
    }
    return count;
}

size_t RecordingEngine::LoggedBytes() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    size_t bytes = 0;
    for (Message const& message : m_messages)
        bytes += message.text.size();
    for (CategorisedMessage const& message : m_categorisedMessages)
        bytes += message.text.size();
    return bytes;
}

void RecordingEngine::ClearMessages()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_messages.clear();
    m_categorisedMessages.clear();
    m_statisticLines.clear();
}

void SetGameFrameTime(Engine& engine, TestClock& clock, int milliseconds)
{
    // The first update and reset bring the timer up to the present, so time that passed earlier
    // stays out of the frame. The second pair then sees only the advance, 16 ms when
    // `milliseconds` is 16.
    UpdateTime();
    engine.ResetGameTimer();
    clock.AdvanceMilliseconds(milliseconds);
    UpdateTime();
    engine.ResetGameTimer();
}

} // namespace GAME::Test
