#pragma once

#include "network/NetPacket.h"
#include "network/NetworkLinkStats.h"

#include <cstdint>
#include <map>
#include <string>

namespace GAME {

class ActorConfigCommand;
class CharacterAction;

// What the packet statistics know of one packet type sent for one object.
struct CharacterPacketRecord
{
    // Filled from the second packet on.
    std::string objectName;
    std::string typeName;
    // The fastest bursts over the last 5, 10, 50 and 100 packets.
    NetworkRateCounter rates[4] = {NetworkRateCounter(5), NetworkRateCounter(10), NetworkRateCounter(50),
                                   NetworkRateCounter(100)};
    uint32_t count = 0;
};

// Where gameplay hands its character actions and actor commands for the
// network; the engine holds one shim per network role and selects the
// current one with the role. Keeps the per-object packet statistics while
// they are switched on. Main thread.
class NetworkShim
{
public:
    NetworkShim() = default;
    virtual ~NetworkShim() = default;
    NetworkShim(NetworkShim const&) = delete;
    NetworkShim& operator=(NetworkShim const&) = delete;

    // The action's packet goes to the server and is deleted; the action
    // stays the caller's. Nothing for an action without a packet.
    virtual void SendCharacterAction(CharacterAction* action);
    // The packet of a command that supports the network goes to the server
    // and is deleted; the command stays the caller's here.
    virtual void SendConfigCommand(ActorConfigCommand* command);

    void SetNetworkStats(bool enabled) { m_statsEnabled = enabled; }
    bool GetNetworkStats() const { return m_statsEnabled; }
    // Per object id, per packet type.
    using PacketStats = std::map<uint32_t, std::map<PACKET_TYPE, CharacterPacketRecord>>;
    PacketStats const& GetPacketStats() const { return m_packetStats; }

    // Writes the current connection manager's link statistics and the packet
    // statistics as comma-separated text to `path`, replacing it; nothing
    // when it cannot be opened.
    void DumpPacketStatsToFile(std::string const& path) const;

protected:
    // Where the sends hand a packet for the server before deleting it: the
    // current connection manager's server.
    virtual void SendPacketToServer(NetPacket& packet);
    void LogCharacterPacket(uint32_t objectId, PACKET_TYPE type, std::string const& typeName);

private:
    // Sends, and counts the packet while the statistics are on.
    void SendAndCount(NetPacket& packet, uint32_t objectId);

    bool m_statsEnabled = false;
    PacketStats m_packetStats;
};

// The shim of each network role.
// The client and server shims own what they are handed: the command is
// deleted once sent, whatever became of its packet.
class ClientNetworkShim : public NetworkShim
{
public:
    void SendConfigCommand(ActorConfigCommand* command) override;
};

class ServerNetworkShim : public NetworkShim
{
public:
    void SendConfigCommand(ActorConfigCommand* command) override;
};

// Play without network sends nothing. A command handed to it is deleted
// all the same: Actor::Enqueue has given up its ownership, and nothing else
// would free it.
class StubNetworkShim : public NetworkShim
{
public:
    void SendCharacterAction(CharacterAction*) override {}
    void SendConfigCommand(ActorConfigCommand* command) override;
};

} // namespace GAME
