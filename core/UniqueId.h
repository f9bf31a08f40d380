#pragma once

#include <cstdint>

namespace GAME {

class BinaryReader;
class BinaryWriter;

// The lasting identity of one placed entity: made once from a GUID, stored
// with the entity in level and save files, and used to find it again through
// the UniqueIdMap. A plain value; any thread.
struct UniqueId
{
    uint32_t w0 = 0;
    uint32_t w1 = 0;
    uint32_t w2 = 0;
    uint32_t w3 = 0;

    // A fresh id from a new system GUID; all zero when the system gives none.
    static UniqueId CreateUnique();

    // Word by word, w0 first. (Comparing the sums of the words would make
    // different ids one key of every ordered container.)
    friend constexpr bool operator==(UniqueId const&, UniqueId const&) = default;
    friend constexpr bool operator<(UniqueId const& a, UniqueId const& b)
    {
        if (a.w0 != b.w0)
            return a.w0 < b.w0;
        if (a.w1 != b.w1)
            return a.w1 < b.w1;
        if (a.w2 != b.w2)
            return a.w2 < b.w2;
        return a.w3 < b.w3;
    }

    // 16 bytes: w3, w2, w1, w0, each little-endian. (A region id of the same
    // shape is written w0 first; the two forms are not interchangeable.)
    void Write(BinaryWriter& writer) const;
    // Reads the form Write writes; false, with the id unchanged, when fewer
    // than 16 bytes remain.
    bool Read(BinaryReader& reader);
};

} // namespace GAME
