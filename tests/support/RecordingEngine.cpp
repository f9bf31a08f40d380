#include "tests/support/RecordingEngine.h"

#include <cstdarg>
#include <cstdio>

namespace GAME::Test {

RecordingEngine::RecordingEngine() : m_previous(gEngine)
{
    gEngine = this;
}

RecordingEngine::~RecordingEngine()
{
    gEngine = m_previous;
}

void RecordingEngine::Log(LogPriority priority, char const* format, ...) const
{
    char buffer[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    std::lock_guard<std::mutex> guard(m_mutex);
    m_messages.push_back({priority, buffer});
}

std::vector<RecordingEngine::Message> RecordingEngine::Messages() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_messages;
}

bool RecordingEngine::Logged(std::string const& fragment) const
{
    return CountLogged(fragment) > 0;
}

size_t RecordingEngine::CountLogged(std::string const& fragment) const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    size_t count = 0;
    for (Message const& message : m_messages)
    {
        if (message.text.find(fragment) != std::string::npos)
            ++count;
    }
    return count;
}

void RecordingEngine::ClearMessages()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_messages.clear();
}

} // namespace GAME::Test
