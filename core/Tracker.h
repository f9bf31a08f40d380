#pragma once

#include "core/CriticalSection.h"
#include "core/Singleton.h"

#include <iosfwd>
#include <map>
#include <string>

namespace GAME {

// What a statistics line says of one item.
struct TrackerItemInfoS
{
    std::string baseName;
    std::string prefixName;
    std::string suffixName;
    std::string createdByName;
    std::string regionName;
    int level = 0;
};

// One named statistic of the tracker: a value or a list of one kind.
class TrackerProperty
{
public:
    enum Kind
    {
        kInt = 0,
        kIntList = 1,
        kFloat = 2,
        kFloatList = 3,
        kString = 4,
        kStringList = 5,
        kItemInfoList = 6,
        kStringCounter = 7,
    };

    TrackerProperty(int kind, bool perFrame) : m_kind(kind), m_perFrame(perFrame) {}
    virtual ~TrackerProperty() = default;
    TrackerProperty(TrackerProperty const&) = delete;
    TrackerProperty& operator=(TrackerProperty const&) = delete;

    // 0 for single values.
    virtual unsigned GetNumElements() const { return 0; }
    virtual void Write(std::ostream& out) const = 0;
    // Single values to 0 or the empty string, lists emptied.
    virtual void Reset() = 0;
    // The value as a statistics line shows it.
    std::string ToString() const;

    int GetKind() const { return m_kind; }
    bool IsPerFrame() const { return m_perFrame; }

private:
    int m_kind;
    bool m_perFrame;
};

// The process-wide store of named statistics, each addressed by a group and a
// property name; the statistics overlay shows a group as lines of text. The
// group "01. FrameStats", and whatever is made with the per-frame flag, start
// again every frame. A typed call on a property of another kind changes
// nothing and logs. Any thread may call; one lock serialises everything.
class Tracker
{
public:
    static constexpr char const* kFrameStatsGroup = "01. FrameStats";

    void SetInt(char const* group, char const* name, int value);
    void SetInt(char const* group, char const* name, int value, bool perFrame);
    void IncrementInt(char const* group, char const* name);
    void IncrementInt(char const* group, char const* name, bool perFrame);
    void DecrementInt(char const* group, char const* name);
    void DecrementInt(char const* group, char const* name, bool perFrame);
    int GetInt(char const* group, char const* name);
    // 0 when missing or out of range.
    int GetInt(char const* group, char const* name, unsigned index);
    void PushInt(char const* group, char const* name, int value);

    void Setfloat(char const* group, char const* name, float value);
    float Getfloat(char const* group, char const* name);
    float Getfloat(char const* group, char const* name, unsigned index);
    void Pushfloat(char const* group, char const* name, float value);

    void SetString(char const* group, char const* name, std::string const& value);
    // Copies, so that what is handed back outlives the lock; empty when
    // missing, of another kind or out of range.
    std::string GetString(char const* group, char const* name);
    std::string GetString(char const* group, char const* name, unsigned index);
    void PushString(char const* group, char const* name, std::string const& value);

    void PushItemInfo(char const* group, char const* name, TrackerItemInfoS const& info);
    // Counts how often each text was pushed, in order of first push.
    void PushStringCounter(char const* group, char const* name, std::string const& text);

    // Resets the per-frame properties.
    void Update(int elapsed);
    void Clear();
    bool Save(std::string const& fileName);

    // One statistics line per property of the group, in name order.
    void DisplayStats(char const* group);
    void DisplayFrameStats();

    virtual ~Tracker();

private:
    friend class Singleton<Tracker>;
    Tracker() = default;
    Tracker(Tracker const&) = delete;
    Tracker& operator=(Tracker const&) = delete;

    // Finds the property as P (logging one of another kind with the message
    // of `call`); with `create`, a missing one is made. Under the lock.
    template <class P> P* Access(char const* group, char const* name, char const* call, bool create, bool perFrame);
    // Applies `change` to the property, made when missing, under the lock.
    template <class P, class Change>
    void Modify(char const* group, char const* name, char const* call, bool perFrame, Change const& change);
    // What `read` makes of the property (null when missing or of another
    // kind), under the lock.
    template <class P, class Read>
    auto Inspect(char const* group, char const* name, char const* call, Read const& read);

    CriticalSection m_lock;
    // Guarded by m_lock.
    std::map<std::string, std::map<std::string, TrackerProperty*>> m_groups;
};

// A named handle that writes an integer into the tracker. The names are kept
// by address (string constants).
template <int N> class BaseCounter
{
public:
    BaseCounter(char const* group, char const* name) : m_group(group), m_name(name) {}

protected:
    char const* m_group;
    char const* m_name;
};

// Reset every frame.
class FrameCounter : public BaseCounter<0>
{
public:
    using BaseCounter::BaseCounter;
    FrameCounter& operator=(int value);
};

// Kept until changed.
class GlobalCounter : public BaseCounter<1>
{
public:
    using BaseCounter::BaseCounter;
    GlobalCounter& operator=(int value);
};

} // namespace GAME
