#pragma once

#include "core/CriticalSection.h"
#include "resources/IdHashTable.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace GAME {

class BinaryReader;
class BinaryWriter;

// An ordered list of unique strings, each known by its index, with a map from
// text to index. The game database keeps one for all its records and levels
// keep their own. Add and Read run on the loading thread before the table is
// shared; look-ups may then come from any number of threads at once.
class StringTable
{
public:
    StringTable();
    ~StringTable();
    StringTable(StringTable const&) = delete;
    StringTable& operator=(StringTable const&) = delete;

    // False when the text is already present.
    bool Add(std::string const& text);
    // The text's index, or -1. Remembers the index under the text's address,
    // so a string constant is found again without hashing its characters.
    int IndexOf(char const* text) const;
    // The text's index through the map alone, or -1.
    int IndexOf(std::string const& text) const;
    // The characters of string `index`, or null outside the table.
    char const* GetString(int index) const;
    int GetNumStrings() const { return static_cast<int>(m_strings.size()); }

    // Replaces the whole table. Lengths above 0x100000 or running past the data
    // are consumed without their characters; repeated texts are dropped, so the
    // indexes after them close up.
    void Read(BinaryReader& reader);
    void Write(BinaryWriter* writer) const;

    // The number of texts remembered by address (for tests).
    size_t GetNumCachedAddresses() const;

private:
    void ClearAll();

    std::unordered_map<std::string, int32_t> m_indexMap;
    std::vector<std::string> m_strings;
    // Look-ups from several records' threads write the address cache at once.
    mutable CriticalSection m_cacheLock;
    mutable IdHashTable<uintptr_t> m_addressCache;
};

} // namespace GAME
