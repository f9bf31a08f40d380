#pragma once

#include "core/Vec3.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

namespace GAME {

class IPVNetworkAddress;
class Name;
class NetPacket;
class NetPacketHeader;
class SmartObjectId;
class SmartObjectIdList;
class WorldCoords;
class WorldVec3;

// The values that travel as the bytes they are held in: integers, floats,
// enumerations and Vec3 (three floats). Other types have encodings of their
// own below.
template <class T>
concept NetPlainValue =
    (std::is_arithmetic_v<T> && !std::is_same_v<T, bool>) || std::is_enum_v<T> || std::is_same_v<T, Vec3>;

// A packet's payload being written: fields appended little-endian, back to
// back, untagged; the reader takes them back in the same order. Encodings:
//   plain value      its bytes (Add of a pointer to it)
//   bool             1 byte, 0 or 1
//   16-bit form      the low 16 bits of a 32-bit value (Add16Bit)
//   Name             its 4-byte digest
//   string           u32 length, then the bytes (AddRaw the same)
//   byte list        u32 count, then the bytes
//   u32 list         u32 count, then the values
//   wide string      u32 count of UTF-16 units, then the units
//   file name        a string, lower-cased with '/' separators
//   WorldVec3        u32 region index (0xFFFFFFFF for none), x, y, z
//   WorldCoords      the origin as a WorldVec3, then the three axes (52)
//   IP address       its 128-byte storage as held
//   SmartObjectId    u32 id, u8 flag; with flag 1 the entity's record name
//                    (file name), WorldCoords, u8 motion flag (+ Vec3
//                    motion) and its own replication data
//   SmartObjectIdList u32 count, then the ids
// One thread at a time.
class NetPacketOutBuffer
{
public:
    // For `packet`, which Done fills.
    explicit NetPacketOutBuffer(NetPacket& packet);
    // A payload on its own (Done then has no packet to fill and gives 0).
    NetPacketOutBuffer();
    NetPacketOutBuffer(NetPacketOutBuffer const&) = delete;
    NetPacketOutBuffer& operator=(NetPacketOutBuffer const&) = delete;

    template <NetPlainValue T> void Add(T const* value) { AddBytes(value, sizeof(T)); }
    // A character pointer designates one byte; a literal is almost surely
    // meant as a string, so it is refused rather than cut to its first byte.
    template <size_t N> void Add(char const (&)[N]) = delete;
    template <NetPlainValue T> void Add(T) = delete;
    void Add(bool value);
    void Add(Name const& name);
    void Add(std::string const& text);
    void AddRaw(std::string const& text);
    void Add(std::vector<uint8_t> const& bytes);
    void Add(std::vector<uint32_t> const& values);
    void Add(std::wstring const& text);
    void AddFileName(std::string const& name);
    void Add16Bit(int value);
    void Add16Bit(unsigned value);
    void Add(WorldVec3 const& position);
    void Add(WorldCoords const& coords);
    void Add(IPVNetworkAddress const& address);
    void Add(SmartObjectId const& id);
    void Add(SmartObjectIdList const& ids);

    // Puts the header (PacketSize = 16 + the payload) and the payload into
    // the packet's out buffer and returns its size. The argument has no
    // effect.
    unsigned Done(bool unused);

    std::vector<uint8_t> const& GetPayload() const { return m_payload; }

private:
    void AddBytes(void const* data, size_t size);

    NetPacket* m_packet = nullptr;
    std::vector<uint8_t> m_payload;
};

// A cursor over a received packet, which came from a peer. Every read is
// bounded by the bytes given: a Remove that needs more than are left, or a
// count or length beyond them, reads nothing, leaves its target unchanged,
// returns false and marks the buffer malformed; every later Remove then
// reads nothing either, so a reader may take a run of fields and check once.
// Counts are checked before anything is allocated. Nothing here registers or
// places objects. One thread at a time.
class NetPacketInBuffer
{
public:
    // Reads the header of the `size` bytes at `data` into `header`; the
    // first Remove reads the first payload byte. Fewer than 16 bytes leave
    // the header alone and the buffer malformed.
    NetPacketInBuffer(NetPacketHeader& header, uint8_t const* data, int size);
    // The same for `packet`'s header; the packet is marked malformed when
    // the buffer is at its end.
    NetPacketInBuffer(NetPacket& packet, uint8_t const* data, int size);
    // A payload on its own, without a header.
    NetPacketInBuffer(void const* data, size_t size);
    ~NetPacketInBuffer();
    NetPacketInBuffer(NetPacketInBuffer const&) = delete;
    NetPacketInBuffer& operator=(NetPacketInBuffer const&) = delete;

    template <NetPlainValue T> bool Remove(T& value) { return RemoveBytes(&value, sizeof(T)); }
    // Any non-zero byte reads as true.
    bool Remove(bool& value);
    bool Remove(Name& name);
    bool Remove(std::string& text);
    bool RemoveRaw(std::string& text);
    bool Remove(std::vector<uint8_t>& bytes);
    bool Remove(std::vector<uint32_t>& values);
    bool Remove(std::wstring& text);
    // Sign-extended.
    bool Remove16Bit(int& value);
    // Zero-extended, except that 0xFFFF reads as 0xFFFFFFFF.
    bool Remove16Bit(unsigned& value);
    // Left unchanged (the bytes still consumed) without an engine or for
    // index 0xFFFFFFFF; otherwise the world's region at the index (null past
    // the world's end) and the coordinates.
    bool Remove(WorldVec3& position);
    bool Remove(WorldCoords& coords);
    // The 128 bytes as sent; the object keeps its transport.
    bool Remove(IPVNetworkAddress& address);
    // A flagged id's entity is built from its record into the id, neither
    // registered nor placed (see SmartObjectId). A record that makes no
    // entity cannot be read past (only the entity's class knows its
    // length): it is logged and the buffer is marked malformed.
    bool Remove(SmartObjectId& id);
    // Appends ids made by the list's CreateId; a count that the bytes left
    // cannot hold reads none.
    bool Remove(SmartObjectIdList& ids);

    bool RemoveBytes(void* out, size_t size);

    size_t GetRemaining() const { return static_cast<size_t>(m_end - m_position); }
    bool IsMalformed() const { return m_malformed; }
    void MarkMalformed();

private:
    bool Has(size_t size);
    bool RemoveString(std::string& text);
    // The bytes of a u32-counted run, all within what is left; null (and
    // the buffer malformed) when they are not.
    uint8_t const* RemoveCounted(uint32_t& length);

    uint8_t const* m_position = nullptr;
    uint8_t const* m_end = nullptr;
    NetPacket* m_packet = nullptr;
    bool m_malformed = false;
};

} // namespace GAME
