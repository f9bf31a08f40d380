#pragma once

#include "platform/Debugger.h"

#include <atomic>
#include <string>

namespace GAME {

// The assertion report: a failed assertion writes one line to the debugger
// output, hands it to the host's callback and, unless the host switched it
// off, asks the assertion dialog (answered through the platform's dialog
// callback) whether to break into the debugger, ignore the assertion once or
// for good, or end the program. Any thread may report.

// Receives every report line.
using AssertCallback = void (*)(char const* text);

// The longest report line, its terminating zero included; longer lines are cut.
constexpr int kAssertReportSize = 1024;

// The results of the assertion dialog's buttons.
enum AssertDialogResult
{
    kAssertDebug = 1,
    kAssertIgnore = 2,
    kAssertIgnoreAlways = 3,
    kAssertExit = 4,
};

// The host's callback (null for none) and whether the dialog is asked; at
// start there is no callback and the dialog is on.
void SetAssertHandler(AssertCallback callback, bool showDialog);
// The log path the host gives the assertion report; kept for the host, empty
// at start.
void SetAssertLogPath(std::string const& path);
std::string GetAssertLogPath();

// Reports a failed assertion; true when the caller is to break into the
// debugger. With the dialog off, the site's ignore flag is set, so each site
// reports once. The thread's errno is the same afterwards.
bool ReportAssert(char const* expression, char const* message, char const* file, int line, std::atomic<bool>& ignore);
// The dialog: true for "Debug" (or a dialog that was not shown); "Ignore
// Always" sets the ignore flag; "Exit" ends the process with a failure status.
bool ShowAssertDialog(char const* expression, char const* message, char const* file, int line,
                      std::atomic<bool>& ignore);

} // namespace GAME

// Checks the condition while the site is not ignored; each site has its own
// ignore flag. A macro, as only one can name the expression, the file and the
// line of the site.
#define GAME_ASSERT(expression, message)                                                                               \
    do {                                                                                                               \
        static std::atomic<bool> s_assertIgnore{false};                                                                \
        if (!s_assertIgnore.load(std::memory_order_relaxed) && !(expression) &&                                        \
            ::GAME::ReportAssert(#expression, message, __FILE__, __LINE__, s_assertIgnore))                            \
            ::GAME::BreakIntoDebugger();                                                                               \
    } while (false)
