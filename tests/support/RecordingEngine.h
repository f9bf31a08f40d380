#pragma once

#include "engine/Engine.h"

#include <mutex>
#include <string>
#include <vector>

namespace GAME {
class TestClock;
}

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
    // Categorised messages are kept apart, with their category, and still
    // reach the log files as the engine's do.
    void Log(LogPriority priority, uint32_t category, char const* format, ...) const override
        __attribute__((format(printf, 4, 5)));
    void AddStatisticText(char const* format, ...) override __attribute__((format(printf, 2, 3)));

    // What the engine's start-up and network role would set.
    void SetExpansions(bool first, bool second)
    {
        m_expansion1 = first;
        m_expansion2 = second;
    }
    void SetDatabaseArchive(DatabaseArchive* archive) { m_databaseArchive = archive; }
    void SetNetwork(bool enabled, ConnectionManager* manager)
    {
        m_networkEnabled = enabled;
        m_networkConnectionManager = manager;
    }
    // Makes `manager` the current one in the role of a client or a server
    // (null: no role); the caller keeps owning it.
    void SetNetworkRole(ConnectionManager* manager, bool client)
    {
        m_networkConnectionManager = manager;
        SetRoleConnectionManagers(client ? manager : nullptr, client ? nullptr : manager);
    }

    // Makes `shim` the current network shim (null: none); the caller keeps
    // owning it.
    void LendNetworkShim(NetworkShim* shim) { SetCurrentNetworkShim(shim); }
    // Lends a graphics engine to GetGraphicsEngine until it is lent back as
    // null or this engine goes away; the caller keeps owning it.
    void LendGraphicsEngine(GraphicsEngine* graphicsEngine)
    {
        SetGraphicsEngine(graphicsEngine);
        m_lentGraphicsEngine = graphicsEngine;
    }

    // Also writes every message to the log files, through the categorised
    // Log with "Release", as a game's engine does.
    void WriteMessagesToLogFiles(bool write) { m_writeToLogFiles = write; }

    // Makes the world start-up would make (Engine::GetWorld); shut-down
    // deletes it.
    World* MakeWorld()
    {
        CreateWorld();
        return GetWorld();
    }

    // Makes the physics engine start-up would make (Engine::GetPhysicsEngine),
    // threaded or not; shut-down deletes it.
    PhysicsEngine2* MakePhysicsEngine(bool threaded)
    {
        CreatePhysicsEngine(threaded);
        return GetPhysicsEngine();
    }

    // Makes the scripting manager start-up would make (Engine::GetLuaManager);
    // shut-down deletes it.
    LuaManager* MakeLuaManager()
    {
        CreateLuaManager();
        return GetLuaManager();
    }

    struct CategorisedMessage
    {
        LogPriority priority;
        uint32_t category;
        std::string text;
    };
    std::vector<CategorisedMessage> CategorisedMessages() const;
    // How many messages of the category contain `fragment`.
    size_t CountLoggedIn(uint32_t category, std::string const& fragment) const;

    std::vector<Message> Messages() const;
    // True when some message contains `fragment`.
    bool Logged(std::string const& fragment) const;
    size_t CountLogged(std::string const& fragment) const;
    // The texts of the uncategorised errors (LOG_ERROR), in order.
    std::vector<std::string> ErrorLines() const;
    // The bytes of every message kept so far, categorised ones too: what the
    // log has grown by since the last ClearMessages.
    size_t LoggedBytes() const;
    void ClearMessages();
    std::vector<std::string> StatisticLines() const;

private:
    mutable std::mutex m_mutex;
    mutable std::vector<Message> m_messages;
    mutable std::vector<CategorisedMessage> m_categorisedMessages;
    std::vector<std::string> m_statisticLines;
    Engine* m_previous;
    GraphicsEngine* m_lentGraphicsEngine = nullptr;
    bool m_writeToLogFiles = false;
};

// The game timer measures one frame of `milliseconds` on the test clock (game
// time must run: see UnpauseGameTime).
void SetGameFrameTime(Engine& engine, TestClock& clock, int milliseconds);

} // namespace GAME::Test
