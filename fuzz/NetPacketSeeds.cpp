// Writes the starting corpus of net_packet_fuzz into the folder given: the
// packet that carries every field encoding, with its object id plain and
// with the replicated state of the entity the target registers, and a run of
// every Remove form, each behind the byte that chooses it.

#include "core/ObjectManager.h"
#include "fuzz/SeedWriterMain.h"
#include "network/NetPacketBuffer.h"
#include "network/SmartObjectId.h"
#include "tests/support/AllFieldsPacket.h"
#include "tests/support/FileContents.h"
#include "tests/support/RegionFixture.h"
#include "world/Entity.h"

#include <string>
#include <vector>

using namespace GAME;

namespace {

std::vector<uint8_t> Prepared(Test::AllFieldsPacket& packet)
{
    unsigned const size = packet.PrepareOutBuffer();
    return std::vector<uint8_t>(packet.GetOutBuffer(), packet.GetOutBuffer() + size);
}

bool WriteSeeds(std::string const& folder)
{
    Test::TwoRegionWorld world;
    // Made as the target makes its entity, so the ids agree.
    Entity* entity = RegistryCast<Entity>(ObjectManager::Get()->CreateObject("Entity"));
    entity->SetVisibility(VISIBILITY_SELF);

    Test::AllFieldsPacket plain;
    plain.FillSample();
    plain.position = WorldVec3(world.east, Vec3(1, 2, 3));
    Test::AllFieldsPacket replicated;
    replicated.FillSample();
    replicated.object = SmartObjectId(entity->GetObjectId(), true);

    NetPacketOutBuffer forms;
    for (uint8_t form = 0; form < 16; ++form) {
        forms.Add(&form);
        uint32_t const u32 = 0x01020304u;
        uint16_t const u16 = 0x0506u;
        uint64_t const u64 = 0x0102030405060708ull;
        Vec3 const v(1, 2, 3);
        switch (form) {
        case 0:
            forms.Add(&u32);
            break;
        case 1:
            forms.Add(&u16);
            break;
        case 2:
            forms.Add(&u64);
            break;
        case 3:
            forms.Add(&v);
            break;
        case 4:
            forms.Add(true);
            break;
        case 5:
        case 6:
            forms.Add16Bit(-1);
            break;
        case 7:
            forms.Add(Name::Create("bone"));
            break;
        case 8:
        case 9:
            forms.Add(std::string("text"));
            break;
        case 10:
            forms.Add(std::wstring(L"wide"));
            break;
        case 11:
            forms.Add(WorldVec3(world.west, Vec3(4, 5, 6)));
            break;
        case 12:
            forms.Add(WorldCoords(world.west));
            break;
        case 13:
            forms.Add(IPVNetworkAddress(NETWORK_ADDRESS_IPV6, "::1", 0x0100));
            break;
        case 14:
            forms.Add(SmartObjectId(entity->GetObjectId(), true));
            break;
        default: {
            char const c = 'c';
            forms.Add(&c);
            break;
        }
        }
    }

    bool written = Test::WriteFileContents(folder + "/plain.bin", Prepared(plain));
    written = Test::WriteFileContents(folder + "/replicated.bin", Prepared(replicated)) && written;
    written = Test::WriteFileContents(folder + "/forms.bin", forms.GetPayload()) && written;
    ObjectManager::Get()->DestroyObjectEx(entity, __FILE__, __LINE__);
    ObjectManager::Get()->DestroyPendingObjects(ObjectManager::kDestroyAll);
    return written;
}

} // namespace

ENGINE_REGISTER_SEED_WRITER(&WriteSeeds)
