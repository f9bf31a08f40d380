// Bytes of any kind as a received packet: the host packet that carries every
// field encoding parses them, and then every Remove form runs over them in
// an order the bytes choose. Every read stays inside the bytes given, and a
// packet that cannot hold its fields is marked malformed.

#include "core/Name.h"
#include "core/ObjectManager.h"
#include "core/WorldCoords.h"
#include "core/WorldVec3.h"
#include "network/NetPacketBuffer.h"
#include "network/NetworkAddress.h"
#include "network/SmartObjectId.h"
#include "tests/support/AllFieldsPacket.h"
#include "tests/support/RegionFixture.h"
#include "world/Entity.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

using namespace GAME;

// An engine with two regions, and one registered entity whose id the seeds
// name, as the seed writer makes them; made once and taken down at exit,
// while the engine is still whole.
void Prepare()
{
    static bool const made = [] {
        static Test::TwoRegionWorld* world = new Test::TwoRegionWorld;
        static Entity* entity = RegistryCast<Entity>(ObjectManager::Get()->CreateObject("Entity"));
        std::atexit([] {
            ObjectManager::Get()->DestroyObjectEx(entity, __FILE__, __LINE__);
            ObjectManager::Get()->DestroyPendingObjects(ObjectManager::kDestroyAll);
            delete world;
            world = nullptr;
        });
        return true;
    }();
    (void)made;
}

void RemoveEveryForm(uint8_t const* data, size_t size)
{
    NetPacketInBuffer in(data, size);
    while (!in.IsMalformed() && in.GetRemaining() > 0) {
        uint8_t form = 0;
        in.Remove(form);
        size_t const before = in.GetRemaining();
        bool read = true;
        switch (form % 16) {
        case 0: {
            uint32_t v;
            read = in.Remove(v);
            break;
        }
        case 1: {
            uint16_t v;
            read = in.Remove(v);
            break;
        }
        case 2: {
            uint64_t v;
            read = in.Remove(v);
            break;
        }
        case 3: {
            Vec3 v;
            read = in.Remove(v);
            break;
        }
        case 4: {
            bool v;
            read = in.Remove(v);
            break;
        }
        case 5: {
            int v;
            read = in.Remove16Bit(v);
            break;
        }
        case 6: {
            unsigned v;
            read = in.Remove16Bit(v);
            break;
        }
        case 7: {
            Name v;
            read = in.Remove(v);
            break;
        }
        case 8: {
            std::string v = "kept";
            read = in.Remove(v);
            if (!read && v != "kept")
                std::abort();
            break;
        }
        case 9: {
            std::string v;
            read = in.RemoveRaw(v);
            break;
        }
        case 10: {
            std::wstring v = L"kept";
            read = in.Remove(v);
            if (!read && v != L"kept")
                std::abort();
            break;
        }
        case 11: {
            WorldVec3 v;
            read = in.Remove(v);
            break;
        }
        case 12: {
            WorldCoords v;
            read = in.Remove(v);
            break;
        }
        case 13: {
            IPVNetworkAddress v;
            read = in.Remove(v);
            (void)v.ToString();
            break;
        }
        case 14: {
            SmartObjectId v;
            read = in.Remove(v);
            v.FinishReplication(0);
            break;
        }
        default: {
            char v;
            read = in.Remove(v);
            break;
        }
        }
        // A failed read takes nothing and ends the packet.
        if (!read && (!in.IsMalformed() || in.GetRemaining() != 0))
            std::abort();
        if (in.GetRemaining() > before)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    Prepare();
    // An exact-size copy, so that a read past the end is caught.
    std::unique_ptr<uint8_t[]> const bytes(new uint8_t[size == 0 ? 1 : size]);
    if (size != 0)
        std::copy(data, data + size, bytes.get());
    Test::AllFieldsPacket packet;
    packet.CopyInbound(bytes.get(), static_cast<int>(size));
    if (size < 16 && !packet.IsMalformed())
        std::abort();
    packet.object.FinishReplication(0);
    (void)packet.GetPacketDescription(true);
    RemoveEveryForm(bytes.get(), size);
    ObjectManager::Get()->DestroyPendingObjects(ObjectManager::kDestroyAll);
    return 0;
}
