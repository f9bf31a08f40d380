#pragma once

#include <string>

namespace GAME {

class ActorConfigCommand;
class CharacterAction;
class NetPacket;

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

    // Writes the current connection manager's link statistics and the packet
    // statistics as comma-separated text to `path`, replacing it; nothing
    // when it cannot be opened.
    void DumpPacketStatsToFile(std::string const& path) const;

protected:
    // Where the sends hand a packet for the server before deleting it. The
    // connection managers take packets for the server when their sessions
    // carry them; until then it is dropped here.
    virtual void SendPacketToServer(NetPacket const& packet);

private:
    bool m_statsEnabled = false;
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
// all the same: Actor::Enqueue has given up its ownership.
class StubNetworkShim : public NetworkShim
{
public:
    void SendCharacterAction(CharacterAction*) override {}
    void SendConfigCommand(ActorConfigCommand* command) override;
};

} // namespace GAME
