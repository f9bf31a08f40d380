/*
 * Drives the Lua script manager through a LuaFixture and judges it by Lua globals, engine log
 * messages and the manager's own lists. The script tests write a file, load it and follow it into
 * a ScriptRecord. The update tests register a named Lua function under an id, call Update and let
 * Lua code note when it was called. Each test builds its own fixture, so globals, records and
 * registrations do not carry over. Log lists are compared whole, so messages from setup are
 * cleared before the calls under test.
 */
#include "engine/LuaManager.h"

#include "core/Clock.h"
#include "core/MD5.h"
#include "engine/LuaGlue.h"
#include "tests/support/LuaFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace GAME;
using namespace GAME::LUAGLUE;
using GAME::Test::LuaFixture;

// Both spellings must end at one record. The script counts its own runs in a global, so a second
// run would leave loads at 2.
TEST(LuaManager, LoadsAScriptOncePerNormalisedPath)
{
    LuaFixture lua;
    std::string const source = "loads = (loads or 0) + 1\n";
    ASSERT_TRUE(lua.WriteScript("scripts/counter.lua", source));
    // The log is compared as a complete list below, so anything logged while the fixture started
    // has to go first.
    lua.Engine().ClearMessages();
    EXPECT_TRUE(lua.Manager().Load("Scripts\\Counter.LUA"));
    EXPECT_TRUE(lua.Manager().Load("scripts/counter.lua"));
    EXPECT_EQ(lua.Number("loads"), 1.0);
    ASSERT_EQ(lua.Manager().GetScriptRecords().size(), 1u);
    LuaManager::ScriptRecord const& record = lua.Manager().GetScriptRecords()[0];
    EXPECT_EQ(record.path, "scripts/counter.lua");
    EXPECT_TRUE(record.loaded);
    // The digest is taken over the same 25 bytes that were written, the final newline included, so
    // the logged size and hash both describe the file's raw content.
    std::string const digest = ComputeMD5(source.data(), source.size()).ToString();
    EXPECT_EQ(lua.Logged(LOG_SCRIPT),
              (std::vector<std::string>{"Loaded Lua script 'scripts/counter.lua', 25 bytes [" + digest + "]"}));
}

// The load of b.lua happens in the middle of a.lua and must finish before Script.Load returns:
// fromB is 1 by then, which makes fromA 2. If the inner load were put off, fromB would be nil and
// the addition would fail.
TEST(LuaManager, ScriptsLoadOtherScriptsThroughTheScriptTable)
{
    LuaFixture lua;
    ASSERT_TRUE(lua.WriteScript("a.lua", "Script.Load('b.lua') fromA = fromB + 1"));
    ASSERT_TRUE(lua.WriteScript("b.lua", "fromB = 1"));
    EXPECT_TRUE(lua.Manager().Load("a.lua"));
    EXPECT_EQ(lua.Number("fromA"), 2.0);
    ASSERT_EQ(lua.Manager().GetScriptRecords().size(), 2u);
    // The inner load adds its record while the outer script is still running, and both must end up
    // marked as loaded.
    for (LuaManager::ScriptRecord const& record : lua.Manager().GetScriptRecords())
        EXPECT_TRUE(record.loaded) << record.path;
}

// A missing file leaves no record behind, so the second call looks for it again and logs the same
// line again. A file that was found but failed behaves differently, see the broken scripts below.
TEST(LuaManager, MissingFileIsReportedAndTriedAgain)
{
    LuaFixture lua;
    lua.Engine().ClearMessages();
    EXPECT_FALSE(lua.Manager().Load("absent.lua"));
    EXPECT_FALSE(lua.Manager().Load("absent.lua"));
    EXPECT_TRUE(lua.Manager().GetScriptRecords().empty());
    EXPECT_EQ(lua.Logged(LOG_SCRIPT_ERROR),
              (std::vector<std::string>(2, "Failed to load Lua script 'absent.lua', file doesn't exist!")));
}

struct BrokenScript
{
    char const* what;
    char const* source;
    // Text to find in the second log line. The value '@bad.lua' is a marker that the test swaps
    // for 'bad.lua:1:'.
    char const* errorText;
};

