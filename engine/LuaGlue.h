#pragma once

#include "engine/LuaApi.h"
#include "engine/LuaFunction.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace GAME::LUAGLUE {

// One native function bound under a script name. Several bindings of one name
// form a chain, the most recently bound first; the chain lives in the Lua
// state and is freed by the runtime's collector when the state closes.
class BoundFunction
{
public:
    BoundFunction(std::string name, BoundFunction* next) : m_name(std::move(name)), m_next(next) {}
    virtual ~BoundFunction() = default;
    BoundFunction(BoundFunction const&) = delete;
    BoundFunction& operator=(BoundFunction const&) = delete;

    // The signature as a text with one "%s" for the name. The state gives the
    // class names that native types registered with the layer.
    virtual std::string Describe(lua_State* L) const = 0;
    // No binding of this library is a method.
    virtual bool IsMethod() const { return false; }
    // Trailing parameters with defaults (none here).
    virtual int GetDefaultCount() const { return 0; }
    // Converts the script's arguments and calls; the number of results.
    virtual int Call(lua_State* L) = 0;
    // 0 no match to 4 perfect.
    virtual int Score(lua_State* L) const = 0;

    std::string const& GetName() const { return m_name; }
    BoundFunction* GetNext() const { return m_next; }
    void SetNext(BoundFunction* next) { m_next = next; }

private:
    std::string m_name;
    BoundFunction* m_next;
};

// How one native parameter type meets a script argument: its name in
// signatures, the test a script argument must pass and the conversion.
template <class T> struct LuaArgument;

// The built-in type ids; a native class registered in the type table (registry
// entry -2) under an id is named by its class's "__cname" instead.
enum LuaTypeId : int
{
    kLuaTypeVoid = 1,
    kLuaTypeInt32 = 4,
    kLuaTypeUInt32 = 8,
    kLuaTypeFloat32 = 10,
    kLuaTypeString = 13,
};

// A script number as a 32-bit unsigned integer: truncated toward zero, then
// taken modulo 2^32 the way a 64-bit integer would wrap, so that negative and
// huge numbers convert without undefined behaviour. Not-a-number gives 0.
uint32_t NumberToUInt32(lua_Number number);

template <> struct LuaArgument<uint32_t>
{
    static constexpr int kTypeId = kLuaTypeUInt32;
    static constexpr char const* kName = "uint32";
    static constexpr bool kConstReference = false;
    static bool Test(lua_State* L, int i) { return gLua.lua_isnumber(L, i) != 0; }
    static uint32_t Get(lua_State* L, int i) { return NumberToUInt32(gLua.lua_tonumber(L, i)); }
};

template <> struct LuaArgument<int32_t>
{
    static constexpr int kTypeId = kLuaTypeInt32;
    static constexpr char const* kName = "int32";
    static constexpr bool kConstReference = false;
    static bool Test(lua_State* L, int i) { return gLua.lua_isnumber(L, i) != 0; }
    static int32_t Get(lua_State* L, int i) { return static_cast<int32_t>(NumberToUInt32(gLua.lua_tonumber(L, i))); }
};

template <> struct LuaArgument<float>
{
    static constexpr int kTypeId = kLuaTypeFloat32;
    static constexpr char const* kName = "float32";
    static constexpr bool kConstReference = false;
    static bool Test(lua_State* L, int i) { return gLua.lua_isnumber(L, i) != 0; }
    static float Get(lua_State* L, int i) { return static_cast<float>(gLua.lua_tonumber(L, i)); }
};

template <> struct LuaArgument<std::string const&>
{
    static constexpr int kTypeId = kLuaTypeString;
    static constexpr char const* kName = "string";
    static constexpr bool kConstReference = true;
    static bool Test(lua_State* L, int i) { return gLua.lua_isstring(L, i) != 0; }
    static std::string Get(lua_State* L, int i)
    {
        size_t length = 0;
        char const* text = gLua.lua_tolstring(L, i, &length);
        return text != nullptr ? std::string(text, length) : std::string();
    }
};

// The name of a type in a signature: the registered class's "__cname", else
// the built-in name; a const reference reads 'const name&'.
std::string LuaTypeName(lua_State* L, int typeId, char const* builtInName, bool constReference);

