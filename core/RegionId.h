#pragma once

#include <compare>
#include <cstdint>

namespace GAME {

class BinaryReader;
template <class Writer> class ValueWriter;

// The lasting identity of a Region: stored in the world and map files, in
// portal links and after every region-relative record, and looked up again
// through World::GetRegionById. All four words 0 is the invalid id, which
// names no region. A plain value; any thread.
struct RegionId
{
    uint32_t w0 = 0;
    uint32_t w1 = 0;
    uint32_t w2 = 0;
    uint32_t w3 = 0;

    // Replaces the words with a new globally unique value (packed from a
    // GUID as UniqueId packs it); false, the words unchanged and a message
    // logged, when the system gives none.
    bool CreateUnique();
    bool IsInvalid() const { return (w0 | w1 | w2 | w3) == 0; }
    // Word 0 to 3; any other index reads word 3.
    uint32_t GetData(int index) const { return index == 0 ? w0 : index == 1 ? w1 : index == 2 ? w2 : w3; }

    // Word by word, w0 first, each unsigned: the order of the sorted
    // identifier map.
    friend constexpr auto operator<=>(RegionId const&, RegionId const&) = default;

    // 16 bytes: w0, w1, w2, w3, each little-endian (the reverse of UniqueId's
    // stored word order; both forms stand in the same files). The same bytes
    // through every writer (BinaryWriter, ChunkedBinaryWriter).
    template <class Writer> void Write(ValueWriter<Writer>& writer) const { writer.WriteUInt32x4(w0, w1, w2, w3); }
    // Reads the form Write writes; false, with the id unchanged and the
    // reader marked overrun, when fewer than 16 bytes remain.
    bool Read(BinaryReader& reader);
};

} // namespace GAME
