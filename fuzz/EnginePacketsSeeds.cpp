// Writes the starting corpus of engine_packets_fuzz into the folder given:
// each engine packet class filled and serialised, behind the byte that picks
// its class, among them a spawn and a chat line that carry an entity.

#include "core/ObjectManager.h"
#include "core/Vec2.h"
#include "fuzz/SeedWriterMain.h"
#include "network/EntityPackets.h"
#include "network/LinkPackets.h"
#include "network/SessionPackets.h"
#include "network/SpawnActorPacket.h"
#include "tests/support/FileContents.h"
#include "tests/support/LevelFixture.h"
#include "world/Level.h"
#include "world/Region.h"
#include "world/World.h"

#include <string>
#include <vector>

using namespace GAME;

namespace {

// The target's order of classes.
enum SeedIndex : uint8_t
{
    // Each value is the position of the class in the target's kTypes, which is indexed with the
    // first byte modulo its 17 entries. A type inserted there shifts those behind it, and these
    // values must follow, or a seed is parsed as another class.
    kReady = 0,
    kDisconnectClient = 1,
    // Positions 2 to 8 get no seed here.
    kFragment = 9,
    kSteamRequest = 10,
    kSteamResponse = 11,
    kChat = 12,
    kRemoveEntity = 13,
    kSpawn = 14,
    kVoice = 15,
    kDebugMessage = 16,
};

bool Write(std::string const& folder, char const* name, uint8_t index, NetPacket& packet)
{
    // PrepareOutBuffer has to come first: it serialises the packet into the buffer that
    // GetOutBuffer returns, and gives the length to copy.
    unsigned const size = packet.PrepareOutBuffer();
    std::vector<uint8_t> bytes{index};
    bytes.insert(bytes.end(), packet.GetOutBuffer(), packet.GetOutBuffer() + size);
    return Test::WriteFileContents(folder + "/" + name + ".bin", bytes);
}

bool WriteSeeds(std::string const& folder)
{
    Test::LevelFixture fixture;
    // The level is handed to the region and not deleted here. It has its space, and the region has
    // its level, before the rock is placed.
    Level* level = new Level(fixture.region);
    level->NewSpace(Vec2(512.0f, 512.0f));
    fixture.region->SetLevel(level);
    // The target's engine holds a record of this same name with the class Prop, so the entity a
    // seed carries can be looked up there too.
    Test::Prop* rock = fixture.NewProp("records/level/rock.dbr");
    rock->SetVisibility(VISIBILITY_SELF);
    fixture.world.AddEntity(rock, WorldCoords(fixture.region, Coords(Vec3(3, 0, 4))), true);

    bool written = true;
    ClientReadyPacket ready;
    // Write stands left of && so that one failure does not keep the later seeds from being
    // written.
    written = Write(folder, "ready", kReady, ready) && written;
    DisconnectClientPacket disconnect;
    disconnect.DisconnectReason = "ban";
    written = Write(folder, "disconnect", kDisconnectClient, disconnect) && written;
    // All fields stay at their defaults, unlike in the packets filled below.
    FragmentPacket fragment;
    written = Write(folder, "fragment", kFragment, fragment) && written;
    SteamAuthRequestPacket request;
    request.AuthTicket = {1, 2, 3, 4};
    request.SteamId = 0x0110000100000005ull;
    written = Write(folder, "steam_request", kSteamRequest, request) && written;
    SteamAuthResponsePacket response;
    response.RejectReason = SteamAuthResponsePacket::kRejectReason;
    written = Write(folder, "steam_response", kSteamResponse, response) && written;
    ChatPacket chat;
    chat.PlayerName = L"Ann";
    chat.Message = L"look";
    chat.OptionByte = 7;
    chat.ValueList = {1, 2};
    // The packet is given just the id, so the rock must exist by the time Write serialises the
    // chat line.
    chat.AttachedEntityId = rock->GetObjectId();
    written = Write(folder, "chat", kChat, chat) && written;
    RemoveEntityPacket remove;
    remove.EntityIDs = {rock->GetObjectId(), 7};
    written = Write(folder, "remove_entity", kRemoveEntity, remove) && written;
    SpawnActorPacket spawn;
    // Here too the id alone stands for the actor; the rock's own data is not set on the packet.
    spawn.ActorObjectId = rock->GetObjectId();
    written = Write(folder, "spawn", kSpawn, spawn) && written;
    VoiceChatPacket voice;
    voice.TargetIds = {1, 2};
    voice.VoiceData.assign(20, 0x5A);
    written = Write(folder, "voice", kVoice, voice) && written;
    DebugMessagePacket message;
    message.Message = "hello";
    written = Write(folder, "debug_message", kDebugMessage, message) && written;
    return written;
}

} // namespace

ENGINE_REGISTER_SEED_WRITER(&WriteSeeds)
