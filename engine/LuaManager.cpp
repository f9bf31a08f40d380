/*
 * Runs the engine's Lua state: it starts and closes it, loads scripts into it and calls the
 * functions that scripts have registered for updates. Initialize works in a fixed order, with the
 * libraries first, then the replaced "print", the binding layer, the "Script" table and at last
 * the providers' bindings. Scripts reach back through the "Script" functions, which find the
 * manager through the global engine. Those calls can arrive while Load or Update is still running,
 * so both are written to stand changes to their arrays in the middle of a call.
 */
#include "engine/LuaManager.h"

#include "core/Clock.h"
#include "core/Log.h"
#include "core/PathUtils.h"
#include "engine/Engine.h"
#include "engine/LuaGlue.h"
#include "resources/IOStreamRead.h"

#include <algorithm>

namespace GAME {

using namespace LUAGLUE;

namespace {

using TextHook = void (*)(char const* text);

// The hooks live in the registry under these keys, so the native callbacks, which are given
// nothing but the state, can find them.
constexpr char const* kPrintHookKey = "__ls_printHook";
constexpr char const* kPanicHookKey = "__ls_panicHook";

void LogScriptText(char const* text)
{
    // Passed as an argument and not as the format, so percent signs in a script's text are printed
    // as they are.
    Log(LOG_SCRIPT, "%s", text);
}

void LogScriptError(char const* text)
{
    Log(LOG_SCRIPT_ERROR, "%s", text);
}

void LogSeparatorLine(char separator)
{
    if (gEngine != nullptr)
        gEngine->LogSeparator(LOG_NORMAL, separator);
}

// Calls the text hook stored under `key` in the registry.
void CallHook(lua_State* L, char const* key, char const* text)
{
    gLua.lua_getfield(L, LuaRegistryIndex, key);
    void* const stored = gLua.lua_touserdata(L, -1);
    // Popped before the hook runs, so the stack is balanced by then. The pointer stays usable, as
    // a light userdata is a bare value that Lua does not own.
    lua_pop(L, 1);
    if (stored != nullptr)
        reinterpret_cast<TextHook>(stored)(text);
}

void StoreHook(lua_State* L, char const* key, TextHook hook)
{
    gLua.lua_pushlightuserdata(L, reinterpret_cast<void*>(hook));
    gLua.lua_setfield(L, LuaRegistryIndex, key);
}

// The script's "print": every argument through "tostring", joined by one
// space, handed to the print hook.
int PrintReplacement(lua_State* L)
{
    int const count = gLua.lua_gettop(L);
    std::string text;
    bool first = true;
    for (int i = 1; i <= count; ++i) {
        // Looked up for each argument, so a script that replaces the global "tostring" changes
        // what is printed.
        gLua.lua_getglobal(L, "tostring");
        gLua.lua_pushvalue(L, i);
        gLua.lua_call(L, 1, 1);
        size_t length = 0;
        char const* converted = gLua.lua_tolstring(L, -1, &length);
        // Empty results are left out together with their space: print("a", "", "b") gives "a b".
        // The dump functions' empty indent at depth 1 therefore adds no leading space.
        if (converted != nullptr && length > 0) {
            if (!first)
                text += ' ';
            text.append(converted, length);
            first = false;
        }
        // Popped only after the text has been copied, since the characters belong to the Lua
        // string on the stack.
        lua_pop(L, 1);
    }
    CallHook(L, kPrintHookKey, text.c_str());
    return 0;
}

// Called by Lua for an error outside any protected call. Lua ends the process once this returns,
// so the hook is the last chance to record the message.
int PanicHandler(lua_State* L)
{
    char const* text = lua_tostring(L, -1);
    CallHook(L, kPanicHookKey, text != nullptr ? text : "");
    lua_pop(L, 1);
    return 0;
}

// Null without an engine or a manager; the script functions below then do nothing.
LuaManager* EngineLuaManager()
{
    return gEngine != nullptr ? gEngine->GetLuaManager() : nullptr;
}

void ScriptLoad(std::string const& path)
{
    // Runs inside the calling script, so Load is entered again while the outer chunk is still
    // executing. The result is dropped, as bound functions return nothing to the script.
    if (LuaManager* manager = EngineLuaManager())
        manager->Load(path);
}

void ScriptRegisterForUpdate(uint32_t id, std::string const& name, int32_t interval)
{
    if (LuaManager* manager = EngineLuaManager())
        manager->RegisterForUpdates(id, name, interval);
}

void ScriptUnregisterForUpdate(uint32_t id, std::string const& name)
{
    if (LuaManager* manager = EngineLuaManager())
        manager->UnregisterForUpdates(id, name);
}

} // namespace

namespace LUAGLUE {

bool LuaState::OpenLibraries()
{
    bool opened = true;
    lua_CFunction const openers[] = {gLua.luaopen_base, gLua.luaopen_math, gLua.luaopen_string, gLua.luaopen_table,
                                     gLua.luaopen_jit};
    for (lua_CFunction opener : openers) {
        // A null opener is skipped without counting as a failure. Plain Lua, for one, has no JIT
        // library.
        if (opener == nullptr)
            continue;
        int const top = gLua.lua_gettop(m_state);
        lua_pushcfunction(m_state, opener);
        if (gLua.lua_pcall(m_state, 0, 0, 0) != 0) {
            KeepError();
            // The loop goes on, so one library that fails does not keep the others from opening.
            opened = false;
        }
        gLua.lua_settop(m_state, top);
    }
    return opened;
}

void LuaState::KeepError()
{
    // Only a true string is kept. For any other error value the old text is cleared, so that it
    // cannot pass for the new failure's message.
    if (gLua.lua_gettop(m_state) > 0 && gLua.lua_type(m_state, -1) == LUA_TSTRING) {
        m_errorText = lua_tostring(m_state, -1);
        lua_pop(m_state, 1);
    } else {
        m_errorText.clear();
    }
}

} // namespace LUAGLUE

LuaManager::~LuaManager()
{
    Shutdown();
}

bool LuaManager::Initialize(bool client, bool server)
{
    if (LuaApiVersion == 0 || gLua.luaL_newstate == nullptr)
        return m_initialized;
    // A second start would otherwise leave the first state open for good.
    if (m_state != nullptr)
        Shutdown();
    m_state = gLua.luaL_newstate();
    if (m_state == nullptr)
        return m_initialized;
    lua_State* const L = m_state;
    // A new state starts with its collector running, so the flag is set to match, whatever was
    // chosen for the previous state.
    m_garbageCollection = true;
    m_compiler = true;

    // Has to come before "print" is replaced, because the base library installs its own.
    OpenLibraries();

    // Stored before the handler is installed, so that a panic finds its hook.
    StoreHook(L, kPanicHookKey, &LogScriptError);
    gLua.lua_atpanic(L, &PanicHandler);
    StoreHook(L, kPrintHookKey, &LogScriptText);
    lua_pushcfunction(L, &PrintReplacement);
    gLua.lua_setglobal(L, "print");

    LuaGlue::AttachState(L);

    {
        LuaRegistryRef script(L);
        script.SetNewTable();
        script.Push();
        // An absolute position, which stays right while the bindings push their own values. The
        // full names show up in logs and reports; the fields are named "Load" and so on.
        int const table = gLua.lua_gettop(L);
        LuaGlue::BindFunction(L, "Script.Load", table, &ScriptLoad);
        LuaGlue::BindFunction(L, "Script.RegisterForUpdate", table, &ScriptRegisterForUpdate);
        LuaGlue::BindFunction(L, "Script.UnregisterForUpdate", table, &ScriptUnregisterForUpdate);
        lua_pop(L, 1);
        script.SetGlobal("Script");
        script.Release();
    }

    // Goes by index and reads the size each time, so a provider may register another one from
    // within its call.
    for (size_t i = 0; i < m_providers.size(); ++i)
        m_providers[i]->RegisterBindings(*this);

    // Only the chosen sides are set. The other global stays nil, which a script's condition treats
    // as false. Both come after the providers, whose bindings cannot rely on them yet.
    for (auto [set, name] : {std::pair{client, "Client"}, std::pair{server, "Server"}}) {
        if (!set)
            continue;
        LuaRegistryRef flag(L);
        flag.SetTrue();
        flag.SetGlobal(name);
        flag.Release();
    }
    m_initialized = true;
    return true;
}

void LuaManager::Shutdown()
{
    if (m_state != nullptr) {
        m_errorText.clear();
        // The registrations' functions refer into the state; they go first.
        m_registrations.clear();
        // Closing runs the collectors, which delete the bound functions.
        gLua.lua_close(m_state);
        m_state = nullptr;
    }
    // The records have to go with the state: Load returns early for a path it knows, so a script
    // would never run in the next state. The providers are kept and bind again at the next
    // Initialize.
    m_scripts.clear();
    m_registrations.clear();
    m_initialized = false;
}

void LuaManager::RegisterProvider(LuaProvider* provider)
{
    // A provider added twice would bind each of its names twice and so build needless overload
    // chains. The pointer is kept beyond Shutdown, so the provider has to outlive any later
    // Initialize.
    if (provider != nullptr && std::find(m_providers.begin(), m_providers.end(), provider) == m_providers.end())
        m_providers.push_back(provider);
}

bool LuaManager::Load(std::string const& requestedPath)
{
    std::string path = requestedPath;
    // Normalised first, so that different spellings of one path meet in the same record.
    NormalizeFileName(path);
    for (ScriptRecord const& record : m_scripts) {
        if (record.path == path)
            return true;
    }
    if (m_state == nullptr)
        return false;

    IOStreamRead stream(path.c_str(), IOStream::IOSTREAM_FILE_SYSTEM, 0);
    if (!stream.IsValid()) {
        Log(LOG_SCRIPT_ERROR, "Failed to load Lua script '%s', file doesn't exist!", path.c_str());
        stream.Shutdown();
        return false;
    }
    auto const* bytes = reinterpret_cast<char const*>(stream.GetFileBuffer());
    size_t const length = stream.GetFileLength();
    ScriptRecord record;
    record.path = path;
    record.size = static_cast<uint32_t>(length);
    record.digest = ComputeMD5(bytes, length);
    // Added before the script runs, which ends circular loading: when A loads B and B asks for A,
    // the look-up above finds A's record and returns at once.
    m_scripts.push_back(record);

    int const top = gLua.lua_gettop(m_state);
    // A leading "@" tells Lua that the chunk name is a file name, so messages show the path with
    // the line.
    std::string const chunkName = "@" + path;
    bool loaded =
        gLua.luaL_loadbuffer(m_state, bytes, length, chunkName.c_str()) == 0 && gLua.lua_pcall(m_state, 0, 0, 0) == 0;
    stream.Shutdown();
    if (!loaded) {
        KeepError();
        // KeepError has already popped a string message; this removes whatever else is left.
        gLua.lua_settop(m_state, top);
        Log(LOG_SCRIPT_ERROR, "Failed to load Lua script '%s'", path.c_str());
        Log(LOG_SCRIPT_ERROR, "%s", m_errorText.c_str());
        return false;
    }
    // The chunk may have loaded further scripts meanwhile.
    auto found = std::find_if(m_scripts.begin(), m_scripts.end(),
                              [&path](ScriptRecord const& entry) { return entry.path == path; });
    Log(LOG_SCRIPT, "Loaded Lua script '%s', %u bytes [%s]", path.c_str(), record.size,
        record.digest.ToString().c_str());
    if (found != m_scripts.end())
        found->loaded = true;
    return true;
}

bool LuaManager::RunCode(char const* code)
{
    if (m_state == nullptr)
        return false;
    if (LuaGlue::Execute(m_state, code, &LuaGlue::BuildStackTrace))
        return true;
    Log(LOG_SCRIPT_ERROR, "%s", LuaGlue::GetLastError().c_str());
    return false;
}

void LuaManager::RegisterForUpdates(uint32_t id, std::string const& functionName, int32_t interval)
{
    LuaFunction function;
    if (m_state != nullptr)
        function = LuaGlue::GetFunction(m_state, functionName.c_str());
    if (!function.IsValid()) {
        Log(LOG_SCRIPT_ERROR, "Error registering object %u for updates, function '%s' does not exist!", id,
            functionName.c_str());
        return;
    }
    UpdateRegistration registration;
    registration.id = id;
    registration.name = functionName;
    registration.interval = interval;
    registration.function = std::move(function);
    // Zero makes the function due at the next Update, whatever its interval; the interval counts
    // only from the first call.
    registration.countdown = 0;
    // Id and name may be registered more than once, so only the serial tells one entry from
    // another.
    registration.serial = ++m_nextSerial;
    // Appended at the end, so a registration made during Update is still reached in the same pass.
    m_registrations.push_back(std::move(registration));
}

void LuaManager::UnregisterForUpdates(uint32_t id, std::string const& functionName)
{
    for (size_t i = 0; i < m_registrations.size(); ++i) {
        if (m_registrations[i].id == id && m_registrations[i].name == functionName) {
            // The last entry fills the gap, so the order of registrations is not kept. The check
            // avoids moving an entry onto itself. Only the first match goes; a pair registered
            // twice has to be unregistered twice.
            if (i + 1 != m_registrations.size())
                m_registrations[i] = std::move(m_registrations.back());
            m_registrations.pop_back();
            return;
        }
    }
}

void LuaManager::Update(int32_t elapsed)
{
    // Time passing during a pause is not counted, so countdowns resume where they stood.
    if (IsGameTimePaused())
        return;
    // The functions called may register and unregister: the array is indexed
    // afresh after every call, and nothing of it is held across one.
    for (size_t i = 0; i < m_registrations.size(); ++i) {
        // With an interval of 100 and steps of 40 the countdown goes 60, 20, -20 and the function
        // is called. It then restarts at 100, without carrying over the 20. An interval of 0 or
        // less means a call at every Update.
        if (m_registrations[i].countdown > 0)
            m_registrations[i].countdown -= elapsed;
        if (m_registrations[i].countdown > 0)
            continue;
        uint32_t const id = m_registrations[i].id;
        uint64_t const serial = m_registrations[i].serial;
        // Moved out for the call, so that a registration appended meanwhile
        // cannot move it from under the call.
        LuaFunction function = std::move(m_registrations[i].function);
        function.CallWithInt(id, &LuaGlue::BuildStackTrace);
        // The call may have unregistered others, which moves the last
        // registration (possibly this one) into a freed slot: it is found
        // by its serial, and is gone only when the call unregistered it.
        auto const self = std::find_if(m_registrations.begin(), m_registrations.end(),
                                       [serial](UpdateRegistration const& entry) { return entry.serial == serial; });
        if (self != m_registrations.end()) {
            // Put back for the next round. If the entry is gone, the function is simply released
            // at the end of this turn.
            self->function = std::move(function);
            self->countdown = self->interval;
        }
    }
}

void LuaManager::CollectGarbage()
{
    if (m_state != nullptr)
        gLua.lua_gc(m_state, LUA_GCCOLLECT, 0);
}

void LuaManager::EnableGarbageCollection(bool enable)
{
    // Asking for the current setting again neither touches the state nor logs a line.
    if (enable == m_garbageCollection)
        return;
    if (m_state != nullptr)
        gLua.lua_gc(m_state, enable ? LUA_GCRESTART : LUA_GCSTOP, 0);
    m_garbageCollection = enable;
    Log(LOG_NORMAL, enable ? "Lua: Garbage collection enabled!" : "Lua: Garbage collection disabled!");
}

void LuaManager::DumpStack()
{
    if (m_state == nullptr)
        return;
    std::vector<std::string> lines;
    LuaGlue::CollectStackDump(m_state, lines);
    for (std::string const& line : lines)
        Log(LOG_NORMAL, "%s", line.c_str());
}

void LuaManager::LogInfo()
{
    LogSeparatorLine('=');
    if (m_state != nullptr) {
        // Lua reports its memory in two parts, whole kilobytes and the remaining bytes: 300 and
        // 512 make 307712 bytes.
        unsigned const kilobytes = static_cast<unsigned>(gLua.lua_gc(m_state, LUA_GCCOUNT, 0));
        unsigned const bytes = static_cast<unsigned>(gLua.lua_gc(m_state, LUA_GCCOUNTB, 0));
        Log(LOG_NORMAL, "Lua VM using %u bytes", kilobytes * 1024u + bytes);
    } else {
        Log(LOG_NORMAL, "Lua VM using %u bytes", 0u);
    }
    LogSeparatorLine('-');
    Log(LOG_NORMAL, "%u scripts loaded", static_cast<unsigned>(m_scripts.size()));
    // A minus marks a script whose chunk failed or is still running.
    for (ScriptRecord const& record : m_scripts)
        Log(LOG_NORMAL, "%c %s, %u bytes [%s]", record.loaded ? '+' : '-', record.path.c_str(), record.size,
            record.digest.ToString().c_str());
    LogSeparatorLine('-');
    Log(LOG_NORMAL, m_garbageCollection ? "Garbage Collection: Enabled" : "Garbage Collection: Disabled");
    Log(LOG_NORMAL, m_compiler ? "Jit Compilation: Enabled" : "Jit Compilation: Disabled");
    LogSeparatorLine('=');
}

} // namespace GAME
