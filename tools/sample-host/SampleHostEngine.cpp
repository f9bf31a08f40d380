#include "tools/sample-host/SampleHostEngine.h"

#include <cstdarg>
#include <cstdio>

void SampleHostEngine::Log(GAME::LogPriority priority, char const* format, ...) const
{
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    ++m_messages;
    Engine::Log(priority, GAME::gLogRelease, "%s", text);
    if (m_echo)
        std::printf("log: %s\n", text);
}
