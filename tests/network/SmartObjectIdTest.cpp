#include "network/SmartObjectId.h"

#include "core/ObjectManager.h"
#include "core/UniqueIdMap.h"
#include "network/NetPacketBuffer.h"
#include "tests/support/AllFieldsPacket.h"
#include "tests/support/ObjectCleanup.h"
#include "tests/support/RecordingEngine.h"
#include "world/Entity.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace GAME {
namespace {

class SmartObjectIdTest : public ::testing::Test
{
protected:
    void SetUp() override { ObjectManager::Destroy(); }
    void TearDown() override
    {
        GAME::Test::DestroyEveryObject();
        UniqueIdMap::Destroy();
    }

    Entity* NewEntity()
    {
        Entity* entity = RegistryCast<Entity>(ObjectManager::Get()->CreateObject("Entity"));
        m_entities.push_back(entity);
        return entity;
    }
    void DestroyAll()
    {
        for (Entity* entity : m_entities) {
            entity->SetPhysicsSimulation(PHYSICS_SIMULATION_NONE);
            ObjectManager::Get()->DestroyObjectEx(entity, __FILE__, __LINE__);
        }
        m_entities.clear();
    }

    std::vector<uint8_t> Send(SmartObjectId const& id)
    {
        GAME::Test::AllFieldsPacket packet;
        packet.object = id;
        unsigned const size = packet.PrepareOutBuffer();
        return std::vector<uint8_t>(packet.GetOutBuffer(), packet.GetOutBuffer() + size);
    }

    GAME::Test::RecordingEngine m_engine;
    std::vector<Entity*> m_entities;
};

TEST_F(SmartObjectIdTest, ReplicatedStateRoundTripsAndWaitsForFinish)
{
    Entity* entity = NewEntity();
    entity->SetVisibility(VISIBILITY_ATTACHMENTS);
    entity->SetPhysicsSimulation(PHYSICS_SIMULATION_DYNAMIC);
    entity->SetMotion(Vec3(1, 2, 3));
    std::vector<uint8_t> const bytes = Send(SmartObjectId(entity->GetObjectId(), true));
    // The state changes on this side after sending.
    entity->SetVisibility(VISIBILITY_ALL);
    entity->SetMotion(Vec3());

    GAME::Test::AllFieldsPacket received;
    received.CopyInbound(bytes.data(), static_cast<int>(bytes.size()));
    ASSERT_FALSE(received.IsMalformed());
    SmartObjectId& id = received.object;
    EXPECT_EQ(id.GetObjectId(), entity->GetObjectId());
    EXPECT_TRUE(id.IsReplicated());
    EXPECT_TRUE(id.GetReplicationResult());
    EXPECT_TRUE(id.HasMotion());
    EXPECT_EQ(id.GetMotion(), Vec3(1, 2, 3));
    EXPECT_EQ(id.GetEntity(), entity);
    // Reading changed nothing live.
    EXPECT_EQ(entity->GetVisibility(), VISIBILITY_ALL);
    EXPECT_EQ(entity->GetMotion(), Vec3());

    id.FinishReplication();
    EXPECT_EQ(entity->GetVisibility(), VISIBILITY_ATTACHMENTS);
    EXPECT_EQ(entity->GetMotion(), Vec3(1, 2, 3));
    // Once only.
    entity->SetVisibility(VISIBILITY_SELF);
    id.FinishReplication();
    EXPECT_EQ(entity->GetVisibility(), VISIBILITY_SELF);
    DestroyAll();
}

TEST_F(SmartObjectIdTest, UnflaggedOrMissingEntityIsFiveBytes)
{
    Entity* entity = NewEntity();
    size_t const bare = Send(SmartObjectId()).size();
    EXPECT_EQ(Send(SmartObjectId(entity->GetObjectId(), false)).size(), bare);
    EXPECT_EQ(Send(SmartObjectId(entity->GetObjectId() + 1000, true)).size(), bare);
    EXPECT_GT(Send(SmartObjectId(entity->GetObjectId(), true)).size(), bare);
    DestroyAll();
}

TEST_F(SmartObjectIdTest, FlaggedIdWithoutItsEntityStopsTheRead)
{
    Entity* entity = NewEntity();
    entity->SetVisibility(VISIBILITY_SELF);
    std::vector<uint8_t> const bytes = Send(SmartObjectId(entity->GetObjectId(), true));
    DestroyAll();
    ObjectManager::Get()->DestroyPendingObjects(ObjectManager::kDestroyAll);

    GAME::Test::AllFieldsPacket received;
    received.CopyInbound(bytes.data(), static_cast<int>(bytes.size()));
    EXPECT_TRUE(received.IsMalformed());
    EXPECT_FALSE(received.object.GetReplicationResult());
    EXPECT_TRUE(m_engine.Logged("Error creating entity () in NetworkPacketSerializer"));
    received.object.FinishReplication();
}

TEST_F(SmartObjectIdTest, CutReplicationDataStagesNothing)
{
    Entity* entity = NewEntity();
    entity->SetVisibility(VISIBILITY_SELF);
    std::vector<uint8_t> const bytes = Send(SmartObjectId(entity->GetObjectId(), true));
    entity->SetVisibility(VISIBILITY_ALL);
    // The last byte is the entity's own flag byte.
    std::vector<uint8_t> const cut(bytes.begin(), bytes.end() - 1);
    GAME::Test::AllFieldsPacket received;
    received.CopyInbound(cut.data(), static_cast<int>(cut.size()));
    EXPECT_TRUE(received.IsMalformed());
    EXPECT_FALSE(received.object.GetReplicationResult());
    received.object.FinishReplication();
    EXPECT_EQ(entity->GetVisibility(), VISIBILITY_ALL);
    DestroyAll();
}

} // namespace
} // namespace GAME
