#pragma once

#include "core/Containers.h"
#include "core/MainThread.h"

#include <cstdint>
#include <string>

namespace GAME {

// One scope of the call tree: created on first entry, never freed.
struct ProfileNode
{
    static constexpr unsigned kMaxChildren = 32;

    // The caller's text, not copied.
    char const* name = nullptr;
    uint64_t total = 0;
    unsigned calls = 0;
    uint64_t childrenTime = 0;
    unsigned childrenCalls = 0;
    ProfileNode* parent = nullptr;
    ProfileNode* children[kMaxChildren] = {};
    unsigned numChildren = 0;
};

// A scoped, hierarchical CPU profiler: a Profile on the stack times its scope.
// While profiling is on, scopes on the main thread build a call tree and a
// flat table of times per name; on any other thread a scope costs one
// thread-id test and records nothing. Scope names are kept by address, so
// they must outlive the profiler (string constants). The static operations
// belong to the main thread; each scope closes on the thread that opened it,
// in reverse order of opening.
class Profile
{
public:
    struct TimeInfo
    {
        char const* name = nullptr;
        float time = 0.0f; // milliseconds
        unsigned calls = 0;
    };

    // Inline, with the destructor: a scope that records nothing (profiling
    // off, or another thread) costs the thread test and no call into the
    // library beyond it.
    explicit Profile(char const* name) { Enter(name); }
    // Over `limitMs` (0 for none), the scope stops in an attached debugger.
    Profile(char const* name, unsigned limitMs) : m_limit(limitMs) { Enter(name); }
    // The value and the flag are accepted and not used.
    Profile(char const* name, int /*value*/, bool /*flag*/) { Enter(name); }
    ~Profile()
    {
        if (m_entered)
            LeaveNode();
    }
    Profile(Profile const&) = delete;
    Profile& operator=(Profile const&) = delete;

    // Asks for profiling to switch on or off at the next frame boundary.
    static void Enable(bool enable);
    // Switching on resets the whole tree's counters.
    static void BeginFrame();
    static void EndFrame();
    static bool IsActive();
    // Appends the flat table's entries (times in milliseconds) and empties it.
    static void GetTimeInfo(mem::vector<TimeInfo>& infos);
    // Writes the call tree as XML; nothing before the first scope.
    static void DumpToFile(std::string const& fileName);

    // Frees the tree and forgets everything, as at load; only with no scope
    // open (the end of a run, or between tests).
    static void Destroy();

    static void StartCycleCount(unsigned long long& t);
    // Turns a StartCycleCount reading into the ticks elapsed since.
    static void EndCycleCount(unsigned long long& t);

private:
    // The thread test comes first: other threads never read the switch,
    // which only the main thread writes.
    void Enter(char const* name)
    {
        if (IsMainThread() && s_active)
            EnterRecording(name);
    }
    void EnterRecording(char const* name);
    static bool EnterNode(char const* name);
    void LeaveNode();

    // Whether scopes record this frame. Main thread only.
    static bool s_active;

    int64_t m_start = 0;
    unsigned m_limit = 0;
    // Whether this scope entered a node, so that leaving matches entering
    // even when profiling switches or a full parent refused the scope.
    bool m_entered = false;
};

} // namespace GAME
