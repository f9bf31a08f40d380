#include "network/NetworkShim.h"

#include "engine/EngineAccess.h"
#include "network/ConnectionManager.h"
#include "network/NetPacket.h"
#include "world/ActorConfigCommand.h"
#include "world/CharacterAction.h"

#include <memory>

#include <cstdio>

namespace GAME {

namespace {

// The packet-rate windows of the statistics, in packets.
constexpr int kRateWindows[] = {5, 10, 50, 100};

} // namespace

void NetworkShim::SendCharacterAction(CharacterAction* action)
{
    if (action == nullptr)
        return;
    std::unique_ptr<NetPacket> const packet(action->CreateNetPacket());
    if (packet)
        SendPacketToServer(*packet);
}

void NetworkShim::SendConfigCommand(ActorConfigCommand* command)
{
    if (command == nullptr || !command->SupportsNetwork())
        return;
    std::unique_ptr<NetPacket> const packet(command->GetNetPacket());
    if (packet)
        SendPacketToServer(*packet);
}

void NetworkShim::SendPacketToServer(NetPacket const&) {}

void ClientNetworkShim::SendConfigCommand(ActorConfigCommand* command)
{
    NetworkShim::SendConfigCommand(command);
    delete command;
}

void ServerNetworkShim::SendConfigCommand(ActorConfigCommand* command)
{
    NetworkShim::SendConfigCommand(command);
    delete command;
}

void StubNetworkShim::SendConfigCommand(ActorConfigCommand* command)
{
    delete command;
}

void NetworkShim::DumpPacketStatsToFile(std::string const& path) const
{
    FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr)
        return;
    std::string linkStats;
    ConnectionManager* manager = CurrentConnectionManager();
    if (manager != nullptr)
        manager->DumpStatsToString(linkStats);
    if (!linkStats.empty()) {
        std::fputs("Link Stats:\n", file);
        std::fputs(linkStats.c_str(), file);
    }
    std::fputs("Verbose Packet Data\n", file);
    std::fputs("Object Id,Parent Name,Packet Type,", file);
    for (int window : kRateWindows)
        std::fprintf(file, "Max Pkt Rate (avg over %d pkts),", window);
    std::fputs("Total\n", file);
    std::fclose(file);
}

} // namespace GAME
