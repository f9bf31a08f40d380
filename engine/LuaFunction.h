#pragma once

#include "engine/LuaApi.h"

#include <cstdint>
#include <string>

namespace GAME::LUAGLUE {

// A reference to one script value: a stack slot or a registry reference.
// Main thread only, on the state's own thread.
class LuaRegistryRef
{
public:
    enum Kind
    {
        kNothing = 0,
        kStackSlot = 1,
        kRegistry = 2,
    };

    // Holds nothing until a Set call makes a registry reference.
    explicit LuaRegistryRef(lua_State* state) : m_state(state) {}
    // Refers to the value at `stackIndex` (an absolute index).
    LuaRegistryRef(lua_State* state, int stackIndex) : m_state(state), m_kind(kStackSlot), m_index(stackIndex) {}
    ~LuaRegistryRef() { Release(); }
    LuaRegistryRef(LuaRegistryRef const&) = delete;
    LuaRegistryRef& operator=(LuaRegistryRef const&) = delete;

    void Release();
    void SetNewTable();
    void SetTrue();
    // Stores the referenced value as the global `name`.
    void SetGlobal(char const* name);
    // Pushes the referenced value (nil when nothing is held).
    void Push() const;

    Kind GetKind() const { return m_kind; }
    int GetIndex() const { return m_index; }

private:
    // Makes the value on top of the stack the referenced one, popping it.
    void SetFromTop();

    lua_State* m_state;
    Kind m_kind = kNothing;
    int m_index = LUA_NOREF;
};

// A reference to one script function, found by dotted name
// (LuaGlue::GetFunction) and called in protected mode with an error handler.
// It moves and never copies. Its registry reference is given back when
// another function is moved into it or when the state closes, not by the
// destructor, so a LuaFunction may outlive its state's use. Main thread only.
class LuaFunction
{
public:
    LuaFunction() = default;
    LuaFunction(lua_State* state, std::string name, int reference)
        : m_state(state), m_name(std::move(name)), m_reference(reference)
    {}
    LuaFunction(LuaFunction&& other) noexcept;
    LuaFunction& operator=(LuaFunction&& other) noexcept;
    LuaFunction(LuaFunction const&) = delete;
    LuaFunction& operator=(LuaFunction const&) = delete;
    ~LuaFunction() = default;

    // A state and a reference other than "none" (-2) and nil's (-1).
    bool IsValid() const { return m_state != nullptr && m_reference != LUA_NOREF && m_reference != LUA_REFNIL; }

    // The protected call of what the caller pushed: the handler (when
    // `handler` is not null), the function, then `arguments` values. On
    // failure a text error value becomes the error text; the handler is
    // removed in every case.
    bool PerformCall(int arguments, int results, lua_CFunction handler);
    // No arguments, no results; false for an invalid function.
    bool Call(lua_CFunction handler);
    // The value as one number argument, no results.
    bool CallWithInt(uint32_t value, lua_CFunction handler);
    // Pushes the function itself (valid functions only).
    void Push() const;

    lua_State* GetState() const { return m_state; }
    std::string const& GetName() const { return m_name; }
    int GetReference() const { return m_reference; }
    std::string const& GetErrorText() const { return m_errorText; }

private:
    // Pushes the handler (when given) and the function; false when invalid.
    bool PushCall(lua_CFunction handler);

    lua_State* m_state = nullptr;
    std::string m_name;
    int m_reference = LUA_NOREF;
    std::string m_errorText;
};

} // namespace GAME::LUAGLUE
