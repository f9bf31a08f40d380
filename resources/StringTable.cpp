/*
 * Keeps unique texts in the order they were added and finds a text's index by hash, or by its
 * address once that address has been looked up. Add extends m_strings and m_indexMap together, so
 * an index is the text's position. Pointer look-ups try m_addressCache under m_cacheLock and fall
 * back on the map. Read clears the table, refills it and then sizes the cache.
 */
#include "resources/StringTable.h"

#include "core/BinaryReader.h"
#include "core/BinaryWriter.h"

#include <cstring>

namespace GAME {

namespace {
constexpr unsigned kAddressShift = 2;
}

StringTable::StringTable() = default;

StringTable::~StringTable() = default;

bool StringTable::Add(std::string const& text)
{
    // The size before the push is the new text's index: with three texts stored, the fourth gets
    // 3. A duplicate leaves the map entry as it is.
    auto const [entry, inserted] = m_indexMap.emplace(text, static_cast<int32_t>(m_strings.size()));
    if (!inserted)
        return false;
    m_strings.push_back(text);
    return true;
}

int StringTable::IndexOf(char const* text) const
{
    if (text == nullptr)
        return -1;
    uintptr_t const address = reinterpret_cast<uintptr_t>(text);
    CriticalSectionLock lock(m_cacheLock);
    if (!m_addressCache.HasBuckets())
        return IndexOf(std::string(text));
    if (int32_t* cached = m_addressCache.Find(address)) {
        // The address may since hold another text (a reused buffer).
        if (std::strcmp(m_strings[*cached].c_str(), text) == 0)
            return *cached;
        // The map overload takes no lock, so it can be called while m_cacheLock is held.
        int const index = IndexOf(std::string(text));
        if (index >= 0)
            *cached = index;
        return index;
    }
    int const index = IndexOf(std::string(text));
    if (index >= 0)
        m_addressCache.Insert(address, index);
    return index;
}

int StringTable::IndexOf(std::string const& text) const
{
    auto found = m_indexMap.find(text);
    return found == m_indexMap.end() ? -1 : found->second;
}

char const* StringTable::GetString(int index) const
{
    if (index < 0 || static_cast<size_t>(index) >= m_strings.size())
        return nullptr;
    return m_strings[index].c_str();
}

size_t StringTable::GetNumCachedAddresses() const
{
    CriticalSectionLock lock(m_cacheLock);
    return m_addressCache.GetNodeCount();
}

void StringTable::Read(BinaryReader& reader)
{
    ClearAll();
    uint32_t const count = reader.ReadUInt32();
    // Sized by the length words actually present, so a damaged count cannot
    // ask for more room than the data could describe.
    uint32_t lengthsRead = 0;
    std::string text;
    for (; lengthsRead < count && reader.GetRemaining() >= 4; ++lengthsRead) {
        // A damaged length is consumed without its characters, and reading
        // goes on with the word after it.
        if (reader.ReadString(text))
            Add(text);
    }
    CriticalSectionLock lock(m_cacheLock);
    m_addressCache.Reset(IdHashTable<uintptr_t>::BucketPower(lengthsRead / 4), lengthsRead / 2, kAddressShift);
}

void StringTable::Write(BinaryWriter* writer) const
{
    // Written in index order, because Read numbers the texts by their position.
    writer->WriteUInt32(static_cast<uint32_t>(m_strings.size()));
    for (std::string const& text : m_strings)
        writer->WriteString(text);
}

void StringTable::ClearAll()
{
    m_indexMap.clear();
    m_indexMap.rehash(8);
    m_strings.clear();
    CriticalSectionLock lock(m_cacheLock);
    // Cached values index m_strings, so they must go with it, or a later look-up could read past
    // the end of the vector.
    m_addressCache.Clear();
}

} // namespace GAME
