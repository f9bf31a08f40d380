/*
 * Turns network packets into bytes, reads those bytes into fresh packets and checks sizes, field
 * values and the handling of damaged input. SessionPacketBytes is the shared way out and
 * CopyInbound the way in. Objects that a packet describes are made later, by
 * FinishObjectProcessing, so tests compare the object count around these two steps. The tests on
 * SessionPacketsWorld add a server role and call CheckObjects, which runs for one receiving host
 * before writing and can clear an id's replication mark. That mark decides whether an id is
 * written with its entity's data or alone.
 */
#include "network/SessionPackets.h"

#include "core/ObjectManager.h"
#include "network/EnginePacketCreator.h"
#include "network/EntityPackets.h"
#include "network/NetPacketBuffer.h"
#include "network/ServerConnectionManager.h"
#include "network/SmartObjectId.h"
#include "network/SpawnActorPacket.h"
#include "tests/support/LevelFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace GAME {
namespace {

using GAME::Test::Prop;

// Returns a copy of the finished packet, so the bytes outlive the packet and a test can alter them
// freely.
std::vector<uint8_t> SessionPacketBytes(NetPacket& packet)
{
    // This call builds the buffer and reports its length, so it has to come before GetOutBuffer is
    // read.
    unsigned const size = packet.PrepareOutBuffer();
    return std::vector<uint8_t>(packet.GetOutBuffer(), packet.GetOutBuffer() + size);
}

// A host's character action with one object id after the engine's fields.
class SessionPacketsAction : public CharacterActionPacket
{
public:
    // The id is constructed with the packet as its owner, which registers it there.
    // GetRegisteredIds later counts this member along with the ids of any list tied to the same
    // packet.
    SessionPacketsAction() : CharacterActionPacket(static_cast<PACKET_TYPE>(60)), target(*this) {}
    SmartObjectIdNullable target;

protected:
    // Only the id is handled here. The engine's own action fields are written without this
    // override calling the base, which is why a packet with an unmarked id measures 17 + 5 bytes.
    void Serialize(NetPacketOutBuffer& out) override { out.Add(target); }
    void Deserialize(NetPacketInBuffer& in) override { in.Remove(target); }
};

// One row of the size table: a way to make a packet, and the full length and type its bytes must
// show.
struct SessionPacketSizeCase
{
    char const* name;
    // Returns a newly allocated packet that the caller must own. Calling it inside the loop means
    // each packet is constructed after the engine object, although the table itself is built
    // before it.
    std::function<NetPacket*()> make;
    size_t size;
    PACKET_TYPE type;
};

// Sizes are whole packets with the 16-byte header. The voice row, for example, is 16 + 4 for the
// host + 4 for the target count + 2 * 4 for the targets + 4 for the data length + 100 data bytes =
// 136.
TEST(SessionPackets, SerialisedSizesAndTypes)
{
    SessionPacketSizeCase const cases[] = {
        {"ready", [] { return new ClientReadyPacket; }, 16, PACKET_TYPE_CLIENT_READY},
        {"client disconnect", [] { return new ClientDisconnectPacket; }, 16, PACKET_TYPE_CLIENT_DISCONNECT},
        {"reasonless disconnect", [] { return new DisconnectClientPacket; }, 20, PACKET_TYPE_DISCONNECT_CLIENT},
        {"remove client", [] { return new RemoveClientPacket; }, 20, PACKET_TYPE_REMOVE_CLIENT},
        {"action without position", [] { return new CharacterActionPacket(static_cast<PACKET_TYPE>(60)); }, 17,
         static_cast<PACKET_TYPE>(60)},
        {"action with position",
         [] {
             auto* packet = new CharacterActionPacket(static_cast<PACKET_TYPE>(60));
             // The flag byte is written either way, giving 16 + 1 = 17 bytes without a position.
             // Setting it adds 28 bytes of position data, hence 45.
             packet->HasPosition = true;
             return packet;
         },
         45, static_cast<PACKET_TYPE>(60)},
        {"empty remove entity", [] { return new RemoveEntityPacket; }, 20, PACKET_TYPE_REMOVE_ENTITY},
        {"empty ticket", [] { return new SteamAuthRequestPacket; }, 28, PACKET_TYPE_STEAM_AUTH_REQUEST},
        {"failed auth",
         [] {
             auto* packet = new SteamAuthResponsePacket;
             // After the header come one flag byte and a 4-byte length, so 38 - 16 - 1 - 4 leaves
             // 17 bytes for the reason's text.
             packet->RejectReason = SteamAuthResponsePacket::kRejectReason;
             return packet;
         },
         38, PACKET_TYPE_STEAM_AUTH_RESPONSE},
        {"voice",
         [] {
             auto* packet = new VoiceChatPacket;
             packet->TargetIds = {1, 2};
             packet->VoiceData.assign(100, 0x5A);
             return packet;
         },
         136, PACKET_TYPE_VOICE_CHAT},
        {"spawn of a vanished entity",
         [] {
             auto* packet = new SpawnActorPacket;
             // No object is registered under this id, so nothing but the 4-byte id and a 0 flag
             // can follow the header: 16 + 4 + 1 = 21.
             packet->ActorObjectId = 0x0ABCDEFu;
             return packet;
         },
         21, PACKET_TYPE_SPAWN_ACTOR},
        {"chat without attachment", [] { return new ChatPacket; }, 16 + 4 + 4 + 1 + 4 + 4, PACKET_TYPE_CHAT},
    };
    GAME::Test::RecordingEngine engine;
    for (SessionPacketSizeCase const& c : cases) {
        std::unique_ptr<NetPacket> packet(c.make());
        std::vector<uint8_t> const bytes = SessionPacketBytes(*packet);
        EXPECT_EQ(bytes.size(), c.size) << c.name;
        // Stops the test before the type byte is read from a buffer shorter than a header.
        ASSERT_GE(bytes.size(), 16u) << c.name;
        // The type sits at offset 2, behind the two size bytes, and is compared by its low byte.
        EXPECT_EQ(bytes[2], static_cast<uint8_t>(c.type)) << c.name;
    }
}

// Each packet is written, read into a second object and compared there, so a field that is skipped
// or read out of order shows up as a difference.
TEST(SessionPackets, FieldsSurviveTheRoundTrip)
{
    GAME::Test::RecordingEngine engine;
    ChatPacket chat;
    // A character outside ASCII shows that names are not narrowed on the way.
    chat.PlayerName = L"Ann\u00e9";
    chat.Message = L"hi";
    chat.OptionByte = 7;
    // The second value has all 32 bits set, so a sign or width error in the list would change it.
    chat.ValueList = {1, 0xFFFFFFFFu};
    ChatPacket chatBack;
    std::vector<uint8_t> bytes = SessionPacketBytes(chat);
    chatBack.CopyInbound(bytes.data(), static_cast<int>(bytes.size()));
    EXPECT_FALSE(chatBack.IsMalformed());
    EXPECT_EQ(chatBack.PlayerName, chat.PlayerName);
    EXPECT_EQ(chatBack.Message, L"hi");
    EXPECT_EQ(chatBack.OptionByte, 7);
    EXPECT_EQ(chatBack.ValueList, chat.ValueList);
    // Id 0 stands for no attachment, and the reader must arrive at it from the bytes.
    EXPECT_EQ(chatBack.AttachedEntityId, 0u);
    std::string const chatText = chatBack.GetPacketDescription(false);
    EXPECT_NE(chatText.find("Message: hi"), std::string::npos) << chatText;
    // The option byte travels but must not appear in the readable description.
    EXPECT_EQ(chatText.find("Option"), std::string::npos) << chatText;
    RemoveEntityPacket none;
    bytes = SessionPacketBytes(none);
    std::string const noneText = none.GetPacketDescription(false);
    EXPECT_NE(noneText.find("Entity IDs: "), std::string::npos) << noneText;
    // The search begins 12 characters on, the length of "Entity IDs: ", so an "ID: " in an earlier
    // part of the text cannot count as a listed entity.
    EXPECT_EQ(noneText.find("ID: ", noneText.find("Entity IDs: ") + 12), std::string::npos) << noneText;

    SteamAuthRequestPacket request;
    // A Steam id packs the account into bits 0 to 31, the instance from bit 32, the account type
    // from bit 52 and the universe from bit 56. Here that means account 5 and 1 in each of the
    // others.
    request.SteamId = 5u | (1ull << 32) | (1ull << 52) | (1ull << 56);
    request.AuthTicket = {9, 8};
    bytes = SessionPacketBytes(request);
    // The Steam id is written after the ticket, so it is the last 8 bytes. Low byte first, bit 32
    // lands in byte 4 as 0x01, bit 52 in byte 6 as 0x10 and bit 56 in byte 7 as 0x01.
    std::vector<uint8_t> const steamBytes(bytes.end() - 8, bytes.end());
    EXPECT_EQ(steamBytes, (std::vector<uint8_t>{0x05, 0, 0, 0, 0x01, 0, 0x10, 0x01}));
    SteamAuthRequestPacket requestBack;
    requestBack.CopyInbound(bytes.data(), static_cast<int>(bytes.size()));
    EXPECT_EQ(requestBack.SteamId, request.SteamId);
    EXPECT_EQ(requestBack.AuthTicket, request.AuthTicket);
    std::string const description = requestBack.GetPacketDescription(false);
    EXPECT_NE(description.find("Steam id account: 5"), std::string::npos) << description;
    EXPECT_NE(description.find("Steam id universe: 1"), std::string::npos) << description;

    VoiceChatPacket voice;
    voice.HostId = 3;
    // Host 0 is a valid target and must not be lost as an empty value.
    voice.TargetIds = {0, 2};
    voice.VoiceData = {1, 2, 3};
    bytes = SessionPacketBytes(voice);
    VoiceChatPacket voiceBack;
    voiceBack.CopyInbound(bytes.data(), static_cast<int>(bytes.size()));
    EXPECT_EQ(voiceBack.HostId, 3u);
    EXPECT_EQ(voiceBack.TargetIds, voice.TargetIds);
    EXPECT_EQ(voiceBack.VoiceData, voice.VoiceData);
}

TEST(SessionPackets, AnyNonZeroHasPositionByteReadsTrue)
{
    GAME::Test::RecordingEngine engine;
    CharacterActionPacket action(static_cast<PACKET_TYPE>(60));
    action.HasPosition = true;
    action.PositionValues[2] = 77;
    std::vector<uint8_t> bytes = SessionPacketBytes(action);
    // Offset 16 is the first byte after the header, where the position flag was written as 1. The
    // position data behind it stays, so a reader that accepted only 1 would leave the value 77
    // unread.
    bytes[16] = 2;
    CharacterActionPacket back(static_cast<PACKET_TYPE>(60));
    back.CopyInbound(bytes.data(), static_cast<int>(bytes.size()));
    EXPECT_FALSE(back.IsMalformed());
    EXPECT_TRUE(back.HasPosition);
    EXPECT_EQ(back.PositionValues[2], 77u);
    // A plain CharacterActionPacket has no description of its own and falls back to this text.
    EXPECT_EQ(back.GetPacketDescription(false).find("Description Not Available") != std::string::npos, true);
}

// Counts that promise more than the packet holds: the packet is marked and
// nothing is allocated for them.
TEST(SessionPackets, CountsBeyondThePacketMarkItMalformed)
{
    struct Case
    {
        char const* name;
        PACKET_TYPE type;
        // The bytes that follow the header. A row breaks off inside a field or states a length
        // larger than what is left, as with a count of 2 ids, which needs 8 bytes where 4 follow.
        std::vector<uint8_t> payload;
    };
    // Rows aimed at a later field fill the earlier ones with valid values. "voice data" gives host
    // 1, no targets and a length of 5 with one byte behind it; "chat record name" has empty texts,
    // option 7, no values, entity id 5 and then a name length of 50 with nothing after it.
    Case const cases[] = {
        {"remove entity ids", PACKET_TYPE_REMOVE_ENTITY, {0xFF, 0xFF, 0xFF, 0x0F, 1, 2, 3, 4}},
        {"remove entity, one id short", PACKET_TYPE_REMOVE_ENTITY, {2, 0, 0, 0, 1, 2, 3, 4}},
        {"voice targets", PACKET_TYPE_VOICE_CHAT, {1, 0, 0, 0, 9, 0, 0, 0}},
        {"voice data", PACKET_TYPE_VOICE_CHAT, {1, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 1}},
        {"ticket", PACKET_TYPE_STEAM_AUTH_REQUEST, {200, 0, 0, 0, 1, 2}},
        {"steam id cut", PACKET_TYPE_STEAM_AUTH_REQUEST, {0, 0, 0, 0, 1, 2, 3}},
        {"reject reason", PACKET_TYPE_STEAM_AUTH_RESPONSE, {0, 9, 0, 0, 0, 'S'}},
        {"chat values", PACKET_TYPE_CHAT, {0, 0, 0, 0, 0, 0, 0, 0, 7, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"chat name", PACKET_TYPE_CHAT, {0xFF, 0xFF, 0xFF, 0x7F}},
        {"chat record name", PACKET_TYPE_CHAT, {0, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0, 0, 5, 0, 0, 0, 50, 0, 0, 0}},
        {"disconnect reason", PACKET_TYPE_DISCONNECT_CLIENT, {1, 0, 0, 0}},
        {"remove client", PACKET_TYPE_REMOVE_CLIENT, {1, 0}},
        {"spawn id", PACKET_TYPE_SPAWN_ACTOR, {1, 0, 0, 0}},
        {"spawn record name", PACKET_TYPE_SPAWN_ACTOR, {1, 0, 0, 0, 1, 0xFF, 0xFF, 0, 0}},
    };
    GAME::Test::RecordingEngine engine;
    unsigned const before = ObjectManager::Get()->GetNumObjects();
    for (Case const& c : cases) {
        std::vector<uint8_t> bytes(16, 0);
        bytes.insert(bytes.end(), c.payload.begin(), c.payload.end());
        // The stated size matches the real one, so the payload alone is at fault. The longest row
        // gives 16 + 21 = 37 bytes, so the high size byte can stay 0.
        bytes[0] = static_cast<uint8_t>(bytes.size());
        bytes[2] = static_cast<uint8_t>(c.type);
        // The factory picks the class from the type, as it would for incoming data, and the caller
        // owns the result.
        std::unique_ptr<NetPacket> packet(NewEnginePacket(c.type));
        ASSERT_NE(packet, nullptr) << c.name;
        packet->CopyInbound(bytes.data(), static_cast<int>(bytes.size()));
        EXPECT_TRUE(packet->IsMalformed()) << c.name;
        // Finishing is the step that may create objects, so it is run on the malformed packet too
        // before the count is compared.
        packet->FinishObjectProcessing();
        // A list that cannot be read whole is not read at all.
        if (auto* remove = dynamic_cast<RemoveEntityPacket*>(packet.get())) {
            EXPECT_TRUE(remove->EntityIDs.empty()) << c.name;
        }
        if (auto* voice = dynamic_cast<VoiceChatPacket*>(packet.get())) {
            EXPECT_TRUE(voice->TargetIds.empty() && voice->VoiceData.empty()) << c.name;
        }
    }
    EXPECT_EQ(ObjectManager::Get()->GetNumObjects(), before);
}

// ---------------------------------------------------------------- entities

class SessionPacketsWorld : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The second argument is false for the server role; the client fixture passes true.
        m_level.engine.SetNetworkRole(&m_server, false);
        m_level.engine.SetNetworkController(&m_controller);
    }
    void TearDown() override
    {
        // The engine lives in m_level, which is declared first and therefore destroyed last. Both
        // pointers are taken out here so that it does not keep addresses of members that are
        // already gone.
        m_level.engine.SetNetworkController(nullptr);
        m_level.engine.SetNetworkRole(nullptr, false);
    }
    // Makes a prop whose id carries the host in its top four bits: host 2 with counter 2 becomes
    // 0x20000002. The counter must stay below 2^28 and be unique for its host within a test. A
    // failed creation is reported and null is returned.
    Prop* PropOfHost(uint32_t host, uint32_t counter, bool ownedByClient = false)
    {
        auto* prop =
            ObjectManager::Get()->CreateObjectFromFile<Prop>("records/level/rock.dbr", (host << 28) | counter, true);
        EXPECT_NE(prop, nullptr);
        if (prop != nullptr && ownedByClient)
            prop->SetOwnedByClient(true);
        return prop;
    }

