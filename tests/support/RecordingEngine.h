#pragma once

#include "engine/Engine.h"

#include <mutex>
#include <string>
#include <vector>

namespace GAME::Test {

// An engine that keeps every uncategorised message, for tests that check what
// the library logs. Installs itself as gEngine for its lifetime.
class RecordingEngine : public Engine
{
public:
    struct Message
    {
        LogPriority priority;
        std::string text;
    };

    RecordingEngine();
    ~RecordingEngine() override;

    void Log(LogPriority priority, char const* format, ...) const override __attribute__((format(printf, 3, 4)));
    using Engine::Log;

    std::vector<Message> Messages() const;
    // True when some message contains `fragment`.
    bool Logged(std::string const& fragment) const;
    size_t CountLogged(std::string const& fragment) const;
    void ClearMessages();

private:
    mutable std::mutex m_mutex;
    mutable std::vector<Message> m_messages;
    Engine* m_previous;
};

} // namespace GAME::Test
