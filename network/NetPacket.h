#pragma once

#include "network/NetworkAddress.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace GAME {

// The one-byte type of a packet. The numbers named here are the engine's own
// packet classes; every other number up to 220 belongs to the host game
// (GetPacketTypeAsText names them all).
enum PACKET_TYPE : uint32_t
{
    PACKET_TYPE_CLIENT_SERVER_QUERY = 0,
    PACKET_TYPE_SERVER_CONNECT_REQUEST = 1,
    PACKET_TYPE_SERVER_CONNECT_ACK = 2,
    PACKET_TYPE_SERVER_CONNECT_REJECT = 3,
    PACKET_TYPE_CONNECTION_VERIFY = 4,
    PACKET_TYPE_CLIENT_READY = 5,
    PACKET_TYPE_DISCONNECT_CLIENT = 6,
    PACKET_TYPE_HEARTBEAT = 7,
    PACKET_TYPE_HEARTBEAT_RESPONSE = 8,
    PACKET_TYPE_CLIENT_DISCONNECT = 9,
    PACKET_TYPE_REMOVE_CLIENT = 10,
    PACKET_TYPE_REQUEST_RESEND = 11,
    PACKET_TYPE_LINK_CONTROL_ACK = 12,
    PACKET_TYPE_LINK_MTU_TEST = 13,
    PACKET_TYPE_FRAGMENT = 14,
    PACKET_TYPE_STEAM_AUTH_REQUEST = 16,
    PACKET_TYPE_STEAM_AUTH_RESPONSE = 17,
    PACKET_TYPE_CHAT = 19,
    PACKET_TYPE_REMOVE_ENTITY = 20,
    PACKET_TYPE_SPAWN_ACTOR = 33,
    PACKET_TYPE_SERVER_ANNOUNCE = 212,
    PACKET_TYPE_PING = 216,
    PACKET_TYPE_VOICE_CHAT = 217,
    PACKET_TYPE_DEBUG_MESSAGE = 220,
    PACKET_TYPE_LAST = 220,
};

// When a link may carry a packet: ordinary packets only once it is
// connected, connection packets while it is connecting too.
enum PACKET_CLASS : uint32_t
{
    PACKET_CLASS_ORDINARY = 1,
    PACKET_CLASS_CONNECTION = 2,
};

// The 16 bytes in front of every packet, little-endian:
//   0  u16 PacketSize (the whole packet, header included; the low 16 bits
//      above 65535)
//   2  u8  PacketType
//   3  u8  flags: HostID in bits 0-3, out-of-band in bit 4, bits 5-7 zero
//   4  u32 sequence number
//   8  u32 Auth0, 12 u32 Auth1: the authentication code's first 8 bytes
// The fields are the packet's; the address is the sender's on a received
// packet. Owned by its packet; one thread at a time.
class NetPacketHeader
{
public:
    static constexpr int kSize = 16;

    NetPacketHeader() = default;
    NetPacketHeader(NetPacketHeader const&) = delete;
    NetPacketHeader& operator=(NetPacketHeader const&) = delete;

    // The wire image of the fields, valid until the next call. The argument
    // has no effect.
    uint8_t const* Serialize(bool unused = false);
    // Reads the fields from 16 bytes at `data`, which the caller guarantees.
    void Deserialize(uint8_t const* data);

    static int Size() { return kSize; }
    static int GetAuthenticationOffset() { return 8; }
    static int GetAuthenticationSize() { return 8; }

    int32_t PacketSize = 0;
    PACKET_TYPE PacketType = PACKET_TYPE_CLIENT_SERVER_QUERY;
    int32_t HostID = 0;
    uint32_t SequenceNumber = 0;
    bool IsOutOfBand = false;
    uint32_t Auth0 = 0;
    uint32_t Auth1 = 0;
    IPVNetworkAddress Address;
    // The Steam user a packet read from a Steam socket came from (Steam
    // vouches for it); 0 for every other packet. Not on the wire.
    uint64_t SenderSteamId = 0;

private:
    // The six wire fields as last serialised or read.
    struct Packed
    {
        uint16_t size = 0;
        uint8_t type = 0;
        uint8_t flags = 0;
        uint32_t sequence = 0;
        uint32_t auth0 = 0;
        uint32_t auth1 = 0;
    };
    Packed m_packed;
    std::array<uint8_t, kSize> m_wire{};
};

