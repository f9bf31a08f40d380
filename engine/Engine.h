#pragma once

#include "core/CriticalSection.h"
#include "engine/LogPriority.h"

#include <cstdint>
#include <string>
#include <vector>

namespace GAME {

class ConnectionManager;
class DatabaseArchive;

// The root object of the library. The host constructs exactly one, stores its
// address in `gEngine` (the library never assigns it) and drives it frame by
// frame. Logging may be called from any thread.
class Engine
{
public:
    Engine();
    virtual ~Engine();
    Engine(Engine const&) = delete;
    Engine& operator=(Engine const&) = delete;

    // Categorised message; only the "Release" category reaches the log files.
    virtual void Log(LogPriority priority, uint32_t category, char const* format, ...) const
        __attribute__((format(printf, 4, 5)));
    // Uncategorised message: empty in the engine. Almost every message of the
    // system goes through this overload, so a host that wants them overrides it.
    virtual void Log(LogPriority priority, char const* format, ...) const __attribute__((format(printf, 3, 4)));
    virtual void LogSeparator(LogPriority priority, char separator) const;

    // The number of the named category, created on first use (numbers start at
    // 1; 0 means no category).
    uint32_t CreateLogCategory(char const* name);
    std::string GetLogCategoryName(uint32_t category) const;
    void RemoveLogCategory(uint32_t& category);

    // One line (at most 1024 bytes) for this frame's statistics overlay;
    // nothing without the overlay.
    virtual void AddStatisticText(char const* format, ...) __attribute__((format(printf, 2, 3)));

    // Networking: whether it is on, and the current role's connection manager.
    bool IsNetworkEnabled() const { return m_networkEnabled; }
    ConnectionManager* GetNetworkConnectionManager() const { return m_networkConnectionManager; }
    // The game database the record cache reads; null before it is loaded.
    DatabaseArchive* GetDatabaseArchive() const { return m_databaseArchive; }

protected:
    bool m_networkEnabled = false;
    ConnectionManager* m_networkConnectionManager = nullptr;
    DatabaseArchive* m_databaseArchive = nullptr;

private:
    std::vector<std::string> m_logCategories;
};

// The host's engine; null until the host sets it.
extern Engine* gEngine;

extern uint32_t gLogNoCategory;
extern uint32_t gLogEngine;
extern uint32_t gLogGraphics;
extern uint32_t gLogRelease;

} // namespace GAME
