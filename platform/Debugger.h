#pragma once

namespace GAME {

// The debugger's side of the platform: on this system the debugger output is
// standard error. Any thread may call these.

// Writes the text as it stands (no newline is added).
void OutputDebugText(char const* text);
// Stops in an attached debugger; without one the process ends as it would
// on an unhandled breakpoint.
void BreakIntoDebugger();
// Whether a debugger (any tracer) is attached to the process, so that a stop
// meant for a developer is made only where one will catch it.
bool IsDebuggerAttached();

} // namespace GAME
