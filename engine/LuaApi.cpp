/*
 * Connects the engine to whichever Lua runtime the process already holds, through one table of
 * function pointers. BindLuaApi finds the loaded module and hands a name lookup to ResolveLuaApi,
 * which picks the variant, fetches each name through a Fetcher and fills gaps between the 5.1 and
 * 5.2 interfaces with the small forwarders here. The variant number then decides the registry and
 * upvalue bases, how PushGlobals reaches the globals and which activation record lua_Debug reads.
 * Binding has to succeed before any call goes through gLua, because its pointers start out null.
 */
#include "engine/LuaApi.h"

#include "platform/DynamicLibrary.h"

#include <cstring>

// The one runtime function the library links, so that the runtime module is
// loaded with the library; everything else is bound by name.
extern "C" lua_State* lua_newstate(void* (*allocator)(void*, void*, size_t, size_t), void* userData);

namespace GAME::LUAGLUE {

LuaApi gLua{};
int LuaApiVersion = 0;
int LuaRegistryIndex = -10000;
int LuaUpvalueBase = kLuaGlobalsIndex51;

// Variant 2 alone reads the 5.2 record; 1 and 3 share the 5.1 one. The result is null when the
// runtime knows no name for the function, so callers must test it.
char const* lua_Debug::Name() const
{
    return LuaApiVersion == 2 ? v52.name : v51.name;
}
char const* lua_Debug::NameWhat() const
{
    return LuaApiVersion == 2 ? v52.namewhat : v51.namewhat;
}
char const* lua_Debug::ShortSource() const
{
    return LuaApiVersion == 2 ? v52.short_src : v51.short_src;
}
// The runtime reports -1 when a function has no line information, as for native functions.
int lua_Debug::CurrentLine() const
{
    return LuaApiVersion == 2 ? v52.currentline : v51.currentline;
}

namespace {

constexpr int kRegistryIndex52 = -1001000;
// Registry entry 2 of Lua 5.2 holds the globals table.
constexpr int kRegistryGlobals52 = 2;

// The 5.1 interface's globals access, for runtimes that have it as macros.
void GetGlobal51(lua_State* L, char const* name)
{
    gLua.lua_getfield(L, kLuaGlobalsIndex51, name);
}
void SetGlobal51(lua_State* L, char const* name)
{
    gLua.lua_setfield(L, kLuaGlobalsIndex51, name);
}

// The 5.1 names over a 5.2 runtime.
int Equal52(lua_State* L, int a, int b)
{
    return gLua.lua_compare(L, a, b, LUA_OPEQ);
}
// The null last argument drops the 5.2 success flag; a value that cannot be converted gives 0, as
// in 5.1.
lua_Number ToNumber52(lua_State* L, int index)
{
    return gLua.lua_tonumberx(L, index, nullptr);
}
lua_Integer ToInteger52(lua_State* L, int index)
{
    return gLua.lua_tointegerx(L, index, nullptr);
}
// A null mode lets the runtime accept both text and precompiled chunks, which is how the 5.1 call
// behaves.
int LoadBuffer52(lua_State* L, char const* buffer, size_t size, char const* name)
{
    return gLua.luaL_loadbufferx(L, buffer, size, name, nullptr);
}
// Context 0 with a null continuation makes this an ordinary call, one that a coroutine cannot
// yield across.
void Call52(lua_State* L, int arguments, int results)
{
    gLua.lua_callk(L, arguments, results, 0, nullptr);
}
int PCall52(lua_State* L, int arguments, int results, int handler)
{
    return gLua.lua_pcallk(L, arguments, results, handler, 0, nullptr);
}

// Fills table slots by name and remembers whether any lookup failed, so that a long run of fetches
// needs a single check at the end.
class Fetcher
{
public:
    explicit Fetcher(LuaSymbolResolver const& resolve) : m_resolve(resolve) {}

