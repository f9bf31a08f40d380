// The calling half of the binding layer: references to script values and
// functions, protected calls, running code, printing, stack traces and dumps.
#include "engine/LuaFunction.h"
#include "engine/LuaGlue.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace GAME::LUAGLUE {

namespace {

constexpr size_t kPrintSize = 2048;
constexpr size_t kTraceLineSize = 1024;
constexpr size_t kDumpLineSize = 256;
std::string const kDashedLine(79, '-');

// printf into a fixed-size line; longer text is cut.
template <size_t Size> std::string FormatLine(char const* format, ...) __attribute__((format(printf, 1, 2)));
template <size_t Size> std::string FormatLine(char const* format, ...)
{
    char line[Size];
    va_list arguments;
    va_start(arguments, format);
    int const written = std::vsnprintf(line, sizeof(line), format, arguments);
    va_end(arguments);
    // A negative count means formatting failed and the buffer cannot be relied on; a count beyond
    // the size only means the text was cut.
    if (written < 0)
        return std::string();
    return std::string(line);
}

// The script's "tostring" of the value at `index` (an absolute index), or an
// empty text when that fails; the stack is left as it was.
std::string ToStringOf(lua_State* L, int index)
{
    int const top = gLua.lua_gettop(L);
    std::string text;
    gLua.lua_getglobal(L, "tostring");
    if (lua_isfunction(L, -1)) {
        gLua.lua_pushvalue(L, index);
        if (gLua.lua_pcall(L, 1, 1, 0) == 0) {
            // Copied while the value is still on the stack; once it is popped the runtime may
            // collect the string.
            if (char const* converted = lua_tostring(L, -1))
                text = converted;
        }
    }
    // Drops whatever is left in each outcome: the converted text, an error value or a "tostring"
    // that is no function.
    gLua.lua_settop(L, top);
    return text;
}

// Takes a registry reference to the function on top, or pops what is there.
LuaFunction ReferenceTop(lua_State* L, char const* name)
{
    if (lua_isfunction(L, -1))
        return LuaFunction(L, name, gLua.luaL_ref(L, LuaRegistryIndex));
    lua_pop(L, 1);
    return LuaFunction();
}

} // namespace

// Only a registry reference is handed back; a stack slot belongs to the stack and is left alone.
// The state is kept, so the object can be set again, and a second call does nothing.
void LuaRegistryRef::Release()
{
    if (m_kind == kRegistry && m_state != nullptr)
        gLua.luaL_unref(m_state, LuaRegistryIndex, m_index);
    m_kind = kNothing;
    m_index = LUA_NOREF;
}

// Where the value goes depends on what is held: a slot or registry entry is overwritten in place,
// so its index stays valid, while an empty reference gets a new registry entry and becomes
// kRegistry. Each path pops the value.
void LuaRegistryRef::SetFromTop()
{
    switch (m_kind) {
    case kStackSlot:
        gLua.lua_replace(m_state, m_index);
        break;
    case kRegistry:
        gLua.lua_rawseti(m_state, LuaRegistryIndex, m_index);
        break;
    case kNothing:
        m_index = gLua.luaL_ref(m_state, LuaRegistryIndex);
        m_kind = kRegistry;
        break;
    }
}

void LuaRegistryRef::SetNewTable()
{
    lua_newtable(m_state);
    SetFromTop();
}

void LuaRegistryRef::SetTrue()
{
    gLua.lua_pushboolean(m_state, 1);
    SetFromTop();
}

void LuaRegistryRef::Push() const
{
    switch (m_kind) {
    case kStackSlot:
        gLua.lua_pushvalue(m_state, m_index);
        break;
    case kRegistry:
        gLua.lua_rawgeti(m_state, LuaRegistryIndex, m_index);
        break;
    case kNothing:
        gLua.lua_pushnil(m_state);
        break;
    }
}

// The globals table goes below the value, so the store finds it at -2. The store pops the value
// and the final pop removes the table. A held stack slot is unaffected by the extra push because
// its index is absolute.
void LuaRegistryRef::SetGlobal(char const* name)
{
    PushGlobals(m_state);
    Push();
    gLua.lua_setfield(m_state, -2, name);
    lua_pop(m_state, 1);
}

