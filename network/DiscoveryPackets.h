#pragma once

#include "engine/GameInfo.h"
#include "network/NetPacket.h"
#include "network/NetworkAddress.h"

#include <cstdint>
#include <string>

namespace GAME {

// The three packets that find servers on the local network, all connection
// packets (class 2) travelling between control sockets. Layouts, offsets from
// the packet's start (payload at 16), little-endian:
//
//   ClientServerQueryPacket (149 bytes; broadcast by a client)
//     16 Client IP Address (128-byte address)  144 Timestamp u32  148 Pvp bool
//   PingPacket (20 bytes; echoed by a server)
//     16 Timestamp u32
//   ServerAnnouncePacket (a server's answer to a query)
//     16 Game Name (wide), Mod Name (wide), Level Name, Number of Players u32,
//     Max. Players u32, Server Address, Game Start Time, Mode, Difficulty,
//     Challenge, Player Level, Level Range (u32 each), PvP, Auto Party,
//     Instanced Loot, Hardcore, Event In Progress, Has Password (bool each),
//     Version Text, Expansion Level (strings), Player count u32, the players,
//     Timestamp u32.
//     A player: name (wide), text, flag, number, text, text, numbers (u32
//     list), number, flag index, cinematic string tag, then an item count and
//     per item its two record names and its number.
//
// The password never travels: an announce says only whether there is one.
// A payload whose counts or lengths run past the packet's end marks the
// packet malformed; nothing is read beyond it. Plain values; one thread at a
// time.

// The game a server announces and a client queries with, as the engine
// describes it: its game description and the loaded expansion (0 to 2).
struct AnnouncedGame
{
    GameInfo info;
    uint32_t expansionLevel = 0;
};

class ClientServerQueryPacket : public NetPacket
{
public:
    static constexpr unsigned kSize = 149;

    ClientServerQueryPacket();
    ClientServerQueryPacket(ClientServerQueryPacket const& other);
    ClientServerQueryPacket& operator=(ClientServerQueryPacket const& other);

    unsigned PrepareOutBuffer() override;
    void CopyInbound(uint8_t const* data, int size) override;
    std::string GetPacketDescription(bool verbose) override;

    IPVNetworkAddress ClientIPAddress;
    uint32_t Timestamp = 0;
    bool Pvp = false;
};

class PingPacket : public NetPacket
{
public:
    static constexpr unsigned kSize = 20;

    PingPacket();
    PingPacket(PingPacket const& other);
    PingPacket& operator=(PingPacket const& other);

    unsigned PrepareOutBuffer() override;
    void CopyInbound(uint8_t const* data, int size) override;
    std::string GetPacketDescription(bool verbose) override;

    uint32_t Timestamp = 0;
};

class ServerAnnouncePacket : public NetPacket
{
public:
    // What every server of this engine announces as its version.
    static constexpr char const* kVersionText = "v1.1.9.3";

    ServerAnnouncePacket();
    ServerAnnouncePacket(ServerAnnouncePacket const& other);
    ServerAnnouncePacket& operator=(ServerAnnouncePacket const& other);

    // Sets HasPassword from the game's password before writing it.
    unsigned PrepareOutBuffer() override;
    // The received game keeps an empty password.
    void CopyInbound(uint8_t const* data, int size) override;
    std::string GetPacketDescription(bool verbose) override;

    GameInfo Info;
    IPVNetworkAddress ServerAddress;
    bool HasPassword = false;
    std::string VersionText;
    std::string ExpansionLevel;
    uint32_t Timestamp = 0;
};

} // namespace GAME
