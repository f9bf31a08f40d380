#pragma once

namespace GAME {

// The debugger's side of the platform: on this system the debugger output is
// standard error. Any thread may call these.

// Writes the text as it stands (no newline is added).
void OutputDebugText(char const* text);
// Stops in an attached debugger; without one the process ends as it would
// on an unhandled breakpoint.
void BreakIntoDebugger();

} // namespace GAME
