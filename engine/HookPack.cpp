/*
 * Keeps a fixed array of slots, each going from a record key to a function name to a bound Lua
 * function. Loading fills in the names, and the first lookup through GetHookFunction binds the
 * named slots in one pass. Loading does not clear the bound flag, so names have to be in place
 * before that first lookup. Script errors end in the log, and callers see only a hook that did
 * nothing or answered false.
 */
#include "engine/HookPack.h"

#include "core/Log.h"
#include "core/Object.h"
#include "core/ObjectManager.h"
#include "engine/Engine.h"
#include "engine/LuaGlue.h"
#include "engine/LuaManager.h"
#include "resources/LoadTable.h"

namespace GAME {

using namespace LUAGLUE;

namespace {

lua_State* EngineLuaState()
{
    LuaManager* manager = gEngine != nullptr ? gEngine->GetLuaManager() : nullptr;
    return manager != nullptr ? manager->GetLuaState() : nullptr;
}

// Lets GetFunctionName return a reference even for an index past the count.
std::string const kNoName;

} // namespace

HookPack::HookPack(unsigned count) : m_slots(std::make_unique<HookSlot[]>(count)), m_count(count) {}

HookPack::~HookPack() = default;

HookPack::HookPack(HookPack&& other) noexcept
    : m_objectId(other.m_objectId), m_slots(std::move(other.m_slots)), m_count(other.m_count), m_bound(other.m_bound)
{
    // The slots have moved away, so a count of 0 makes the emptied pack turn down every index
    // instead of reaching through a null array.
    other.m_count = 0;
}

HookPack& HookPack::operator=(HookPack&& other) noexcept
{
    // Without this test, assigning a pack to itself would end by setting its own count to 0.
    if (this != &other) {
        m_objectId = other.m_objectId;
        m_slots = std::move(other.m_slots);
        m_count = other.m_count;
        m_bound = other.m_bound;
        other.m_count = 0;
    }
    return *this;
}

bool HookPack::LoadHooks(unsigned objectId, LoadTable const&)
{
    m_objectId = objectId;
    return gEngine == nullptr || !gEngine->IsEditorMode();
}

void HookPack::LoadEventHook(LoadTable const& table, unsigned index, std::string const key)
{
    if (index >= m_count)
        return;
    // An empty function name is allowed: Initialize skips the slot and the hook counts as absent.
    m_slots[index].keyName = key;
    m_slots[index].functionName = table.GetValue(key, "");
}

void HookPack::LoadFromFile(unsigned objectId, std::string const recordName)
{
    ObjectManager* manager = ObjectManager::Get();
    // The record has to be loaded before its table is requested under the same name.
    manager->LoadTableFile(recordName);
    LoadFromTable(objectId, manager->GetLoadTable(recordName));
}

void HookPack::LoadFromTable(unsigned objectId, LoadTable const& table)
{
    // The call is virtual, so it reaches the derived pack that knows the keys.
    LoadHooks(objectId, table);
}

void HookPack::Initialize() const
{
    lua_State* const L = EngineLuaState();
    if (L != nullptr) {
        for (unsigned i = 0; i < m_count; ++i) {
            // The slots can be changed from a const method because unique_ptr does not pass its
            // own constness on to the array.
            HookSlot& slot = m_slots[i];
            if (slot.functionName.empty())
                continue;
            slot.function = LuaGlue::GetFunction(L, slot.functionName.c_str());
            if (slot.function.IsValid())
                continue;
            // The object's name is put in front when it can be found, to show which object has the
            // bad record: an object "Gate" with the key "onOpen" is logged as "Gate_onOpen".
            // Otherwise the key stands alone.
            std::string hookName = slot.keyName;
            if (ObjectManager::HasInstantiated()) {
                if (Object* object = ObjectManager::Get()->GetObject(m_objectId))
                    hookName = std::string(object->GetObjectName()) + "_" + slot.keyName;
            }
            Log(LOG_SCRIPT_ERROR, "HookPack: Failed to set event hook '%s', function '%s' not found!", hookName.c_str(),
                slot.functionName.c_str());
        }
    }
    // Set whatever the outcome, so a missing function is looked up and logged once and not at
    // every call.
    m_bound = true;
}

LuaFunction* HookPack::GetHookFunction(unsigned index) const
{
    if (index >= m_count)
        return nullptr;
    if (!m_bound)
        Initialize();
    return &m_slots[index].function;
}

std::string const& HookPack::GetFunctionName(unsigned index) const
{
    return index < m_count ? m_slots[index].functionName : kNoName;
}

void HookPack::ExecuteEventHook(unsigned index) const
{
    LuaFunction* function = GetHookFunction(index);
    if (function == nullptr || !function->IsValid())
        return;
    if (!function->Call(&LuaGlue::BuildStackTrace))
        Log(LOG_SCRIPT_ERROR, "%s", function->GetErrorText().c_str());
}

bool HookPack::ExecuteQueryHook(unsigned index) const
{
    LuaFunction* function = GetHookFunction(index);
    if (function == nullptr || !function->IsValid())
        return false;
    lua_State* const L = function->GetState();
    // Both ways out after this point restore this height, so the Lua stack ends as it began
    // whatever the call left on it.
    int const top = gLua.lua_gettop(L);
    // Pushed before the hook's function so that it lies beneath it on the stack.
    lua_pushcfunction(L, &LuaGlue::BuildStackTrace);
    function->Push();
    if (!function->PerformCall(0, 1, &LuaGlue::BuildStackTrace)) {
        Log(LOG_SCRIPT_ERROR, "%s", function->GetErrorText().c_str());
        gLua.lua_settop(L, top);
        return false;
    }
    bool const answer = PopBoolResult(L);
    gLua.lua_settop(L, top);
    return answer;
}

bool HookPack::IsHooked(unsigned index) const
{
    LuaFunction* function = GetHookFunction(index);
    return function != nullptr && function->IsValid();
}

bool HookPack::PopBoolResult(lua_State* L)
{
    // The type is tested first because lua_toboolean takes every value but nil and false as true.
    // A script that returns 1 or 0 therefore answers false here.
    bool const answer = gLua.lua_type(L, -1) == LUA_TBOOLEAN && gLua.lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    return answer;
}

} // namespace GAME