    GAME::Test::LevelFixture m_level;
    ServerConnectionManager m_server;
    GAME::Test::RecordingController m_controller;
};

// CheckObjects answers whether a packet may go to a given host. It also clears the mark of an
// entity that host already holds, so that only the id is sent.
TEST_F(SessionPacketsWorld, ObjectChecksDecidePerHostWhetherEntitiesTravel)
{
    Prop* listed = PropOfHost(0, 1);
    Prop* ownedByTwo = PropOfHost(2, 2, true);
    NetworkEntityList* list = m_server.GetNetworkEntityList();
    list->CreateNewClient(3);
    // Host 4 gets a list that stays empty, so the same entity can be tried against a host that
    // holds it and one that does not.
    list->CreateNewClient(4);
    list->AddEntity(3, listed, -1);

    struct Case
    {
        char const* name;
        std::vector<uint32_t> ids;
        bool nullable;
        int host;
        bool passes;
        // Whether the ids are still marked after the check. In this table the mark falls only in
        // the row where the entity is on the receiving host's list.
        bool markAfter;
    };
    Case const cases[] = {
        {"no ids", {}, false, 3, true, true},
        {"nullable 0", {0}, true, 3, true, true},
        {"plain 0 names no entity", {0}, false, 3, true, true},
        {"on host 3's list", {listed->GetObjectId()}, false, 3, true, false},
        {"not on host 4's list", {listed->GetObjectId()}, false, 4, false, true},
        {"client-owned, its own host", {ownedByTwo->GetObjectId()}, false, 2, true, true},
        {"client-owned, another host", {ownedByTwo->GetObjectId()}, false, 3, false, true},
    };
    for (Case const& c : cases) {
        SessionPacketsAction packet;
        SmartObjectIdList plain(packet);
        SmartObjectIdListNullable nullable(packet);
        // Both lists belong to the same packet, but only the chosen one receives ids. Calling
        // through the base reference keeps the rest of the loop the same for both kinds.
        SmartObjectIdList& ids = c.nullable ? nullable : plain;
        ids = c.ids;
        for (unsigned i = 0; i < ids.Size(); ++i)
            ids[i]->MarkForReplication(true);
        EXPECT_EQ(packet.CheckObjects(c.host), c.passes) << c.name;
        for (unsigned i = 0; i < ids.Size(); ++i)
            EXPECT_EQ(ids[i]->ShouldReplicate(), c.markAfter) << c.name;
    }

    // The id of an entity the host holds travels alone: 5 bytes.
    SessionPacketsAction alone;
    alone.target = listed->GetObjectId();
    alone.target.MarkForReplication(true);
    // The check has to come before the bytes are made, since it clears the mark. What remains
    // after the 17 action bytes is a 4-byte id and a 0 flag.
    ASSERT_TRUE(alone.CheckObjects(3));
    EXPECT_EQ(SessionPacketBytes(alone).size(), 17u + 5u);
    // The same id without a call to CheckObjects keeps its mark, so the entity's data follows it
    // and the packet grows beyond 22 bytes.
    SessionPacketsAction carried;
    carried.target = listed->GetObjectId();
    carried.target.MarkForReplication(true);
    EXPECT_GT(SessionPacketBytes(carried).size(), 17u + 5u);
    // A container carries its entities to every host.
    ObjectContainerPacket container(static_cast<PACKET_TYPE>(61));
    SmartObjectId containerId(container);
    containerId = listed->GetObjectId();
    containerId.MarkForReplication(true);
    // Host 4 does not hold this entity, and an ordinary action with the same id was refused for it
    // above.
    EXPECT_TRUE(container.CheckObjects(4));
    EXPECT_TRUE(containerId.ShouldReplicate());
}