LuaFunction::LuaFunction(LuaFunction&& other) noexcept
    : m_state(other.m_state), m_name(std::move(other.m_name)), m_reference(other.m_reference),
      m_errorText(std::move(other.m_errorText))
{
    // Leaves the source invalid, so the registry entry has one owner and cannot be released twice.
    other.m_reference = LUA_NOREF;
}

LuaFunction& LuaFunction::operator=(LuaFunction&& other) noexcept
{
    // Without this check a self-move would release the reference and then go on using it.
    if (this == &other)
        return *this;
    // The function held until now is released before its state and reference are overwritten. A
    // default-constructed target has no state, so nothing is released.
    if (m_state != nullptr && m_reference != LUA_NOREF && m_reference != LUA_REFNIL)
        gLua.luaL_unref(m_state, LuaRegistryIndex, m_reference);
    m_state = other.m_state;
    m_name = std::move(other.m_name);
    m_reference = other.m_reference;
    m_errorText = std::move(other.m_errorText);
    other.m_reference = LUA_NOREF;
    return *this;
}

void LuaFunction::Push() const
{
    gLua.lua_rawgeti(m_state, LuaRegistryIndex, m_reference);
}

// An invalid function returns before anything is pushed, so the caller's stack is unchanged. The
// handler goes in first because PerformCall looks for it directly below the function.
bool LuaFunction::PushCall(lua_CFunction handler)
{
    if (!IsValid())
        return false;
    if (handler != nullptr)
        lua_pushcfunction(m_state, handler);
    Push();
    return true;
}

bool LuaFunction::PerformCall(int arguments, int results, lua_CFunction handler)
{
    lua_State* const L = m_state;
    // With the handler at 5, the function at 6 and one argument at 7, this gives 7 - 1 - 1 = 5.
    // Index 0 tells lua_pcall there is no handler.
    int const handlerIndex = handler != nullptr ? gLua.lua_gettop(L) - arguments - 1 : 0;
    bool const succeeded = gLua.lua_pcall(L, arguments, results, handlerIndex) == 0;
    if (!succeeded && gLua.lua_gettop(L) > 0 && gLua.lua_type(L, -1) == LUA_TSTRING) {
        // Copied before the pop, and not cleared by a later success, so the return value, not this
        // text, tells how a call went.
        m_errorText = lua_tostring(L, -1);
        lua_pop(L, 1);
    }
    // Removed from the middle rather than by cutting the stack, since results of the call lie
    // above it and must stay.
    if (handler != nullptr)
        gLua.lua_remove(L, handlerIndex);
    if ((LuaGlue::GetLogging() & LuaGlue::kLogExecution) != 0)
        LuaGlue::Print(L, "LuaFunction::PerformCall - '%s'\n: %s", m_name.c_str(), succeeded ? "succeeded" : "failed");
    return succeeded;
}

bool LuaFunction::Call(lua_CFunction handler)
{
    if (!PushCall(handler))
        return false;
    return PerformCall(0, 0, handler);
}

bool LuaFunction::CallWithInt(uint32_t value, lua_CFunction handler)
{
    if (!PushCall(handler))
        return false;
    // A double holds every 32-bit value exactly, so 4294967295 arrives in the script as that same
    // positive number.
    gLua.lua_pushnumber(m_state, static_cast<lua_Number>(value));
    return PerformCall(1, 0, handler);
}

