#pragma once

#include "network/NetPacket.h"

#include <cstdint>
#include <string>
#include <vector>

namespace GAME {

// The four packets of the connect handshake, all connection packets (class
// 2). Layouts, offsets from the packet's start (payload at 16), little-endian;
// "follows" after a field of variable length:
//
//   ServerConnectRequestPacket (client to the server's control socket)
//     16 Client Control Port u32      20 Client Address (128-byte address)
//    148 Client Tag u32              152 Password (wide string)
//    follows: Network Version u32, Database Checksum u32, Unique Id (u32
//    list), Client Steam Id u64, Client Steam Port u32, Key Params (byte
//    list, 264), Key (byte list, 132), Mod Name, Map Name (wide strings), Map
//    Checksum u32, Player Level u32, Player hardcore (bool)
//    A minimal request is 601 bytes.
//   ServerConnectAckPacket (server to the client's control socket)
//     16 Client HostID u32  20 Server Address  148 Client Tag u32
//    152 Key (byte list)
//   ServerConnectRejectPacket
//     16 Client Tag u32  20 Reason (string)
//   ConnectionVerifyPacket (client to its own connection on the server; 156)
//     16 Client Tag u32  20 Client IP Address  148 reserved u64, sent as 0
//
// A payload whose counts or lengths run past the packet's end marks the
// packet malformed (see NetPacket::IsMalformed); nothing is read beyond it.
// The password travels in clear, as every peer expects; descriptions show it
// masked. Plain values; one thread at a time.

class ServerConnectRequestPacket : public NetPacket
{
public:
    // The network version every engine of this protocol sends.
    static constexpr uint32_t kNetworkVersion = 12;

    ServerConnectRequestPacket();
    ServerConnectRequestPacket(ServerConnectRequestPacket const& other);
    ServerConnectRequestPacket& operator=(ServerConnectRequestPacket const& other);

    unsigned PrepareOutBuffer() override;
    void CopyInbound(uint8_t const* data, int size) override;
    std::string GetPacketDescription(bool verbose) override;

    uint32_t ClientControlPort = 0;
    IPVNetworkAddress ClientAddress;
    uint32_t ClientTag = 0;
    std::wstring Password;
    uint32_t NetworkVersion = 0;
    uint32_t DatabaseChecksum = 0;
    std::vector<uint32_t> UniqueId;
    uint64_t ClientSteamId = 0;
    uint32_t ClientSteamPort = 0;
    std::vector<uint8_t> KeyParams;
    std::vector<uint8_t> Key;
    std::wstring ModName;
    std::wstring MapName;
    uint32_t MapChecksum = 0;
    uint32_t PlayerLevel = 0;
    bool PlayerHardcore = false;
};

class ServerConnectAckPacket : public NetPacket
{
public:
    ServerConnectAckPacket();
    ServerConnectAckPacket(ServerConnectAckPacket const& other);
    ServerConnectAckPacket& operator=(ServerConnectAckPacket const& other);

    unsigned PrepareOutBuffer() override;
    void CopyInbound(uint8_t const* data, int size) override;
    std::string GetPacketDescription(bool verbose) override;

    uint32_t ClientHostID = 0;
    IPVNetworkAddress ServerAddress;
    uint32_t ClientTag = 0;
    std::vector<uint8_t> Key;
};

class ServerConnectRejectPacket : public NetPacket
{
public:
    ServerConnectRejectPacket();
    ServerConnectRejectPacket(ServerConnectRejectPacket const& other);
    ServerConnectRejectPacket& operator=(ServerConnectRejectPacket const& other);

    unsigned PrepareOutBuffer() override;
    void CopyInbound(uint8_t const* data, int size) override;
    std::string GetPacketDescription(bool verbose) override;

    uint32_t ClientTag = 0;
    std::string Reason;
};

class ConnectionVerifyPacket : public NetPacket
{
public:
    static constexpr unsigned kSize = 156;

    ConnectionVerifyPacket();
    ConnectionVerifyPacket(ConnectionVerifyPacket const& other);
    ConnectionVerifyPacket& operator=(ConnectionVerifyPacket const& other);

    unsigned PrepareOutBuffer() override;
    void CopyInbound(uint8_t const* data, int size) override;
    std::string GetPacketDescription(bool verbose) override;

    uint32_t ClientTag = 0;
    IPVNetworkAddress ClientIPAddress;
};

} // namespace GAME
