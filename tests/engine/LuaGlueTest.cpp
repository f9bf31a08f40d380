/*
 * Checks the layer that binds C++ functions to Lua and gives scripts a class model, dump functions
 * and read-only fields. Scripts run in a fixture state, and their effects are seen in three ways:
 * assertions inside the script, calls recorded by small bound C++ functions, and lines caught by
 * the print hook. The binding tests follow a call from the argument check through the choice of an
 * overload to either the C++ function or a report of the available overloads. The number tests fix
 * how script numbers become 32-bit integers.
 */
#include "engine/LuaGlue.h"

#include "engine/LuaManager.h"
#include "tests/support/LuaFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace GAME;
using namespace GAME::LUAGLUE;
using GAME::Test::LuaFixture;

// Each line runs in a state that has the class model; each must hold.
char const* const kClassModelChecks[] = {
    "assert(type(Animal) == 'table' and Animal.__cname == 'Animal')",
    "assert(getmetatable(pet) == Animal.__imt and Animal.__imt.__class == Animal)",
    "assert(pet.a == 1 and pet.b == 'two')",
    "assert(initArguments[1] == pet and initArguments[2] == 1 and initArguments[3] == 'two')",
    "assert(pet.undefined == nil)",
    "pet.free = 5; assert(rawget(pet, 'free') == 5)",
    "assert(pet.legs == 4)",
    "assert(pet.loud == 'WOOF')",
    // Derivation: a base's fields, getters and setters reach a derived
    // instance; a base's __init is found through the class's __index.
    "assert(Dog.__base == Animal and rexy.legs == 4 and rexy.loud == 'WOOF')",
    "assert(rexy.a == 'r' and rexy.b == 9)",
    "rexy.name = 'Rex'; assert(rawget(rexy, 'name') == nil and rexy.stored == 'Rex')",
    // Read-only fields and the plain-table accessors.
    "local t = {}; __luaglue.readonly(t, 'k', 1); __luaglue.readonly(t, 'k', 2); assert(t.k == 1)",
    "local t = setmetatable({ __getters = { x = function() return 7 end } }, { __index = __luaglue.tgetter }); "
    "assert(t.x == 7 and t.y == nil)",
    "local seen; local t = setmetatable({ __setters = { x = function(self, v) seen = v end } }, "
    "{ __newindex = __luaglue.tsetter }); t.x = 3; t.y = 4; assert(seen == 3 and rawget(t, 'x') == nil and "
    "rawget(t, 'y') == 4)",
    // A native constructor wins over the instance metatable.
    "local C = __luaglue.class('Made'); Made.__ctor = function(cls, v) return { made = v } end; "
    "assert(Made(8).made == 8)",
    "assert(__luaglue.version == '1.00' and __luaglue_version == '1.00')",
    "assert(dump == __luaglue.dump and dumpr == __luaglue.dumpr and dumpex == __luaglue.dumpex and "
    "class == __luaglue.class)",
};

