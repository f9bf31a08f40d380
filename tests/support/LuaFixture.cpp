/*
 * Runs Lua code in a recording engine and reads results back through global variables. Scripts
 * come either as text given to Run or as files written under a temporary folder that the engine's
 * file system reads. The constructor attaches that file system before it makes the Lua manager,
 * and the destructor shuts the engine down before detaching it.
 */
#include "tests/support/LuaFixture.h"

#include "core/Clock.h"
#include "engine/LuaGlue.h"
#include "engine/LuaManager.h"
#include "tests/support/FileContents.h"

#include <cmath>
#include <filesystem>

namespace GAME::Test {

using namespace LUAGLUE;

LuaFixture::LuaFixture(bool client, bool server) : m_folderName(m_folder.Path().string())
{
    m_fileSystem.AddSource(FileSystem::PARTITION_MAIN, m_folderName.c_str(), nullptr, false, false, false);
    m_engine.SetFileSystem(&m_fileSystem);
    m_manager = m_engine.MakeLuaManager();
    m_manager->Initialize(client, server);
    UnpauseGameTime();
}

LuaFixture::~LuaFixture()
{
    PauseGameTime();
    LuaGlue::SetLogging(0);
    LuaGlue::ClearLastError();
    m_engine.Shutdown();
    m_engine.SetFileSystem(nullptr);
}

lua_State* LuaFixture::State() const
{
    return m_manager->GetLuaState();
}

bool LuaFixture::Run(std::string const& code)
{
    return m_manager->RunCode(code.c_str());
}

double LuaFixture::Number(char const* global) const
{
    lua_State* const L = State();
    gLua.lua_getglobal(L, global);
    // The type is checked first because lua_tonumber would also convert text such as "5"; here
    // that gives NaN.
    double const value = gLua.lua_type(L, -1) == LUA_TNUMBER ? gLua.lua_tonumber(L, -1) : std::nan("");
    // Takes off the value lua_getglobal pushed, so that reading leaves the stack as it was.
    lua_pop(L, 1);
    return value;
}

std::string LuaFixture::Text(char const* global) const
{
    lua_State* const L = State();
    gLua.lua_getglobal(L, global);
    std::string value;
    if (gLua.lua_type(L, -1) == LUA_TSTRING)
        value = lua_tostring(L, -1);
    lua_pop(L, 1);
    return value;
}

bool LuaFixture::IsNil(char const* global) const
{
    lua_State* const L = State();
    gLua.lua_getglobal(L, global);
    bool const nil = lua_isnil(L, -1);
    lua_pop(L, 1);
    return nil;
}

bool LuaFixture::WriteScript(std::string const& path, std::string const& text) const
{
    std::filesystem::path const file = m_folder.Path() / path;
    std::error_code error;
    // The error is not looked at here: without the folder the write below fails and returns false.
    std::filesystem::create_directories(file.parent_path(), error);
    return WriteFileContents(file.string(), text);
}

std::vector<std::string> LuaFixture::Logged(LogPriority priority) const
{
    std::vector<std::string> texts;
    for (RecordingEngine::Message const& message : m_engine.Messages()) {
        if (message.priority == priority)
            texts.push_back(message.text);
    }
    return texts;
}

} // namespace GAME::Test