TEST_F(SessionPacketsWorld, IdListsAppendAndTravelWithTheirCount)
{
    SessionPacketsAction packet;
    SmartObjectIdList ids(packet);
    ids.AddId(11u);
    ids.AddId(12u);
    // Assigning a vector adds to the list instead of replacing it, so 11 and 12 stay in front.
    ids = std::vector<uint32_t>{13, 14, 15};
    EXPECT_EQ(ids.Size(), 5u);
    EXPECT_EQ(ids.GetIdList(), (std::vector<uint32_t>{11, 12, 13, 14, 15}));
    // An index past the end gives null rather than an out-of-range access.
    EXPECT_EQ(ids[5], nullptr);
    // The member id and the five of the list.
    EXPECT_EQ(packet.GetRegisteredIds().size(), 6u);

    NetPacketOutBuffer out;
    out.Add(ids);
    // A 4-byte count, then five ids of 4 bytes with one flag byte each: 4 + 25 = 29.
    EXPECT_EQ(out.GetPayload().size(), 4u + 5u * 5u);
    NetPacketInBuffer in(out.GetPayload().data(), out.GetPayload().size());
    SessionPacketsAction back;
    // Both kinds of list share one wire form. Whether null is allowed comes from the list that
    // reads, not from the bytes.
    SmartObjectIdListNullable backIds(back);
    ASSERT_TRUE(in.Remove(backIds));
    EXPECT_EQ(backIds.GetIdList(), ids.GetIdList());
    EXPECT_TRUE(backIds[0]->IsNullAllowed());

    // A count the bytes cannot hold makes no ids.
    std::vector<uint8_t> hostile = {0xFF, 0xFF, 0xFF, 0x0F, 1, 2, 3, 4, 0};
    // The count claims 0x0FFFFFFF ids, while the five bytes after it hold exactly one id and its
    // flag. Even that complete id must not be kept.
    NetPacketInBuffer hostileIn(hostile.data(), hostile.size());
    SmartObjectIdList hostileIds(back);
    EXPECT_FALSE(hostileIn.Remove(hostileIds));
    EXPECT_TRUE(hostileIn.IsMalformed());
    EXPECT_EQ(hostileIds.Size(), 0u);
}

