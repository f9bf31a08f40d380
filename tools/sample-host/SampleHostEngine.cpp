#include "tools/sample-host/SampleHostEngine.h"

#include "core/MainThread.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

void SampleHostEngine::Log(GAME::LogPriority priority, char const* format, ...) const
{
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    ++m_messages;
    if (std::strncmp(text, "Begin Loading Level ", 20) == 0)
        ++(GAME::IsMainThread() ? m_mainLoads : m_threadLoads);
    else if (std::strncmp(text, "Unloading level ", 16) == 0)
        ++m_unloads;
    if (priority == GAME::LOG_SCRIPT) {
        std::lock_guard<std::mutex> guard(m_scriptLinesLock);
        m_scriptLines.emplace_back(text);
    }
    Engine::Log(priority, GAME::gLogRelease, "%s", text);
    if (m_echo)
        std::printf("log: %s\n", text);
}

void SampleHostEngine::AddStatisticText(char const* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    if (std::strstr(text, "ms Update Time") != nullptr)
        m_physicsTimeLine = text;
    // Still the overlay's line: the host only listens in.
    Engine::AddStatisticText("%s", text);
}

std::vector<std::string> SampleHostEngine::GetScriptLines() const
{
    std::lock_guard<std::mutex> guard(m_scriptLinesLock);
    return m_scriptLines;
}
