#pragma once

#include "engine/Engine.h"

#include <atomic>

// The sample host's engine: what the library sends through the uncategorised
// log goes into the engine's log files (as a game would have it), and to the
// standard output when asked. Main thread, except Log (any thread).
class SampleHostEngine : public GAME::Engine
{
public:
    explicit SampleHostEngine(bool echo) : m_echo(echo) {}

    void Log(GAME::LogPriority priority, char const* format, ...) const override __attribute__((format(printf, 3, 4)));
    using Engine::Log;

    unsigned GetNumMessages() const { return m_messages.load(); }

private:
    bool m_echo;
    mutable std::atomic<unsigned> m_messages{0};
};