// A name without dots is a plain global. Otherwise each part before the last must be a table:
// "a.b.c" reads "a" from the globals, "b" from that and then references "c". Any failure gives an
// invalid function and leaves the stack as it was.
LuaFunction LuaGlue::GetFunction(lua_State* L, char const* name)
{
    LuaFunction result;
    std::string const path = name != nullptr ? name : "";
    if (path.find('.') == std::string::npos) {
        gLua.lua_getglobal(L, path.c_str());
        result = ReferenceTop(L, path.c_str());
    } else {
        int const top = gLua.lua_gettop(L);
        PushGlobals(L);
        size_t start = 0;
        bool found = true;
        for (size_t dot = path.find('.'); dot != std::string::npos; dot = path.find('.', start)) {
            gLua.lua_getfield(L, -1, path.substr(start, dot - start).c_str());
            start = dot + 1;
            // Stops before indexing a value that is no table, which could raise a script error
            // outside a protected call.
            if (!lua_istable(L, -1)) {
                found = false;
                break;
            }
        }
        if (found) {
            gLua.lua_getfield(L, -1, path.substr(start).c_str());
            result = ReferenceTop(L, path.c_str());
        }
        // Drops the globals table and every table walked through in one step, however far the walk
        // got.
        gLua.lua_settop(L, top);
    }
    if ((s_logging & kLogExecution) != 0)
        Print(L, "LuaGlue::GetFunction - %s: %s", path.c_str(), result.IsValid() ? "succeeded" : "failed");
    return result;
}

// Moves a text error from the stack top into s_lastError. Any other value stays where it is, the
// stored error is unchanged and the result is false.
bool LuaGlue::KeepLastError(lua_State* L)
{
    if (gLua.lua_gettop(L) == 0 || gLua.lua_type(L, -1) != LUA_TSTRING)
        return false;
    s_lastError = lua_tostring(L, -1);
    lua_pop(L, 1);
    return true;
}

bool LuaGlue::Execute(lua_State* L, char const* source, lua_CFunction handler)
{
    int handlerIndex = 0;
    if (handler != nullptr) {
        lua_pushcfunction(L, handler);
        // An absolute position, so it stays right after the chunk is pushed above it; 0 means no
        // handler.
        handlerIndex = gLua.lua_gettop(L);
    }
    bool succeeded = false;
    // This only compiles, leaving either the chunk or a message on top. The handler plays no part
    // in compile errors, only in the run that follows.
    if (gLua.luaL_loadstring(L, source) == 0) {
        succeeded = gLua.lua_pcall(L, 0, 0, handlerIndex) == 0;
        if (!succeeded)
            KeepLastError(L);
    } else {
        // The compiler's message is this failure's text; left on the stack
        // it would also make RunCode report an older failure.
        KeepLastError(L);
    }
    // Cuts the stack to its height before the handler went in, which also removes an error value
    // that KeepLastError did not take.
    if (handler != nullptr)
        gLua.lua_settop(L, handlerIndex - 1);
    if ((s_logging & kLogExecution) != 0)
        Print(L, "LuaGlue::Execute\n%s\n: %s", source, succeeded ? "succeeded" : "failed");
    return succeeded;
}

// Output goes through the script's own "print", so a script that replaces it receives engine
// messages too. Without one the text is dropped, and an error inside it is popped and ignored.
void LuaGlue::PrintText(lua_State* L, char const* text)
{
    gLua.lua_getglobal(L, "print");
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    gLua.lua_pushstring(L, text);
    if (gLua.lua_pcall(L, 1, 0, 0) != 0)
        lua_pop(L, 1);
}

void LuaGlue::Print(lua_State* L, char const* format, ...)
{
    char message[kPrintSize];
    va_list arguments;
    va_start(arguments, format);
    int const written = std::vsnprintf(message, sizeof(message), format, arguments);
    va_end(arguments);
    if (written < 0)
        message[0] = '\0';
    // The finished message is passed as plain data, so percent signs in it are not read as a
    // format again.
    PrintText(L, message);
}

