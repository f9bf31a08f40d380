#pragma once

#include "core/Color.h"
#include "core/LogPriority.h"

#include <cstdint>

namespace GAME {

// The one logging call of the library. Every folder logs through it, so code
// below the engine needs no engine header. A message goes to the sink the
// engine installs (its virtual Log, so hosts and test engines see every
// message); with no sink or no engine it is dropped. Any thread may call.
// Text is formatted here, whole, before the sink sees it.
void Log(LogPriority priority, char const* format, ...) __attribute__((format(printf, 2, 3)));
// A message in a log category (see Engine::CreateLogCategory; 0 is no
// category, which the engine drops, unlike an uncategorised message).
void Log(LogPriority priority, uint32_t category, char const* format, ...) __attribute__((format(printf, 3, 4)));
// One line of the statistics overlay.
void AddStatisticLine(char const* format, ...) __attribute__((format(printf, 1, 2)));
// One named value of the statistics overlay, drawn as a bar of `value` pixels.
void AddStatisticGraphLine(char const* name, float value, Color const& color);

// Where formatted messages go. Install before other threads log; reading is
// safe from any thread.
struct LogSink
{
    void (*message)(LogPriority priority, char const* text) = nullptr;
    void (*categorisedMessage)(LogPriority priority, uint32_t category, char const* text) = nullptr;
    void (*statistic)(char const* text) = nullptr;
    void (*statisticGraph)(char const* name, float value, Color const& color) = nullptr;
};

void SetLogSink(LogSink const& sink);
// The sink installed now, so that a test can put it back after its own.
LogSink GetLogSink();

// The engine's log categories, created at start-up; 0 until then.
extern uint32_t gLogNoCategory;
extern uint32_t gLogEngine;
extern uint32_t gLogGraphics;
extern uint32_t gLogRelease;

} // namespace GAME
