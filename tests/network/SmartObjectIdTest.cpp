/*
 * Sends props through spawn packets and follows the received copy until it enters the world or is
 * discarded. The usual path is to place a prop, record its state with Spawn, remove the original
 * with Forget so that its id is free, parse with Receive and then call FinishObjectProcessing.
 * Parsing builds a private copy that no lookup can find; finishing registers it, adds it to the
 * world and files it under the host in its id. When finishing refuses a spawn, the controller
 * records the id. The fixture starts in the client role, and one test switches roles row by row.
 */
#include "network/SmartObjectId.h"

#include "core/ObjectManager.h"
#include "core/Vec2.h"
#include "network/ClientConnectionManager.h"
#include "network/NetPacketBuffer.h"
#include "network/NetworkEntityList.h"
#include "network/ServerConnectionManager.h"
#include "network/SpawnActorPacket.h"
#include "tests/support/AllFieldsPacket.h"
#include "tests/support/LevelFixture.h"
#include "world/Level.h"
#include "world/Region.h"
#include "world/World.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace GAME {
namespace {

using GAME::Test::Prop;

// A loaded region, the engine in the client role with its own entity list,
// and a controller that keeps what it is told.
class SmartObjectIdTest : public ::testing::Test
{
protected:
    // The region gets its level before any test places a prop in it. The engine then receives the
    // client role and the controller through which refused ids are observed.
    void SetUp() override
    {
        Level* level = new Level(m_level.region);
        level->NewSpace(Vec2(512.0f, 512.0f));
        m_level.region->SetLevel(level);
        level->PostLoad(false);
        m_level.engine.SetNetworkRole(&m_client, true);
        m_level.engine.SetNetworkController(&m_controller);
    }
    void TearDown() override
    {
        // m_client, m_server and m_controller are destroyed before m_level, which owns the engine,
        // so the engine must let go of them here whichever role a test left in place.
        m_level.engine.SetNetworkController(nullptr);
        m_level.engine.SetNetworkRole(nullptr, true);
    }

    // A rock of host `host` in the world at x, with visibility `visibility`.
    Prop* Place(uint32_t host, uint32_t counter, float x, Visibility visibility)
    {
        // The host fills the top four bits of the id: host 2 with counter 52 gives 0x20000034,
        // while host 0 leaves the plain counter.
        auto* prop =
            ObjectManager::Get()->CreateObjectFromFile<Prop>("records/level/rock.dbr", (host << 28) | counter, true);
        EXPECT_NE(prop, nullptr);
        prop->SetVisibility(visibility);
        EXPECT_TRUE(m_level.world.AddEntity(prop, WorldCoords(m_level.region, Coords(Vec3(x, 0, 10))), true));
        return prop;
    }
    // Frees the entity's id for a later spawn. The entity leaves the world first, is then queued
    // for destruction, and emptying the queue completes it. The pointer is dead afterwards, so
    // callers read the id beforehand.
    void Forget(Entity* entity)
    {
        m_level.world.RemoveEntity(entity, false);
        ObjectManager::Get()->DestroyObjectEx(entity, __FILE__, __LINE__);
        ObjectManager::Get()->DestroyPendingObjects(ObjectManager::kDestroyAll);
    }
    // The bytes of a spawn as host `sender` sends them: a client writes its
    // own host id in the header (and the server's link to it stands by it),
    // the server always 0.
    static std::vector<uint8_t> Spawn(uint32_t objectId, int sender = 0)
    {
        // The packet holds just an id, and the entity's record and state are looked up when the
        // buffer is prepared. The entity must therefore still exist at this call for more than the
        // id to be written, and later changes to it do not reach the returned bytes.
        SpawnActorPacket packet;
        packet.ActorObjectId = objectId;
        packet.SetHostID(sender);
        unsigned const size = packet.PrepareOutBuffer();
        return std::vector<uint8_t>(packet.GetOutBuffer(), packet.GetOutBuffer() + size);
    }
    // Stops after parsing, so that a test can inspect the held copy or alter its result before
    // finishing the packet itself.
    static std::unique_ptr<SpawnActorPacket> Receive(std::vector<uint8_t> const& bytes)
    {
        auto packet = std::make_unique<SpawnActorPacket>();
        packet->CopyInbound(bytes.data(), static_cast<int>(bytes.size()));
        return packet;
    }
    // The number of registered objects. A copy held by a parsed packet does not count.
    unsigned Registered() const { return ObjectManager::Get()->GetNumObjects(); }