// Compile and run failures alike: two lines, then never tried again.
BrokenScript const kBrokenScripts[] = {
    {"syntax error", "x = = 1", "@bad.lua"},
    {"run-time error", "\nerror('stopped')", "bad.lua:2: stopped"},
};

// A script that was read but failed keeps its record with loaded false. From then on Load takes
// the path as known and returns true without running anything, so its result alone does not tell
// whether the script ever worked.
TEST(LuaManager, BrokenScriptLogsTwoLinesAndIsNotRetried)
{
    for (BrokenScript const& test : kBrokenScripts) {
        // A new fixture for each row, since the record of bad.lua from the row before would stop
        // the next source from being read.
        LuaFixture lua;
        ASSERT_TRUE(lua.WriteScript("bad.lua", test.source));
        lua.Engine().ClearMessages();
        EXPECT_FALSE(lua.Manager().Load("bad.lua")) << test.what;
        std::vector<std::string> const errors = lua.Logged(LOG_SCRIPT_ERROR);
        ASSERT_EQ(errors.size(), 2u) << test.what;
        EXPECT_EQ(errors[0], "Failed to load Lua script 'bad.lua'");
        EXPECT_NE(errors[1].find(test.errorText == std::string("@bad.lua") ? "bad.lua:1:" : test.errorText),
                  std::string::npos)
            << errors[1];
        EXPECT_EQ(errors[1], lua.Manager().GetErrorText());
        // The error value must be off the Lua stack again, or each failed load would leave one
        // more entry behind.
        EXPECT_EQ(gLua.lua_gettop(lua.State()), 0);

        // With the file gone, another read would return false and add a third error line. True and
        // still two lines prove that the record answered.
        std::filesystem::remove(lua.Folder() + "/bad.lua");
        EXPECT_TRUE(lua.Manager().Load("bad.lua")) << "known, so not read again";
        EXPECT_EQ(lua.Logged(LOG_SCRIPT_ERROR).size(), 2u);
        ASSERT_EQ(lua.Manager().GetScriptRecords().size(), 1u);
        EXPECT_FALSE(lua.Manager().GetScriptRecords()[0].loaded);
    }
}

// One run-time failure and two compile failures give one log entry each. The run-time entry
// carries a call stack, and each compile entry quotes its own source as the chunk name, so a
// message left over from the failure before would be noticed.
TEST(LuaManager, RunCodeLogsItsOwnFailureAndLeavesTheStackBalanced)
{
    LuaFixture lua;
    lua.Engine().ClearMessages();
    EXPECT_FALSE(lua.Run("error('first failure')"));
    EXPECT_FALSE(lua.Run("x = = 2"));
    EXPECT_FALSE(lua.Run("y = = 3"));
    EXPECT_EQ(gLua.lua_gettop(lua.State()), 0);
    std::vector<std::string> const errors = lua.Logged(LOG_SCRIPT_ERROR);
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_NE(errors[0].find("first failure\n"), std::string::npos);
    EXPECT_NE(errors[0].find("CALL STACK:"), std::string::npos);
    EXPECT_NE(errors[1].find("[string \"x = = 2\"]:1:"), std::string::npos) << errors[1];
    EXPECT_NE(errors[2].find("[string \"y = = 3\"]:1:"), std::string::npos) << errors[2];
}

struct IntervalCase
{
    // Counted in the same unit as frame. Zero and negative values mean a call in every update.
    int32_t interval;
    int32_t frame;
    // Numbers of the frames, from 1 to 10, in which the function must be called. For 100 and 30:
    // the call in frame 1 sets the countdown to 100, frames 2 to 5 bring it to 70, 40, 10 and -20,
    // so frame 5 calls again. The overshoot is dropped: carrying the -20 over would make the next
    // call come in frame 8, not 9.
    std::vector<int> callFrames;
};

