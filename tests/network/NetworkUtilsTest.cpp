/*
 * Pins down the lookup tables and conversions of the network helpers: packet type names, the types
 * left out of the log, socket error names and messages, and record names sent as numbers. The
 * first groups are pure functions, checked against tables and, for packet types, by a scan over
 * the values 0 to 255. The record name functions depend on the engine's database archive, so their
 * test first runs without one, then builds a small archive in memory and installs it.
 */
#include "network/NetworkUtils.h"

#include "resources/DatabaseArchive.h"
#include "tests/support/ArzWriter.h"
#include "tests/support/RecordingEngine.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace GAME {
namespace {

// Lets the tests use plain numbers, including ones that are expected to have no name.
PACKET_TYPE Type(int number)
{
    return static_cast<PACKET_TYPE>(number);
}

TEST(NetworkUtils, PacketTypeNames)
{
    struct Case
    {
        int type;
        char const* name;
    };
    Case const cases[] = {
        {0, "ClientServerQueryPacket"},
        {14, "FragmentPacket"},
        {15, "Unknown Packet Type"},
        {16, "SteamAuthRequestPacket"},
        {30, "PktType_PartyRequestResponsePacket"},
        {33, "SpawnActorPacket"},
        {150, "ChatCommandUseSkill"},
        {212, "ServerAnnouncePacket"},
        {219, "SkillAugmentUpdateConfigCmdPacket"},
        {220, "DebugMessage"},
        {221, "Unknown Packet Type"},
        {-1, "Unknown Packet Type"},
    };
    for (Case const& c : cases)
        EXPECT_EQ(GetPacketTypeAsText(Type(c.type)), c.name) << c.type;
    // The table above only samples the names, so this scan guards the rest: 0 to 220 are 221
    // values, and 15 has no name, which leaves 220. An entry lost or added anywhere in the range
    // changes the count.
    int named = 0;
    for (int type = 0; type <= 255; ++type)
        named += GetPacketTypeAsText(Type(type)) != "Unknown Packet Type";
    EXPECT_EQ(named, 220);
}

TEST(NetworkUtils, ExactlyTheFrequentTypesAreLeftOutOfTheLog)
{
    std::vector<int> excluded;
    for (int type = 0; type <= 255; ++type)
        if (GetPacketTypeIsExcludedFromLog(Type(type)))
            excluded.push_back(type);
    // The scan runs upward, so the list is in ascending order and the comparison catches a missing
    // type as well as an extra one.
    EXPECT_EQ(excluded, (std::vector<int>{7, 8, 21, 22, 23, 24, 25, 128, 129, 217}));
}

TEST(NetworkUtils, SocketErrorNames)
{
    struct Case
    {
        int code;
        char const* name;
    };
    // The last three codes have no name and share one fallback text, negative numbers included.
    Case const cases[] = {{10004, "WSAEINTR"},   {10035, "WSAEWOULDBLOCK"}, {10054, "WSAECONNRESET"},
                          {10101, "WSAEDISCON"}, {11004, "WSANO_DATA"},     {10059, "UNKNOWN ERROR"},
                          {0, "UNKNOWN ERROR"},  {-1, "UNKNOWN ERROR"}};
    for (Case const& c : cases)
        EXPECT_EQ(GetErrorAsText(c.code), c.name) << c.code;
}

TEST(NetworkUtils, ErrorMessageIsTheNameThenTheSystemsText)
{
    std::string const reset = FormatNetworkErrorMessage(10054);
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    // The system's own wording varies and is only required to add something after the name.
    ASSERT_EQ(reset.rfind("WSAECONNRESET", 0), 0u);
    EXPECT_GT(reset.size(), std::string("WSAECONNRESET").size());
    EXPECT_EQ(FormatNetworkErrorMessage(10059), "UNKNOWN ERROR");
    // A code with no system counterpart is its name alone.
    EXPECT_EQ(FormatNetworkErrorMessage(11001), "WSAHOST_NOT_FOUND");
}

TEST(NetworkUtils, SystemErrorsMapOntoSocketErrorNumbers)
{
    struct Case
    {
        int errorNumber;
        int code;
    };
    // EAGAIN and EWOULDBLOCK may be one number or two depending on the platform, and both must
    // give 10035. ENOENT and 0 stand for errors without a mapping of their own, which end up as
    // 10107.
    Case const cases[] = {
        {EWOULDBLOCK, 10035}, {EAGAIN, 10035},       {EINPROGRESS, 10036},  {EALREADY, 10037},
        {EMSGSIZE, 10040},    {EAFNOSUPPORT, 10047}, {EADDRINUSE, 10048},   {EADDRNOTAVAIL, 10049},
        {ECONNRESET, 10054},  {ENOBUFS, 10055},      {ECONNREFUSED, 10061}, {ENOENT, 10107},
        {0, 10107},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(GetSocketErrorFromSystemError(c.errorNumber), c.code) << c.errorNumber;
        // Every mapped error keeps the system's message after its name.
        if (c.code != 10107) {
            // A message equal to the bare name would mean that the code found no way back to a
            // system error.
            EXPECT_NE(FormatNetworkErrorMessage(c.code), GetErrorAsText(c.code)) << c.code;
        }
    }
}

TEST(NetworkUtils, RecordNamesTravelAsOneIndexInAnySpelling)
{
    GAME::Test::RecordingEngine engine;
    // With no archive installed there is no string table to search, so the lookup reports that it
    // has no index.
    EXPECT_EQ(StringToNetworkIndex("records\\creatures\\boss.dbr"), kNoNetworkIndex);
    EXPECT_EQ(NetworkIndexToString(0), "");

    GAME::Test::ArzWriter writer(false);
    writer.AddStrings({"records\\item\\sword.dbr", "records\\creatures\\boss.dbr"});
    writer.AddRecord("records\\creatures\\boss.dbr", "Monster").Int("health", {10});
    std::vector<uint8_t> const database = writer.Build();
    // The archive must stay alive while the engine points to it, and it is destroyed before the
    // engine because it is declared later.
    DatabaseArchive archive;
    ASSERT_TRUE(archive.Load(database.data(), static_cast<uint32_t>(database.size())));
    engine.SetDatabaseArchive(&archive);

    unsigned const index = StringToNetworkIndex("records\\creatures\\boss.dbr");
    ASSERT_NE(index, kNoNetworkIndex);
    // Letter case and the direction of the slashes do not matter on the way in, but the way back
    // gives the spelling stored in the archive.
    for (char const* spelling :
         {"Records/Creatures/Boss.DBR", "RECORDS\\CREATURES/BOSS.DBR", "records/creatures/boss.dbr"})
        EXPECT_EQ(StringToNetworkIndex(spelling), index) << spelling;
    EXPECT_EQ(NetworkIndexToString(index), "records\\creatures\\boss.dbr");
    EXPECT_EQ(StringToNetworkIndex("records/creatures/other.dbr"), kNoNetworkIndex);
    // Indexes run from 0 to the number of strings less one, so this is the first one out of range;
    // the next line tries the largest 32-bit value.
    EXPECT_EQ(NetworkIndexToString(static_cast<unsigned>(archive.GetStringTable().GetNumStrings())), "");
    EXPECT_EQ(NetworkIndexToString(0xFFFFFFFFu), "");
    // Taken out again so that the engine is not left holding a pointer to the archive once that
    // has been destroyed.
    engine.SetDatabaseArchive(nullptr);
}

} // namespace
} // namespace GAME
