// Bytes of any kind as a received packet of each of the engine's own packet
// classes: the first byte picks the class, the rest is the packet. Parsing
// stays inside the bytes, and neither parsing, describing nor deleting the
// packet leaves an object registered (entities a packet carries are made
// only once it is accepted).

#include "core/ObjectManager.h"
#include "fuzz/FuzzEngine.h"
#include "fuzz/FuzzRecordsEngine.h"
#include "network/EnginePacketCreator.h"
#include "tests/support/LevelFixture.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>

namespace {

using namespace GAME;

constexpr PACKET_TYPE kTypes[] = {
    PACKET_TYPE_CLIENT_READY,
    PACKET_TYPE_DISCONNECT_CLIENT,
    PACKET_TYPE_HEARTBEAT,
    PACKET_TYPE_HEARTBEAT_RESPONSE,
    PACKET_TYPE_CLIENT_DISCONNECT,
    PACKET_TYPE_REMOVE_CLIENT,
    PACKET_TYPE_REQUEST_RESEND,
    PACKET_TYPE_LINK_CONTROL_ACK,
    PACKET_TYPE_LINK_MTU_TEST,
    PACKET_TYPE_FRAGMENT,
    PACKET_TYPE_STEAM_AUTH_REQUEST,
    PACKET_TYPE_STEAM_AUTH_RESPONSE,
    PACKET_TYPE_CHAT,
    PACKET_TYPE_REMOVE_ENTITY,
    PACKET_TYPE_SPAWN_ACTOR,
    PACKET_TYPE_VOICE_CHAT,
    PACKET_TYPE_DEBUG_MESSAGE,
};

// The process's engine, with the records the seeds' entities come from.
void Prepare()
{
    Fuzz::ProcessEngine<Fuzz::RecordsEngine>([] {
        Test::RegisterLevelTestClasses();
        return new Fuzz::RecordsEngine([](Test::ArzWriter& writer) {
            writer.AddRecord("records/level/rock.dbr").String("Class", {"Prop"});
            writer.AddRecord("records/level/plain.dbr").String("Class", {"Object"});
        });
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    Prepare();
    if (size == 0)
        return 0;
    PACKET_TYPE const type = kTypes[data[0] % std::size(kTypes)];
    size_t const length = size - 1;
    // An exact-size copy, so that a read past the end is caught.
    std::unique_ptr<uint8_t[]> const bytes(new uint8_t[length == 0 ? 1 : length]);
    std::copy(data + 1, data + size, bytes.get());

    ObjectManager* objects = ObjectManager::Get();
    unsigned const before = objects->GetNumObjects();
    std::unique_ptr<NetPacket> packet(NewEnginePacket(type));
    if (packet == nullptr)
        std::abort();
    packet->CopyInbound(bytes.get(), static_cast<int>(length));
    if (length < 16 && !packet->IsMalformed())
        std::abort();
    (void)packet->GetPacketDescription(true);
    if (objects->GetNumObjects() != before)
        std::abort();
    packet.reset();
    objects->DestroyPendingObjects(ObjectManager::kDestroyAll);
    if (objects->GetNumObjects() != before)
        std::abort();
    return 0;
}