TEST(LuaGlue, ClassModelFromAScript)
{
    LuaFixture lua;
    // The "or" in __init keeps the arguments of the first construction only. Dog("r", 9) runs the
    // inherited __init as well, and without it would overwrite what the checks expect from pet.
    // Animal must be fully set up before its instances are made and before Dog derives from it.
    ASSERT_TRUE(lua.Run(R"(
        class "Animal"
        Animal.legs = 4
        Animal.__getters = { loud = function(self) return "WOOF" end }
        Animal.__setters = { name = function(self, v) rawset(self, "stored", v) end }
        function Animal.__init(self, a, b)
            self.a = a
            self.b = b
            initArguments = initArguments or { self, a, b }
        end
        pet = Animal(1, "two")
        class "Dog" (Animal)
        rexy = Dog("r", 9)
    )"));
    // Each check is a chunk of its own, so its locals vanish, but all of them share one state:
    // fields set on pet or rexy stay set for the checks that follow.
    for (char const* check : kClassModelChecks)
        EXPECT_TRUE(lua.Run(check)) << check;
}

TEST(LuaGlue, DumpReachesThePrintHook)
{
    LuaFixture lua;
    lua.Engine().ClearMessages();
    ASSERT_TRUE(lua.Run("dumpr('t', { x = 1, s = 'v', inner = { deep = true } }, 1)"));
    std::vector<std::string> const printed = lua.Logged(LOG_SCRIPT);
    ASSERT_GE(printed.size(), 5u);
    EXPECT_EQ(printed.front().rfind("t = table: ", 0), 0u) << printed.front();
    EXPECT_EQ(printed[1], "{");
    EXPECT_EQ(printed.back(), "}");
    // Lua does not fix the order in which a table is walked, so the field lines are searched for
    // anywhere, and only the heading and the braces are checked by position.
    auto has = [&](std::string const& line) {
        return std::find(printed.begin(), printed.end(), line) != printed.end();
    };
    EXPECT_TRUE(has("   x = 1")) << "two spaces a level, joined by print's one space";
    EXPECT_TRUE(has("   s = 'v'"));
    // Depth 2 is beyond the limit of 1: the inner table is named, not opened.
    EXPECT_FALSE(has("   deep = true"));
}

// The layer's functions are tab-indented; without tabs they still compile,
// under their own chunk names, with their line breaks.
TEST(LuaGlue, FunctionSourcesLoadWithoutTabsUnderTheirChunkNames)
{
    LuaFixture lua;
    for (char const* name : {"dump", "dumpr", "dumpex", "readonly", "igetter", "isetter", "tgetter", "tsetter",
                             "instance", "derive", "class"}) {
        std::string const check = std::string("assert(type(__luaglue.") + name + ") == 'function')";
        EXPECT_TRUE(lua.Run(check)) << name;
    }
    EXPECT_FALSE(lua.Run("class(5)"));
    EXPECT_NE(LuaGlue::GetLastError().find("luaglue-class\"]:2: class name must be a string"), std::string::npos)
        << LuaGlue::GetLastError();
}

// The bound functions note their calls here, with the overload that ran and the value it got. It
// is shared by several tests, so each clears it before use.
std::vector<std::string> gCalls;
void LoadByText(std::string const& path)
{
    gCalls.push_back("text " + path);
}
void LoadByNumber(uint32_t value)
{
    gCalls.push_back("number " + std::to_string(value));
}
void TakeInt(int32_t value)
{
    gCalls.push_back("int " + std::to_string(value));
}

struct OverloadCall
{
    char const* code;
    char const* call;
};

// A number passes both tests and picks the one bound last; text that is not
// numeric fits only the first; a numeric string fits both.
OverloadCall const kOverloadCalls[] = {
    {"T.Load(5)", "number 5"},
    {"T.Load('abc')", "text abc"},
    {"T.Load('12')", "number 12"},
};

TEST(LuaGlue, SecondBindingOfANameBecomesTheDispatcherAndWinsATie)
{
    LuaFixture lua;
    lua_State* const L = lua.State();
    lua_newtable(L);
    // Binding and field access push values of their own, so the table is addressed by its absolute
    // position; a relative index would shift with each push.
    int const table = gLua.lua_gettop(L);
    LuaGlue::BindFunction(L, "T.Load", table, &LoadByText);
    gLua.lua_getfield(L, table, "Load");
    // Reading back the C function behind the field shows which entry point was installed: a single
    // binding is called directly, and a second one under the same name must replace it with the
    // function that picks among overloads.
    EXPECT_EQ(gLua.lua_tocfunction(L, -1), &LuaGlue::DirectCall);
    lua_pop(L, 1);
    LuaGlue::BindFunction(L, "T.Load", table, &LoadByNumber);
    gLua.lua_getfield(L, table, "Load");
    EXPECT_EQ(gLua.lua_tocfunction(L, -1), &LuaGlue::FunctionCall);
    lua_pop(L, 1);
    gLua.lua_setglobal(L, "T");
    // Setting the global pops the table, so a height of 0 shows that neither binding left anything
    // behind.
    ASSERT_EQ(gLua.lua_gettop(L), 0);

    for (OverloadCall const& test : kOverloadCalls) {
        gCalls.clear();
        ASSERT_TRUE(lua.Run(test.code)) << test.code;
        ASSERT_EQ(gCalls.size(), 1u) << test.code;
        EXPECT_EQ(gCalls[0], test.call) << test.code;
    }

    gCalls.clear();
    lua.Engine().ClearMessages();
    // With no argument neither overload fits, yet the script is not stopped. The report lists the
    // overload bound last first, the same order that lets it win a tie, and with an empty argument
    // list it leaves out the "for arguments" part.
    ASSERT_TRUE(lua.Run("T.Load()"));
    EXPECT_TRUE(gCalls.empty());
    std::vector<std::string> const printed = lua.Logged(LOG_SCRIPT);
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_EQ(printed[0].rfind("No matching function found, available overloads are...\n"
                               "void T.Load(uint32)\n"
                               "void T.Load(const string&)\n",
                               0),
              0u)
        << printed[0];
}

TEST(LuaGlue, MismatchWritesTheReportAndTheScriptGoesOn)
{
    LuaFixture lua;
    lua.Engine().ClearMessages();
    // Two arguments are passed to a function that takes three, so nothing matches and no
    // registration may be made. The call stands on the second line of the chunk, which is the #2
    // looked for in the trace.
    ASSERT_TRUE(lua.Run("function f() end\nScript.RegisterForUpdate(1, 'f')\nafter = 1"));
    EXPECT_EQ(lua.Number("after"), 1.0) << "no script error is raised";
    EXPECT_TRUE(lua.Manager().GetUpdateRegistrations().empty());
    std::vector<std::string> const printed = lua.Logged(LOG_SCRIPT);
    ASSERT_EQ(printed.size(), 1u);
    std::string const expected = "No matching function found for arguments 'number, string', available overloads "
                                 "are...\nvoid Script.RegisterForUpdate(uint32, const string&, int32)\n" +
                                 std::string(79, '-') + "\nCALL STACK:\n";
    EXPECT_EQ(printed[0].rfind(expected, 0), 0u) << printed[0];
    EXPECT_NE(printed[0].find("[string \"function f() end...\"] #2"), std::string::npos) << printed[0];
}

struct ArgumentTypes
{
    char const* arguments;
    char const* names;
};

// The values are ones that do not convert to the string Script.Load takes. Numbers are left out
// because they pass as text and would match.
ArgumentTypes const kArgumentTypes[] = {
    {"nil, true", "nil, bool"},
    {"{}, print", "table, function"},
    {"coroutine.create(function() end)", "thread"},
    {"newproxy and newproxy() or io", "userdata"},
};

TEST(LuaGlue, ReportNamesEveryArgumentType)
{
    LuaFixture lua;
    for (ArgumentTypes const& test : kArgumentTypes) {
        lua.Engine().ClearMessages();
        ASSERT_TRUE(lua.Run(std::string("Script.Load(") + test.arguments + ")")) << test.arguments;
        std::vector<std::string> const printed = lua.Logged(LOG_SCRIPT);
        ASSERT_EQ(printed.size(), 1u);
        EXPECT_EQ(printed[0].rfind(std::string("No matching function found for arguments '") + test.names + "'", 0), 0u)
            << printed[0];
    }
}

struct NumberCase
{
    // The fraction is cut toward zero first, then the value wraps: -3.9 becomes -3, and 4294967296
    // - 3 = 4294967293. Likewise 4294967296 wraps to 0. The two results for 1e20 and -1e20 add up
    // to 4294967296, as negated values must. NaN and infinity have no integer value and give 0.
    double number;
    uint32_t converted;
};

// Through a 64-bit wrap, never a cast of an out-of-range double.
NumberCase const kNumberCases[] = {
    {4294967295.0, 4294967295u},
    {-1.0, 4294967295u},
    {4294967296.0, 0u},
    {3.9, 3u},
    {-3.9, 4294967293u},
    {1e20, 1661992960u},
    {-1e20, 2632974336u},
    {std::numeric_limits<double>::quiet_NaN(), 0u},
    {std::numeric_limits<double>::infinity(), 0u},
};

TEST(LuaGlue, NumbersConvertToUnsigned32BitModulo2To32)
{
    for (NumberCase const& test : kNumberCases)
        EXPECT_EQ(NumberToUInt32(test.number), test.converted) << test.number;
}

TEST(LuaGlue, Int32ParametersTruncateTowardZeroAndWrap)
{
    LuaFixture lua;
    lua_State* const L = lua.State();
    // The globals index of 5.1 stands in for a table here, so the function becomes a global
    // without anything being pushed first.
    LuaGlue::BindFunction(L, "TakeInt", kLuaGlobalsIndex51, &TakeInt);
    gCalls.clear();
    // -5.7 loses its fraction and gives -5, not -6. 2147483648 is one above the largest signed
    // value and wraps to the smallest. The numeric string is converted like a number.
    ASSERT_TRUE(lua.Run("TakeInt(-5.7) TakeInt(2147483648) TakeInt('12')"));
    EXPECT_EQ(gCalls, (std::vector<std::string>{"int -5", "int -2147483648", "int 12"}));
}

TEST(LuaGlue, LoggingSwitchesReportAttachingAndBinding)
{
    LuaFixture lua;
    lua.Engine().SetLuaGlueLogging(true);
    EXPECT_EQ(LuaGlue::GetLogging(), 7u);
    lua.Engine().ClearMessages();
    // Other tests call Script functions without this step, so the fixture has already bound them.
    // Initialising again with logging on is what makes the attach line and the binding lines
    // appear.
    ASSERT_TRUE(lua.Manager().Initialize(false, false));
    std::vector<std::string> const printed = lua.Logged(LOG_SCRIPT);
    ASSERT_GE(printed.size(), 4u);
    EXPECT_EQ(printed[0].rfind("LuaGlue v1.00 - Attached to state 0x", 0), 0u) << printed[0];
    // The extra 16 characters are the hexadecimal digits of a 64-bit pointer, with leading zeros
    // kept.
    EXPECT_EQ(printed[0].size(), std::string("LuaGlue v1.00 - Attached to state 0x").size() + 16)
        << "the address at full width";
    EXPECT_EQ(printed[1], "LuaGlue::BindFunction - 'void Script.Load(const string&)'");
    EXPECT_EQ(printed[2], "LuaGlue::BindFunction - 'void Script.RegisterForUpdate(uint32, const string&, int32)'");
    EXPECT_EQ(printed[3], "LuaGlue::BindFunction - 'void Script.UnregisterForUpdate(uint32, const string&)'");

    lua.Engine().ClearMessages();
    // Nothing was registered by this test, so "success" in the log means that an overload matched
    // and ran, not that an entry was removed.
    ASSERT_TRUE(lua.Run("function f() end Script.UnregisterForUpdate(1, 'f')"));
    std::vector<std::string> const calls = lua.Logged(LOG_SCRIPT);
    EXPECT_NE(std::find(calls.begin(), calls.end(), "LuaGlue::FunctionCall - 'Script.UnregisterForUpdate': success"),
              calls.end());
    // GetLogging is read without any object, so the setting is not tied to this fixture; switching
    // it off keeps the extra lines out of later tests that count what was printed.
    lua.Engine().SetLuaGlueLogging(false);
    EXPECT_EQ(LuaGlue::GetLogging(), 0u);
}

} // namespace
