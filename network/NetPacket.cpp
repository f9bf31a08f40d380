/*
 * Converts packet headers between their fields and the 16 wire bytes, and gives packets their
 * default behaviour and buffer ownership. Serialize builds the wire image from the public fields,
 * and Deserialize fills those fields from received bytes; both go through the same packed form, so
 * their offsets and flag bits must change together. The base packet writes and parses no payload,
 * leaving that to derived classes. New packets come from the engine or from a packet's own
 * creator.
 */
#include "network/NetPacket.h"

#include "engine/EngineAccess.h"
#include "network/NetworkPacketCreatorBase.h"

#include <cstring>

namespace GAME {

namespace {

void PutLE16(uint8_t* bytes, uint16_t value)
{
    bytes[0] = static_cast<uint8_t>(value);
    bytes[1] = static_cast<uint8_t>(value >> 8);
}

void PutLE32(uint8_t* bytes, uint32_t value)
{
    // Lowest byte first whatever the host's byte order: 0x12345678 is stored as 78 56 34 12.
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t GetLE32(uint8_t const* bytes)
{
    // Each byte is widened to unsigned before the shift, since a high byte shifted by 24 as a
    // signed int could reach the sign bit.
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

constexpr uint8_t kHostIdMask = 0x0F;
constexpr uint8_t kOutOfBandFlag = 0x10;

} // namespace

uint8_t const* NetPacketHeader::Serialize(bool)
{
    m_packed.size = static_cast<uint16_t>(PacketSize);
    m_packed.type = static_cast<uint8_t>(PacketType);
    // Only four bits of HostID travel, so 18 would arrive as 2. Host 3 with the out-of-band flag
    // gives 0x13.
    m_packed.flags = static_cast<uint8_t>((HostID & kHostIdMask) | (IsOutOfBand ? kOutOfBandFlag : 0));
    m_packed.sequence = SequenceNumber;
    m_packed.auth0 = Auth0;
    m_packed.auth1 = Auth1;
    PutLE16(&m_wire[0], m_packed.size);
    m_wire[2] = m_packed.type;
    m_wire[3] = m_packed.flags;
    PutLE32(&m_wire[4], m_packed.sequence);
    PutLE32(&m_wire[8], m_packed.auth0);
    PutLE32(&m_wire[12], m_packed.auth1);
    return m_wire.data();
}

// Sets only what the wire carries; Address and SenderSteamId keep their values and must be filled
// in by whoever knows the sender.
void NetPacketHeader::Deserialize(uint8_t const* data)
{
    m_packed.size = static_cast<uint16_t>(data[0] | data[1] << 8);
    m_packed.type = data[2];
    m_packed.flags = data[3];
    m_packed.sequence = GetLE32(data + 4);
    m_packed.auth0 = GetLE32(data + 8);
    m_packed.auth1 = GetLE32(data + 12);
    PacketSize = m_packed.size;
    PacketType = static_cast<PACKET_TYPE>(m_packed.type);
    HostID = m_packed.flags & kHostIdMask;
    IsOutOfBand = (m_packed.flags & kOutOfBandFlag) != 0;
    SequenceNumber = m_packed.sequence;
    Auth0 = m_packed.auth0;
    Auth1 = m_packed.auth1;
}

NetPacket::NetPacket(PACKET_TYPE type)
{
    m_header.PacketType = type;
}

NetPacket::~NetPacket() = default;

unsigned NetPacket::PrepareOutBuffer()
{
    return 0;
}

uint8_t const* NetPacket::GetOutBuffer() const
{
    return m_outBuffer.get();
}

unsigned NetPacket::GetOutBufferSize() const
{
    return m_outBufferSize;
}

void NetPacket::CopyInbound(uint8_t const*, int) {}

std::string NetPacket::GetPacketDescription(bool)
{
    return "Description Not Available";
}

bool NetPacket::CheckObjects(int)
{
    return true;
}

void NetPacket::FinishObjectProcessing() {}

// The header cannot be copied whole, so a field added to it must be added here too. The packed
// form and wire image are left out because Serialize rebuilds them from the fields.
void NetPacket::CopyHeaderFrom(NetPacket const& other)
{
    NetPacketHeader const& from = other.m_header;
    m_header.PacketSize = from.PacketSize;
    m_header.PacketType = from.PacketType;
    m_header.HostID = from.HostID;
    m_header.SequenceNumber = from.SequenceNumber;
    m_header.IsOutOfBand = from.IsOutOfBand;
    m_header.Auth0 = from.Auth0;
    m_header.Auth1 = from.Auth1;
    m_header.Address = from.Address;
    m_header.SenderSteamId = from.SenderSteamId;
    m_packetClass = other.m_packetClass;
    m_creator = other.m_creator;
    m_malformed = other.m_malformed;
}

void NetPacket::CreateOutBuffer(unsigned size)
{
    // The bytes start out uninitialised, so the caller has to write all of them before the buffer
    // is sent, as NetPacketOutBuffer::Done does.
    m_outBuffer = std::make_unique_for_overwrite<uint8_t[]>(size);
    m_outBufferSize = size;
}

void NetPacket::SetReceiveBuffer(std::unique_ptr<uint8_t[]> data, unsigned size)
{
    m_receiveBuffer = std::move(data);
    // A null buffer records size 0 whatever size was passed, so the size never promises bytes that
    // are not there.
    m_receiveBufferSize = m_receiveBuffer ? size : 0;
}

NetPacket* NetPacket::CreatePacket(PACKET_TYPE type)
{
    return CreatePacketFrom(m_creator, type);
}

NetPacket* CreatePacketFrom(NetworkPacketCreatorBase* own, PACKET_TYPE type)
{
    // With an engine present, its answer is final: a null from it does not fall back to the
    // packet's own creator.
    if (HasEngine())
        return CreateEnginePacket(type);
    return own != nullptr ? own->CreatePacket(type) : nullptr;
}

} // namespace GAME
