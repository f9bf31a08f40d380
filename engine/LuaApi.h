#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

// The Lua runtime is reached only through the function table below, filled by
// name from whichever runtime module the process holds (Lua 5.1, LuaJIT or
// Lua 5.2), so that one engine build works with any of them. The types are
// the runtime's C interface types, declared here rather than taken from a
// runtime header so that the table's members can carry the runtime's names.
struct lua_State;

namespace GAME::LUAGLUE {

using lua_CFunction = int (*)(lua_State*);
using lua_Number = double;
using lua_Integer = std::ptrdiff_t;
static_assert(sizeof(lua_Integer) == 8, "the runtime's integer is 64-bit here");

enum LuaType : int
{
    LUA_TNONE = -1,
    LUA_TNIL = 0,
    LUA_TBOOLEAN = 1,
    LUA_TLIGHTUSERDATA = 2,
    LUA_TNUMBER = 3,
    LUA_TSTRING = 4,
    LUA_TTABLE = 5,
    LUA_TFUNCTION = 6,
    LUA_TUSERDATA = 7,
    LUA_TTHREAD = 8,
};

constexpr int LUA_MULTRET = -1;
constexpr int LUA_GCSTOP = 0;
constexpr int LUA_GCRESTART = 1;
constexpr int LUA_GCCOLLECT = 2;
constexpr int LUA_GCCOUNT = 3;
constexpr int LUA_GCCOUNTB = 4;
constexpr int LUA_NOREF = -2;
constexpr int LUA_REFNIL = -1;
constexpr int LUA_OPEQ = 0;
constexpr int kLuaIdSize = 60;

// The activation record of the 5.1 interface (Lua 5.1 and LuaJIT).
struct LuaDebug51
{
    int event;
    char const* name;
    char const* namewhat;
    char const* what;
    char const* source;
    int currentline;
    int nups;
    int linedefined;
    int lastlinedefined;
    char short_src[kLuaIdSize];
    int i_ci;
};

// The activation record of Lua 5.2.
struct LuaDebug52
{
    int event;
    char const* name;
    char const* namewhat;
    char const* what;
    char const* source;
    int currentline;
    int linedefined;
    int lastlinedefined;
    unsigned char nups;
    unsigned char nparams;
    char isvararg;
    char istailcall;
    char short_src[kLuaIdSize];
    void* i_ci;
};

// Room for either record; the bound variant says which one the runtime fills.
struct lua_Debug
{
    union {
        LuaDebug51 v51;
        LuaDebug52 v52;
    };
    char const* Name() const;
    char const* NameWhat() const;
    char const* ShortSource() const;
    int CurrentLine() const;
};

// One pointer per runtime function, named as the runtime names it. In
// variants 1 and 3 lua_getglobal and lua_setglobal point at the layer's own
// functions; in variant 2 the six 5.1 names that 5.2 dropped do.
struct LuaApi
{
    int (*lua_gettop)(lua_State*);
    void (*lua_settop)(lua_State*, int);
    int (*lua_isnumber)(lua_State*, int);
    int (*lua_isstring)(lua_State*, int);
    int (*lua_isuserdata)(lua_State*, int);
    int (*lua_iscfunction)(lua_State*, int);
    int (*lua_toboolean)(lua_State*, int);
    char const* (*lua_tolstring)(lua_State*, int, size_t*);
    lua_State* (*lua_tothread)(lua_State*, int);
    lua_CFunction (*lua_tocfunction)(lua_State*, int);
    void* (*lua_touserdata)(lua_State*, int);
    int (*lua_type)(lua_State*, int);
    char const* (*lua_typename)(lua_State*, int);
    void (*lua_createtable)(lua_State*, int, int);
    int (*luaL_newmetatable)(lua_State*, char const*);
    void* (*lua_newuserdata)(lua_State*, size_t);
    void (*lua_pushnil)(lua_State*);
    void (*lua_pushboolean)(lua_State*, int);
    void (*lua_pushnumber)(lua_State*, lua_Number);
    void (*lua_pushinteger)(lua_State*, lua_Integer);
    void (*lua_pushstring)(lua_State*, char const*);
    void (*lua_pushlightuserdata)(lua_State*, void*);
    void (*lua_pushcclosure)(lua_State*, lua_CFunction, int);
    int (*lua_pushthread)(lua_State*);
    void (*lua_pushvalue)(lua_State*, int);
    void (*lua_remove)(lua_State*, int);
    void (*lua_replace)(lua_State*, int);
    void (*lua_getfield)(lua_State*, int, char const*);
    void (*lua_setfield)(lua_State*, int, char const*);
    void (*lua_rawget)(lua_State*, int);
    void (*lua_rawset)(lua_State*, int);
    void (*lua_rawgeti)(lua_State*, int, int);
    void (*lua_rawseti)(lua_State*, int, int);
    void (*lua_gettable)(lua_State*, int);
    void (*lua_settable)(lua_State*, int);
    int (*lua_getmetatable)(lua_State*, int);
    int (*lua_setmetatable)(lua_State*, int);
    char const* (*lua_getupvalue)(lua_State*, int, int);
    lua_State* (*lua_newstate)(void* (*)(void*, void*, size_t, size_t), void*);
    lua_State* (*luaL_newstate)();
    int (*luaL_loadstring)(lua_State*, char const*);
    lua_CFunction luaopen_base;
    lua_CFunction luaopen_debug;
    lua_CFunction luaopen_io;
    lua_CFunction luaopen_math;
    lua_CFunction luaopen_os;
    lua_CFunction luaopen_package;
    lua_CFunction luaopen_string;
    lua_CFunction luaopen_table;
    void (*lua_close)(lua_State*);
    lua_CFunction (*lua_atpanic)(lua_State*, lua_CFunction);
    int (*lua_gc)(lua_State*, int, int);
    int (*lua_getstack)(lua_State*, int, lua_Debug*);
    char const* (*lua_getlocal)(lua_State*, lua_Debug const*, int);
    int (*lua_getinfo)(lua_State*, char const*, lua_Debug*);
    int (*luaL_ref)(lua_State*, int);
    void (*luaL_unref)(lua_State*, int, int);
    // lua_objlen, or lua_rawlen in variant 2.
    size_t (*lua_objlen)(lua_State*, int);

