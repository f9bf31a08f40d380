/*
 * Writes discovery packets to bytes and reads them back through the engine's packet factory, the
 * way a receiver would. A query, a ping and a server announce each make the round trip and are
 * compared field by field, with some checks on exact byte positions. The announce is also cut
 * short and given an impossible player count, to prove that the reader marks it malformed instead
 * of trusting its lengths. DiscoveryFullGame supplies the same game on each call, so one copy can
 * be sent and another compared with what arrives.
 */
#include "network/DiscoveryPackets.h"

#include "network/EnginePacketCreator.h"
#include "platform/IpSockets.h"
#include "tests/support/RecordingSocket.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace GAME {
namespace {

// A game with every announced field set apart from its default, two players,
// the first with two items, and a password.
GameInfo DiscoveryFullGame()
{
    GameInfo game;
    game.SetGameName(L"Gam\u00e9 night");
    game.SetModName(std::wstring(L"mod"));
    game.SetLevelName(std::string("level"));
    // Set by hand to agree with the two AddPlayer calls below, because the count and the player
    // list travel separately.
    game.SetNumOfPlayers(2);
    game.SetMaxPlayers(6);
    game.SetGameStartTime(77);
    game.SetMode(3);
    game.SetDifficulty(2);
    game.SetChallenge(4);
    game.SetPlayerLevel(31);
    game.SetLevelRange(9);
    game.SetPvP(true);
    game.SetAutoParty(true);
    // The one flag that is false, so a reader that swaps it with one of the other four is caught.
    game.SetInstancedLoot(false);
    game.SetHardcore(true);
    game.SetEventInProgress(true);
    game.SetPassword(L"secret");
    GameInfo::ItemList items(2);
    items[0].recordName = "records/a.dbr";
    items[0].secondRecordName = "records/a2.dbr";
    items[0].number = 5;
    // Not zero on purpose: this field is left out of the packet, and the reader must come back
    // with 0.
    items[0].value = 99;
    items[1].recordName = "records/b.dbr";
    items[1].number = 6;
    game.AddPlayer(L"\u00c5sa", "first", items, 12, "second", "third", {4, 5, 6}, 7, true, 3, "tagCine");
    // Empty texts and lists put zero lengths in the middle of the packet, and after this player
    // the reader must still find the fields that follow.
    game.AddPlayer(L"Bo", "", {}, 1, "", "", {}, 0, false, 0, "");
    return game;
}

// Byte 2 holds the packet type, which picks the class to create; the bytes are then copied in and
// parsed. The buffer needs at least three bytes. The result is null for a type the factory does
// not know, and otherwise the caller owns a packet that may be marked malformed.
std::unique_ptr<NetPacket> DiscoveryRead(std::vector<uint8_t> const& bytes)
{
    std::unique_ptr<NetPacket> packet(NewEnginePacket(static_cast<PACKET_TYPE>(bytes[2])));
    if (packet != nullptr)
        packet->CopyInbound(bytes.data(), static_cast<int>(bytes.size()));
    return packet;
}

TEST(DiscoveryPacketsTest, QueryAndPingHaveTheirFixedSizesAndReadBack)
{
    ClientServerQueryPacket query;
    // The port is passed in network byte order, hence the conversion.
    query.ClientIPAddress = IPVNetworkAddress(NETWORK_ADDRESS_IPV4, "127.0.0.1", HostToNetwork16(42804));
    query.Timestamp = 0x01020304;
    std::vector<uint8_t> bytes = GAME::Test::SerializedPacket(query);
    ASSERT_EQ(bytes.size(), ClientServerQueryPacket::kSize);
    // The timestamp takes bytes 144 to 147, low byte first, so 0x01020304 begins with 0x04. The
    // Pvp flag follows at byte 148, which is overwritten below.
    EXPECT_EQ(bytes[144], 0x04);
    // Any non-zero byte is true.
    bytes[148] = 2;
    auto const read = DiscoveryRead(bytes);
    auto const* back = dynamic_cast<ClientServerQueryPacket*>(read.get());
    // The cast fails when the factory made another class, so this also checks that the type byte
    // leads to the right packet.
    ASSERT_NE(back, nullptr);
    EXPECT_FALSE(back->IsMalformed());
    EXPECT_TRUE(back->Pvp);
    EXPECT_EQ(back->Timestamp, 0x01020304u);
    EXPECT_TRUE(back->ClientIPAddress == query.ClientIPAddress);
    EXPECT_EQ(back->GetPacketClass(), PACKET_CLASS_CONNECTION);

    PingPacket ping;
    ping.Timestamp = 4242;
    std::vector<uint8_t> const pingBytes = GAME::Test::SerializedPacket(ping);
    ASSERT_EQ(pingBytes.size(), PingPacket::kSize);
    auto const pingRead = DiscoveryRead(pingBytes);
    ASSERT_NE(dynamic_cast<PingPacket*>(pingRead.get()), nullptr);
    EXPECT_EQ(static_cast<PingPacket&>(*pingRead).Timestamp, 4242u);
}

TEST(DiscoveryPacketsTest, AnAnnounceRoundTripEqualsTheGameButThePassword)
{
    ServerAnnouncePacket announce;
    announce.Info = DiscoveryFullGame();
    announce.ServerAddress = IPVNetworkAddress(NETWORK_ADDRESS_IPV4, "127.0.0.1", HostToNetwork16(42805));
    announce.VersionText = ServerAnnouncePacket::kVersionText;
    announce.ExpansionLevel = "2";
    announce.Timestamp = 0xCAFE;
    std::vector<uint8_t> const bytes = GAME::Test::SerializedPacket(announce);
    // The test does not set this flag itself; it follows from the password in the game info.
    EXPECT_TRUE(announce.HasPassword);
    // The password's text is not in the bytes.
    std::string const wire(bytes.begin(), bytes.end());
    // The password would be written as two bytes per character. The pattern contains zero bytes,
    // so its length is given: six letters and five zeros make 11. Without it the search would stop
    // after the first letter.
    EXPECT_EQ(wire.find("s\0e\0c\0r\0e\0t", 0, 11), std::string::npos);

    auto const read = DiscoveryRead(bytes);
    auto const* back = dynamic_cast<ServerAnnouncePacket*>(read.get());
    ASSERT_NE(back, nullptr);
    ASSERT_FALSE(back->IsMalformed());
    GameInfo const& got = back->Info;
    // A second, equal game, built separately so that nothing done to the announce can change what
    // is expected.
    GameInfo const sent = DiscoveryFullGame();
    // The receiver learns that there is a password from the flag alone; the text stays empty.
    EXPECT_TRUE(got.GetPassword().empty());
    EXPECT_TRUE(back->HasPassword);
    EXPECT_EQ(got.GetGameName(), sent.GetGameName());
    EXPECT_EQ(got.GetModName(), sent.GetModName());
    EXPECT_EQ(got.GetLevelName(), sent.GetLevelName());
    EXPECT_EQ(got.GetNumOfPlayers(), 2u);
    EXPECT_EQ(got.GetMaxPlayers(), 6u);
    EXPECT_EQ(got.GetGameStartTime(), 77u);
    EXPECT_EQ(got.GetMode(), 3u);
    EXPECT_EQ(got.GetDifficulty(), 2u);
    EXPECT_EQ(got.GetChallenge(), 4u);
    EXPECT_EQ(got.GetPlayerLevel(), 31u);
    EXPECT_EQ(got.GetLevelRange(), 9u);
    // The five flags are compared in one go, and the failure message then shows which position
    // differs.
    EXPECT_EQ(std::vector<bool>({got.GetPvP(), got.GetAutoParty(), got.GetInstancedLoot(), got.GetHardcore(),
                                 got.GetEventInProgress()}),
              std::vector<bool>({true, true, false, true, true}));
    EXPECT_TRUE(back->ServerAddress == announce.ServerAddress);
    EXPECT_EQ(back->VersionText, "v1.1.9.3");
    EXPECT_EQ(back->ExpansionLevel, "2");
    EXPECT_EQ(back->Timestamp, 0xCAFEu);
    // Must hold before the loop, which indexes both player lists up to 2.
    ASSERT_EQ(got.GetPlayers().size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        GameInfoPlayer const& a = got.GetPlayers()[i];
        GameInfoPlayer const& b = sent.GetPlayers()[i];
        EXPECT_EQ(a.name, b.name);
        EXPECT_EQ(a.firstText, b.firstText);
        EXPECT_EQ(a.secondText, b.secondText);
        EXPECT_EQ(a.thirdText, b.thirdText);
        EXPECT_EQ(a.cinematicStringTag, b.cinematicStringTag);
        EXPECT_EQ(a.numberList, b.numberList);
        EXPECT_EQ(a.number, b.number);
        EXPECT_EQ(a.value, b.value);
        EXPECT_EQ(a.flag, b.flag);
        EXPECT_EQ(a.flagIndex, b.flagIndex);
        ASSERT_EQ(a.attachedItems.size(), b.attachedItems.size());
        for (size_t k = 0; k < a.attachedItems.size(); ++k) {
            EXPECT_EQ(a.attachedItems[k].recordName, b.attachedItems[k].recordName);
            EXPECT_EQ(a.attachedItems[k].secondRecordName, b.attachedItems[k].secondRecordName);
            EXPECT_EQ(a.attachedItems[k].number, b.attachedItems[k].number);
            // The item's other field does not travel.
            EXPECT_EQ(a.attachedItems[k].value, 0u);
        }
    }
}

TEST(DiscoveryPacketsTest, AnAnnounceWithoutPlayersEndsWithACountOfZeroAndTheTimestamp)
{
    ServerAnnouncePacket announce;
    announce.Timestamp = 0x11223344;
    std::vector<uint8_t> const bytes = GAME::Test::SerializedPacket(announce);
    // Guards the iterator arithmetic below, which needs at least eight bytes.
    ASSERT_GE(bytes.size(), 8u);
    std::vector<uint8_t> const tail(bytes.end() - 8, bytes.end());
    // The first four bytes are the player count of 0, and the last four are the timestamp
    // 0x11223344 with its low byte first.
    EXPECT_EQ(tail, (std::vector<uint8_t>{0, 0, 0, 0, 0x44, 0x33, 0x22, 0x11}));
    EXPECT_FALSE(announce.HasPassword);
}

TEST(DiscoveryPacketsTest, EveryCutOfAnAnnounceIsMalformedAndHostileCountsAllocateNothing)
{
    ServerAnnouncePacket announce;
    announce.Info = DiscoveryFullGame();
    std::vector<uint8_t> const bytes = GAME::Test::SerializedPacket(announce);
    // The full size is left out, because the complete packet is valid.
    for (size_t size = 16; size < bytes.size(); ++size) {
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(size));
        // The first two bytes hold the packet's length, low byte first; a cut of 300 bytes gets
        // 0x2C and 0x01. With the length corrected, the packet must be refused for its missing
        // fields and not for a length that disagrees with the buffer.
        cut[0] = static_cast<uint8_t>(size);
        cut[1] = static_cast<uint8_t>(size >> 8);
        auto const read = DiscoveryRead(cut);
        ASSERT_NE(read, nullptr);
        EXPECT_TRUE(read->IsMalformed()) << size;
    }
    // A player count of 2^32-1 in an announce of a few bytes.
    ServerAnnouncePacket empty;
    std::vector<uint8_t> hostile = GAME::Test::SerializedPacket(empty);
    // Without players the count sits eight bytes before the end, followed by the four bytes of the
    // timestamp. Only the count is overwritten, so the length in the header still fits.
    std::memset(hostile.data() + hostile.size() - 8, 0xFF, 4);
    auto const read = DiscoveryRead(hostile);
    EXPECT_TRUE(read->IsMalformed());
    // The player list must stay empty: the count has to be checked against the bytes that are left
    // before room is made for the players.
    EXPECT_TRUE(static_cast<ServerAnnouncePacket&>(*read).Info.GetPlayers().empty());
}

// Looks for the labels and not for the values after them, so the way a value is printed can change
// without breaking the test. The label in the message names the one that was not found.
TEST(DiscoveryPacketsTest, DescriptionsNameTheFields)
{
    ServerAnnouncePacket announce;
    announce.Info.SetGameName(L"Night");
    announce.Info.SetAutoParty(true);
    std::string const text = announce.GetPacketDescription(false);
    for (char const* label : {"Game Info: ", "Game Name: ", "Level Name: ", "Number of Players: ", "Max. Players: ",
                              "Server Address: ", "Timestamp: ", "Auto Party: ", "Instanced Loot: "})
        EXPECT_NE(text.find(label), std::string::npos) << label;
    ClientServerQueryPacket query;
    std::string const queryText = query.GetPacketDescription(false);
    for (char const* label : {"Client IP Address: ", "Timestamp: ", "Pvp: "})
        EXPECT_NE(queryText.find(label), std::string::npos) << label;
}

} // namespace
} // namespace GAME
