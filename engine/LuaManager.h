#pragma once

#include "core/MD5.h"
#include "engine/LuaFunction.h"

#include <cstdint>
#include <string>
#include <vector>

namespace GAME {

class LuaManager;

namespace LUAGLUE {

// The binding layer's holder of a Lua state and its switches; LuaManager
// extends it. Main thread only.
class LuaState
{
public:
    LuaState() = default;
    LuaState(LuaState const&) = delete;
    LuaState& operator=(LuaState const&) = delete;

    lua_State* GetLuaState() const { return m_state; }
    std::string const& GetErrorText() const { return m_errorText; }
    bool IsGarbageCollectionEnabled() const { return m_garbageCollection; }

    // Opens base, math, string, table and, when the runtime has it, jit;
    // never io, os, debug or package, so scripts reach no file, process or
    // debugging service. A library that fails is kept as the error and the
    // next one is opened; false when any failed.
    bool OpenLibraries();
    // The text on top of the stack becomes the error text and is popped;
    // anything else empties the error text.
    void KeepError();

protected:
    lua_State* m_state = nullptr;
    bool m_garbageCollection = true;
    // Only reported.
    bool m_compiler = true;
    std::string m_errorText;
};

} // namespace LUAGLUE

// Adds its own bindings to each new state of the manager. Implemented by the
// game; not owned by the manager.
class LuaProvider
{
public:
    virtual void RegisterBindings(LuaManager& manager) = 0;

protected:
    ~LuaProvider() = default;
};

// Owns the engine's one Lua state: the standard libraries, "print" and the
// runtime's panic routed to the engine log, the table "Script" and the flags
// "Client" and "Server", script files loaded once each, source text run on
// demand, and script functions called per object at an interval from the
// frame. Main thread only; it holds no lock.
class LuaManager : public LUAGLUE::LuaState
{
public:
    struct ScriptRecord
    {
        std::string path;
        uint32_t size = 0;
        MD5Digest digest;
        bool loaded = false;
    };

    struct UpdateRegistration
    {
        uint32_t id = 0;
        std::string name;
        int32_t interval = 0;
        LUAGLUE::LuaFunction function;
        int32_t countdown = 0;
        // Finds the registration again after a call that moved it.
        uint64_t serial = 0;
    };

    LuaManager() = default;
    ~LuaManager();

    // Makes the state; false when none could be made (no runtime bound).
    // Called again while a state exists, it closes that state first.
    bool Initialize(bool client, bool server);
    void Shutdown();
    bool IsInitialized() const { return m_initialized; }

    // Kept in registration order, each once; called at every initialisation.
    void RegisterProvider(LuaProvider* provider);

    // Runs a script file of the engine's file system once per normalised
    // path; true when it was loaded now or tried before.
    bool Load(std::string const& path);
    bool RunCode(char const* code);

    void RegisterForUpdates(uint32_t id, std::string const& functionName, int32_t interval);
    void UnregisterForUpdates(uint32_t id, std::string const& functionName);
    // From the frame, with the frame time; nothing while game time is paused.
    void Update(int32_t elapsed);

    void CollectGarbage();
    void EnableGarbageCollection(bool enable);
    void DumpStack();
    void LogInfo();

    LUAGLUE::LuaState& GetState() { return *this; }
    LUAGLUE::LuaState const& GetState() const { return *this; }
    std::vector<ScriptRecord> const& GetScriptRecords() const { return m_scripts; }
    std::vector<UpdateRegistration> const& GetUpdateRegistrations() const { return m_registrations; }

private:
    std::vector<ScriptRecord> m_scripts;
    std::vector<LuaProvider*> m_providers;
    bool m_initialized = false;
    std::vector<UpdateRegistration> m_registrations;
    uint64_t m_nextSerial = 0;
};

} // namespace GAME
