/*
 * Binds native functions into a Lua state and chooses, at each script call, the binding that fits
 * the arguments. AttachState has to run before any binding, because it stores the collector
 * metatables that BindBoundFunction fetches from the registry. The first binding of a name becomes
 * a closure over a holder; a second one moves both into a chain behind the dispatcher. The
 * closure's userdata owns the bindings, so their lifetime ends with Lua's garbage collection. A
 * call that fits no binding prints a report through the script's "print" and gives back no
 * results, so the script carries on.
 */
#include "engine/LuaGlue.h"

#include <cinttypes>
#include <cstdio>

namespace GAME::LUAGLUE {

uint32_t LuaGlue::s_logging = 0;
std::string LuaGlue::s_lastError;

namespace {

// The layer's own registry entries.
constexpr int kRegistryGlue = -1;
// Class tables keyed by type id. AttachState stores this table empty, and LuaTypeName looks in it
// for a class's "__cname".
constexpr int kRegistryTypes = -2;
constexpr int kRegistryOverloadMeta = -3;
constexpr int kRegistryHolderMeta = -4;

constexpr size_t kSignatureLineSize = 256;
constexpr size_t kBindLogSize = 512;

// The holder behind the direct caller of a name with one binding.
struct SingleHolder
{
    // Owned by the holder. It is null once the binding has moved to an overload list; DirectCall
    // then returns no results and the collector has nothing to delete.
    BoundFunction* function;
};

// The list behind the dispatcher of a name with several bindings.
struct OverloadList
{
    // Kept on the heap and deleted by hand, since the struct lives in a userdata block, for which
    // Lua runs no C++ destructor.
    std::string* name;
    BoundFunction* head;
};

// One function of the script-side class model, compiled and run as a chunk of its own. The model
// resolves instance members by walking "__base" with raw reads: after class("B")(A), reading a key
// of a B object tries B's own field, then B's "__getters", and only then the same two places in A.
struct GlueFunction
{
    char const* name;
    // True also publishes the function as a plain global under the same name, so a script can
    // write class("B") without the "__luaglue" prefix.
    bool global;
    char const* source;
};

// The class model and the dumping aids that scripts see in "__luaglue". The
// sources are indented with tabs, which are taken out before compiling.
GlueFunction const kGlueFunctions[] = {
    {"dump", true, R"(function __luaglue.dump(name, obj)
	return __luaglue.dumpr(name, obj, 1)
end)"},
    {"dumpr", true, R"(function __luaglue.dumpr(name, obj, depth)
	return __luaglue.dumpex(name, obj, 1, depth)
end)"},
    {"dumpex", true, R"(function __luaglue.dumpex(name, obj, depth, max)
	local indent = string.rep("  ", depth - 1)
	local kind = type(obj)
	if kind == "string" then
		print(indent, name, "=", "'" .. obj .. "'")
	elseif kind == "number" or kind == "function" or kind == "nil" then
		print(indent, name, "=", tostring(obj))
	elseif kind == "table" then
		print(indent, name, "=", tostring(obj))
		if depth <= max then
			print(indent, "{")
			for key, value in pairs(obj) do
				__luaglue.dumpex(tostring(key), value, depth + 1, max)
			end
			local meta = getmetatable(obj)
			if type(meta) == "table" then
				for key, value in pairs(meta) do
					print(indent .. "  +" .. tostring(key), "=", tostring(value))
				end
			end
			print(indent, "}")
		end
	elseif kind == "userdata" then
		print(indent, name, "=", tostring(obj))
		local meta = getmetatable(obj)
		if type(meta) == "table" then
			print(indent, "{")
			for key, value in pairs(meta) do
				print(indent .. "  +" .. tostring(key), "=", tostring(value))
			end
			print(indent, "}")
		end
	end
end)"},
    {"readonly", false, R"(function __luaglue.readonly(self, key, value)
	if self[key] == nil then
		rawset(self, key, value)
	end
end)"},
    {"igetter", false, R"(function __luaglue.igetter(self, key)
	local cls = rawget(getmetatable(self), "__class")
	while cls ~= nil do
		local value = rawget(cls, key)
		if value ~= nil then
			return value
		end
		local getters = rawget(cls, "__getters")
		if getters ~= nil then
			local getter = rawget(getters, key)
			if type(getter) == "function" then
				return getter(self)
			end
		end
		cls = rawget(cls, "__base")
	end
	return nil
end)"},
    {"isetter", false, R"(function __luaglue.isetter(self, key, value)
	local cls = rawget(getmetatable(self), "__class")
	while cls ~= nil do
		local setters = rawget(cls, "__setters")
		if setters ~= nil then
			local setter = rawget(setters, key)
			if type(setter) == "function" then
				setter(self, value)
				return
			end
		end
		cls = rawget(cls, "__base")
	end
	rawset(self, key, value)
end)"},
    {"tgetter", false, R"(function __luaglue.tgetter(self, key)
	local getters = rawget(self, "__getters")
	if getters ~= nil then
		local getter = rawget(getters, key)
		if type(getter) == "function" then
			return getter(self)
		end
	end
	return nil
end)"},
    {"tsetter", false, R"(function __luaglue.tsetter(self, key, value)
	local setters = rawget(self, "__setters")
	if setters ~= nil then
		local setter = rawget(setters, key)
		if type(setter) == "function" then
			setter(self, value)
			return
		end
	end
	rawset(self, key, value)
end)"},
    {"instance", false, R"(function __luaglue.instance(cls, ...)
	local obj
	if cls.__ctor ~= nil then
		obj = cls.__ctor(cls, ...)
	else
		obj = setmetatable({}, cls.__imt)
	end
	if cls.__init ~= nil then
		cls.__init(obj, ...)
	end
	return obj
end)"},
    {"derive", false, R"(function __luaglue.derive(cls, base)
	getmetatable(cls).__index = base
	rawset(cls, "__base", base)
end)"},
    {"class", true, R"(function __luaglue.class(name)
	assert(type(name) == "string", "class name must be a string")
	local cls = { __cname = name }
	cls.__imt = { __class = cls, __index = __luaglue.igetter, __newindex = __luaglue.isetter }
	setmetatable(cls, { __call = __luaglue.instance })
	_G[name] = cls
	return function(base)
		__luaglue.derive(cls, base)
	end
end)"},
};

// Drops every tab, those inside string literals and between words included, so a source has to
// separate its words by spaces or line breaks: "return", tab, "x" would become "returnx". Line
// breaks stay, which keeps line numbers in error messages right.
std::string WithoutTabs(char const* source)
{
    std::string text;
    for (char const* c = source; *c != '\0'; ++c) {
        if (*c != '\t')
            text += *c;
    }
    return text;
}

// Replaces the one "%s" of a signature by the name (no printf: class names
// come from scripts), cut to a signature line's size.
std::string FillSignature(std::string const& signature, std::string const& name)
{
    // "void %s(uint32)" with the name "Script.Load" gives "void Script.Load(uint32)". The inserted
    // name is not scanned again, so a "%s" inside it stays as text.
    std::string text = signature;
    size_t const at = text.find("%s");
    if (at != std::string::npos)
        text.replace(at, 2, name);
    // The limit leaves room for a terminator: 255 characters pass whole, while 256 or more are cut
    // to 255.
    if (text.size() >= kSignatureLineSize)
        text.resize(kSignatureLineSize - 1);
    return text;
}

int OverloadListGc(lua_State* L)
{
    auto* list = static_cast<OverloadList*>(gLua.lua_touserdata(L, 1));
    if (list == nullptr)
        return 0;
    BoundFunction* function = list->head;
    while (function != nullptr) {
        // Read before the delete, because the link is stored in the node being freed.
        BoundFunction* const next = function->GetNext();
        delete function;
        function = next;
    }
    // Cleared so that a call arriving after collection, as may happen while a state closes, finds
    // an empty list and returns early in FunctionCall.
    list->head = nullptr;
    delete list->name;
    list->name = nullptr;
    return 0;
}

int SingleHolderGc(lua_State* L)
{
    auto* holder = static_cast<SingleHolder*>(gLua.lua_touserdata(L, 1));
    if (holder != nullptr) {
        // After BindBoundFunction has moved the binding to a list this pointer is null, and
        // deleting null does nothing.
        delete holder->function;
        holder->function = nullptr;
    }
    return 0;
}

// A metatable whose "__gc" is `collector`, stored as registry[key].
void StoreCollectorMetatable(lua_State* L, int key, lua_CFunction collector)
{
    // Leaves the stack as it was: setting the field pops the function, and storing into the
    // registry pops the table.
    lua_newtable(L);
    lua_pushcfunction(L, collector);
    gLua.lua_setfield(L, -2, "__gc");
    gLua.lua_rawseti(L, LuaRegistryIndex, key);
}

// The type name of the script argument at `index`, for the mismatch report.
std::string ArgumentTypeName(lua_State* L, int index)
{
    switch (gLua.lua_type(L, index)) {
    case LUA_TNIL:
        return "nil";
    case LUA_TBOOLEAN:
        return "bool";
    case LUA_TLIGHTUSERDATA:
        return "lightuserdata";
    case LUA_TNUMBER:
        return "number";
    case LUA_TSTRING:
        return "string";
    case LUA_TTABLE:
        return "table";
    case LUA_TFUNCTION:
        return "function";
    case LUA_TTHREAD:
        return "thread";
    case LUA_TUSERDATA:
        break;
    default:
        return "unknown";
    }
    std::string name = "userdata";
    // The look-ups below leave a varying number of values behind, depending on how far they get,
    // so the old top is restored in one go. `index` has to be counted from the bottom, as the
    // report does, or these pushes would shift its meaning.
    int const top = gLua.lua_gettop(L);
    if (gLua.lua_getmetatable(L, index) != 0) {
        gLua.lua_getfield(L, -1, "__class");
        if (lua_istable(L, -1)) {
            gLua.lua_getfield(L, -1, "__cname");
            if (gLua.lua_type(L, -1) == LUA_TSTRING) {
                name = lua_tostring(L, -1);
                // An object userdata: the object's pointer, then its flags,
                // bit 0 marking a const object. Read only when the block is
                // that large.
                if (gLua.lua_objlen(L, index) >= sizeof(void*) + 1) {
                    // With 8-byte pointers the flags are byte 8, so a block of 9 bytes or more is
                    // needed to get here.
                    auto const* block = static_cast<uint8_t const*>(gLua.lua_touserdata(L, index));
                    if (block != nullptr && (block[sizeof(void*)] & 1) != 0)
                        name = "const " + name;
                }
            }
        }
    }
    gLua.lua_settop(L, top);
    return name;
}

// The report of a call that no binding of `head`'s chain accepts. Printed
// through the script's "print"; no script error is raised.
void WriteMismatchReport(lua_State* L, BoundFunction* head, std::string const& name)
{
    if ((LuaGlue::GetLogging() & LuaGlue::kLogCalls) != 0)
        LuaGlue::Print(L, "LuaGlue::FunctionCall - '%s': failed", name.c_str());
    // In a native function's frame the top of the stack equals the number of arguments, so it has
    // to be read before the report pushes values of its own.
    int const arguments = gLua.lua_gettop(L);
    std::string text;
    if (arguments == 0) {
        text = "No matching function found, available overloads are...";
    } else {
        text = "No matching function found for arguments '";
        for (int i = 1; i <= arguments; ++i) {
            if (i > 1)
                text += ", ";
            text += ArgumentTypeName(L, i);
        }
        text += "', available overloads are...";
    }
    for (BoundFunction* function = head; function != nullptr; function = function->GetNext())
        text += "\n" + FillSignature(function->Describe(L), function->GetName());

    int const top = gLua.lua_gettop(L);
    // The error handler is used here as an ordinary function, to add the call stack to the text.
    // It runs under a protected call so that a failure inside it cannot turn the report into a
    // script error; in that case nothing is printed.
    lua_pushcfunction(L, &LuaGlue::BuildStackTrace);
    gLua.lua_pushstring(L, text.c_str());
    if (gLua.lua_pcall(L, 1, 1, 0) == 0) {
        if (char const* trace = lua_tostring(L, -1))
            LuaGlue::PrintText(L, trace);
    }
    gLua.lua_settop(L, top);
}

// The common last step of both callers. The line is logged before the call, so "success" means
// that a binding was matched, not that the native function has finished.
int Call(lua_State* L, BoundFunction* function, std::string const& name)
{
    if ((LuaGlue::GetLogging() & LuaGlue::kLogCalls) != 0)
        LuaGlue::Print(L, "LuaGlue::FunctionCall - '%s': success", name.c_str());
    return function->Call(L);
}

} // namespace

uint32_t NumberToUInt32(lua_Number number)
{
    // Infinity has to be caught as well as not-a-number: its remainder would be not-a-number, and
    // casting that to an integer is undefined.
    if (std::isnan(number) || std::isinf(number))
        return 0;
    // fmod keeps the sign of its first operand, hence the correction below. 4294967298.7 is
    // truncated to 4294967298 and wraps to 2; -1.5 becomes -1 and then 4294967295, which the int32
    // conversion in turn casts back to -1.
    double wrapped = std::fmod(std::trunc(number), 4294967296.0);
    if (wrapped < 0)
        wrapped += 4294967296.0;
    return static_cast<uint32_t>(wrapped);
}

std::string LuaTypeName(lua_State* L, int typeId, char const* builtInName, bool constReference)
{
    // The fallback. It survives a null state, a missing type table, an unregistered id and a class
    // whose "__cname" is not a string.
    std::string name = builtInName;
    if (L != nullptr) {
        int const top = gLua.lua_gettop(L);
        gLua.lua_rawgeti(L, LuaRegistryIndex, kRegistryTypes);
        if (lua_istable(L, -1)) {
            gLua.lua_rawgeti(L, -1, typeId);
            if (lua_istable(L, -1)) {
                gLua.lua_getfield(L, -1, "__cname");
                if (gLua.lua_type(L, -1) == LUA_TSTRING)
                    name = lua_tostring(L, -1);
            }
        }
        gLua.lua_settop(L, top);
    }
    return constReference ? "const " + name + "&" : name;
}

bool LuaGlue::AttachState(lua_State* L)
{
    // Remembered for the failure paths, which drop whatever a chunk left behind. "__luaglue" has
    // to be a global before the loop starts, since each chunk assigns its function into it.
    int const top = gLua.lua_gettop(L);
    lua_newtable(L);
    gLua.lua_pushstring(L, kVersion);
    gLua.lua_setfield(L, -2, "version");
    gLua.lua_setglobal(L, "__luaglue");
    gLua.lua_pushstring(L, kVersion);
    gLua.lua_setglobal(L, "__luaglue_version");

    for (GlueFunction const& function : kGlueFunctions) {
        std::string const source = WithoutTabs(function.source);
        std::string const chunkName = std::string("luaglue-") + function.name;
        if (gLua.luaL_loadbuffer(L, source.data(), source.size(), chunkName.c_str()) != 0) {
            // The compiler's message is the failure to report; anything else
            // on top is dropped with it.
            if (!KeepLastError(L))
                s_lastError.clear();
            gLua.lua_settop(L, top);
            return false;
        }
        // Running the chunk only defines the function. The bodies look up "__luaglue" when they
        // are called, so the order of the array does not matter to calls among them.
        if (gLua.lua_pcall(L, 0, 0, 0) != 0) {
            gLua.lua_settop(L, top);
            return false;
        }
        if (function.global) {
            gLua.lua_getglobal(L, "__luaglue");
            gLua.lua_getfield(L, -1, function.name);
            gLua.lua_setglobal(L, function.name);
            lua_pop(L, 1);
        }
    }

    // Reached only after all chunks have compiled and run; the false returns above leave the
    // registry entries unset.
    gLua.lua_getglobal(L, "__luaglue");
    gLua.lua_rawseti(L, LuaRegistryIndex, kRegistryGlue);
    lua_newtable(L);
    gLua.lua_rawseti(L, LuaRegistryIndex, kRegistryTypes);
    // Without these two metatables the userdata made by BindBoundFunction would have no "__gc",
    // and the bindings would never be deleted.
    StoreCollectorMetatable(L, kRegistryOverloadMeta, &OverloadListGc);
    StoreCollectorMetatable(L, kRegistryHolderMeta, &SingleHolderGc);

    if ((s_logging & kLogAttach) != 0)
        Print(L, "LuaGlue v%s - Attached to state 0x%016" PRIXPTR, kVersion, reinterpret_cast<uintptr_t>(L));
    return true;
}

void LuaGlue::BindBoundFunction(lua_State* L, char const* name, int tableIndex, BoundFunction* bound)
{
    int const top = gLua.lua_gettop(L);
    // API version 2 has no globals pseudo-index, so the globals table itself is pushed and
    // addressed by its position; the final settop removes it again.
    if (tableIndex == kLuaGlobalsIndex51 && LuaApiVersion == 2) {
        PushGlobals(L);
        tableIndex = gLua.lua_gettop(L);
    } else if (tableIndex < 0 && tableIndex > LuaRegistryIndex) {
        // Relative to the top: fixed now, before anything is pushed.
        tableIndex = top + tableIndex + 1;
    }

    std::string const fullName = name;
    std::string shortName = fullName;
    // "Script.Load" is stored as "Load". A colon counts only when there is no dot at all:
    // "Obj:Run" gives "Run", but "a.b:c" gives "b:c".
    size_t cut = fullName.rfind('.');
    if (cut == std::string::npos)
        cut = fullName.rfind(':');
    if (cut != std::string::npos)
        shortName = fullName.substr(cut + 1);

    gLua.lua_pushstring(L, shortName.c_str());
    // A raw read, so that a function inherited through "__index" is not taken for an earlier
    // binding of this very table and extended by mistake.
    gLua.lua_rawget(L, tableIndex);
    // The function pointer identifies which struct the first upvalue holds; the casts below rest
    // on this comparison.
    lua_CFunction const existing = gLua.lua_iscfunction(L, -1) != 0 ? gLua.lua_tocfunction(L, -1) : nullptr;

    if (existing == &LuaGlue::FunctionCall) {
        gLua.lua_getupvalue(L, -1, 1);
        auto* list = static_cast<OverloadList*>(gLua.lua_touserdata(L, -1));
        // Placed in front, so FunctionCall meets the newest binding first.
        bound->SetNext(list->head);
        list->head = bound;
    } else if (existing == &LuaGlue::DirectCall) {
        gLua.lua_getupvalue(L, -1, 1);
        auto* holder = static_cast<SingleHolder*>(gLua.lua_touserdata(L, -1));
        BoundFunction* const earlier = holder->function;
        // The holder's collector must not free what the list now owns.
        holder->function = nullptr;
        // The key goes on the stack before the userdata that turns into the closure, because
        // lua_rawset expects the value on top and the key beneath it.
        gLua.lua_pushstring(L, shortName.c_str());
        auto* list = static_cast<OverloadList*>(gLua.lua_newuserdata(L, sizeof(OverloadList)));
        list->name = new std::string(fullName);
        list->head = earlier;
        // The metatable is attached only after both fields are filled. From then on a collection
        // may run OverloadListGc on the block, which would follow uninitialised pointers
        // otherwise.
        gLua.lua_rawgeti(L, LuaRegistryIndex, kRegistryOverloadMeta);
        gLua.lua_setmetatable(L, -2);
        gLua.lua_pushcclosure(L, &LuaGlue::FunctionCall, 1);
        gLua.lua_rawset(L, tableIndex);
        // The chain now reads new binding, then earlier one, and the dispatcher has replaced the
        // direct caller under the same key.
        bound->SetNext(list->head);
        list->head = bound;
    } else {
        // Anything else under the name, a foreign native function included,
        // is replaced: only the layer's own closures carry its upvalues.
        gLua.lua_pushstring(L, shortName.c_str());
        auto* holder = static_cast<SingleHolder*>(gLua.lua_newuserdata(L, sizeof(SingleHolder)));
        // Set before the metatable is attached, for the same reason as the list's fields.
        holder->function = bound;
        gLua.lua_rawgeti(L, LuaRegistryIndex, kRegistryHolderMeta);
        gLua.lua_setmetatable(L, -2);
        gLua.lua_pushcclosure(L, &LuaGlue::DirectCall, 1);
        gLua.lua_rawset(L, tableIndex);
    }
    gLua.lua_settop(L, top);

    if ((s_logging & kLogAttach) != 0) {
        std::string line = "LuaGlue::BindFunction - '" + FillSignature(bound->Describe(L), fullName) + "'";
        if (line.size() >= kBindLogSize)
            line.resize(kBindLogSize - 1);
        PrintText(L, line.c_str());
    }
}

int LuaGlue::DirectCall(lua_State* L)
{
    auto* holder = static_cast<SingleHolder*>(gLua.lua_touserdata(L, LuaUpvalueIndex(1)));
    if (holder == nullptr || holder->function == nullptr)
        return 0;
    BoundFunction* const function = holder->function;
    // The score is checked even with a single candidate, since Call converts the arguments without
    // testing them again.
    if (function->Score(L) > 0)
        return Call(L, function, function->GetName());
    WriteMismatchReport(L, function, function->GetName());
    return 0;
}

int LuaGlue::FunctionCall(lua_State* L)
{
    auto* list = static_cast<OverloadList*>(gLua.lua_touserdata(L, LuaUpvalueIndex(1)));
    if (list == nullptr || list->head == nullptr)
        return 0;
    BoundFunction* best = nullptr;
    // Starting at 0 with a strict comparison means a score of 0 is never chosen and a tie goes to
    // the newer binding: scores of 2, 3 and 3 along the chain pick the second.
    int bestScore = 0;
    for (BoundFunction* function = list->head; function != nullptr; function = function->GetNext()) {
        int const score = function->Score(L);
        if (score > bestScore) {
            best = function;
            bestScore = score;
            // Nothing beats 4, so the search ends. Lua's number and string tests accept each
            // other's convertible values, so with f(int32) bound first and f(string) second, f(5)
            // scores 4 on the string binding and goes there.
            if (score >= 4)
                break;
        }
    }
    // A reference, not a copy: the text belongs to the list, which the running closure keeps alive
    // through its upvalue.
    std::string const& name = list->name != nullptr ? *list->name : list->head->GetName();
    if (best == nullptr) {
        WriteMismatchReport(L, list->head, name);
        return 0;
    }
    return Call(L, best, name);
}

} // namespace GAME::LUAGLUE