    template <class Pointer> void operator()(char const* name, Pointer& slot)
    {
        // The address is copied bytewise into a function pointer of another type, which needs both
        // to have the same size.
        static_assert(sizeof(Pointer) == sizeof(void*));
        void* const address = m_resolve(name);
        std::memcpy(&slot, &address, sizeof(slot));
        // The slot has already been set to null here, and the flag is never set back, so one
        // missing name marks the whole run incomplete.
        if (address == nullptr)
            m_complete = false;
    }
    bool Complete() const { return m_complete; }

private:
    // Held by reference: the resolver must outlive the Fetcher, which ResolveLuaApi ensures by
    // keeping it local.
    LuaSymbolResolver const& m_resolve;
    bool m_complete = true;
};

} // namespace

// Leaves one more value on the stack, which the caller has to pop. Lua 5.2 has no globals
// pseudo-index, so there the table is read from the registry.
void PushGlobals(lua_State* L)
{
    if (LuaApiVersion == 2)
        gLua.lua_rawgeti(L, LuaRegistryIndex, kRegistryGlobals52);
    else
        gLua.lua_pushvalue(L, kLuaGlobalsIndex51);
}

int ResolveLuaApi(LuaSymbolResolver const& resolve, LuaApi& api)
{
    // Clearing first leaves the members that belong only to other variants null, whatever the
    // table held before.
    api = LuaApi{};
    int variant = 1;
    // Only 5.2 exports lua_getglobal as a function; in 5.1 and LuaJIT it is a macro. LuaJIT is
    // then told from plain 5.1 by an export of its own, and 1 remains when neither is found.
    if (resolve("lua_getglobal") != nullptr)
        variant = 2;
    else if (resolve("luaJIT_setmode") != nullptr)
        variant = 3;

    Fetcher fetch(resolve);
    fetch("lua_gettop", api.lua_gettop);
    fetch("lua_settop", api.lua_settop);
    fetch("lua_isnumber", api.lua_isnumber);
    fetch("lua_isstring", api.lua_isstring);
    fetch("lua_isuserdata", api.lua_isuserdata);
    fetch("lua_iscfunction", api.lua_iscfunction);
    fetch("lua_toboolean", api.lua_toboolean);
    fetch("lua_tolstring", api.lua_tolstring);
    fetch("lua_tothread", api.lua_tothread);
    fetch("lua_tocfunction", api.lua_tocfunction);
    fetch("lua_touserdata", api.lua_touserdata);
    fetch("lua_type", api.lua_type);
    fetch("lua_typename", api.lua_typename);
    fetch("lua_createtable", api.lua_createtable);
    fetch("luaL_newmetatable", api.luaL_newmetatable);
    fetch("lua_newuserdata", api.lua_newuserdata);
    fetch("lua_pushnil", api.lua_pushnil);
    fetch("lua_pushboolean", api.lua_pushboolean);
    fetch("lua_pushnumber", api.lua_pushnumber);
    fetch("lua_pushinteger", api.lua_pushinteger);
    fetch("lua_pushstring", api.lua_pushstring);
    fetch("lua_pushlightuserdata", api.lua_pushlightuserdata);
    fetch("lua_pushcclosure", api.lua_pushcclosure);
    fetch("lua_pushthread", api.lua_pushthread);
    fetch("lua_pushvalue", api.lua_pushvalue);
    fetch("lua_remove", api.lua_remove);
    fetch("lua_replace", api.lua_replace);
    fetch("lua_getfield", api.lua_getfield);
    fetch("lua_setfield", api.lua_setfield);
    fetch("lua_rawget", api.lua_rawget);
    fetch("lua_rawset", api.lua_rawset);
    fetch("lua_rawgeti", api.lua_rawgeti);
    fetch("lua_rawseti", api.lua_rawseti);
    fetch("lua_gettable", api.lua_gettable);
    fetch("lua_settable", api.lua_settable);
    fetch("lua_getmetatable", api.lua_getmetatable);
    fetch("lua_setmetatable", api.lua_setmetatable);
    fetch("lua_getupvalue", api.lua_getupvalue);
    fetch("lua_newstate", api.lua_newstate);
    fetch("luaL_newstate", api.luaL_newstate);
    fetch("luaL_loadstring", api.luaL_loadstring);
    fetch("luaopen_base", api.luaopen_base);
    fetch("luaopen_debug", api.luaopen_debug);
    fetch("luaopen_io", api.luaopen_io);
    fetch("luaopen_math", api.luaopen_math);
    fetch("luaopen_os", api.luaopen_os);
    fetch("luaopen_package", api.luaopen_package);
    fetch("luaopen_string", api.luaopen_string);
    fetch("luaopen_table", api.luaopen_table);
    fetch("lua_close", api.lua_close);
    fetch("lua_atpanic", api.lua_atpanic);
    fetch("lua_gc", api.lua_gc);
    fetch("lua_getstack", api.lua_getstack);
    fetch("lua_getlocal", api.lua_getlocal);
    fetch("lua_getinfo", api.lua_getinfo);
    fetch("luaL_ref", api.luaL_ref);
    fetch("luaL_unref", api.luaL_unref);
    fetch(variant == 2 ? "lua_rawlen" : "lua_objlen", api.lua_objlen);

    if (variant == 2) {
        fetch("lua_getglobal", api.lua_getglobal);
        fetch("lua_setglobal", api.lua_setglobal);
        fetch("luaopen_bit32", api.luaopen_bit32);
        fetch("luaopen_coroutine", api.luaopen_coroutine);
        fetch("lua_compare", api.lua_compare);
        fetch("lua_tonumberx", api.lua_tonumberx);
        fetch("lua_tointegerx", api.lua_tointegerx);
        fetch("luaL_loadbufferx", api.luaL_loadbufferx);
        fetch("lua_callk", api.lua_callk);
        fetch("lua_pcallk", api.lua_pcallk);
        // 5.2 has these six only as macros or not at all, so the table gets local functions with
        // the 5.1 signatures and callers need not know the variant.
        api.lua_equal = &Equal52;
        api.lua_tonumber = &ToNumber52;
        api.lua_tointeger = &ToInteger52;
        api.luaL_loadbuffer = &LoadBuffer52;
        api.lua_call = &Call52;
        api.lua_pcall = &PCall52;
    } else {
        fetch("lua_equal", api.lua_equal);
        fetch("lua_tonumber", api.lua_tonumber);
        fetch("lua_tointeger", api.lua_tointeger);
        fetch("luaL_loadbuffer", api.luaL_loadbuffer);
        fetch("lua_call", api.lua_call);
        fetch("lua_pcall", api.lua_pcall);
        api.lua_getglobal = &GetGlobal51;
        api.lua_setglobal = &SetGlobal51;
    }
    if (variant == 3) {
        fetch("luaopen_bit", api.luaopen_bit);
        fetch("luaopen_jit", api.luaopen_jit);
        fetch("luaopen_ffi", api.luaopen_ffi);
        fetch("luaJIT_setmode", api.luaJIT_setmode);
    }
    // On 0 the table still holds whatever was found, so callers must go by the result and not by
    // single pointers.
    return fetch.Complete() ? variant : 0;
}

bool BindLuaApi()
{
    static bool done = false;
    static bool result = false;
    if (done)
        return result;
    // Set before the search, so a failure is remembered too: a runtime module loaded after the
    // first call is not picked up.
    done = true;

    // Keeps the linked reference, so that no linker drops the runtime module
    // from the library's needs.
    [[maybe_unused]] auto volatile linkedRuntime = &::lua_newstate;

    DynamicLibrary::Handle module = nullptr;
    // The first loaded name wins. If that module then lacks a needed function, the later names are
    // not tried.
    for (char const* name : {"lua51.dll", "lua52.dll", "lua5.1.dll"}) {
        if (DynamicLibrary::IsLoaded(name)) {
            module = DynamicLibrary::GetLoaded(name);
            if (module != nullptr)
                break;
        }
    }
    if (module == nullptr)
        return false;

    // The module is part of the process for as long as the library is, so
    // the handle is kept, never freed.
    LuaApiVersion = ResolveLuaApi([module](char const* name) { return DynamicLibrary::GetSymbol(module, name); }, gLua);
    // Both bases must match the bound runtime before any reference or closure is used; a failed
    // binding takes the 5.1 values.
    if (LuaApiVersion == 2) {
        LuaRegistryIndex = kRegistryIndex52;
        LuaUpvalueBase = kRegistryIndex52;
    } else {
        LuaRegistryIndex = -10000;
        LuaUpvalueBase = kLuaGlobalsIndex51;
    }
    result = LuaApiVersion != 0;
    return result;
}

} // namespace GAME::LUAGLUE
