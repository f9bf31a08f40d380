/*
 * Checks how the function table for Lua is filled from whatever a module exports, and which
 * interface variant that gives. The first two tests use a resolver over a set of names instead of
 * a real module, so names can be taken away to imitate 5.1, 5.2 or LuaJIT. The pointers it hands
 * out are markers that are compared but not called. The last test binds the Lua that is linked
 * into the process and runs a script through it.
 */
#include "engine/LuaApi.h"

#include "tests/support/LuaFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace GAME::LUAGLUE;

// Every name any variant asks for.
std::vector<std::string> const kEveryName = {"lua_gettop",        "lua_settop",
                                             "lua_isnumber",      "lua_isstring",
                                             "lua_isuserdata",    "lua_iscfunction",
                                             "lua_toboolean",     "lua_tolstring",
                                             "lua_tothread",      "lua_tocfunction",
                                             "lua_touserdata",    "lua_type",
                                             "lua_typename",      "lua_createtable",
                                             "luaL_newmetatable", "lua_newuserdata",
                                             "lua_pushnil",       "lua_pushboolean",
                                             "lua_pushnumber",    "lua_pushinteger",
                                             "lua_pushstring",    "lua_pushlightuserdata",
                                             "lua_pushcclosure",  "lua_pushthread",
                                             "lua_pushvalue",     "lua_remove",
                                             "lua_replace",       "lua_getfield",
                                             "lua_setfield",      "lua_rawget",
                                             "lua_rawset",        "lua_rawgeti",
                                             "lua_rawseti",       "lua_gettable",
                                             "lua_settable",      "lua_getmetatable",
                                             "lua_setmetatable",  "lua_getupvalue",
                                             "lua_newstate",      "luaL_newstate",
                                             "luaL_loadstring",   "luaopen_base",
                                             "luaopen_debug",     "luaopen_io",
                                             "luaopen_math",      "luaopen_os",
                                             "luaopen_package",   "luaopen_string",
                                             "luaopen_table",     "lua_close",
                                             "lua_atpanic",       "lua_gc",
                                             "lua_getstack",      "lua_getlocal",
                                             "lua_getinfo",       "luaL_ref",
                                             "luaL_unref",        "lua_objlen",
                                             "lua_rawlen",        "lua_equal",
                                             "lua_tonumber",      "lua_tointeger",
                                             "luaL_loadbuffer",   "lua_call",
                                             "lua_pcall",         "lua_getglobal",
                                             "lua_setglobal",     "luaopen_bit32",
                                             "luaopen_coroutine", "lua_compare",
                                             "lua_tonumberx",     "lua_tointegerx",
                                             "luaL_loadbufferx",  "lua_callk",
                                             "lua_pcallk",        "luaopen_bit",
                                             "luaopen_jit",       "luaopen_ffi",
                                             "luaJIT_setmode"};

// One imitated module: the full list of names less those in missing, and the variant number that
// must come out, where 0 means the module was refused.
struct VariantCase
{
    char const* what;
    std::vector<std::string> missing;
    int variant;
};

// What a module exports decides the variant; 5.2's own name wins over the
// LuaJIT marker, and any missing required name gives 0.
VariantCase const kVariantCases[] = {
    {"5.2 name and LuaJIT marker", {}, 2},
    {"LuaJIT marker alone", {"lua_getglobal"}, 3},
    {"neither", {"lua_getglobal", "luaJIT_setmode"}, 1},
    {"5.2 missing a 5.2 name", {"lua_pcallk"}, 0},
    {"LuaJIT missing luaopen_ffi", {"lua_getglobal", "luaopen_ffi"}, 0},
    {"5.1 missing a common name", {"lua_getglobal", "luaJIT_setmode", "lua_gettop"}, 0},
    {"5.1 missing the length function", {"lua_getglobal", "luaJIT_setmode", "lua_objlen"}, 0},
    {"5.2 without lua_objlen", {"lua_objlen", "lua_equal", "lua_pcall"}, 2},
};

