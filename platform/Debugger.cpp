/*
 * Writes text to standard error, raises the breakpoint signal, and looks for a tracer in the
 * kernel's status file for this process.
 */
#include "platform/Debugger.h"

#include <csignal>
#include <cstdio>
#include <fstream>
#include <limits>
#include <string>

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

bool IsDebuggerAttached()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    // Takes the first word of each line as its key and skips the rest. An unreadable file ends the
    // loop at once and counts as no debugger.
    while (status >> key) {
        if (key == "TracerPid:") {
            long tracer = 0;
            return (status >> tracer) && tracer != 0;
        }
        status.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    return false;
}

} // namespace GAME
