#pragma once

#include "core/Name.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace GAME {

// A fixed table of 503 slots from a Name to a Value with open addressing by
// double hashing, for the bones and attach points of meshes and the bones of
// poses. Probing key k starts at k mod 503 and steps by (k mod 502) + 1, so
// every slot is visited once in 503 probes; Name::noName marks an empty slot.
// There is no removal, so a lookup may stop at the first empty slot. The slots
// are allocated on the first insertion; the lowest slot ever filled is kept
// so that iteration can start there. Not locked: the owner guards it.
//
// The slots hold only the keys and where each value is: the values sit side
// by side in the order their keys were first inserted, so that a skeleton's
// frames fill a few cache lines rather than being spread over all 503 slots
// (posing many instances reads every bone of every pose). Room for 503 values
// is reserved at once, so a value stays where it is until Clear.
template <class Value> class NameTable
{
public:
    static constexpr uint32_t kSlotCount = 503;

    NameTable() = default;
    // Copies the whole table.
    NameTable(NameTable const& other) { *this = other; }
    NameTable& operator=(NameTable const& other);
    NameTable(NameTable&& other) noexcept = default;
    NameTable& operator=(NameTable&& other) noexcept = default;

    // Inserts the entry or replaces the value of an entry with the same key.
    // Returns the stored value, or null when the key is Name::noName (it
    // would read as an empty slot) or 503 probes find neither an empty slot
    // nor the key.
    Value* Insert(Name key, Value const& value);
    Value* Find(Name key);
    Value const* Find(Name key) const;
    bool Contains(Name key) const { return Find(key) != nullptr; }

    bool IsEmpty() const { return m_lowestSlot == kSlotCount; }
    uint32_t GetCount() const { return static_cast<uint32_t>(m_keys.size()); }
    // 503 while the table is empty.
    uint32_t GetLowestSlot() const { return m_lowestSlot; }
    // Every slot becomes empty; the storage stays.
    void Clear();

    // Entries by position, the order their keys were first inserted in
    // (0 to GetCount() - 1): a caller that looks the same keys up again and
    // again may keep positions and check them against GetKeyAt.
    int32_t FindPosition(Name key) const;
    uint32_t GetPosition(Value const* value) const { return static_cast<uint32_t>(value - m_values.data()); }
    Name GetKeyAt(uint32_t position) const { return m_keys[position]; }
    Value const& GetValueAt(uint32_t position) const { return m_values[position]; }

    // Calls visit(Name, Value&) for every entry in slot order, from the
    // lowest filled slot to the last. The visitor must not insert into this
    // table.
    template <class Visitor> void ForEach(Visitor&& visit);
    template <class Visitor> void ForEach(Visitor&& visit) const;

private:
    struct Slot
    {
        Name key;
        // Index into m_values; meaningless while the key is noName.
        uint32_t value = 0;
    };

    // The slot holding the key, or the first empty slot on its probe path
    // (key noName then), or null after 503 probes. Needs storage.
    Slot* Probe(Name key) const;

    std::unique_ptr<Slot[]> m_slots;
    // Side by side by position.
    std::vector<Name> m_keys;
    std::vector<Value> m_values;
    uint32_t m_lowestSlot = kSlotCount;
};

template <class Value> NameTable<Value>& NameTable<Value>::operator=(NameTable const& other)
{
    if (this == &other)
        return *this;
    if (!other.m_slots) {
        m_slots.reset();
        m_keys.clear();
        m_values.clear();
    } else {
        if (!m_slots)
            m_slots = std::make_unique<Slot[]>(kSlotCount);
        std::copy(other.m_slots.get(), other.m_slots.get() + kSlotCount, m_slots.get());
        m_keys.assign(other.m_keys.begin(), other.m_keys.end());
        m_values.reserve(kSlotCount);
        m_values.assign(other.m_values.begin(), other.m_values.end());
    }
    m_lowestSlot = other.m_lowestSlot;
    return *this;
}

template <class Value> typename NameTable<Value>::Slot* NameTable<Value>::Probe(Name key) const
{
    uint32_t const digest = key.GetDigest();
    uint32_t slot = digest % kSlotCount;
    uint32_t const step = digest % (kSlotCount - 1) + 1;
    for (uint32_t i = 0; i < kSlotCount; ++i) {
        Slot& candidate = m_slots[slot];
        if (candidate.key == key || candidate.key == Name::noName)
            return &candidate;
        slot += step;
        if (slot >= kSlotCount)
            slot -= kSlotCount;
    }
    return nullptr;
}

template <class Value> Value* NameTable<Value>::Insert(Name key, Value const& value)
{
    if (key == Name::noName)
        return nullptr;
    if (!m_slots) {
        m_slots = std::make_unique<Slot[]>(kSlotCount);
        m_values.reserve(kSlotCount);
    }
    Slot* slot = Probe(key);
    if (slot == nullptr)
        return nullptr;
    if (slot->key == Name::noName) {
        slot->key = key;
        slot->value = static_cast<uint32_t>(m_values.size());
        m_keys.push_back(key);
        m_values.push_back(value);
        uint32_t const index = static_cast<uint32_t>(slot - m_slots.get());
        if (index < m_lowestSlot)
            m_lowestSlot = index;
        return &m_values.back();
    }
    m_values[slot->value] = value;
    return &m_values[slot->value];
}

template <class Value> Value* NameTable<Value>::Find(Name key)
{
    return const_cast<Value*>(std::as_const(*this).Find(key));
}

template <class Value> Value const* NameTable<Value>::Find(Name key) const
{
    if (!m_slots || key == Name::noName)
        return nullptr;
    Slot const* slot = Probe(key);
    return slot && slot->key == key ? &m_values[slot->value] : nullptr;
}

template <class Value> void NameTable<Value>::Clear()
{
    if (m_slots) {
        for (uint32_t i = 0; i < kSlotCount; ++i)
            m_slots[i] = Slot{};
    }
    m_keys.clear();
    m_values.clear();
    m_lowestSlot = kSlotCount;
}

template <class Value> int32_t NameTable<Value>::FindPosition(Name key) const
{
    if (!m_slots || key == Name::noName)
        return -1;
    Slot const* slot = Probe(key);
    return slot && slot->key == key ? static_cast<int32_t>(slot->value) : -1;
}

template <class Value> template <class Visitor> void NameTable<Value>::ForEach(Visitor&& visit)
{
    for (uint32_t i = m_lowestSlot; i < kSlotCount; ++i) {
        if (m_slots[i].key != Name::noName)
            visit(m_slots[i].key, m_values[m_slots[i].value]);
    }
}

template <class Value> template <class Visitor> void NameTable<Value>::ForEach(Visitor&& visit) const
{
    for (uint32_t i = m_lowestSlot; i < kSlotCount; ++i) {
        if (m_slots[i].key != Name::noName)
            visit(m_slots[i].key, std::as_const(m_values[m_slots[i].value]));
    }
}

} // namespace GAME