// A void native function of the given parameter types. Scores all or
// nothing: 4 when the argument count and every argument's test fit.
template <class... Args> class BoundVoidFunction : public BoundFunction
{
public:
    using Function = void (*)(Args...);

    BoundVoidFunction(std::string name, BoundFunction* next, Function function)
        : BoundFunction(std::move(name), next), m_function(function)
    {}

    std::string Describe(lua_State* L) const override
    {
        std::string text = LuaTypeName(L, kLuaTypeVoid, "void", false) + " %s(";
        bool first = true;
        ((text += (first ? "" : ", "),
          text +=
          LuaTypeName(L, LuaArgument<Args>::kTypeId, LuaArgument<Args>::kName, LuaArgument<Args>::kConstReference),
          first = false),
         ...);
        return text + ")";
    }

    int Score(lua_State* L) const override
    {
        if (gLua.lua_gettop(L) != static_cast<int>(sizeof...(Args)))
            return 0;
        return TestAll(L, std::index_sequence_for<Args...>()) ? 4 : 0;
    }

    int Call(lua_State* L) override
    {
        CallWith(L, std::index_sequence_for<Args...>());
        return 0;
    }

private:
    template <size_t... I> static bool TestAll(lua_State* L, std::index_sequence<I...>)
    {
        return (LuaArgument<Args>::Test(L, static_cast<int>(I) + 1) && ...);
    }
    template <size_t... I> void CallWith(lua_State* L, std::index_sequence<I...>)
    {
        // Converted first, in order, then passed.
        std::tuple<decltype(LuaArgument<Args>::Get(L, 1))...> values{
            LuaArgument<Args>::Get(L, static_cast<int>(I) + 1)...};
        m_function(std::get<I>(values)...);
    }

    Function m_function;
};

// The binding layer: attaches itself to a Lua state, binds native functions
// under script names and dispatches among overloads, and gives native code
// its ways into the state (function look-up, protected calls, running code,
// printing, stack traces and dumps). Main thread only: the switches and the
// last error are process-wide without a lock.
class LuaGlue
{
public:
    static constexpr char const* kVersion = "1.00";
    // The logging switches (SetLogging): attaching and binding, bound calls,
    // look-ups and protected calls.
    static constexpr uint32_t kLogAttach = 1;
    static constexpr uint32_t kLogCalls = 2;
    static constexpr uint32_t kLogExecution = 4;

    static void SetLogging(uint32_t flags) { s_logging = flags; }
    static uint32_t GetLogging() { return s_logging; }
    // The text of the latest kept failure.
    static std::string const& GetLastError() { return s_lastError; }
    static void ClearLastError() { s_lastError.clear(); }

    // Installs "__luaglue", its eleven functions and the layer's registry
    // entries into a state whose standard libraries are open.
    static bool AttachState(lua_State* L);

    // Binds `function` as the field named after the last part of `name` of
    // the table at `tableIndex` (which may be the 5.1 globals pseudo-index).
    template <class... Args>
    static void BindFunction(lua_State* L, char const* name, int tableIndex, void (*function)(Args...))
    {
        BindBoundFunction(L, name, tableIndex, new BoundVoidFunction<Args...>(name, nullptr, function));
    }
    // Takes ownership of `bound` (the state frees it).
    static void BindBoundFunction(lua_State* L, char const* name, int tableIndex, BoundFunction* bound);
    // The dispatcher of a name with several overloads.
    static int FunctionCall(lua_State* L);

    static LuaFunction GetFunction(lua_State* L, char const* name);
    static bool Execute(lua_State* L, char const* source, lua_CFunction handler);
    static void Print(lua_State* L, char const* format, ...) __attribute__((format(printf, 2, 3)));
    // Hands `text` to the script's "print" as it stands.
    static void PrintText(lua_State* L, char const* text);
    // An error handler: one value in, the message with the call stack, the
    // upvalues and the locals out.
    static int BuildStackTrace(lua_State* L);
    static void CollectStackDump(lua_State* L, std::vector<std::string>& lines);
    static bool KeepLastError(lua_State* L);

    // The direct caller of a name with one binding.
    static int DirectCall(lua_State* L);

private:
    static uint32_t s_logging;
    static std::string s_lastError;
};

} // namespace GAME::LUAGLUE
