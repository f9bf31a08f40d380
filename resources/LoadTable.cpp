/*
 * Keeps a record as text in a sorted map and converts it on every typed read. The text parser
 * fills the map, and Find is the one lookup that the readers share. The std::string getters only
 * forward to the char const* ones, which take the lock themselves or call a helper that does.
 * Array reads split the value at ';' through MakeTokens, with ParseElements converting a whole
 * list and FindElement picking a single element. The object and name creators go through the
 * virtual GetValue, so they also work for derived records.
 */
#include "resources/LoadTable.h"

#include "core/BasicTextParser.h"
#include "core/NumberText.h"
#include "core/Object.h"
#include "core/ObjectManager.h"
#include "core/Singleton.h"

#include <algorithm>

namespace GAME {

namespace {

// The " %d " scan: leading white space skipped, the number ends the parse and
// trailing text is ignored, so "12abc" gives 12.
bool ParseInt(char const* text, int& value)
{
    return ScanInt(text, value);
}

// The " %f " scan, in the "C" locale whatever the process locale is.
bool ParseFloat(char const* text, float& value)
{
    return ScanFloat(text, value);
}

} // namespace

// Elements that fail to parse are dropped, so positions can shift: "3;x;5" read as ints gives {3,
// 5}, while the indexed getter still sees "x" at index 1. The output is cleared before the lookup,
// so a missing field leaves it empty. The lone-zero rule looks at what parsed: "0" gives nothing,
// "0;0" gives two zeros.
template <typename T>
void LoadTable::ParseElements(char const* name, mem::vector<T>& values, bool (*parse)(char const*, T&)) const
{
    CriticalSectionLock lock(m_lock);
    values.clear();
    std::string const* value = Find(name);
    if (!value)
        return;
    mem::vector<std::string> tokens;
    MakeTokens(*value, tokens);
    for (std::string const& token : tokens) {
        T parsed{};
        if (parse(token.c_str(), parsed))
            values.push_back(parsed);
    }
    // A lone zero stands for "no values".
    if (values.size() == 1 && values[0] == T{})
        values.clear();
}

LoadTable::LoadTable() = default;

LoadTable::~LoadTable() = default;

void LoadTable::Deserialize(BinaryReader&) {}

void LoadTable::Deserialize(BasicTextParser<char>& parser)
{
    CriticalSectionLock lock(m_lock);
    std::string name;
    std::string value;
    while (parser.GetPosition() < parser.GetSize()) {
        size_t const start = parser.GetPosition();
        parser.NextToken(name, false);
        parser.GetToken(value, ',', ',', true);
        // emplace leaves an existing entry untouched and map nodes do not move, so text pointers
        // handed out by GetValue stay valid while more entries are added.
        m_entries.emplace(name, value);
        // Damaged text must not hold the reader in place.
        if (parser.GetPosition() == start)
            break;
    }
}

// Lines come out in name order, the order of the map, and not in the order they were read.
void LoadTable::Serialize(FILE* file) const
{
    CriticalSectionLock lock(m_lock);
    for (auto const& [name, value] : m_entries)
        std::fprintf(file, "%s,%s,\n", name.c_str(), value.c_str());
}

std::string const* LoadTable::Find(char const* name) const
{
    // The map lookup builds a std::string key from the name, which must not be done with a null
    // pointer.
    if (name == nullptr)
        return nullptr;
    auto found = m_entries.find(name);
    return found == m_entries.end() ? nullptr : &found->second;
}

// Each ';' closes an element even if it is empty, but text after the last ';' counts only when
// there is some: "a;;b;" gives "a", "", "b", and an empty value gives no elements. Tokens are
// appended, so callers pass in an empty vector.
void LoadTable::MakeTokens(std::string const& value, mem::vector<std::string>& tokens)
{
    std::string element;
    for (char c : value) {
        if (c == ';') {
            tokens.push_back(element);
            element.clear();
        } else {
            element += c;
        }
    }
    if (!element.empty())
        tokens.push_back(element);
}

char const* LoadTable::GetValue(std::string const& name, char const* defaultValue) const
{
    return GetValue(name.c_str(), defaultValue);
}

char const* LoadTable::GetValue(char const* name, char const* defaultValue) const
{
    CriticalSectionLock lock(m_lock);
    std::string const* value = Find(name);
    // Empty text counts as missing. The default is handed back as the same pointer, so its
    // lifetime is the caller's concern.
    return value && !value->empty() ? value->c_str() : defaultValue;
}

int LoadTable::GetInt(std::string const& name, int defaultValue) const
{
    return GetInt(name.c_str(), defaultValue);
}

int LoadTable::GetInt(char const* name, int defaultValue) const
{
    CriticalSectionLock lock(m_lock);
    std::string const* value = Find(name);
    int parsed = defaultValue;
    // The default is chosen again when the scan fails, so the result does not depend on what a
    // failed scan leaves in parsed.
    return value && ParseInt(value->c_str(), parsed) ? parsed : defaultValue;
}

float LoadTable::GetFloat(std::string const& name, float defaultValue) const
{
    return GetFloat(name.c_str(), defaultValue);
}

float LoadTable::GetFloat(char const* name, float defaultValue) const
{
    CriticalSectionLock lock(m_lock);
    std::string const* value = Find(name);
    float parsed = defaultValue;
    return value && ParseFloat(value->c_str(), parsed) ? parsed : defaultValue;
}

bool LoadTable::GetBool(std::string const& name, bool defaultValue) const
{
    return GetBool(name.c_str(), defaultValue);
}

bool LoadTable::GetBool(char const* name, bool defaultValue) const
{
    CriticalSectionLock lock(m_lock);
    std::string const* value = Find(name);
    int parsed = 0;
    // The text is scanned as an integer, so "2" is true, while "0.5" stops at the point, reads as
    // 0 and is false.
    return value && ParseInt(value->c_str(), parsed) ? parsed != 0 : defaultValue;
}

void LoadTable::GetArrayInt(std::string const& name, mem::vector<int>& values) const
{
    GetArrayInt(name.c_str(), values);
}

void LoadTable::GetArrayInt(char const* name, mem::vector<int>& values) const
{
    ParseElements(name, values, ParseInt);
}

int LoadTable::GetArrayInt(std::string const& name, unsigned index, int defaultValue) const
{
    return GetArrayInt(name.c_str(), index, defaultValue);
}

// FindElement copies the element out under its own lock, so the parse runs without one. With
// "3;x;5", index 1 gives the default and index 9 gives 5. A lone "0" is returned as 0 here, unlike
// in the vector form.
int LoadTable::GetArrayInt(char const* name, unsigned index, int defaultValue) const
{
    std::string element;
    int parsed = defaultValue;
    return FindElement(name, index, element) && ParseInt(element.c_str(), parsed) ? parsed : defaultValue;
}

void LoadTable::GetArrayFloat(std::string const& name, mem::vector<float>& values) const
{
    GetArrayFloat(name.c_str(), values);
}

void LoadTable::GetArrayFloat(char const* name, mem::vector<float>& values) const
{
    ParseElements(name, values, ParseFloat);
}

float LoadTable::GetArrayFloat(std::string const& name, unsigned index, float defaultValue) const
{
    return GetArrayFloat(name.c_str(), index, defaultValue);
}

float LoadTable::GetArrayFloat(char const* name, unsigned index, float defaultValue) const
{
    std::string element;
    float parsed = defaultValue;
    return FindElement(name, index, element) && ParseFloat(element.c_str(), parsed) ? parsed : defaultValue;
}

void LoadTable::GetArrayValue(std::string const& name, mem::vector<std::string>& values) const
{
    GetArrayValue(name.c_str(), values);
}

// Nothing is dropped here: empty elements and a lone "0" are kept as text.
void LoadTable::GetArrayValue(char const* name, mem::vector<std::string>& values) const
{
    CriticalSectionLock lock(m_lock);
    values.clear();
    if (std::string const* value = Find(name))
        MakeTokens(*value, values);
}

std::string LoadTable::GetArrayValue(std::string const& name, unsigned index, char const* defaultValue) const
{
    return GetArrayValue(name.c_str(), index, defaultValue);
}

// An empty element is a valid result: index 1 of "a;;b" gives "" and not the default, which is
// used only when the field has no elements at all.
std::string LoadTable::GetArrayValue(char const* name, unsigned index, char const* defaultValue) const
{
    std::string element;
    if (FindElement(name, index, element))
        return element;
    // A std::string must not be built from null, so a null default becomes an empty string.
    return defaultValue ? std::string(defaultValue) : std::string();
}

bool LoadTable::FindElement(char const* name, unsigned index, std::string& element) const
{
    CriticalSectionLock lock(m_lock);
    std::string const* value = Find(name);
    mem::vector<std::string> tokens;
    if (value)
        MakeTokens(*value, tokens);
    // This test has to come before the clamp, where size() - 1 would wrap around for an empty
    // list.
    if (tokens.empty())
        return false;
    // With "a;b", index 5 is clamped to 1 and gives "b". The move takes from the local token list,
    // so the stored value is unchanged.
    element = std::move(tokens[std::min<size_t>(index, tokens.size() - 1)]);
    return true;
}

unsigned LoadTable::GetNumElementsForField(std::string const& name) const
{
    return GetNumElementsForField(name.c_str());
}

unsigned LoadTable::GetNumElementsForField(char const* name) const
{
    CriticalSectionLock lock(m_lock);
    std::string const* value = Find(name);
    if (!value)
        return 0;
    // An empty value counts as 1 although MakeTokens finds no elements in it.
    return 1 + static_cast<unsigned>(std::count(value->begin(), value->end(), ';'));
}

Name LoadTable::CreateName(char const* name) const
{
    // The "" default means a missing field makes the name of an empty string and never passes null
    // on.
    return Name::Create(GetValue(name, ""));
}

Object* LoadTable::CreateObjectFromProperty(char const* name) const
{
    // Copied: the value pointer lives only as long as this table, and the
    // creation may load other records.
    std::string const fileName = GetValue(name, "");
    if (fileName.empty())
        return nullptr;
    // GetValue has released the lock by now, so the creation does not run while this table is
    // locked.
    return CreateObjectFromFile(fileName.c_str());
}

Object* LoadTable::CreateObjectFromFile(char const* fileName) const
{
    if (fileName == nullptr)
        return nullptr;
    return Singleton<ObjectManager>::Get()->CreateObjectFromFile<Object>(fileName);
}

} // namespace GAME