class NetworkPacketCreatorBase;

// Base of every packet: the header, the serialised bytes to send and the
// bytes received. A packet class writes its payload in PrepareOutBuffer
// through a NetPacketOutBuffer and reads it back in CopyInbound through a
// NetPacketInBuffer, field for field. Held by one owner at a time, never
// copied; one thread at a time.
class NetPacket
{
public:
    explicit NetPacket(PACKET_TYPE type);
    virtual ~NetPacket();
    NetPacket(NetPacket const&) = delete;
    NetPacket& operator=(NetPacket const&) = delete;

    // Serialises the packet into its out buffer; the out buffer's size.
    virtual unsigned PrepareOutBuffer();
    virtual uint8_t const* GetOutBuffer() const;
    virtual unsigned GetOutBufferSize() const;
    // Parses `size` received bytes, header included.
    virtual void CopyInbound(uint8_t const* data, int size);
    virtual std::string GetPacketDescription(bool verbose);
    // Whether the objects the packet names may be used for a packet from
    // that host.
    virtual bool CheckObjects(int hostId);
    virtual void FinishObjectProcessing();

    // Frees the out buffer and makes one of `size` bytes (contents unset).
    void CreateOutBuffer(unsigned size);
    uint8_t* GetOutBufferForWriting() { return m_outBuffer.get(); }
    void SetReceiveBuffer(std::unique_ptr<uint8_t[]> data, unsigned size);
    uint8_t const* GetReceiveBuffer() const { return m_receiveBuffer.get(); }
    unsigned GetReceiveBufferSize() const { return m_receiveBufferSize; }

    NetPacketHeader& GetHeader() { return m_header; }
    NetPacketHeader const& GetHeader() const { return m_header; }
    PACKET_TYPE GetPacketType() const { return m_header.PacketType; }
    void SetHostID(int hostId) { m_header.HostID = hostId; }
    PACKET_CLASS GetPacketClass() const { return m_packetClass; }
    void SetNetPacketCreator(NetworkPacketCreatorBase* creator) { m_creator = creator; }

    // Whether the last parse ran into a field the bytes could not hold (a
    // cut packet, or a count or length beyond its end). Such a packet is
    // dropped by its receiver, never delivered with fields half read.
    bool IsMalformed() const { return m_malformed; }
    void SetMalformed(bool malformed) { m_malformed = malformed; }

protected:
    void SetPacketClass(PACKET_CLASS packetClass) { m_packetClass = packetClass; }
    // The other's header fields, sender and class, for packet classes that
    // copy member-wise; the buffers stay this packet's own.
    void CopyHeaderFrom(NetPacket const& other);
    // A new packet of the type from the engine's creator while there is an
    // engine, else from this packet's own creator; null when neither makes
    // one.
    NetPacket* CreatePacket(PACKET_TYPE type);

private:
    NetPacketHeader m_header;
    std::unique_ptr<uint8_t[]> m_outBuffer;
    unsigned m_outBufferSize = 0;
    PACKET_CLASS m_packetClass = PACKET_CLASS_ORDINARY;
    NetworkPacketCreatorBase* m_creator = nullptr;
    std::unique_ptr<uint8_t[]> m_receiveBuffer;
    unsigned m_receiveBufferSize = 0;
    bool m_malformed = false;
};

// A packet of `type` from the engine's creator while there is an engine (none
// when the engine has no creator), else from `own`: every sender and receiver
// makes its packets this one way.
NetPacket* CreatePacketFrom(NetworkPacketCreatorBase* own, PACKET_TYPE type);

} // namespace GAME
