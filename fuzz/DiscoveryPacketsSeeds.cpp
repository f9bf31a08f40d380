// Writes the starting corpus of discovery_packets_fuzz into the folder given:
// each discovery packet behind the byte that picks its class, the announce
// with two players and their items.

#include "fuzz/SeedWriterMain.h"
#include "network/DiscoveryPackets.h"
#include "platform/IpSockets.h"
#include "tests/support/FileContents.h"
#include "tests/support/RecordingSocket.h"

#include <string>
#include <vector>

using namespace GAME;

namespace {

// The target takes the selector modulo 3 to choose the class, so the 0, 1 and 2 passed below must
// keep the order of its MakePacket; otherwise the bytes are parsed as another class.
bool WriteSeed(std::string const& path, uint8_t selector, NetPacket& packet)
{
    std::vector<uint8_t> bytes = {selector};
    std::vector<uint8_t> const serialised = Test::SerializedPacket(packet);
    bytes.insert(bytes.end(), serialised.begin(), serialised.end());
    return Test::WriteFileContents(path, bytes);
}

bool WriteSeeds(std::string const& folder)
{
    ClientServerQueryPacket query;
    query.ClientIPAddress = IPVNetworkAddress(NETWORK_ADDRESS_IPV4, "192.0.2.9", HostToNetwork16(42804));
    query.Timestamp = 99;
    query.Pvp = true;

    ServerAnnouncePacket announce;
    announce.Info.SetGameName(L"Night");
    announce.Info.SetModName(std::string("mod"));
    announce.Info.SetLevelName(std::string("level"));
    // Each item sets just one of the two record names, so the list has each name both filled and
    // left at its default.
    GameInfo::ItemList items(2);
    items[0].recordName = "records/a.dbr";
    items[1].secondRecordName = "records/b.dbr";
    announce.Info.AddPlayer(L"One", "a", items, 3, "b", "c", {1, 2}, 4, true, 5, "tag");
    // Apart from its name this player has empty texts and lists, next to one with everything
    // filled.
    announce.Info.AddPlayer(L"Two", "", {}, 1, "", "", {}, 0, false, 0, "");
    announce.VersionText = ServerAnnouncePacket::kVersionText;
    announce.ExpansionLevel = "2";

    PingPacket ping;
    ping.Timestamp = 7;

    // The first failed write ends the chain: the seeds after it are not written and the result is
    // false.
    return WriteSeed(folder + "/query", 0, query) && WriteSeed(folder + "/announce", 1, announce) &&
           WriteSeed(folder + "/ping", 2, ping);
}

} // namespace

ENGINE_REGISTER_SEED_WRITER(&WriteSeeds)
