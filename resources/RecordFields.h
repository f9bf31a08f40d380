#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace GAME {

// The field entries of a database record: a u16 value type and a u16 value
// count in one word, a u32 name id, then the values, one u32 each, running to
// the end of the record's bytes. Shared by the record decoder and the
// archive's string-id translation so both walk a record the same way.
namespace RecordFields {

enum Type : uint16_t
{
    kInt = 0,
    kFloat = 1,
    kString = 2,
    kBool = 3,
};

struct Field
{
    uint16_t type;
    uint16_t count;
    // Byte offsets inside the record.
    size_t nameOffset;
    size_t valuesOffset;
};

inline uint32_t LoadWord(uint8_t const* bytes)
{
    uint32_t word;
    std::memcpy(&word, bytes, sizeof(word));
    return word;
}

inline void StoreWord(uint8_t* bytes, uint32_t word)
{
    std::memcpy(bytes, &word, sizeof(word));
}

// Calls `visit(Field const&)` for every entry in order. An entry of an unknown
// type is passed over by its 8 header bytes only. Returns false, having
// visited the entries before it, at the first entry that does not fit inside
// the record: the record is damaged.
template <typename Visit> bool ForEach(uint8_t const* bytes, size_t size, Visit&& visit)
{
    size_t position = 0;
    while (position < size) {
        if (size - position < 8)
            return false;
        uint32_t const header = LoadWord(bytes + position);
        Field field{static_cast<uint16_t>(header & 0xffffu), static_cast<uint16_t>(header >> 16), position + 4,
                    position + 8};
        size_t valuesSize = field.type <= kBool ? size_t(field.count) * 4 : 0;
        if (valuesSize > size - field.valuesOffset)
            return false;
        visit(field);
        position = field.valuesOffset + valuesSize;
    }
    return true;
}

// True when every entry fits inside the record.
inline bool IsIntact(uint8_t const* bytes, size_t size)
{
    return ForEach(bytes, size, [](Field const&) {});
}

} // namespace RecordFields
} // namespace GAME
