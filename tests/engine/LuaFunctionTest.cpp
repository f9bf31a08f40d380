/*
 * Checks the handles that C++ code holds on script functions and registry values, along with the
 * helpers that run source, print, and describe errors and the stack. A typical test runs a script
 * in a fresh fixture, looks up a function by name, calls it through its handle, and reads back
 * globals or the kept error text. Many of them also compare the stack height after the call,
 * because a value left behind or popped too often would shift the indices of whoever uses the
 * stack next.
 */
#include "engine/LuaFunction.h"

#include "engine/LuaGlue.h"
#include "tests/support/LuaFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

namespace {

using namespace GAME;
using namespace GAME::LUAGLUE;
using GAME::Test::LuaFixture;

// Two copies would share one registry reference and each could give it up, so a handle can only be
// moved.
static_assert(!std::is_copy_constructible_v<LuaFunction> && std::is_nothrow_move_constructible_v<LuaFunction>);

// The separator line between the sections of a stack trace, 79 characters long.
std::string const kDashes(79, '-');

// Holds functions at three depths, and non-functions at the places where a look-up might wrongly
// accept them or try to index them.
char const* const kLookupScript = R"(
    plain = function() end
    number = 5
    a = { b = 5, f = function() end, t = { g = function() end } }
)";

struct Lookup
{
    char const* name;
    bool valid;
};

// A name whose middle part is not a table stops at once; every look-up
// leaves the stack as it found it.
Lookup const kLookups[] = {
    {"plain", true}, {"number", false}, {"missing", false}, {"a", false},           {"a.f", true},
    {"a.b", false},  {"a.b.c", false},  {"a.t.g", true},    {"a.t.x", false},       {"missing.f", false},
    {"a.", false},   {".plain", false}, {"", false},        {"a.missing.g", false},
};

TEST(LuaFunction, LooksUpDottedNamesWithABalancedStack)
{
    LuaFixture lua;
    lua_State* const L = lua.State();
    ASSERT_TRUE(lua.Run(kLookupScript));
    // With this marker the expected height is 1, so a look-up that pops one value too many shows
    // up as 0 and one that leaves a value shows up as 2.
    gLua.lua_pushstring(L, "below");
    for (Lookup const& test : kLookups) {
        LuaFunction const function = LuaGlue::GetFunction(L, test.name);
        EXPECT_EQ(function.IsValid(), test.valid) << test.name;
        EXPECT_EQ(gLua.lua_gettop(L), 1) << test.name;
        if (test.valid) {
            EXPECT_EQ(function.GetName(), test.name);
        }
    }
}

// Ignores the message it is given and returns fixed text, so a test can tell the handler's result
// from the raw error.
int ConstantHandler(lua_State* L)
{
    gLua.lua_pushstring(L, "handled");
    return 1;
}

struct HandlerCall
{
    char const* function;
    bool succeeds;
    char const* errorText;
};

// The handler sits at top minus arguments minus 1 and goes in every case.
HandlerCall const kHandlerCalls[] = {
    {"function(a, b) sum = a + b end", true, ""},
    {"function(a, b) error('no') end", false, "handled"},
};

TEST(LuaFunction, PerformCallFindsTheHandlerBelowTheFunctionAndRemovesIt)
{
    LuaFixture lua;
    lua_State* const L = lua.State();
    for (HandlerCall const& test : kHandlerCalls) {
        ASSERT_TRUE(lua.Run(std::string("target = ") + test.function));
        LuaFunction function = LuaGlue::GetFunction(L, "target");
        ASSERT_TRUE(function.IsValid());
        // Builds the layout PerformCall expects, from the bottom: 1 marker, 2 handler, 3 function,
        // 4 and 5 the arguments. With the top at 5 and two arguments, the handler is found at 5 -
        // 2 - 1 = 2. Pushing in another order would make a different value the handler. Afterwards
        // only the marker is left.
        gLua.lua_pushstring(L, "below");
        lua_pushcfunction(L, &ConstantHandler);
        function.Push();
        gLua.lua_pushnumber(L, 2);
        gLua.lua_pushnumber(L, 3);
        EXPECT_EQ(function.PerformCall(2, 0, &ConstantHandler), test.succeeds) << test.function;
        EXPECT_EQ(function.GetErrorText(), test.errorText) << test.function;
        EXPECT_EQ(gLua.lua_gettop(L), 1) << test.function;
        lua_pop(L, 1);
    }
    // The sum comes from the first row, 2 + 3; the failing function of the second row does not
    // touch it.
    EXPECT_EQ(lua.Number("sum"), 5.0);
}

