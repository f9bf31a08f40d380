/*
 * Keeps named values in named groups and prints a group as lines of the statistics overlay.
 * Setters go through Modify and getters through Inspect; both take the lock and find the property
 * with Access, which creates it for setters only and refuses one of another kind. The small
 * classes at the top hold the values, and each supplies its own kind, text form and reset. Update
 * empties the per-frame properties in place, while Clear deletes them all. Properties are owned by
 * the group maps through raw pointers, so none may be used once the lock is released.
 */
#include "core/Tracker.h"

#include "core/Log.h"

#include <cstring>
#include <locale>
#include <sstream>
#include <utility>
#include <vector>

namespace GAME {
namespace {

template <class T> void WriteElement(std::ostream& out, T const& value)
{
    out << value;
}

// Chosen over the template above for item infos, as a plain function wins over an equally good
// template. Empty names and levels of 0 or less are left out, and each line written ends itself.
void WriteElement(std::ostream& out, TrackerItemInfoS const& info)
{
    out << "-------------------------------------------------------\n";
    out << " Base Name   : " << info.baseName << "\n";
    if (!info.prefixName.empty())
        out << " Prefix Name : " << info.prefixName << "\n";
    if (!info.suffixName.empty())
        out << " Suffix Name : " << info.suffixName << "\n";
    if (!info.createdByName.empty())
        out << " Created by  : " << info.createdByName << "\n";
    if (info.level > 0)
        out << " Level  : " << info.level << "\n";
    if (!info.regionName.empty())
        out << " Region Name  : " << info.regionName << "\n";
}

// Holds a single value. K is the run-time tag that Access compares before it casts, so two
// property classes must not share a kind.
template <int K, class T> class TrackerValue final : public TrackerProperty
{
public:
    static constexpr int kKind = K;
    explicit TrackerValue(bool perFrame) : TrackerProperty(K, perFrame) {}
    void Write(std::ostream& out) const override { WriteElement(out, value); }
    // Back to the type's empty value: 0 for numbers, an empty text for strings. The property
    // itself stays in its group.
    void Reset() override { value = T(); }

    T value{};
};

// Elements joined by `Separator`, or each followed by it.
template <int K, class T, char const* Separator, bool Terminated> class TrackerList final : public TrackerProperty
{
public:
    static constexpr int kKind = K;
    explicit TrackerList(bool perFrame) : TrackerProperty(K, perFrame) {}
    unsigned GetNumElements() const override { return static_cast<unsigned>(values.size()); }
    void Write(std::ostream& out) const override
    {
        for (size_t i = 0; i < values.size(); ++i) {
            // For 1, 2, 3 the joined form gives "1, 2, 3", with nothing at the end; the terminated
            // form puts the separator after the last element too.
            if (!Terminated && i > 0)
                out << Separator;
            WriteElement(out, values[i]);
            if (Terminated)
                out << Separator;
        }
    }
    void Reset() override { values.clear(); }

    std::vector<T> values;
};

// Named arrays because a string literal cannot be a template argument; TrackerList takes the
// address of one of these.
constexpr char kJoined[] = ", ";
constexpr char kLines[] = "\n";
constexpr char kNothing[] = "";

// Counts how often each text was pushed. Entries keep the order in which their texts first came
// and are searched one by one, so a push costs more as the number of different texts grows.
class TrackerStringCounter final : public TrackerProperty
{
public:
    static constexpr int kKind = kStringCounter;
    explicit TrackerStringCounter(bool perFrame) : TrackerProperty(kStringCounter, perFrame) {}
    unsigned GetNumElements() const override { return static_cast<unsigned>(entries.size()); }
    void Write(std::ostream& out) const override
    {
        for (auto const& [text, count] : entries)
            out << text << ", " << count << "\n";
    }
    void Reset() override { entries.clear(); }