// Called in the first pass, then whenever the countdown of whole frames
// reaches 0 or below.
IntervalCase const kIntervalCases[] = {
    {100, 30, {1, 5, 9}},
    {0, 30, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
    {-5, 30, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
    {30, 30, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
    {31, 30, {1, 3, 5, 7, 9}},
    {60, 30, {1, 3, 5, 7, 9}},
};

TEST(LuaManager, CallsRegistrationsAtTheirInterval)
{
    for (IntervalCase const& test : kIntervalCases) {
        LuaFixture lua;
        // tick notes the global frame number, which the loop below sets before each update, so
        // calls becomes the list of frames with a call.
        ASSERT_TRUE(lua.Run("frame = 0 calls = {} function tick(id) calls[#calls + 1] = frame ids = id end"));
        // The largest 32-bit id. It must reach Lua as a positive number; passed through a signed
        // integer it would arrive as -1.
        lua.Manager().RegisterForUpdates(4294967295u, "tick", test.interval);
        for (int frame = 1; frame <= 10; ++frame) {
            ASSERT_TRUE(lua.Run("frame = " + std::to_string(frame)));
            lua.Manager().Update(test.frame);
        }
        // Builds one Lua assertion for the length and every entry, with Lua's indices starting at
        // 1. The first row gives assert(#calls == 3 and calls[1] == 1 and calls[2] == 5 and
        // calls[3] == 9).
        std::string expected = "assert(#calls == " + std::to_string(test.callFrames.size());
        for (size_t i = 0; i < test.callFrames.size(); ++i)
            expected += " and calls[" + std::to_string(i + 1) + "] == " + std::to_string(test.callFrames[i]);
        EXPECT_TRUE(lua.Run(expected + ")")) << "interval " << test.interval;
        EXPECT_EQ(lua.Number("ids"), 4294967295.0);
    }
}

TEST(LuaManager, NothingIsCalledWhileGameTimeIsPaused)
{
    LuaFixture lua;
    ASSERT_TRUE(lua.Run("calls = 0 function tick() calls = calls + 1 end"));
    // Interval 0 is due in every update, so a count of zero after the first one can come only from
    // the pause.
    lua.Manager().RegisterForUpdates(1, "tick", 0);
    PauseGameTime();
    lua.Manager().Update(30);
    EXPECT_EQ(lua.Number("calls"), 0.0);
    // The pause is set through free functions and not through the fixture, so it has to be lifted
    // here. The check before it is an EXPECT, which lets the test go on to this line even when it
    // fails.
    UnpauseGameTime();
    lua.Manager().Update(30);
    EXPECT_EQ(lua.Number("calls"), 1.0);
}

// Registrations added by an update are reached in the same pass; enough are
// added to move the array under the running call.
TEST(LuaManager, RegistrationsAddedDuringAPassAreReachedInIt)
{
    LuaFixture lua;
    // The added flag limits the 40 new registrations to the first call, so later passes work on a
    // list of constant length.
    ASSERT_TRUE(lua.Run(R"(
        seen = {}
        function first(id)
            if not added then
                added = true
                for i = 1, 40 do Script.RegisterForUpdate(100 + i, "second", 0) end
            end
        end
        function second(id) seen[#seen + 1] = id end
    )"));
    lua.Manager().RegisterForUpdates(1, "first", 0);
    lua.Manager().Update(16);
    EXPECT_EQ(lua.Manager().GetUpdateRegistrations().size(), 41u);
    // Ids 101 to 140 are seen in the order they were added, within the pass that added them.
    EXPECT_TRUE(lua.Run("assert(#seen == 40 and seen[1] == 101 and seen[40] == 140)"));
    lua.Manager().Update(16);
    // The second pass adds nothing and calls the same 40 again, which makes 80.
    EXPECT_TRUE(lua.Run("assert(#seen == 80)"));

    // One that unregisters itself during its call is not called again.
    ASSERT_TRUE(
        lua.Run("function once(id) onceCalls = (onceCalls or 0) + 1 Script.UnregisterForUpdate(id, 'once') end"));
    lua.Manager().RegisterForUpdates(5, "once", 0);
    lua.Manager().Update(16);
    lua.Manager().Update(16);
    EXPECT_EQ(lua.Number("onceCalls"), 1.0);
    // The 41 from before remain, so removing 'once' took away no other registration.
    EXPECT_EQ(lua.Manager().GetUpdateRegistrations().size(), 41u);
}

// One row for two registrations, 'a' with id 1 and 'b' with id 2, of which exactly one is removed
// during the first frame.
struct LuaManagerUnregisterCase
{
    char const* name;
    // Lua source text that is pasted into the script, hence the inner quotes around a name.
    char const* removedByA; // what 'a' unregisters on its first call, or nil
    char const* removedByB;
    // Each call appends its letter. In the third row 'a' removes itself at index 0 and 'b' moves
    // there, but the pass goes on at index 1, past the end. So frame 1 gives just 'a', frames 2
    // and 3 give 'b', and the whole is 'abb'.
    char const* printed; // over three frames
};

// A removal moves the last registration into the freed slot; the one moved
// keeps its function, and the pass goes on at the next index.
LuaManagerUnregisterCase const kLuaManagerUnregisterCases[] = {
    {"b removes the earlier a", "nil", "'a'", "abbb"},
    {"a removes the later b", "'b'", "nil", "aaa"},
    {"a removes itself, b takes its slot", "'a'", "nil", "abb"},
    {"b removes itself", "nil", "'b'", "abaa"},
};

TEST(LuaManager, UnregisteringDuringAPassKeepsTheOthersCalled)
{
    for (LuaManagerUnregisterCase const& test : kLuaManagerUnregisterCases) {
        LuaFixture lua;
        // The id is worked out from the name, 1 for 'a' and 2 for 'b', because a removal needs
        // both to match. Each variable is set to nil after use so that the removal happens once.
        ASSERT_TRUE(lua.Run(std::string("out = '' removeA = ") + test.removedByA + " removeB = " + test.removedByB + R"(
            function a(id)
                out = out .. 'a'
                if removeA then Script.UnregisterForUpdate(removeA == 'a' and 1 or 2, removeA) removeA = nil end
            end
            function b(id)
                out = out .. 'b'
                if removeB then Script.UnregisterForUpdate(removeB == 'a' and 1 or 2, removeB) removeB = nil end
            end
        )"));
        lua.Manager().RegisterForUpdates(1, "a", 0);
        lua.Manager().RegisterForUpdates(2, "b", 0);
        for (int frame = 0; frame < 3; ++frame)
            lua.Manager().Update(16);
        EXPECT_EQ(lua.Text("out"), test.printed) << test.name;
        EXPECT_EQ(lua.Manager().GetUpdateRegistrations().size(), 1u) << test.name;
    }
}

// Equal registrations are kept side by side, and one call removes one of them. The order of the
// list is not preserved by a removal.
TEST(LuaManager, UnregisterRemovesOneMatchAndMovesTheLastIntoItsPlace)
{
    LuaFixture lua;
    ASSERT_TRUE(lua.Run("function f() end function g() end"));
    LuaManager& manager = lua.Manager();
    manager.RegisterForUpdates(1, "f", 0);
    manager.RegisterForUpdates(1, "f", 0);
    manager.RegisterForUpdates(2, "g", 0);
    manager.UnregisterForUpdates(1, "f");
    ASSERT_EQ(manager.GetUpdateRegistrations().size(), 2u);
    // From (1 f), (1 f), (2 g) the first entry goes and the last takes its slot, which leaves (2
    // g), (1 f).
    EXPECT_EQ(manager.GetUpdateRegistrations()[0].id, 2u);
    EXPECT_EQ(manager.GetUpdateRegistrations()[1].id, 1u);
    // Id 1 exists but not with 'g', and 'f' exists but not with id 3. Matching only half of the
    // pair removes nothing.
    manager.UnregisterForUpdates(1, "g");
    manager.UnregisterForUpdates(3, "f");
    EXPECT_EQ(manager.GetUpdateRegistrations().size(), 2u);

    lua.Engine().ClearMessages();
    // The function is looked up at registration, so an unknown name is refused at once with an
    // error and the list does not grow.
    manager.RegisterForUpdates(7, "nothing.here", 0);
    EXPECT_EQ(manager.GetUpdateRegistrations().size(), 2u);
    EXPECT_EQ(lua.Logged(LOG_SCRIPT_ERROR),
              (std::vector<std::string>{"Error registering object 7 for updates, function 'nothing.here' does not "
                                        "exist!"}));
}

struct PrintCase
{
    char const* call;
    char const* text;
};

// Arguments are joined with single spaces, and an empty last one leaves no trailing space. Without
// arguments one empty message is still logged. Tables go through their __tostring metamethod.
PrintCase const kPrintCases[] = {
    {"print(1, nil, 'a')", "1 nil a"},
    {"print()", ""},
    {"print(true, 2.5, '')", "true 2.5"},
    {"print(setmetatable({}, { __tostring = function() return 'custom' end }))", "custom"},
};

TEST(LuaManager, PrintJoinsTheArgumentsTextsForTheLog)
{
    LuaFixture lua;
    for (PrintCase const& test : kPrintCases) {
        lua.Engine().ClearMessages();
        ASSERT_TRUE(lua.Run(test.call));
        EXPECT_EQ(lua.Logged(LOG_SCRIPT), (std::vector<std::string>{test.text})) << test.call;
    }
}

struct RoleCase
{
    bool client;
    bool server;
};

RoleCase const kRoles[] = {{false, false}, {true, false}, {false, true}, {true, true}};

// For a role that is off the global is nil and not false, so scripts can test it either way. The
// four rows show that the two flags do not influence each other.
TEST(LuaManager, ClientAndServerAreTrueOnlyForTheirRole)
{
    for (RoleCase const& role : kRoles) {
        LuaFixture lua(role.client, role.server);
        EXPECT_EQ(lua.IsNil("Client"), !role.client);
        EXPECT_EQ(lua.IsNil("Server"), !role.server);
        if (role.client) {
            EXPECT_TRUE(lua.Run("assert(Client == true)"));
        }
        if (role.server) {
            EXPECT_TRUE(lua.Run("assert(Server == true)"));
        }
    }
}

// Scripts get no file, process or debugging service.
TEST(LuaManager, OpensOnlyTheSafeLibraries)
{
    LuaFixture lua;
    for (char const* name : {"io", "os", "debug", "package", "require"})
        EXPECT_TRUE(lua.IsNil(name)) << name;
    // The other half of the check: names that must exist, so that an empty state would not pass.
    for (char const* name : {"math", "string", "table", "jit", "Script", "__luaglue"})
        EXPECT_FALSE(lua.IsNil(name)) << name;
}

// Initialize is called without a Shutdown before it and must drop the globals, the script records
// and the registrations together. A kept record would make Load skip once.lua, and marker would
// stay nil in the new state.
TEST(LuaManager, SecondInitializeStartsAFreshState)
{
    LuaFixture lua;
    ASSERT_TRUE(lua.WriteScript("once.lua", "marker = 1"));
    ASSERT_TRUE(lua.Manager().Load("once.lua"));
    ASSERT_TRUE(lua.Run("function f() end"));
    lua.Manager().RegisterForUpdates(1, "f", 0);
    ASSERT_TRUE(lua.Manager().Initialize(false, false));
    EXPECT_TRUE(lua.IsNil("marker"));
    EXPECT_TRUE(lua.Manager().GetScriptRecords().empty());
    EXPECT_TRUE(lua.Manager().GetUpdateRegistrations().empty());
    EXPECT_TRUE(lua.Manager().Load("once.lua"));
    EXPECT_EQ(lua.Number("marker"), 1.0);
}

// After Shutdown every call must return without touching the null state. RunCode and Load report
// failure by their result alone, so the single message comes from RegisterForUpdates.
TEST(LuaManager, WithoutAStateNothingRuns)
{
    LuaFixture lua;
    lua.Manager().Shutdown();
    EXPECT_FALSE(lua.Manager().IsInitialized());
    EXPECT_EQ(lua.State(), nullptr);
    lua.Engine().ClearMessages();
    EXPECT_FALSE(lua.Manager().RunCode("x = 1"));
    EXPECT_FALSE(lua.Manager().Load("any.lua"));
    lua.Manager().DumpStack();
    lua.Manager().RegisterForUpdates(1, "f", 0);
    lua.Manager().Update(10);
    lua.Manager().CollectGarbage();
    EXPECT_EQ(lua.Engine().Messages().size(), 1u) << "only the failed registration is reported";
}

class CountingProvider : public LuaProvider
{
public:
    void RegisterBindings(LuaManager& manager) override
    {
        ++calls;
        // The Lua state must exist when a provider is called, since that is where its bindings go.
        EXPECT_NE(manager.GetLuaState(), nullptr);
    }
    int calls = 0;
};

// Registering the same provider twice counts once, and null is ignored. Registration on a running
// manager calls nothing by itself; the provider's turn comes at the next Initialize.
TEST(LuaManager, ProvidersAreCalledOnceEachAtEveryInitialisation)
{
    LuaFixture lua;
    CountingProvider provider;
    lua.Manager().RegisterProvider(&provider);
    lua.Manager().RegisterProvider(&provider);
    lua.Manager().RegisterProvider(nullptr);
    EXPECT_EQ(provider.calls, 0);
    ASSERT_TRUE(lua.Manager().Initialize(false, false));
    EXPECT_EQ(provider.calls, 1);
    ASSERT_TRUE(lua.Manager().Initialize(false, false));
    EXPECT_EQ(provider.calls, 2);
}

TEST(LuaManager, GarbageCollectionSwitchLogsOnlyChanges)
{
    LuaFixture lua;
    lua.Engine().ClearMessages();
    // Collection is on from the start, so this changes nothing and must stay silent. Of the three
    // calls that follow, the middle one repeats a setting, which leaves two messages.
    lua.Manager().EnableGarbageCollection(true);
    EXPECT_TRUE(lua.Engine().Messages().empty());
    lua.Manager().EnableGarbageCollection(false);
    lua.Manager().EnableGarbageCollection(false);
    lua.Manager().EnableGarbageCollection(true);
    EXPECT_EQ(lua.Logged(LOG_NORMAL),
              (std::vector<std::string>{"Lua: Garbage collection disabled!", "Lua: Garbage collection enabled!"}));
}

TEST(LuaManager, LogInfoAndDumpStackReportTheState)
{
    LuaFixture lua;
    ASSERT_TRUE(lua.WriteScript("good.lua", "ok = 1"));
    ASSERT_TRUE(lua.WriteScript("bad.lua", "ok = = 1"));
    lua.Manager().Load("good.lua");
    lua.Manager().Load("bad.lua");
    lua.Engine().ClearMessages();
    lua.Manager().LogInfo();
    std::vector<std::string> const lines = lua.Logged(LOG_NORMAL);
    ASSERT_EQ(lines.size(), 6u);
    // rfind with position 0 is a test for a prefix, so the rest of the line may vary.
    EXPECT_EQ(lines[0].rfind("Lua VM using ", 0), 0u);
    // The count includes the script that failed. The lines after it tell them apart, with '+' for
    // loaded and '-' for failed.
    EXPECT_EQ(lines[1], "2 scripts loaded");
    EXPECT_EQ(lines[2].rfind("+ good.lua, 6 bytes [", 0), 0u) << lines[2];
    EXPECT_EQ(lines[3].rfind("- bad.lua, 8 bytes [", 0), 0u) << lines[3];
    EXPECT_EQ(lines[4], "Garbage Collection: Enabled");
    EXPECT_EQ(lines[5], "Jit Compilation: Enabled");

    lua.Engine().ClearMessages();
    // Pushed directly so that the dump has one known entry; the pop at the end restores the
    // balance.
    gLua.lua_pushstring(lua.State(), "kept");
    lua.Manager().DumpStack();
    EXPECT_EQ(lua.Logged(LOG_NORMAL), (std::vector<std::string>{"Lua stack size is 1", "1: 'kept'"}));
    lua_pop(lua.State(), 1);
}

// The engine calls the manager from its frame with the frame time.
TEST(LuaManager, EngineFrameUpdatesTheManager)
{
    LuaFixture lua;
    ASSERT_TRUE(lua.Run("calls = 0 function tick() calls = calls + 1 end"));
    // An interval far longer than two engine frames: the first pass calls at once, the second only
    // counts down, so the count stays 1 and the countdown stays above 0.
    lua.Manager().RegisterForUpdates(1, "tick", 1000000);
    lua.Engine().Update(nullptr, nullptr, false, nullptr);
    lua.Engine().Update(nullptr, nullptr, false, nullptr);
    EXPECT_EQ(lua.Number("calls"), 1.0);
    EXPECT_GT(lua.Manager().GetUpdateRegistrations()[0].countdown, 0);
}

} // namespace