// With nothing removed, both lua_getglobal and luaJIT_setmode are present and the result is 2.
// Removing the first leaves the marker to decide, which gives 3, and removing both gives 1. The
// last row shows that 5.2 does not need lua_objlen, lua_equal or lua_pcall to be exported.
TEST(LuaApi, ChoosesTheVariantFromTheExportedNames)
{
    for (VariantCase const& test : kVariantCases) {
        // The set is built anew for each row, so names removed for one case do not stay missing in
        // the next.
        std::set<std::string> exported(kEveryName.begin(), kEveryName.end());
        for (std::string const& name : test.missing)
            exported.erase(name);
        std::vector<std::string> asked;
        // The resolver records each request before it answers, so a request for a missing name is
        // seen as well. It captures both containers by reference, so they must outlive the call to
        // ResolveLuaApi.
        LuaSymbolResolver const resolve = [&](char const* name) -> void* {
            asked.emplace_back(name);
            return exported.count(name) != 0 ? reinterpret_cast<void*>(0x1000) : nullptr;
        };
        LuaApi api{};
        EXPECT_EQ(ResolveLuaApi(resolve, api), test.variant) << test.what;
        // The fetching goes on past a missing name: the last names are asked
        // for all the same.
        bool const askedForCall = std::find(asked.begin(), asked.end(), "lua_pcall") != asked.end() ||
                                  std::find(asked.begin(), asked.end(), "lua_pcallk") != asked.end();
        // Either spelling of the protected call will do, since the variant decides which of the
        // two is asked for.
        EXPECT_TRUE(askedForCall) << test.what;
    }
}

TEST(LuaApi, FillsTheOtherInterfacesNamesWithTheLayersOwnFunctions)
{
    std::set<std::string> exported(kEveryName.begin(), kEveryName.end());
    // The set is captured by reference, so the later erase changes what this same resolver
    // answers.
    LuaSymbolResolver const resolve = [&](char const* name) -> void* {
        return exported.count(name) != 0 ? reinterpret_cast<void*>(0x1000) : nullptr;
    };
    void* const fake = reinterpret_cast<void*>(0x1000);

    LuaApi api52{};
    ASSERT_EQ(ResolveLuaApi(resolve, api52), 2);
    EXPECT_EQ(reinterpret_cast<void*>(api52.lua_getglobal), fake);
    // The imitated module exports these names too, so a plain fetch would have given the marker. A
    // pointer that is neither null nor the marker shows that the layer put in a function of its
    // own, which lets callers use the 5.1 names on 5.2 as well.
    for (void* forwarded :
         {reinterpret_cast<void*>(api52.lua_pcall), reinterpret_cast<void*>(api52.lua_call),
          reinterpret_cast<void*>(api52.lua_equal), reinterpret_cast<void*>(api52.lua_tonumber),
          reinterpret_cast<void*>(api52.lua_tointeger), reinterpret_cast<void*>(api52.luaL_loadbuffer)}) {
        EXPECT_NE(forwarded, nullptr);
        EXPECT_NE(forwarded, fake);
    }

    // Without this name the same export list is no longer taken for 5.2, and the LuaJIT marker
    // decides.
    exported.erase("lua_getglobal");
    LuaApi api51{};
    ASSERT_EQ(ResolveLuaApi(resolve, api51), 3);
    // The roles are now swapped: lua_pcall comes straight from the module, and the two global
    // accessors are the layer's own. lua_setglobal is still exported here, so its differing
    // pointer shows that the export was passed over.
    EXPECT_EQ(reinterpret_cast<void*>(api51.lua_pcall), fake);
    EXPECT_NE(reinterpret_cast<void*>(api51.lua_getglobal), nullptr);
    EXPECT_NE(reinterpret_cast<void*>(api51.lua_getglobal), fake);
    EXPECT_NE(reinterpret_cast<void*>(api51.lua_setglobal), fake);
}

// The engine links LuaJIT, so the module is in the process without a load.
TEST(LuaApi, BindsTheLinkedLuaJitAsVariantThreeAndRunsAScript)
{
    // Binding comes first because the version and index values checked below, and the script run
    // after them, depend on its result.
    ASSERT_TRUE(BindLuaApi());
    EXPECT_TRUE(BindLuaApi()) << "later calls give the first result";
    EXPECT_EQ(LuaApiVersion, 3);
    EXPECT_EQ(LuaRegistryIndex, -10000);
    // In the 5.1 interface, upvalues are counted down from the globals index, -10002, so the first
    // one is -10002 - 1 = -10003.
    EXPECT_EQ(LuaUpvalueIndex(1), -10003);

    GAME::Test::LuaFixture lua;
    ASSERT_NE(lua.State(), nullptr);
    // Running a script goes through real functions, which the marker pointers of the other tests
    // could not show.
    ASSERT_TRUE(lua.Run("answer = 6 * 7"));
    EXPECT_EQ(lua.Number("answer"), 42.0);
}

} // namespace
