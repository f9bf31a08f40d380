/*
 * Makes random GUIDs from secure random bytes and splits a GUID into four 32-bit words.
 */
#include "platform/Guid.h"

#include "platform/SecureRandom.h"

#include <cstring>

namespace GAME {

bool CreateGuid(Guid& guid)
{
    uint8_t bytes[16];
    if (!FillSecureRandomBytes(bytes, sizeof(bytes)))
        return false;
    Guid made;
    std::memcpy(&made.Data1, bytes, 4);
    std::memcpy(&made.Data2, bytes + 4, 2);
    std::memcpy(&made.Data3, bytes + 6, 2);
    std::memcpy(made.Data4, bytes + 8, 8);
    // Version 4 (random) and the RFC 4122 variant, as the system's GUIDs carry.
    made.Data3 = static_cast<uint16_t>((made.Data3 & 0x0FFFu) | 0x4000u);
    // Keeps the low six bits and sets the top two to binary 10, so 0xFF becomes 0xBF.
    made.Data4[0] = static_cast<uint8_t>((made.Data4[0] & 0x3Fu) | 0x80u);
    guid = made;
    return true;
}

void GuidToWords(Guid const& guid, uint32_t (&words)[4])
{
    auto bigEndian = [](uint8_t const* b) {
        return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
    };
    words[0] = guid.Data1;
    // Data2 of 0x1234 and Data3 of 0x4567 give 0x12344567.
    words[1] = (uint32_t(guid.Data2) << 16) | guid.Data3;
    words[2] = bigEndian(guid.Data4);
    words[3] = bigEndian(guid.Data4 + 4);
}

} // namespace GAME
