#pragma once

#include <cstdint>

namespace GAME {

// A globally unique identifier in the Windows layout, made from the system's
// secure random bytes (a version-4 GUID). Any thread.
struct Guid
{
    uint32_t Data1 = 0;
    uint16_t Data2 = 0;
    uint16_t Data3 = 0;
    uint8_t Data4[8] = {};
};

// A fresh random GUID; false (and `guid` unchanged) when the system has no
// random bytes to give.
bool CreateGuid(Guid& guid);

// The four words that unique ids and region ids are made of: Data1; Data2
// above Data3; Data4[0..3] and Data4[4..7], each read big-endian.
void GuidToWords(Guid const& guid, uint32_t (&words)[4]);

} // namespace GAME