TEST_F(SessionPacketsWorld, AChatLineMakesItsEntityOnlyWhenFinished)
{
    Prop* shown = PropOfHost(0, 5);
    // This visibility is the state that has to reappear on the received entity.
    shown->SetVisibility(VISIBILITY_SELF);
    ChatPacket chat;
    chat.Message = L"look";
    chat.OptionByte = 7;
    chat.AttachedEntityId = shown->GetObjectId();
    std::vector<uint8_t> const bytes = SessionPacketBytes(chat);
    // Counted while the original is alive, so any increase comes from the received packets.
    unsigned const before = ObjectManager::Get()->GetNumObjects();

    {
        // Parsed and dropped: nothing made.
        ChatPacket dropped;
        dropped.CopyInbound(bytes.data(), static_cast<int>(bytes.size()));
        EXPECT_FALSE(dropped.IsMalformed());
        // The record name is already known after parsing, before any entity exists.
        EXPECT_EQ(dropped.GetAttachedRecordName(), "records/level/rock.dbr");
    }
    ChatPacket received;
    received.CopyInbound(bytes.data(), static_cast<int>(bytes.size()));
    EXPECT_EQ(received.GetAttachedEntity(), nullptr);
    EXPECT_EQ(received.OptionByte, 7);
    EXPECT_EQ(ObjectManager::Get()->GetNumObjects(), before);

    received.FinishObjectProcessing();
    // Taking the entity hands it to the caller and empties the packet's pointer, as the later null
    // check shows.
    Entity* made = received.TakeAttachedEntity();
    ASSERT_NE(made, nullptr);
    EXPECT_NE(made, shown);
    EXPECT_EQ(made->GetVisibility(), VISIBILITY_SELF);
    EXPECT_EQ(received.GetAttachedEntity(), nullptr);
    EXPECT_EQ(ObjectManager::Get()->GetNumObjects(), before + 1);

    // State its class does not read exactly: the entity goes and the line is
    // dropped.
    std::vector<uint8_t> overlong = bytes;
    // The extra byte comes after the entity's state. The size is raised to match, so the header
    // agrees with the buffer; only its low byte is rewritten, which holds while the addition does
    // not carry into the next byte.
    overlong.push_back(0);
    overlong[0] = static_cast<uint8_t>(overlong.size());
    ChatPacket bad;
    bad.CopyInbound(overlong.data(), static_cast<int>(overlong.size()));
    bad.FinishObjectProcessing();
    EXPECT_TRUE(bad.IsMalformed());
    EXPECT_EQ(bad.GetAttachedEntity(), nullptr);
    // Destruction is queued, so the queue is emptied before counting. The one object above the
    // starting count is the entity taken earlier.
    ObjectManager::Get()->DestroyPendingObjects(ObjectManager::kDestroyAll);
    EXPECT_EQ(ObjectManager::Get()->GetNumObjects(), before + 1);
}

} // namespace
} // namespace GAME
