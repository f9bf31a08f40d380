/*
 * Turns character actions and actor commands into packets, hands them to the current connection
 * manager and, while statistics are on, records them per object and packet type. Both kinds of
 * send meet in SendAndCount. The client and server shims reuse the base send for commands and add
 * only the deletion, while the stub just deletes. DumpPacketStatsToFile writes out what was
 * recorded.
 */
#include "network/NetworkShim.h"

#include "core/Clock.h"
#include "core/Log.h"
#include "core/Object.h"
#include "core/ObjectManager.h"
#include "engine/EngineAccess.h"
#include "network/ConnectionManager.h"
#include "network/NetPacket.h"
#include "network/NetworkUtils.h"
#include "platform/FileIO.h"
#include "world/ActorConfigCommand.h"
#include "world/CharacterAction.h"

#include <memory>

#include <cerrno>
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
    // The pointer owns the packet until the end of the method, so it outlives both the send and
    // the type lookup that follows it.
    std::unique_ptr<NetPacket> const packet(action->CreateNetPacket());
    if (packet)
        SendAndCount(*packet, action->GetNetLogObjectId());
}

void NetworkShim::SendConfigCommand(ActorConfigCommand* command)
{
    if (command == nullptr || !command->SupportsNetwork())
        return;
    std::unique_ptr<NetPacket> const packet(command->GetNetPacket());
    if (packet)
        SendAndCount(*packet, command->GetParentId());
}

void NetworkShim::SendPacketToServer(NetPacket& packet)
{
    if (ConnectionManager* manager = CurrentConnectionManager())
        manager->SendPacketToServer(packet);
}

// The packet is counted after the hand-over whether or not there was a connection manager to take
// it, so the figures tell what was offered for sending.
void NetworkShim::SendAndCount(NetPacket& packet, uint32_t objectId)
{
    SendPacketToServer(packet);
    if (m_statsEnabled)
        LogCharacterPacket(objectId, packet.GetPacketType(), GetPacketTypeAsText(packet.GetPacketType()));
}

void NetworkShim::LogCharacterPacket(uint32_t objectId, PACKET_TYPE type, std::string const& typeName)
{
    auto const now = static_cast<uint32_t>(GetMachineTime());
    // Creates the object's map and the type's record on first use; try_emplace leaves an existing
    // record, with its burst windows, untouched.
    auto [found, added] = m_packetStats[objectId].try_emplace(type);
    CharacterPacketRecord& record = found->second;
    if (!added) {
        // Looked up again for each packet after the first, so the record follows a changed name
        // and shows the fallback text once the object cannot be found.
        Object const* object = ObjectManager::Get()->GetObject(objectId);
        record.objectName = object != nullptr ? object->GetObjectName() : "Unable to get object name";
    }
    record.typeName = typeName;
    for (NetworkRateCounter& counter : record.rates)
        counter.ProcessPacket(now);
    ++record.count;
}

void ClientNetworkShim::SendConfigCommand(ActorConfigCommand* command)
{
    // The qualified call runs the base send, which still reads the command, so the deletion has to
    // come after it. A null command passes through both steps harmlessly.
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
    // Has to exist before the open, as the warning below is logged only when this watch reports
    // that nothing was said.
    FileNoticeWatch const notices;
    FILE* file = OpenFileToWrite(path.c_str());
    if (file == nullptr) {
        if (notices.NoneSaid())
            Log(LOG_WARNING, "Could not write the packet statistics %s: %s", path.c_str(), DescribeFileError(errno));
        return;
    }
    std::string linkStats;
    ConnectionManager* manager = CurrentConnectionManager();
    if (manager != nullptr)
        manager->DumpStatsToString(linkStats);
    // Without a connection manager the text stays empty and the heading is left out too.
    if (!linkStats.empty()) {
        std::fputs("Link Stats:\n", file);
        std::fputs(linkStats.c_str(), file);
    }
    std::fputs("Verbose Packet Data\n", file);
    std::fputs("Object Id,Parent Name,Packet Type,", file);
    // These headings line up with the rate columns only while kRateWindows has the same depths in
    // the same order as CharacterPacketRecord::rates.
    for (int window : kRateWindows)
        std::fprintf(file, "Max Pkt Rate (avg over %d pkts),", window);
    std::fputs("Total\n", file);
    // Rows come out by unsigned object id, then by type, so an id such as 4294967295, written as
    // -1, stands after the positive ones.
    for (auto const& [objectId, types] : m_packetStats) {
        for (auto const& [type, record] : types) {
            // Ids are written as the signed numbers the readers of the file
            // have always seen.
            std::fprintf(file, "%d,%s,%s,", static_cast<int32_t>(objectId), record.objectName.c_str(),
                         record.typeName.c_str());
            for (NetworkRateCounter const& counter : record.rates)
                std::fprintf(file, "%d,", static_cast<int32_t>(counter.GetRate()));
            std::fprintf(file, "%d\n", static_cast<int32_t>(record.count));
        }
    }
    std::fclose(file);
}

} // namespace GAME
