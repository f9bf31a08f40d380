#pragma once

#include "engine/LuaFunction.h"

#include <memory>
#include <string>

namespace GAME {

class LoadTable;

// The script functions that handle a world object's events (event hooks,
// called without arguments) and answer its questions (query hooks, giving a
// boolean). The object's class names the record keys and gives each a fixed
// index; the pack reads the function names from the record, binds them to the
// engine's Lua state at first use and calls them by index. A pack owns its
// slots: it moves and never copies. Main thread only.
class HookPack
{
public:
    explicit HookPack(unsigned count);

protected:
    // Stores the owner's id; false in editor mode, where no hooks are read.
    // A derived pack calls this first and then reads its keys with
    // LoadEventHook.
    virtual bool LoadHooks(unsigned objectId, LoadTable const& table);

public:
    virtual ~HookPack();
    // The record through the object manager's record cache.
    virtual void LoadFromFile(unsigned objectId, std::string const recordName);
    virtual void LoadFromTable(unsigned objectId, LoadTable const& table);

    HookPack(HookPack const&) = delete;
    HookPack& operator=(HookPack const&) = delete;
    HookPack(HookPack&& other) noexcept;
    HookPack& operator=(HookPack&& other) noexcept;

    // A script error inside a hook is logged with its stack trace.
    void ExecuteEventHook(unsigned index) const;
    // True only when the hook's function returns the boolean true.
    bool ExecuteQueryHook(unsigned index) const;
    // False for an index at or past the count, without binding.
    bool IsHooked(unsigned index) const;

    unsigned GetCount() const { return m_count; }
    unsigned GetObjectId() const { return m_objectId; }
    bool IsBound() const { return m_bound; }

protected:
    struct HookSlot
    {
        std::string keyName;
        std::string functionName;
        LUAGLUE::LuaFunction function;
    };

    // The record's text of `key` becomes slot `index`'s function name.
    void LoadEventHook(LoadTable const& table, unsigned index, std::string const key);
    // Binds every named slot to the engine's Lua state, once per pack.
    void Initialize() const;
    // The query's answer on top of the stack, popped: true only for true.
    static bool PopBoolResult(lua_State* L);
    // The bound function of slot `index` (binding first), for derived packs
    // that call their hooks with arguments; null for an index past the count.
    LUAGLUE::LuaFunction* GetHookFunction(unsigned index) const;
    std::string const& GetFunctionName(unsigned index) const;

private:
    unsigned m_objectId = 0;
    std::unique_ptr<HookSlot[]> m_slots;
    unsigned m_count = 0;
    mutable bool m_bound = false;
};

} // namespace GAME
