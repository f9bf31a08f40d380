/*
 * Checks how a HookPack reads function names from a record, binds them to Lua functions and calls
 * them. Loading stores the names only; binding waits until a hook is asked about or run, and that
 * is when a missing function is logged. TestHookPack gives three slots their field names and opens
 * the base members the tests need. Most tests take the Lua state and the recording engine from a
 * LuaFixture and load from a text record, while one loads from a database through the object
 * manager and one has an engine without a Lua state.
 */
#include "engine/HookPack.h"

#include "core/BasicTextParser.h"
#include "core/Object.h"
#include "core/ObjectManager.h"
#include "resources/DatabaseArchive.h"
#include "engine/LuaGlue.h"
#include "engine/LuaManager.h"
#include "resources/LoadTable.h"
#include "tests/support/ArzWriter.h"
#include "tests/support/LuaFixture.h"
#include "tests/support/RecordingEngine.h"
#include "tests/support/TextRecordTable.h"
#include "tests/support/TextRecordWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

namespace {

using namespace GAME;
using GAME::Test::LuaFixture;

// The shared slot array of a copied pack was freed twice; packs move.
static_assert(!std::is_copy_constructible_v<HookPack> && !std::is_copy_assignable_v<HookPack>);
static_assert(std::is_move_constructible_v<HookPack> && std::is_move_assignable_v<HookPack>);

// The values are slot numbers, so they start at 0 without gaps, and kHookCount must stay last
// because the pack is made with that many slots.
enum Hook : unsigned
{
    kOnEvent,
    kOnQuery,
    kOnOther,
    kHookCount,
};

class TestHookPack : public HookPack
{
public:
    TestHookPack() : HookPack(kHookCount) {}
    using HookPack::GetFunctionName;
    using HookPack::GetHookFunction;

protected:
    // When the base answers false, no hook name is read and the answer is passed on.
    bool LoadHooks(unsigned objectId, LoadTable const& table) override
    {
        if (!HookPack::LoadHooks(objectId, table))
            return false;
        // The string is the field read from the record, and it also names the hook in the message
        // about a missing function.
        LoadEventHook(table, kOnEvent, "onEvent");
        LoadEventHook(table, kOnQuery, "onQuery");
        LoadEventHook(table, kOnOther, "onOther");
        return true;
    }
};

using Record = GAME::Test::TextRecordTable;

TEST(HookPack, NoHooksAreReadInEditorMode)
{
    LuaFixture lua;
    lua.Engine().SetEditorMode(true);
    Record const record(GAME::Test::TextRecordWriter().Field("onEvent", "handle"));
    TestHookPack pack;
    pack.LoadFromTable(9, record.Table());
    // The object id is stored even though the hooks are skipped.
    EXPECT_EQ(pack.GetObjectId(), 9u);
    EXPECT_TRUE(pack.GetFunctionName(kOnEvent).empty());
    EXPECT_FALSE(pack.IsHooked(kOnEvent));
    lua.Engine().SetEditorMode(false);
}

struct QueryCase
{
    // Lua statements placed between "function()" and "end"; an empty body returns no value at all.
    char const* body;
    bool answer;
};

// Only the boolean true answers yes.
QueryCase const kQueryCases[] = {
    {"return 1", false},      {"return nil", false},        {"", false}, {"return false", false}, {"return true", true},
    {"return 'true'", false}, {"return true, false", true},
};

TEST(HookPack, QueryAnswersTrueOnlyForTrue)
{
    LuaFixture lua;
    // The dotted name leads to a function inside the Lua table Hooks, not to a global function.
    Record const record(GAME::Test::TextRecordWriter().Field("onQuery", "Hooks.ask"));
    for (QueryCase const& test : kQueryCases) {
        ASSERT_TRUE(lua.Run(std::string("Hooks = { ask = function() ") + test.body + " end }"));
        // Each row redefines Hooks.ask, so it gets a new pack that has bound nothing yet.
        TestHookPack pack;
        pack.LoadFromTable(1, record.Table());
        EXPECT_EQ(pack.ExecuteQueryHook(kOnQuery), test.answer) << test.body;
        // The Lua stack must be empty again after the call, also when the function returned
        // nothing or two values. Leftover results would pile up from call to call.
        EXPECT_EQ(GAME::LUAGLUE::gLua.lua_gettop(lua.State()), 0) << test.body;
    }
}

TEST(HookPack, EmptyValueIsNeverLookedUpAndMissingFunctionLogsOnce)
{
    LuaFixture lua;
    // With execution logging on, a function look-up leaves a LOG_SCRIPT line, which the last check
    // counts.
    GAME::LUAGLUE::LuaGlue::SetLogging(GAME::LUAGLUE::LuaGlue::kLogExecution);
    Record const record(
        GAME::Test::TextRecordWriter().Field("onEvent", "").Field("onQuery", "").Field("onOther", "absentFn"));
    TestHookPack pack;
    pack.LoadFromTable(1, record.Table());
    // Cleared after loading, so that only messages from binding and running the hooks are
    // compared.
    lua.Engine().ClearMessages();
    pack.ExecuteEventHook(kOnEvent);
    pack.ExecuteEventHook(kOnOther);
    EXPECT_FALSE(pack.ExecuteQueryHook(kOnQuery));
    // This asks about the missing function a second time, after ExecuteEventHook. There is still
    // one error and one look-up line, so a failed look-up is not repeated.
    EXPECT_FALSE(pack.IsHooked(kOnOther));
    EXPECT_EQ(
        lua.Logged(LOG_SCRIPT_ERROR),
        (std::vector<std::string>{"HookPack: Failed to set event hook 'onOther', function 'absentFn' not found!"}));
    // The look-up log shows the one name that was looked up.
    EXPECT_EQ(lua.Logged(LOG_SCRIPT), (std::vector<std::string>{"LuaGlue::GetFunction - absentFn: failed"}));
}

TEST(HookPack, IsHookedPastTheCountAnswersFalseWithoutBinding)
{
    LuaFixture lua;
    ASSERT_TRUE(lua.Run("function handle() end"));
    Record const record(GAME::Test::TextRecordWriter().Field("onEvent", "handle"));
    TestHookPack pack;
    pack.LoadFromTable(1, record.Table());
    // kHookCount is 3, one past the last slot. The range is checked before binding, so the pack
    // stays unbound until a valid slot is asked about.
    EXPECT_FALSE(pack.IsHooked(kHookCount));
    EXPECT_FALSE(pack.IsBound());
    EXPECT_TRUE(pack.IsHooked(kOnEvent));
    EXPECT_TRUE(pack.IsBound());
    // The record has no onQuery field, so this slot stays empty even though the pack is now bound.
    EXPECT_FALSE(pack.IsHooked(kOnQuery));
}

TEST(HookPack, EventHookRunsAndAScriptErrorIsLoggedWithItsTrace)
{
    LuaFixture lua;
    ASSERT_TRUE(lua.Run("events = 0 function handle() events = events + 1 end function broken() error('hook') end"));
    Record const record(GAME::Test::TextRecordWriter().Field("onEvent", "handle").Field("onOther", "broken"));
    TestHookPack pack;
    pack.LoadFromTable(1, record.Table());
    lua.Engine().ClearMessages();
    pack.ExecuteEventHook(kOnEvent);
    pack.ExecuteEventHook(kOnEvent);
    // The Lua error must end in the log and not reach the caller.
    pack.ExecuteEventHook(kOnOther);
    EXPECT_EQ(lua.Number("events"), 2.0);
    std::vector<std::string> const errors = lua.Logged(LOG_SCRIPT_ERROR);
    ASSERT_EQ(errors.size(), 1u);
    // The message is followed by a line of 79 dashes and then the call stack.
    EXPECT_NE(errors[0].find("hook\n" + std::string(79, '-') + "\nCALL STACK:\n"), std::string::npos) << errors[0];

    // A derived pack calls its hooks with arguments through the bound slot.
    ASSERT_TRUE(lua.Run("function handle(id) got = id end"));
    // The script has replaced handle with a function that takes an argument, so a new pack is used
    // to look it up afresh.
    TestHookPack withId;
    withId.LoadFromTable(77, record.Table());
    GAME::LUAGLUE::LuaFunction* function = withId.GetHookFunction(kOnEvent);
    ASSERT_NE(function, nullptr);
    // The id 77 given at load time goes in as the argument and ends up in the Lua global "got".
    EXPECT_TRUE(function->CallWithInt(withId.GetObjectId(), &GAME::LUAGLUE::LuaGlue::BuildStackTrace));
    EXPECT_EQ(lua.Number("got"), 77.0);
}

// The record comes through the object manager's cache; a missing function is
// named after the object that owns the pack.
TEST(HookPack, LoadsFromADatabaseRecordAndNamesTheOwnerOfAMissingFunction)
{
    LuaFixture lua;
    ASSERT_TRUE(lua.Run("function handle() end"));
    GAME::Test::ArzWriter writer(true);
    writer.AddRecord("records/hooked.dbr", "Entity")
        .String("Class", {"Entity"})
        .String("onEvent", {"handle"})
        .String("onOther", {"Missing.fn"});
    std::vector<uint8_t> const bytes = writer.Build();
    DatabaseArchive archive;
    ASSERT_TRUE(archive.Load(bytes.data(), static_cast<uint32_t>(bytes.size())));
    lua.Engine().SetDatabaseArchive(&archive);

    // The owner has to exist before the pack binds, because the error message is built with its
    // object name.
    Object* owner = ObjectManager::Get()->CreateObjectFromFile("records/hooked.dbr", 0, true);
    ASSERT_NE(owner, nullptr);
    TestHookPack pack;
    pack.LoadFromFile(owner->GetObjectId(), "records/hooked.dbr");
    EXPECT_EQ(pack.GetFunctionName(kOnOther), "Missing.fn");
    lua.Engine().ClearMessages();
    // Asking about onEvent binds the whole pack, so the missing onOther function is reported here
    // although nobody asked for it.
    EXPECT_TRUE(pack.IsHooked(kOnEvent));
    EXPECT_EQ(lua.Logged(LOG_SCRIPT_ERROR),
              (std::vector<std::string>{std::string("HookPack: Failed to set event hook '") + owner->GetObjectName() +
                                        "_onOther', function 'Missing.fn' not found!"}));

    // The owner and the cached record data go first, while the archive is still lent. The archive
    // is a local of this test, so the engine must let go of it before the test returns.
    ObjectManager::Get()->DestroyObjectEx(owner, __FILE__, __LINE__);
    ObjectManager::Get()->DestroyPendingObjects(ObjectManager::kDestroyAll);
    ObjectManager::Get()->ClearRecordData();
    lua.Engine().SetDatabaseArchive(nullptr);
}

TEST(HookPack, WithoutALuaStateNothingIsHooked)
{
    // A plain engine without the fixture gives no Lua state. The name is still read from the
    // record, but the hooks do nothing and leave no message.
    GAME::Test::RecordingEngine engine;
    Record const record(GAME::Test::TextRecordWriter().Field("onEvent", "handle"));
    TestHookPack pack;
    pack.LoadFromTable(1, record.Table());
    EXPECT_EQ(pack.GetFunctionName(kOnEvent), "handle");
    EXPECT_FALSE(pack.IsHooked(kOnEvent));
    pack.ExecuteEventHook(kOnEvent);
    EXPECT_FALSE(pack.ExecuteQueryHook(kOnQuery));
    EXPECT_TRUE(engine.Messages().empty());
}

TEST(HookPack, MovingHandsTheSlotsOver)
{
    LuaFixture lua;
    ASSERT_TRUE(lua.Run("function handle() end"));
    Record const record(GAME::Test::TextRecordWriter().Field("onEvent", "handle"));
    TestHookPack pack;
    pack.LoadFromTable(3, record.Table());
    // Moving into the base type loses nothing, since TestHookPack adds no data of its own.
    HookPack moved(std::move(pack));
    EXPECT_EQ(moved.GetCount(), kHookCount);
    // The emptied pack counts 0 slots, so even slot 0 is out of range and IsHooked answers false
    // without touching slots it has given away.
    EXPECT_EQ(pack.GetCount(), 0u);
    EXPECT_FALSE(pack.IsHooked(kOnEvent));
    EXPECT_TRUE(moved.IsHooked(kOnEvent));
}

} // namespace