TEST(LuaFunction, StackTraceStartsWithTheMessageAndListsStackUpvaluesAndLocals)
{
    LuaFixture lua;
    ASSERT_TRUE(lua.Run(R"(
        local captured = "up"
        function fails()
            local answer = 42
            error("boom " .. captured)
        end
    )"));
    LuaFunction function = LuaGlue::GetFunction(lua.State(), "fails");
    // Lua runs the handler before it unwinds the stack, which is why the trace can still read the
    // locals of the failed function.
    EXPECT_FALSE(function.Call(&LuaGlue::BuildStackTrace));
    std::string const& text = function.GetErrorText();
    std::string const start = "]:5: boom up\n" + kDashes + "\nCALL STACK:\n";
    EXPECT_NE(text.find(start), std::string::npos) << text;
    // A reverse search limited to position 0 is a test for a prefix: it gives 0 only if the text
    // starts that way.
    EXPECT_EQ(text.rfind("[string", 0), 0u) << text;
    EXPECT_NE(text.find("\t[C] :: error [global]\n\t[string \"...\"] #5\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n" + kDashes + "\nUPVALUES:\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\tcaptured = up\n"), std::string::npos) << text;
    EXPECT_NE(text.find("LOCALS:\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\tanswer = 42\n"), std::string::npos) << text;
    EXPECT_EQ(gLua.lua_gettop(lua.State()), 0);
}

TEST(LuaFunction, StackTraceOfANonTextErrorStartsEmpty)
{
    LuaFixture lua;
    ASSERT_TRUE(lua.Run("function fails() error({}) end"));
    LuaFunction function = LuaGlue::GetFunction(lua.State(), "fails");
    EXPECT_FALSE(function.Call(&LuaGlue::BuildStackTrace));
    // A table has no text to show, so the message part is empty and the trace begins with the line
    // break that would follow it.
    EXPECT_EQ(function.GetErrorText().rfind("\n" + kDashes + "\nCALL STACK:\n", 0), 0u) << function.GetErrorText();
}

TEST(LuaFunction, EmptyAndNilReferencesAreRefused)
{
    LuaFixture lua;
    lua_State* const L = lua.State();
    LuaFunction nilReference(L, "nil", LUA_REFNIL);
    LuaFunction none(L, "none", LUA_NOREF);
    LuaFunction empty;
    // A default-constructed handle has no state at all, yet it must refuse a call just like the
    // two with special references. The height of 0 also shows that no handler was pushed and then
    // forgotten.
    for (LuaFunction* function : {&nilReference, &none, &empty}) {
        EXPECT_FALSE(function->IsValid());
        EXPECT_FALSE(function->Call(&LuaGlue::BuildStackTrace));
        EXPECT_FALSE(function->CallWithInt(1, nullptr));
        EXPECT_EQ(gLua.lua_gettop(L), 0);
    }
}

TEST(LuaFunction, CallWithIntPassesTheFullUnsignedRange)
{
    LuaFixture lua;
    ASSERT_TRUE(lua.Run("function take(v) got = v end"));
    LuaFunction function = LuaGlue::GetFunction(lua.State(), "take");
    // The two large values do not fit a signed 32-bit integer and would arrive negative if they
    // passed through one. A Lua number is a double and holds all 32-bit values exactly.
    for (uint32_t value : {0u, 1u, 2147483648u, 4294967295u}) {
        ASSERT_TRUE(function.CallWithInt(value, &LuaGlue::BuildStackTrace));
        EXPECT_EQ(lua.Number("got"), static_cast<double>(value));
    }
}

TEST(LuaFunction, MovingTakesTheReferenceAndLeavesNone)
{
    LuaFixture lua;
    ASSERT_TRUE(lua.Run("function one() calls = (calls or 0) + 1 end function two() end"));
    LuaFunction first = LuaGlue::GetFunction(lua.State(), "one");
    int const reference = first.GetReference();
    LuaFunction moved(std::move(first));
    // Reading the source after the move is intended: it must hold LUA_NOREF, or both objects would
    // own the same reference.
    EXPECT_EQ(first.GetReference(), LUA_NOREF);
    EXPECT_FALSE(first.IsValid());
    EXPECT_EQ(moved.GetReference(), reference);
    // The target already refers to another function, so the assignment has to replace a live
    // reference and not just fill an empty handle.
    LuaFunction target = LuaGlue::GetFunction(lua.State(), "two");
    target = std::move(moved);
    EXPECT_EQ(target.GetName(), "one");
    EXPECT_TRUE(target.Call(nullptr));
    EXPECT_EQ(lua.Number("calls"), 1.0);
}

struct ExecuteCase
{
    char const* source;
    bool succeeds;
    char const* lastError;
};

// Both kinds of failure keep their own text as the last error and leave the
// stack as it was.
ExecuteCase const kExecuteCases[] = {
    {"ran = true", true, ""},
    {"this is not lua", false, "'=' expected near 'is'"},
    {"error('at run time')", false, "at run time\n"},
    {"x = = 1", false, "unexpected symbol near '='"},
};

TEST(LuaFunction, ExecuteKeepsTheFailureTextAndBalancesTheStack)
{
    LuaFixture lua;
    lua_State* const L = lua.State();
    for (ExecuteCase const& test : kExecuteCases) {
        // Each round ends with a compile failure that sets the last error, so it is cleared here
        // before the next source is judged.
        LuaGlue::ClearLastError();
        EXPECT_EQ(LuaGlue::Execute(L, test.source, &LuaGlue::BuildStackTrace), test.succeeds) << test.source;
        EXPECT_EQ(gLua.lua_gettop(L), 0) << test.source;
        if (test.succeeds) {
            EXPECT_TRUE(LuaGlue::GetLastError().empty());
        } else {
            // The expected text is searched for inside the message, because the chunk name and
            // line come before it. The line break after "at run time" shows that the run-time
            // failure went through the trace builder, which starts its separator there.
            EXPECT_NE(LuaGlue::GetLastError().find(test.lastError), std::string::npos) << LuaGlue::GetLastError();
        }
        EXPECT_FALSE(LuaGlue::Execute(L, "(", nullptr));
        EXPECT_EQ(gLua.lua_gettop(L), 0) << "a compile failure without a handler";
    }
}

TEST(LuaFunction, StackDumpListsEachValueAndChangesNothing)
{
    LuaFixture lua;
    lua_State* const L = lua.State();
    gLua.lua_pushstring(L, "text");
    gLua.lua_pushnumber(L, 5);
    gLua.lua_pushboolean(L, 1);
    std::vector<std::string> lines;
    LuaGlue::CollectStackDump(L, lines);
    // The first line gives the height, then the values follow from the bottom of the stack up,
    // with only the string in quotes.
    EXPECT_EQ(lines, (std::vector<std::string>{"Lua stack size is 3", "1: 'text'", "2: 5", "3: true"}));
    EXPECT_EQ(gLua.lua_gettop(L), 3);
    EXPECT_EQ(gLua.lua_type(L, 1), LUA_TSTRING);

    // Lines are cut to their buffer, never overrun.
    lua_pop(L, 3);
    gLua.lua_pushstring(L, std::string(600, 'x').c_str());
    lines.clear();
    LuaGlue::CollectStackDump(L, lines);
    ASSERT_EQ(lines.size(), 2u);
    // The 255 characters include the index and the opening quote, so fewer than 255 of the 600
    // letters remain.
    EXPECT_EQ(lines[1].size(), 255u);
}

TEST(LuaFunction, PrintGoesThroughTheScriptsPrintAndIsCut)
{
    LuaFixture lua;
    // Clears what was logged while the state was set up, so that the count below covers just the
    // two prints.
    lua.Engine().ClearMessages();
    LuaGlue::Print(lua.State(), "value %d of %s", 3, "many");
    LuaGlue::Print(lua.State(), "%s", std::string(5000, 'y').c_str());
    std::vector<std::string> const printed = lua.Logged(LOG_SCRIPT);
    ASSERT_EQ(printed.size(), 2u);
    EXPECT_EQ(printed[0], "value 3 of many");
    EXPECT_EQ(printed[1].size(), 2047u);

    // Without a "print" nothing happens.
    ASSERT_TRUE(lua.Run("print = nil"));
    LuaGlue::Print(lua.State(), "lost");
    EXPECT_EQ(gLua.lua_gettop(lua.State()), 0);
}

TEST(LuaRegistryRef, SetsTablesAndTrueInEachKind)
{
    LuaFixture lua;
    lua_State* const L = lua.State();
    {
        // The handle starts with nothing and takes a registry reference on the first value set.
        // Storing true afterwards replaces what the handle holds but not the table already
        // published as madeTable, which the final assertion confirms.
        LuaRegistryRef reference(L);
        EXPECT_EQ(reference.GetKind(), LuaRegistryRef::kNothing);
        reference.SetNewTable();
        EXPECT_EQ(reference.GetKind(), LuaRegistryRef::kRegistry);
        reference.SetGlobal("madeTable");
        reference.SetTrue();
        reference.SetGlobal("madeTrue");
        reference.Release();
        EXPECT_EQ(reference.GetIndex(), LUA_NOREF);
    }
    // The nil makes stack position 1 exist before a handle is tied to it.
    gLua.lua_pushnil(L);
    {
        // Given an index, the handle writes into that stack position and takes no registry
        // reference. Its scope ends before the pop below, so it does not outlive the value it
        // refers to.
        LuaRegistryRef slot(L, 1);
        slot.SetNewTable();
        EXPECT_TRUE(lua_istable(L, 1));
        slot.SetTrue();
        EXPECT_EQ(gLua.lua_type(L, 1), LUA_TBOOLEAN);
        slot.SetGlobal("slotTrue");
    }
    lua_pop(L, 1);
    EXPECT_TRUE(lua.Run("assert(type(madeTable) == 'table' and madeTrue == true and slotTrue == true)"));
}

} // namespace