// Has the form of an error handler: it takes the error at index 1 and returns one text that
// replaces it, made of the message, the call stack and then the upvalues and locals of all levels
// together.
int LuaGlue::BuildStackTrace(lua_State* L)
{
    char const* error = lua_tostring(L, 1);
    std::string const start = std::string(error != nullptr ? error : "") + "\n" + kDashedLine + "\n";
    // The message was copied just above, so the stack can be emptied.
    gLua.lua_settop(L, 0);

    std::string callStack;
    std::string upvalues;
    std::string locals;
    lua_Debug record{};
    // Level 0 is the running function, this one when used as a handler, and higher levels are its
    // callers; the walk ends when no level is left.
    for (int level = 0; gLua.lua_getstack(L, level, &record) != 0; ++level) {
        for (int n = 1;; ++n) {
            char const* name = gLua.lua_getlocal(L, &record, n);
            if (name == nullptr)
                break;
            // Names that begin with a parenthesis mark the runtime's internal values, such as
            // temporaries, not script variables.
            if (name[0] != '(')
                locals += FormatLine<kTraceLineSize>("\t%s = %s\n", name, ToStringOf(L, gLua.lua_gettop(L)).c_str());
            lua_pop(L, 1);
        }

        // Asking for "f" pushes the level's function, whose upvalues are then read by its absolute
        // index.
        if (gLua.lua_getinfo(L, "f", &record) != 0) {
            int const function = gLua.lua_gettop(L);
            for (int n = 1;; ++n) {
                char const* name = gLua.lua_getupvalue(L, function, n);
                if (name == nullptr)
                    break;
                // Upvalues of native functions have an empty name and are left out, though their
                // values still need the pop below.
                if (name[0] != '\0')
                    upvalues +=
                        FormatLine<kTraceLineSize>("\t%s = %s\n", name, ToStringOf(L, gLua.lua_gettop(L)).c_str());
                lua_pop(L, 1);
            }
            gLua.lua_settop(L, function - 1);
        }

        // "S" fills the source, "l" the line and "n" the names. The short source lies inside the
        // record, which the next level overwrites, so it is used within this round.
        gLua.lua_getinfo(L, "Sln", &record);
        char const* const source = record.ShortSource();
        char const* const name = record.Name();
        char const* const kind = record.NameWhat() != nullptr ? record.NameWhat() : "";
        int const line = record.CurrentLine();
        if (!callStack.empty())
            callStack += "\n";
        if (line != -1) {
            callStack += name != nullptr ? FormatLine<kTraceLineSize>("\t%s #%i :: %s [%s]", source, line, name, kind)
                                         : FormatLine<kTraceLineSize>("\t%s #%i", source, line);
        } else {
            callStack += name != nullptr ? FormatLine<kTraceLineSize>("\t%s :: %s [%s]", source, name, kind)
                                         : FormatLine<kTraceLineSize>("\t%s", source);
        }
    }
    callStack += "\n" + kDashedLine + "\n";

    std::string text = start + "CALL STACK:\n" + callStack;
    if (!upvalues.empty())
        text += "UPVALUES:\n" + upvalues;
    if (!locals.empty())
        text += "LOCALS:\n" + locals;
    gLua.lua_pushstring(L, text.c_str());
    return 1;
}

// Appends to `lines` without clearing them. The size is taken first, so values pushed while
// dumping are not listed, and the stack ends as it began.
void LuaGlue::CollectStackDump(lua_State* L, std::vector<std::string>& lines)
{
    int const size = gLua.lua_gettop(L);
    lines.push_back(FormatLine<kDumpLineSize>("Lua stack size is %i", size));
    for (int i = 1; i <= size; ++i) {
        gLua.lua_getglobal(L, "tostring");
        if (!lua_isfunction(L, -1)) {
            lua_pop(L, 1);
            continue;
        }
        gLua.lua_pushvalue(L, i);
        // Read from the original slot because the converted value is text in any case: the number
        // 5 in slot 1 gives "1: 5", the string gives "1: '5'".
        bool const isString = gLua.lua_type(L, i) == LUA_TSTRING;
        if (gLua.lua_pcall(L, 1, 1, 0) == 0) {
            char const* text = lua_tostring(L, -1);
            if (text == nullptr)
                text = "";
            lines.push_back(isString ? FormatLine<kDumpLineSize>("%i: '%s'", i, text)
                                     : FormatLine<kDumpLineSize>("%i: %s", i, text));
        }
        // Pops the one value the call left, be it the text or an error; a value whose conversion
        // fails gets no line.
        lua_pop(L, 1);
    }
}

} // namespace GAME::LUAGLUE