    std::vector<std::pair<std::string, int>> entries;
};

using IntProperty = TrackerValue<TrackerProperty::kInt, int>;
using IntListProperty = TrackerList<TrackerProperty::kIntList, int, kJoined, false>;
using FloatProperty = TrackerValue<TrackerProperty::kFloat, float>;
using FloatListProperty = TrackerList<TrackerProperty::kFloatList, float, kJoined, false>;
using StringProperty = TrackerValue<TrackerProperty::kString, std::string>;
using StringListProperty = TrackerList<TrackerProperty::kStringList, std::string, kLines, true>;
using ItemInfoListProperty = TrackerList<TrackerProperty::kItemInfoList, TrackerItemInfoS, kNothing, true>;

// Out-of-range indices read as the element type's empty value.
template <class List> auto ElementAt(List const* list, unsigned index)
{
    using Element = typename decltype(list->values)::value_type;
    // Null stands for a property that was not found or is of another kind. The element is returned
    // by value, so the result no longer depends on the list once the lock is gone.
    if (list == nullptr || index >= list->values.size())
        return Element();
    return list->values[index];
}

} // namespace

std::string TrackerProperty::ToString() const
{
    std::ostringstream out;
    // The classic locale keeps the text the same whatever the global locale is: a decimal point in
    // floats and no grouping, so 1234 stays "1234".
    out.imbue(std::locale::classic());
    Write(out);
    return out.str();
}

Tracker::~Tracker()
{
    Clear();
}

// Finds a property, or makes it when `create` is set. The caller must hold m_lock, for the lookup
// and for as long as it uses the result. `group` and `name` must not be null. `perFrame` counts
// only when the property is made: one that exists keeps the flag it was given first, whatever
// later calls pass. Null means not found without `create`, or found with another kind.
template <class P> P* Tracker::Access(char const* group, char const* name, char const* call, bool create, bool perFrame)
{
    auto properties = m_groups.find(group);
    if (properties == m_groups.end()) {
        if (!create)
            return nullptr;
        properties = m_groups.emplace(group, std::map<std::string, TrackerProperty*>()).first;
    }
    auto const found = properties->second.find(name);
    if (found == properties->second.end()) {
        if (!create)
            return nullptr;
        // From here the map owns the property; Clear deletes it.
        P* made = new P(perFrame);
        properties->second.emplace(name, made);
        return made;
    }
    // The first setter fixes the kind until Clear. After SetInt, a PushInt on the same group and
    // name ends here: it is logged and changes nothing.
    if (found->second->GetKind() != P::kKind) {
        Log(LOG_ERROR, "Tracker::%s has encountered an invalid type for property (%s, %s)", call, group, name);
        return nullptr;
    }
    // The kind check above is what makes this downcast valid.
    return static_cast<P*>(found->second);
}

// Runs `change` on the property while the lock is held, making the property first if need be. On a
// kind mismatch `change` is not called. Since it has run before Modify returns, the setters may
// capture their arguments by reference.
template <class P, class Change>
void Tracker::Modify(char const* group, char const* name, char const* call, bool perFrame, Change const& change)
{
    CriticalSectionLock lock(m_lock);
    if (P* property = Access<P>(group, name, call, true, perFrame))
        change(*property);
}

// Runs `read` under the lock and returns its result by value, so callers never hold a pointer into
// the maps. `read` must accept null, which it gets for a missing property or one of another kind.
// Reading does not create anything.
template <class P, class Read>
auto Tracker::Inspect(char const* group, char const* name, char const* call, Read const& read)
{
    CriticalSectionLock lock(m_lock);
    return read(static_cast<P const*>(Access<P>(group, name, call, false, false)));
}

namespace {

// Without a flag of its own, a property is per-frame exactly when its group
// is the frame statistics.
bool TrackerDefaultPerFrame(char const* group)
{
    return std::strcmp(group, Tracker::kFrameStatsGroup) == 0;
}

// The reader for single values: a missing property reads as 0 or an empty string, which the caller
// cannot tell from one that was set so.
template <class P> auto TrackerValueOf(P const* property)
{
    return property != nullptr ? property->value : decltype(property->value)();
}

} // namespace

void Tracker::SetInt(char const* group, char const* name, int value)
{
    SetInt(group, name, value, TrackerDefaultPerFrame(group));
}

void Tracker::SetInt(char const* group, char const* name, int value, bool perFrame)
{
    Modify<IntProperty>(group, name, "SetInt", perFrame, [value](IntProperty& p) { p.value = value; });
}

void Tracker::IncrementInt(char const* group, char const* name)
{
    IncrementInt(group, name, TrackerDefaultPerFrame(group));
}

void Tracker::IncrementInt(char const* group, char const* name, bool perFrame)
{
    // A property made by this call starts at 0, so the first increment leaves 1. The addition
    // happens under the lock, so increments from several threads are not lost.
    Modify<IntProperty>(group, name, "IncrementInt", perFrame, [](IntProperty& p) { p.value += 1; });
}

void Tracker::DecrementInt(char const* group, char const* name)
{
    DecrementInt(group, name, TrackerDefaultPerFrame(group));
}

void Tracker::DecrementInt(char const* group, char const* name, bool perFrame)
{
    Modify<IntProperty>(group, name, "DevrementInt", perFrame, [](IntProperty& p) { p.value -= 1; });
}

int Tracker::GetInt(char const* group, char const* name)
{
    return Inspect<IntProperty>(group, name, "GetInt", TrackerValueOf<IntProperty>);
}

// Reads the list that PushInt fills, not the value of SetInt. The two are different kinds, so one
// name in a group cannot serve both overloads.
int Tracker::GetInt(char const* group, char const* name, unsigned index)
{
    return Inspect<IntListProperty>(group, name, "GetInt",
                                    [index](IntListProperty const* p) { return ElementAt(p, index); });
}

void Tracker::PushInt(char const* group, char const* name, int value)
{
    Modify<IntListProperty>(group, name, "PushInt", TrackerDefaultPerFrame(group),
                            [value](IntListProperty& p) { p.values.push_back(value); });
}

void Tracker::Setfloat(char const* group, char const* name, float value)
{
    Modify<FloatProperty>(group, name, "Setfloat", TrackerDefaultPerFrame(group),
                          [value](FloatProperty& p) { p.value = value; });
}

float Tracker::Getfloat(char const* group, char const* name)
{
    return Inspect<FloatProperty>(group, name, "Getfloat", TrackerValueOf<FloatProperty>);
}

float Tracker::Getfloat(char const* group, char const* name, unsigned index)
{
    return Inspect<FloatListProperty>(group, name, "Getfloat",
                                      [index](FloatListProperty const* p) { return ElementAt(p, index); });
}

void Tracker::Pushfloat(char const* group, char const* name, float value)
{
    Modify<FloatListProperty>(group, name, "Pushfloat", TrackerDefaultPerFrame(group),
                              [value](FloatListProperty& p) { p.values.push_back(value); });
}

void Tracker::SetString(char const* group, char const* name, std::string const& value)
{
    Modify<StringProperty>(group, name, "SetString", TrackerDefaultPerFrame(group),
                           [&value](StringProperty& p) { p.value = value; });
}

std::string Tracker::GetString(char const* group, char const* name)
{
    return Inspect<StringProperty>(group, name, "GetString", TrackerValueOf<StringProperty>);
}

std::string Tracker::GetString(char const* group, char const* name, unsigned index)
{
    return Inspect<StringListProperty>(group, name, "GetString",
                                       [index](StringListProperty const* p) { return ElementAt(p, index); });
}

void Tracker::PushString(char const* group, char const* name, std::string const& value)
{
    Modify<StringListProperty>(group, name, "PushString", TrackerDefaultPerFrame(group),
                               [&value](StringListProperty& p) { p.values.push_back(value); });
}

void Tracker::PushItemInfo(char const* group, char const* name, TrackerItemInfoS const& info)
{
    Modify<ItemInfoListProperty>(group, name, "PushItemInfo", TrackerDefaultPerFrame(group),
                                 [&info](ItemInfoListProperty& p) { p.values.push_back(info); });
}

void Tracker::PushStringCounter(char const* group, char const* name, std::string const& text)
{
    Modify<TrackerStringCounter>(group, name, "PushStringCounter", TrackerDefaultPerFrame(group),
                                 [&text](TrackerStringCounter& p) {
                                     // Pushing "a", "b", "a" leaves a with 2 and b with 1. The
                                     // return ends only the lambda, before the new entry below
                                     // would be added.
                                     for (auto& [entryText, count] : p.entries) {
                                         if (entryText == text) {
                                             count += 1;
                                             return;
                                         }
                                     }
                                     p.entries.emplace_back(text, 1);
                                 });
}

// Marks the frame boundary: the argument is ignored, and per-frame values are gone afterwards, so
// whatever shows them has to run first. The properties remain, so a counter not touched in the
// next frame is still listed, with 0.
void Tracker::Update(int)
{
    CriticalSectionLock lock(m_lock);
    for (auto& [group, properties] : m_groups)
        for (auto& [name, property] : properties)
            if (property->IsPerFrame())
                property->Reset();
}

// Deletes the properties and forgets the groups under one lock, so no other thread finds a pointer
// already deleted. Kinds and per-frame flags go too; the next setter chooses them afresh.
void Tracker::Clear()
{
    CriticalSectionLock lock(m_lock);
    for (auto& [group, properties] : m_groups)
        for (auto& [name, property] : properties)
            delete property;
    m_groups.clear();
}

bool Tracker::Save(std::string const&)
{
    return false;
}

void Tracker::DisplayStats(char const* group)
{
    // Lines are gathered under the lock and handed on outside it: the
    // overlay has a lock of its own.
    std::vector<std::string> lines;
    {
        CriticalSectionLock lock(m_lock);
        auto const found = m_groups.find(group);
        if (found == m_groups.end())
            return;
        // A property "jumps" holding 3 becomes "jumps - 3". A list of strings keeps its line
        // breaks inside this one entry.
        for (auto const& [name, property] : found->second)
            lines.push_back(name + " - " + property->ToString());
    }
    // The text is passed as an argument rather than as the format, so a percent sign in a name or
    // value is printed as it is.
    for (std::string const& line : lines)
        AddStatisticLine("%s", line.c_str());
}

void Tracker::DisplayFrameStats()
{
    DisplayStats(kFrameStatsGroup);
}

// Assigning writes through to the Tracker singleton, which must exist by then. The explicit flag
// makes a new property per-frame in any group, not just in the frame statistics.
FrameCounter& FrameCounter::operator=(int value)
{
    Singleton<Tracker>::Get()->SetInt(m_group, m_name, value, true);
    return *this;
}

// As above, but a property made here is not per-frame even in the frame statistics group, so its
// value outlasts Tracker::Update.
GlobalCounter& GlobalCounter::operator=(int value)
{
    Singleton<Tracker>::Get()->SetInt(m_group, m_name, value, false);
    return *this;
}

} // namespace GAME
