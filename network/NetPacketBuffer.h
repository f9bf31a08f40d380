#pragma once

#include "core/BinaryReader.h"
#include "core/Vec3.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace GAME {

// A packet's payload being built: values appended little-endian in the order
// the reader takes them back. One thread at a time.
class NetPacketOutBuffer
{
public:
    void AddUInt32(uint32_t value) { AddBytes(&value, sizeof(value)); }
    void AddByte(uint8_t value) { AddBytes(&value, sizeof(value)); }
    void AddVec3(Vec3 const& v)
    {
        AddBytes(&v.x, 4);
        AddBytes(&v.y, 4);
        AddBytes(&v.z, 4);
    }
    void AddBytes(void const* data, size_t size)
    {
        auto const* bytes = static_cast<uint8_t const*>(data);
        m_payload.insert(m_payload.end(), bytes, bytes + size);
    }
    std::vector<uint8_t> const& GetPayload() const { return m_payload; }

private:
    std::vector<uint8_t> m_payload;
};

// A cursor over a received payload, which came from a peer: every read is
// bounded by the bytes left; a short read gives 0 and marks the buffer as
// overrun, so a reader may take a run of fields and check once.
class NetPacketInBuffer
{
public:
    // Over the caller's bytes, which must outlive the buffer.
    NetPacketInBuffer(void const* data, size_t size) : m_reader(data, size) {}

    uint32_t RemoveUInt32() { return m_reader.ReadUInt32(); }
    uint8_t RemoveByte() { return m_reader.ReadByte(); }
    bool RemoveVec3(Vec3& v) { return m_reader.ReadVec3(v); }
    bool RemoveBytes(void* out, size_t size) { return m_reader.ReadBytes(out, size); }

    size_t GetRemaining() const { return m_reader.GetRemaining(); }
    bool HasOverrun() const { return m_reader.HasOverrun(); }

private:
    BinaryReader m_reader;
};

// The packet kinds the entity code makes.
enum PacketType : uint32_t
{
    PACKET_TYPE_SPAWN_ACTOR = 33,
};

// A packet of some kind; the sender owns it until it is sent.
class NetPacket
{
public:
    explicit NetPacket(PacketType type) : m_type(type) {}
    virtual ~NetPacket() = default;
    PacketType GetType() const { return m_type; }

private:
    PacketType m_type;
};

// Asks peers to create the entity of the given object id.
class SpawnActorPacket : public NetPacket
{
public:
    SpawnActorPacket() : NetPacket(PACKET_TYPE_SPAWN_ACTOR) {}
    uint32_t objectId = 0;
};

} // namespace GAME
