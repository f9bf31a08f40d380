#pragma once

#include "engine/Engine.h"

#include <atomic>
#include <memory>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// The sample host's engine: what the library sends through the uncategorised
// log goes into the engine's log files (as a game would have it), and to the
// standard output when asked. Main thread, except Log (any thread).
class SampleHostEngine : public GAME::Engine
{
public:
    explicit SampleHostEngine(bool echo) : m_echo(echo) {}

    void Log(GAME::LogPriority priority, char const* format, ...) const override __attribute__((format(printf, 3, 4)));
    void Log(GAME::LogPriority priority, uint32_t category, char const* format, ...) const override
        __attribute__((format(printf, 4, 5)));
    // Told every message, categorised or not, on the thread that logs it;
    // null to stop.
    void SetMessageListener(std::function<void(std::string const&)> listener);

    // Keeps the physics engine's "Update Time" statistics line.
    void AddStatisticText(char const* format, ...) override __attribute__((format(printf, 2, 3)));

    unsigned GetNumMessages() const { return m_messages.load(); }
    // Region levels read, on the level-loading thread and on the main
    // thread, and unloaded, as the world logs them.
    unsigned GetLevelLoadsOnThread() const { return m_threadLoads.load(); }
    unsigned GetLevelLoadsOnMainThread() const { return m_mainLoads.load(); }
    unsigned GetLevelUnloads() const { return m_unloads.load(); }
    // The physics step's duration line of the last frame that printed one.
    std::string GetLastPhysicsTimeLine() const { return m_physicsTimeLine; }
    // The lines scripts printed, in order.
    std::vector<std::string> GetScriptLines() const;

private:
    bool m_echo;
    mutable std::atomic<unsigned> m_messages{0};
    mutable std::atomic<unsigned> m_threadLoads{0};
    mutable std::atomic<unsigned> m_mainLoads{0};
    mutable std::atomic<unsigned> m_unloads{0};
    mutable std::mutex m_scriptLinesLock;
    mutable std::vector<std::string> m_scriptLines;
    std::string m_physicsTimeLine;
    mutable std::mutex m_listenerLock;
    std::function<void(std::string const&)> m_listener;
};

namespace GAME {
class FileSystem;
class WinWindow;
struct Arguments;
namespace Test {
class SoundControl;
}
} // namespace GAME

// Makes the host's engine (gEngine from then on) over a file system of the
// data folder, with the window the arguments ask for and the stand-in sound
// device, and starts it. Null, with the reason on standard error, when the
// game cannot run. Main thread.
SampleHostEngine* StartSampleEngine(GAME::Arguments const& arguments, GAME::FileSystem& fileSystem,
                                    std::unique_ptr<GAME::WinWindow>& window, GAME::Test::SoundControl& soundControl);