    // The 5.1 interface (variants 1 and 3), forwarded in variant 2.
    int (*lua_equal)(lua_State*, int, int);
    lua_Number (*lua_tonumber)(lua_State*, int);
    lua_Integer (*lua_tointeger)(lua_State*, int);
    int (*luaL_loadbuffer)(lua_State*, char const*, size_t, char const*);
    void (*lua_call)(lua_State*, int, int);
    int (*lua_pcall)(lua_State*, int, int, int);
    void (*lua_getglobal)(lua_State*, char const*);
    void (*lua_setglobal)(lua_State*, char const*);

    // Lua 5.2 only.
    lua_CFunction luaopen_bit32;
    lua_CFunction luaopen_coroutine;
    int (*lua_compare)(lua_State*, int, int, int);
    lua_Number (*lua_tonumberx)(lua_State*, int, int*);
    lua_Integer (*lua_tointegerx)(lua_State*, int, int*);
    int (*luaL_loadbufferx)(lua_State*, char const*, size_t, char const*, char const*);
    void (*lua_callk)(lua_State*, int, int, int, lua_CFunction);
    int (*lua_pcallk)(lua_State*, int, int, int, int, lua_CFunction);

    // LuaJIT only.
    lua_CFunction luaopen_bit;
    lua_CFunction luaopen_jit;
    lua_CFunction luaopen_ffi;
    int (*luaJIT_setmode)(lua_State*, int, int);
};

// The runtime bound by BindLuaApi. Main thread only once bound.
extern LuaApi gLua;
// 0 not bound, 1 Lua 5.1, 2 Lua 5.2, 3 LuaJIT.
extern int LuaApiVersion;
// The registry pseudo-index and the base below which upvalue i of a native
// closure lies (LuaUpvalueIndex); 5.1's values until a 5.2 runtime is bound.
extern int LuaRegistryIndex;
extern int LuaUpvalueBase;
// The 5.1 globals pseudo-index; unused in variant 2.
constexpr int kLuaGlobalsIndex51 = -10002;

// Pushes the globals table.
void PushGlobals(lua_State* L);

inline int LuaUpvalueIndex(int i)
{
    return LuaUpvalueBase - i;
}

// Finds one exported name of the runtime module; null when it is missing.
using LuaSymbolResolver = std::function<void*(char const* name)>;

// Chooses the variant from what `resolve` finds and fills `api` with every
// name that variant needs (every missing one makes the result 0, but the rest
// are still fetched). Writes nothing global, so tests can feed it tables.
int ResolveLuaApi(LuaSymbolResolver const& resolve, LuaApi& api);

// Binds the runtime module already in the process ("lua51.dll", then
// "lua52.dll", then "lua5.1.dll") into gLua, once per process; later calls
// give the first result. True when a variant was bound.
bool BindLuaApi();

// Small helpers over gLua with the 5.1 macro meanings.
inline void lua_pop(lua_State* L, int n)
{
    gLua.lua_settop(L, -n - 1);
}
inline void lua_pushcfunction(lua_State* L, lua_CFunction f)
{
    gLua.lua_pushcclosure(L, f, 0);
}
inline char const* lua_tostring(lua_State* L, int i)
{
    return gLua.lua_tolstring(L, i, nullptr);
}
inline bool lua_isfunction(lua_State* L, int i)
{
    return gLua.lua_type(L, i) == LUA_TFUNCTION;
}
inline bool lua_istable(lua_State* L, int i)
{
    return gLua.lua_type(L, i) == LUA_TTABLE;
}
inline bool lua_isnil(lua_State* L, int i)
{
    return gLua.lua_type(L, i) == LUA_TNIL;
}
inline void lua_newtable(lua_State* L)
{
    gLua.lua_createtable(L, 0, 0);
}

} // namespace GAME::LUAGLUE
