/*
 * Turns the packets that find servers into bytes and back. PrepareOutBuffer appends a packet's
 * fields to an output buffer, and CopyInbound takes them off in the same order. Nothing in the
 * payload names a field, so the two methods must change together, in order and in types.
 * Announcements also carry a nested list of players and their items, whose counts are checked
 * against the bytes left before they are used. A payload that falls short can leave a packet
 * partly filled, so the malformed mark decides whether its contents count.
 */
#include "network/DiscoveryPackets.h"

#include "network/NetPacketBuffer.h"
#include "network/NetPacketDescriber.h"

#include <vector>

namespace GAME {

namespace {

// The fewest bytes a player block and an item take (empty texts and lists):
// a count beyond what the bytes left could hold is refused before anything
// is allocated for it.
constexpr size_t kMinimumPlayerBytes = 4 + 4 + 1 + 4 + 4 + 4 + 4 + 4 + 4 + 4 + 4;
constexpr size_t kMinimumItemBytes = 4 + 4 + 4;

// Reads a list length and accepts it only if that many smallest entries could still fit. On
// failure the count is 0, so a caller that ignored the result would loop over nothing.
bool RemoveCount(NetPacketInBuffer& in, uint32_t& count, size_t minimumEach)
{
    count = 0;
    if (!in.Remove(count))
        return false;
    // Dividing avoids the overflow that multiplying a huge count could cause. With 100 bytes left
    // and 41 per player, 100 / 41 = 2, so a count of 3 is refused. Passing is no proof that the
    // entries are complete, because real ones may be longer and later fields share the same bytes.
    if (in.GetRemaining() / minimumEach < count) {
        in.MarkMalformed();
        count = 0;
        return false;
    }
    return true;
}

// Field order here must match RemovePlayerBlock. A field added or dropped also changes
// kMinimumPlayerBytes or kMinimumItemBytes; a minimum set too high would refuse valid packets.
void AddPlayerBlock(NetPacketOutBuffer& out, GameInfoPlayer const& player)
{
    out.Add(player.name);
    out.Add(player.firstText);
    out.Add(player.flag);
    // Signed values travel as their 32-bit pattern: -1 goes out as 0xFFFFFFFF and is cast back to
    // -1 on arrival.
    uint32_t const value = static_cast<uint32_t>(player.value);
    out.Add(&value);
    out.Add(player.secondText);
    out.Add(player.thirdText);
    out.Add(player.numberList);
    out.Add(&player.number);
    uint32_t const flagIndex = static_cast<uint32_t>(player.flagIndex);
    out.Add(&flagIndex);
    out.Add(player.cinematicStringTag);
    uint32_t const itemCount = static_cast<uint32_t>(player.attachedItems.size());
    out.Add(&itemCount);
    for (GameInfoAttachedInventoryItem const& item : player.attachedItems) {
        out.Add(item.recordName);
        out.Add(item.secondRecordName);
        out.Add(&item.number);
    }
}

// Reads one player into locals and adds it to the game only once the whole block has proved
// readable, so a truncated block never leaves half a player behind.
bool RemovePlayerBlock(NetPacketInBuffer& in, GameInfo& info)
{
    GameInfoPlayer player;
    uint32_t value = 0;
    uint32_t flagIndex = 0;
    in.Remove(player.name);
    in.Remove(player.firstText);
    in.Remove(player.flag);
    in.Remove(value);
    in.Remove(player.secondText);
    in.Remove(player.thirdText);
    in.Remove(player.numberList);
    in.Remove(player.number);
    in.Remove(flagIndex);
    in.Remove(player.cinematicStringTag);
    uint32_t itemCount = 0;
    if (!RemoveCount(in, itemCount, kMinimumItemBytes))
        return false;
    // Sized only after the count check: with 120 bytes left, at most 120 / 12 = 10 items are
    // allocated.
    GameInfo::ItemList items(itemCount);
    for (GameInfoAttachedInventoryItem& item : items) {
        in.Remove(item.recordName);
        in.Remove(item.secondRecordName);
        in.Remove(item.number);
    }
    // The single reads above ignore their results; this one test covers them all, items included.
    if (in.IsMalformed())
        return false;
    // The arguments do not follow the wire order: the flag is read third but passed ninth, and the
    // items, read last, are passed third.
    info.AddPlayer(player.name, player.firstText, items, static_cast<int>(value), player.secondText, player.thirdText,
                   player.numberList, player.number, player.flag, static_cast<int>(flagIndex),
                   player.cinematicStringTag);
    return true;
}

} // namespace

// ClientServerQueryPacket

ClientServerQueryPacket::ClientServerQueryPacket() : NetPacket(PACKET_TYPE_CLIENT_SERVER_QUERY)
{
    SetPacketClass(PACKET_CLASS_CONNECTION);
}

// Delegates to the default constructor so that the packet type and class are set before the
// assignment copies the rest.
ClientServerQueryPacket::ClientServerQueryPacket(ClientServerQueryPacket const& other) : ClientServerQueryPacket()
{
    *this = other;
}

ClientServerQueryPacket& ClientServerQueryPacket::operator=(ClientServerQueryPacket const& other)
{
    CopyHeaderFrom(other);
    ClientIPAddress = other.ClientIPAddress;
    Timestamp = other.Timestamp;
    Pvp = other.Pvp;
    return *this;
}

unsigned ClientServerQueryPacket::PrepareOutBuffer()
{
    NetPacketOutBuffer out(*this);
    out.Add(ClientIPAddress);
    out.Add(&Timestamp);
    out.Add(Pvp);
    return out.Done(false);
}

void ClientServerQueryPacket::CopyInbound(uint8_t const* data, int size)
{
    NetPacketInBuffer in(*this, data, size);
    in.Remove(ClientIPAddress);
    in.Remove(Timestamp);
    in.Remove(Pvp);
}

std::string ClientServerQueryPacket::GetPacketDescription(bool verbose)
{
    NetPacketDescriber describer(*this, verbose);
    describer.Describe("Client IP Address: ", ClientIPAddress.ToString(), 0);
    describer.Describe("Timestamp: ", static_cast<unsigned>(Timestamp), 0);
    describer.Describe("Pvp: ", Pvp, 0);
    return describer.GetDescription();
}

// PingPacket

PingPacket::PingPacket() : NetPacket(PACKET_TYPE_PING)
{
    SetPacketClass(PACKET_CLASS_CONNECTION);
}

PingPacket::PingPacket(PingPacket const& other) : PingPacket()
{
    *this = other;
}

PingPacket& PingPacket::operator=(PingPacket const& other)
{
    CopyHeaderFrom(other);
    Timestamp = other.Timestamp;
    return *this;
}

unsigned PingPacket::PrepareOutBuffer()
{
    NetPacketOutBuffer out(*this);
    out.Add(&Timestamp);
    return out.Done(false);
}

void PingPacket::CopyInbound(uint8_t const* data, int size)
{
    NetPacketInBuffer in(*this, data, size);
    in.Remove(Timestamp);
}

std::string PingPacket::GetPacketDescription(bool verbose)
{
    NetPacketDescriber describer(*this, verbose);
    describer.Describe("Timestamp: ", static_cast<unsigned>(Timestamp), 0);
    return describer.GetDescription();
}

// ServerAnnouncePacket

ServerAnnouncePacket::ServerAnnouncePacket() : NetPacket(PACKET_TYPE_SERVER_ANNOUNCE)
{
    SetPacketClass(PACKET_CLASS_CONNECTION);
}

ServerAnnouncePacket::ServerAnnouncePacket(ServerAnnouncePacket const& other) : ServerAnnouncePacket()
{
    *this = other;
}

ServerAnnouncePacket& ServerAnnouncePacket::operator=(ServerAnnouncePacket const& other)
{
    CopyHeaderFrom(other);
    Info = other.Info;
    ServerAddress = other.ServerAddress;
    HasPassword = other.HasPassword;
    VersionText = other.VersionText;
    ExpansionLevel = other.ExpansionLevel;
    Timestamp = other.Timestamp;
    return *this;
}

unsigned ServerAnnouncePacket::PrepareOutBuffer()
{
    NetPacketOutBuffer out(*this);
    out.Add(Info.GetGameName());
    std::wstring modName;
    Info.GetModName(modName);
    out.Add(modName);
    out.Add(Info.GetLevelName());
    uint32_t const numbers[] = {Info.GetNumOfPlayers(), Info.GetMaxPlayers()};
    for (uint32_t const& number : numbers)
        out.Add(&number);
    out.Add(ServerAddress);
    // The order fixes the indexes CopyInbound uses: start time is rules[0] and level range is
    // rules[5].
    uint32_t const rules[] = {Info.GetGameStartTime(), Info.GetMode(),        Info.GetDifficulty(),
                              Info.GetChallenge(),     Info.GetPlayerLevel(), Info.GetLevelRange()};
    for (uint32_t const& rule : rules)
        out.Add(&rule);
    out.Add(Info.GetPvP());
    out.Add(Info.GetAutoParty());
    out.Add(Info.GetInstancedLoot());
    out.Add(Info.GetHardcore());
    out.Add(Info.GetEventInProgress());
    // Recomputed on every send, so a value the caller stored in HasPassword is overwritten.
    HasPassword = !Info.GetPassword().empty();
    out.Add(HasPassword);
    out.Add(VersionText);
    out.Add(ExpansionLevel);
    // Counts the player blocks that follow. It is separate from the number of players written
    // earlier, which is the game's own figure; the reader's loop relies on this one.
    uint32_t const playerCount = static_cast<uint32_t>(Info.GetPlayers().size());
    out.Add(&playerCount);
    for (GameInfoPlayer const& player : Info.GetPlayers())
        AddPlayerBlock(out, player);
    out.Add(&Timestamp);
    return out.Done(false);
}

void ServerAnnouncePacket::CopyInbound(uint8_t const* data, int size)
{
    NetPacketInBuffer in(*this, data, size);
    // Starts from a fresh game, so a packet object that is filled twice keeps no players or
    // password from before.
    Info = GameInfo();
    // The local types select the matching read: game and mod names are wide, the level name is
    // narrow, as they were written.
    std::wstring gameName;
    std::wstring modName;
    std::string levelName;
    in.Remove(gameName);
    in.Remove(modName);
    in.Remove(levelName);
    Info.SetGameName(gameName);
    Info.SetModName(modName);
    Info.SetLevelName(levelName);
    uint32_t numPlayers = 0;
    uint32_t maxPlayers = 0;
    in.Remove(numPlayers);
    in.Remove(maxPlayers);
    Info.SetNumOfPlayers(numPlayers);
    Info.SetMaxPlayers(maxPlayers);
    in.Remove(ServerAddress);
    // Zeroed first, so a read that fails cannot hand an indeterminate value to the setters.
    uint32_t rules[6] = {};
    for (uint32_t& rule : rules)
        in.Remove(rule);
    Info.SetGameStartTime(rules[0]);
    Info.SetMode(rules[1]);
    Info.SetDifficulty(rules[2]);
    Info.SetChallenge(rules[3]);
    Info.SetPlayerLevel(rules[4]);
    Info.SetLevelRange(rules[5]);
    bool flags[5] = {};
    for (bool& flag : flags)
        in.Remove(flag);
    Info.SetPvP(flags[0]);
    Info.SetAutoParty(flags[1]);
    Info.SetInstancedLoot(flags[2]);
    Info.SetHardcore(flags[3]);
    Info.SetEventInProgress(flags[4]);
    in.Remove(HasPassword);
    in.Remove(VersionText);
    in.Remove(ExpansionLevel);
    uint32_t playerCount = 0;
    if (!RemoveCount(in, playerCount, kMinimumPlayerBytes))
        return;
    for (uint32_t i = 0; i < playerCount; ++i) {
        // Players read before the failing one stay in Info: if the third of four is cut short, two
        // remain and the packet is malformed.
        if (!RemovePlayerBlock(in, Info))
            return;
    }
    // Comes after the variable-length player list, so either early return above leaves Timestamp
    // at its previous value.
    in.Remove(Timestamp);
}

// Gives a selection only: mod name, rules such as difficulty, the password flag, version and
// players do not appear.
std::string ServerAnnouncePacket::GetPacketDescription(bool verbose)
{
    NetPacketDescriber describer(*this, verbose);
    describer.Heading("Game Info: ", 0);
    describer.Describe("Game Name: ", Info.GetGameName(), 1);
    describer.Describe("Level Name: ", Info.GetLevelName(), 1);
    describer.Describe("Number of Players: ", static_cast<unsigned>(Info.GetNumOfPlayers()), 1);
    describer.Describe("Max. Players: ", static_cast<unsigned>(Info.GetMaxPlayers()), 1);
    describer.Heading("", 0);
    describer.Describe("Server Address: ", ServerAddress.ToString(), 0);
    describer.Describe("Timestamp: ", static_cast<unsigned>(Timestamp), 0);
    describer.Describe("Auto Party: ", Info.GetAutoParty(), 1);
    describer.Describe("Instanced Loot: ", Info.GetInstancedLoot(), 1);
    return describer.GetDescription();
}

} // namespace GAME
