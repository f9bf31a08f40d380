#include "platform/Debugger.h"

#include <csignal>
#include <cstdio>

namespace GAME {

void OutputDebugText(char const* text)
{
    if (!text)
        return;
    std::fputs(text, stderr);
    std::fflush(stderr);
}

void BreakIntoDebugger()
{
    std::raise(SIGTRAP);
}

} // namespace GAME
