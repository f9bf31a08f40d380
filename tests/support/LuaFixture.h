#pragma once

#include "resources/FileSystem.h"
#include "tests/support/RecordingEngine.h"
#include "tests/support/TempDir.h"

#include <string>
#include <vector>

struct lua_State;

namespace GAME {
class LuaManager;
}

namespace GAME::Test {

// A recording engine with its Lua manager initialised over the linked
// runtime, a file system over a fresh folder for script files, and game time
// running. Everything it sets (game time, the binding layer's switches and
// last error) is put back when it goes.
class LuaFixture
{
public:
    explicit LuaFixture(bool client = false, bool server = false);
    ~LuaFixture();
    LuaFixture(LuaFixture const&) = delete;
    LuaFixture& operator=(LuaFixture const&) = delete;

    RecordingEngine& Engine() { return m_engine; }
    LuaManager& Manager() { return *m_manager; }
    lua_State* State() const;

    // Runs source text through the manager.
    bool Run(std::string const& code);
    // A global's value: its number (NaN when not a number), its text (empty
    // when not text), or whether it is nil.
    double Number(char const* global) const;
    std::string Text(char const* global) const;
    bool IsNil(char const* global) const;

    // Writes a script file under the fixture's folder, which the file system
    // reads.
    bool WriteScript(std::string const& path, std::string const& text) const;
    std::string const& Folder() const { return m_folderName; }

    // The texts logged with one priority, in order.
    std::vector<std::string> Logged(LogPriority priority) const;

private:
    TempDir m_folder;
    std::string m_folderName;
    FileSystem m_fileSystem;
    RecordingEngine m_engine;
    LuaManager* m_manager = nullptr;
};

} // namespace GAME::Test