    GAME::Test::LevelFixture m_level;
    ClientConnectionManager m_client;
    // Used only where a test puts the engine in the server role.
    ServerConnectionManager m_server;
    GAME::Test::RecordingController m_controller;
};

// Covers a spawn whose id is already taken: the live entity wins and the received copy is thrown
// away.
TEST_F(SmartObjectIdTest, ReadingBuildsAnUnregisteredCopyAndAnExistingIdDropsIt)
{
    Prop* entity = Place(0, 40, 5.0f, VISIBILITY_ATTACHMENTS);
    std::vector<uint8_t> const bytes = Spawn(entity->GetObjectId());
    // Changed after the bytes were taken. If reading or finishing touched the live entity, its
    // visibility would fall back to the one in the packet.
    entity->SetVisibility(VISIBILITY_ALL);
    unsigned const before = Registered();

    std::unique_ptr<SpawnActorPacket> received = Receive(bytes);
    ASSERT_FALSE(received->IsMalformed());
    SmartObjectId& id = received->ActorObjectId;
    EXPECT_TRUE(id.ShouldReplicate());
    EXPECT_TRUE(id.GetReplicationResult());
    ASSERT_NE(id.GetHeldEntity(), nullptr);
    EXPECT_NE(id.GetHeldEntity(), entity);
    // The copy carries id 0 until it is finished, so it cannot be confused with the entity that
    // owns the real id.
    EXPECT_EQ(id.GetHeldEntity()->GetObjectId(), 0u);
    // Reading changed nothing live and registered nothing.
    EXPECT_EQ(entity->GetVisibility(), VISIBILITY_ALL);
    EXPECT_EQ(Registered(), before);

    // Clears earlier output so that the messages checked below come from finishing.
    m_level.engine.ClearMessages();
    received->FinishObjectProcessing();
    std::string const id10 = std::to_string(entity->GetObjectId());
    EXPECT_TRUE(
        m_level.engine.Logged("SmartObjectId Spawn failed, actor with ID " + id10 + " already exists (in world)"));
    EXPECT_TRUE(m_level.engine.Logged("    Entity attempting to be spawned: records/level/rock.dbr"));
    EXPECT_TRUE(m_level.engine.Logged("    Existing actor: records/level/rock.dbr"));
    EXPECT_EQ(m_controller.dropped, std::vector<unsigned>{entity->GetObjectId()});
    // The copy has been released and the result turned to false, which tells later users of the
    // packet that no entity came of it.
    EXPECT_EQ(id.GetHeldEntity(), nullptr);
    EXPECT_FALSE(id.GetReplicationResult());
    EXPECT_EQ(entity->GetVisibility(), VISIBILITY_ALL);
    EXPECT_EQ(Registered(), before);
}

TEST_F(SmartObjectIdTest, SpawnLandsInTheWorldAndInItsHostsList)
{
    Prop* entity = Place(0, 41, 7.0f, VISIBILITY_SELF);
    uint32_t const objectId = entity->GetObjectId();
    std::vector<uint8_t> const bytes = Spawn(objectId);
    // The original has to go, or the spawn would be dropped as a duplicate.
    Forget(entity);
    EXPECT_EQ(ObjectManager::Get()->GetObject<Entity>(objectId), nullptr);

    std::unique_ptr<SpawnActorPacket> received = Receive(bytes);
    EXPECT_EQ(ObjectManager::Get()->GetObject<Entity>(objectId), nullptr) << "nothing registered before finishing";
    received->FinishObjectProcessing();

    auto* spawned = ObjectManager::Get()->GetObject<Prop>(objectId);
    ASSERT_NE(spawned, nullptr);
    EXPECT_TRUE(spawned->IsInWorld());
    EXPECT_EQ(spawned->GetVisibility(), VISIBILITY_SELF);
    EXPECT_TRUE(spawned->ShouldServerSpawn(0));
    EXPECT_TRUE(m_level.engine.Logged("*** Created entity " + std::to_string(objectId) +
                                      " (records/level/rock.dbr) in SmartObjectId deserializer."));
    EXPECT_TRUE(m_controller.dropped.empty());
    // After finishing, the entity is reached through the object manager and the id no longer holds
    // it.
    EXPECT_EQ(received->ActorObjectId.GetHeldEntity(), nullptr);
}

// At the server a spawn is accepted only if the host in the id equals the header's host, as in the
// rows 1/1 and 0/0 against 1/2 and 1/0. At a client the header says 0 in every row and any host in
// the id is accepted.
TEST_F(SmartObjectIdTest, ASpawnIsFiledUnderTheHostInItsIdOrDroppedByTheSendersRole)
{
    struct Case
    {
        char const* name;
        // The receiving side.
        bool server;
        // The header's host as the sender wrote it.
        int header;
        uint32_t idHost;
        // Whether finishing must leave an entity in the world and on its host's list.
        bool made;
    };
    Case const table[] = {
        {"the server's own entity at a client", false, 0, 0, true},
        // The server passes on what other clients made.
        {"client 2's entity at a client", false, 0, 2, true},
        {"client 3's entity at a client", false, 0, 3, true},
        {"a client's own entity at the server", true, 1, 1, true},
        {"the server's own player over its loopback", true, 0, 0, true},
        // A client makes entities under its own host id only.
        {"another client's id from a client", true, 1, 2, false},
        {"the server's id from a client", true, 1, 0, false},
    };
    // Raised for every row so that no two rows share an id; the first row uses 51.
    uint32_t counter = 50;
    for (Case const& row : table) {
        SCOPED_TRACE(row.name);
        // The cast gives both branches one pointer type. The flag is true for the client role,
        // hence the negation.
        m_level.engine.SetNetworkRole(row.server ? static_cast<ConnectionManager*>(&m_server) : &m_client, !row.server);
        Prop* entity = Place(row.idHost, ++counter, 7.0f, VISIBILITY_SELF);
        uint32_t const objectId = entity->GetObjectId();
        std::vector<uint8_t> const bytes = Spawn(objectId, row.header);
        Forget(entity);
        unsigned const before = Registered();
        // The controller collects ids over time, so the refusals of earlier rows are removed
        // first.
        m_controller.dropped.clear();

        std::unique_ptr<SpawnActorPacket> received = Receive(bytes);
        ASSERT_EQ(received->GetHeader().HostID, row.header);
        received->FinishObjectProcessing();
        // The list belongs to the manager of the current role, so it is fetched again for each
        // row.
        NetworkEntityList* list = m_level.engine.GetNetworkEntityList();
        ASSERT_NE(list, nullptr);
        // Looked up by the host in the id, not by the sender in the header. The result is null
        // when nothing was filed for that host.
        NetworkEntityList::FrustumEntry const* filed = list->GetClient(static_cast<int>(row.idHost));
        auto* spawned = ObjectManager::Get()->GetObject<Prop>(objectId);
        if (row.made) {
            ASSERT_NE(spawned, nullptr);
            EXPECT_TRUE(spawned->IsInWorld());
            ASSERT_NE(filed, nullptr);
            ASSERT_EQ(filed->entities.count(spawned), 1u);
            EXPECT_EQ(filed->entities.at(spawned), -1);
            EXPECT_TRUE(m_controller.dropped.empty());
            // The spawned entity leaves the world and the object manager before the next row
            // counts objects.
            Forget(spawned);
        } else {
            EXPECT_EQ(spawned, nullptr);
            EXPECT_EQ(Registered(), before);
            EXPECT_EQ(filed, nullptr);
            EXPECT_EQ(m_controller.dropped, std::vector<unsigned>{objectId});
            EXPECT_TRUE(
                m_level.engine.Logged("SmartObjectId Spawn refused, id " + std::to_string(objectId) + " belongs"));
        }
        // Without this, host 0's entry from the loopback row would still be there in the last row,
        // which expects none for that host.
        list->RemoveAllClients();
    }
}

TEST_F(SmartObjectIdTest, APacketParsedAndDroppedLeavesNoTrace)
{
    Prop* entity = Place(0, 43, 7.0f, VISIBILITY_SELF);
    uint32_t const objectId = entity->GetObjectId();
    std::vector<uint8_t> const first = Spawn(objectId);
    entity->SetVisibility(VISIBILITY_ATTACHMENTS);
    // Same id but different visibility, so the final state shows which of the two packets it came
    // from.
    std::vector<uint8_t> const second = Spawn(objectId);
    Forget(entity);

    std::unique_ptr<SpawnActorPacket> kept = Receive(first);
    // Destroying the packet before finishing also disposes of its held copy. Emptying the deletion
    // queue next shows that the copy in the other packet is not affected.
    Receive(second).reset();
    ObjectManager::Get()->DestroyPendingObjects(ObjectManager::kDestroyAll);
    kept->FinishObjectProcessing();
    auto* spawned = ObjectManager::Get()->GetObject<Entity>(objectId);
    ASSERT_NE(spawned, nullptr);
    EXPECT_EQ(spawned->GetVisibility(), VISIBILITY_SELF);
}

// The read has to fail on the record itself, so everything around the replaced name is kept
// consistent.
TEST_F(SmartObjectIdTest, ARecordThatMakesNoEntityStopsTheRead)
{
    Prop* entity = Place(0, 44, 7.0f, VISIBILITY_SELF);
    uint32_t const objectId = entity->GetObjectId();
    std::vector<uint8_t> bytes = Spawn(objectId);
    Forget(entity);
    // The record name is a string right after the id and its flag: point it
    // at the record of a plain object, same length.
    std::string const plain = "records/level/plain.dbr";
    std::string const rock = "records/level/rock.dbr";
    // The name starts at 25: 16 header bytes, 4 for the id, 1 for the flag and 4 for the name's
    // length.
    ASSERT_EQ(bytes.size() > 25u, true);
    // Keeps the header, id and flag; a new length and name are put in place of the old ones.
    std::vector<uint8_t> damaged(bytes.begin(), bytes.begin() + 21);
    uint32_t const length = static_cast<uint32_t>(plain.size());
    damaged.insert(damaged.end(), reinterpret_cast<uint8_t const*>(&length),
                   reinterpret_cast<uint8_t const*>(&length) + 4);
    damaged.insert(damaged.end(), plain.begin(), plain.end());
    // The rest resumes behind the old name of 22 characters, at offset 47. The new name has 23, so
    // the packet grows by one byte.
    damaged.insert(damaged.end(), bytes.begin() + 25 + static_cast<long>(rock.size()), bytes.end());
    uint16_t const size = static_cast<uint16_t>(damaged.size());
    // The size is stored low byte first in the first two bytes and has to match the new length;
    // 300, for instance, would be written as 0x2C, 0x01.
    damaged[0] = static_cast<uint8_t>(size & 0xFF);
    damaged[1] = static_cast<uint8_t>(size >> 8);

    std::unique_ptr<SpawnActorPacket> received = Receive(damaged);
    EXPECT_TRUE(received->IsMalformed());
    EXPECT_FALSE(received->ActorObjectId.GetReplicationResult());
    EXPECT_TRUE(m_level.engine.Logged("Error creating entity (records/level/plain.dbr) in NetworkPacketSerializer"));
    // Finishing a malformed packet must not bring the entity into being after all.
    received->FinishObjectProcessing();
    EXPECT_EQ(ObjectManager::Get()->GetObject<Entity>(objectId), nullptr);
}

TEST_F(SmartObjectIdTest, CutOrOverlongReplicationDataMarksThePacket)
{
    Prop* entity = Place(0, 45, 7.0f, VISIBILITY_SELF);
    uint32_t const objectId = entity->GetObjectId();
    std::vector<uint8_t> const bytes = Spawn(objectId);
    Forget(entity);
    // One byte is missing from the end of the entity's data here, and one is left over in the
    // other copy. The header's size bytes keep their old value in both.
    std::vector<uint8_t> cut(bytes.begin(), bytes.end() - 1);
    std::vector<uint8_t> overlong = bytes;
    overlong.push_back(0);
    for (std::vector<uint8_t> const* damaged : {&cut, &overlong}) {
        std::unique_ptr<SpawnActorPacket> received = Receive(*damaged);
        EXPECT_TRUE(received->IsMalformed()) << damaged->size();
    }
}

// Two late failures: the world does not take the entity, or the result is set to false between
// parsing and finishing.
TEST_F(SmartObjectIdTest, AnEntityTheWorldRefusesOrTheGameFailedIsDestroyed)
{
    // An entity that is nowhere in the world travels without a region.
    auto* floating = ObjectManager::Get()->CreateObjectFromFile<Prop>("records/level/rock.dbr", 46, true);
    ASSERT_NE(floating, nullptr);
    uint32_t const floatingId = floating->GetObjectId();
    // Written while the prop is outside the world, so the receiver learns no place to put it.
    std::vector<uint8_t> const refused = Spawn(floatingId);
    Prop* placed = Place(0, 47, 7.0f, VISIBILITY_SELF);
    uint32_t const placedId = placed->GetObjectId();
    std::vector<uint8_t> const failed = Spawn(placedId);
    Forget(floating);
    Forget(placed);
    unsigned const before = Registered();

    std::unique_ptr<SpawnActorPacket> received = Receive(refused);
    received->FinishObjectProcessing();
    EXPECT_TRUE(m_level.engine.Logged("SmartObjectId: Unable to add spawned object (records/level/rock.dbr, id: " +
                                      std::to_string(floatingId) + ") to the world."));
    EXPECT_EQ(ObjectManager::Get()->GetObject<Entity>(floatingId), nullptr);
    EXPECT_EQ(Registered(), before);
    // A refusal by the world is reported to the controller just like a duplicate id.
    EXPECT_EQ(m_controller.dropped, std::vector<unsigned>{floatingId});

    // The game marked the id failed before it was finished: its copy goes.
    received = Receive(failed);
    // Remembered before finishing, because the packet gives up its pointer then.
    Entity* copy = received->ActorObjectId.GetHeldEntity();
    ASSERT_NE(copy, nullptr);
    received->ActorObjectId.SetReplicationResult(false);
    received->FinishObjectProcessing();
    // The copy is queued but not yet destroyed, so the pointer can still be looked up. It must not
    // be used once the queue has been emptied below.
    EXPECT_TRUE(ObjectManager::Get()->IsObjectOnDeletedList(copy));
    EXPECT_EQ(ObjectManager::Get()->GetObject<Entity>(placedId), nullptr);
    ObjectManager::Get()->DestroyPendingObjects(ObjectManager::kDestroyAll);
    EXPECT_EQ(Registered(), before);
}

TEST_F(SmartObjectIdTest, AnUnflaggedOrVanishedEntityTravelsAsItsIdAlone)
{
    GAME::Test::AllFieldsPacket bare;
    size_t const bareSize = bare.PrepareOutBuffer();
    GAME::Test::AllFieldsPacket flaggedMissing;
    // Marked for replication, but no object has this id. The mark then adds nothing, and the
    // packet is as long as one with its default id.
    flaggedMissing.object = SmartObjectId(0x0000F00Du, true);
    EXPECT_EQ(flaggedMissing.PrepareOutBuffer(), bareSize);
    // A spawn of a vanished entity: header, id and a 0 flag.
    EXPECT_EQ(Spawn(0x0000F00Du).size(), 21u);
}

} // namespace
} // namespace GAME
