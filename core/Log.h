#pragma once

#include "core/LogPriority.h"

#include <cstdint>

namespace GAME {

// The one logging call of the library. Every folder logs through it, so code
// below the engine needs no engine header. A message goes to the sink the
// engine installs (its virtual Log, so hosts and test engines see every
// message); with no sink or no engine it is dropped. Any thread may call.
// Text is formatted here, whole, before the sink sees it.
void Log(LogPriority priority, char const* format, ...) __attribute__((format(printf, 2, 3)));
// A message in a log category (see Engine::CreateLogCategory).
void Log(LogPriority priority, uint32_t category, char const* format, ...) __attribute__((format(printf, 3, 4)));
// One line of the statistics overlay.
void AddStatisticLine(char const* format, ...) __attribute__((format(printf, 1, 2)));

// Where formatted messages go. category is 0 for an uncategorised message.
// Install before other threads log; reading is safe from any thread.
struct LogSink
{
    void (*message)(LogPriority priority, uint32_t category, char const* text) = nullptr;
    void (*statistic)(char const* text) = nullptr;
};

void SetLogSink(LogSink const& sink);

} // namespace GAME
