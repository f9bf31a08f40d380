#include "world/Entity.h"

#include "core/ObjectManager.h"
#include "core/UniqueId.h"
#include "core/UniqueIdMap.h"
#include "tests/support/RecordingEngine.h"

#include <gtest/gtest.h>

namespace GAME {
namespace {

// Exposes the bookkeeping half of attaching, which the placement code builds
// on.
class Carrier : public Entity
{
    RTTI_DECLARE_CLASS(Carrier)

public:
    void AttachForTest(Entity* child) { AttachChild(child, Name::Create("hand"), true, false); }
};

RTTI_DEFINE_CLASS(Carrier, Entity)

struct CarrierRegistration
{
    CarrierRegistration() { Carrier::GetStaticClassInfo().Register("Carrier"); }
} const s_carrierRegistration;

class EntityTest : public ::testing::Test
{
protected:
    void SetUp() override { ObjectManager::Destroy(); }
    void TearDown() override
    {
        ObjectManager::Get()->DestroyPendingObjects(ObjectManager::kDestroyAll);
        ObjectManager::Destroy();
        UniqueIdMap::Destroy();
    }

    Entity* NewEntity() { return RegistryCast<Entity>(ObjectManager::Get()->CreateObject("Entity")); }
    Carrier* NewCarrier() { return RegistryCast<Carrier>(ObjectManager::Get()->CreateObject("Carrier")); }
    void Destroy(Entity* entity) { ObjectManager::Get()->DestroyObjectEx(entity, __FILE__, __LINE__); }

    GAME::Test::RecordingEngine engine;
};

TEST_F(EntityTest, IsRegisteredUnderObjectAndCreatedByExactName)
{
    RTTI_ClassInfo const& info = Entity::GetStaticClassInfo();
    EXPECT_STREQ(info.GetName(), "Entity");
    EXPECT_EQ(info.GetParent(), &Object::GetStaticClassInfo());
    EXPECT_EQ(Object::GetStaticClassInfo().CreateByName("entity"), nullptr);

    Entity* entity = NewEntity();
    ASSERT_NE(entity, nullptr);
    EXPECT_EQ(&entity->GetRTTIClassInfo(), &info);
    Destroy(entity);
}

TEST_F(EntityTest, GetUniqueIDCreatesAndRegistersOnce)
{
    Entity* entity = NewEntity();
    EXPECT_FALSE(entity->HasUniqueID());
    UniqueId const id = entity->GetUniqueID();
    EXPECT_TRUE(entity->HasUniqueID());
    EXPECT_EQ(entity->GetUniqueID(), id);
    EXPECT_EQ(UniqueIdMap::Get()->GetEntity(id), entity);
    EXPECT_EQ(entity->CalculateAllocatedMemory(), std::string().capacity() + 4u);

    entity->RemoveUniqueID();
    EXPECT_FALSE(entity->HasUniqueID());
    EXPECT_EQ(UniqueIdMap::Get()->GetEntity(id), nullptr);
    Destroy(entity);
}

TEST_F(EntityTest, SetUniqueIDRegistersOnlyWhenAsked)
{
    Entity* entity = NewEntity();
    UniqueId const id{5, 6, 7, 8};
    entity->SetUniqueID(id, false);
    EXPECT_EQ(entity->GetUniqueID(), id);
    EXPECT_EQ(UniqueIdMap::Get()->GetEntity(id), nullptr);
    entity->SetUniqueID(id, true);
    EXPECT_EQ(UniqueIdMap::Get()->GetEntity(id), entity);

    Entity* plain = NewEntity();
    plain->RemoveUniqueID();
    EXPECT_FALSE(plain->HasUniqueID());
    EXPECT_EQ(UniqueIdMap::Get()->GetEntity(id), entity);
    Destroy(entity);
    Destroy(plain);
}

TEST_F(EntityTest, PreLoadRestsAfterRunningAndReachesAttachments)
{
    Carrier* carrier = NewCarrier();
    Entity* child = NewEntity();
    carrier->AttachForTest(child);
    EXPECT_TRUE(carrier->PreLoad(true));
    EXPECT_FALSE(carrier->PreLoad(true));
    // The child was preloaded through its carrier, so it rests too.
    EXPECT_FALSE(child->PreLoad(true));
    Destroy(carrier);
}

TEST_F(EntityTest, DetachKeepsAnEmptySlot)
{
    Carrier* carrier = NewCarrier();
    Entity* child = NewEntity();
    Entity* other = NewEntity();
    carrier->AttachForTest(child);
    carrier->AttachForTest(child); // already attached: refused
    carrier->AttachForTest(other);
    ASSERT_EQ(carrier->GetNumAttachedEntities(), 2);
    EXPECT_EQ(carrier->GetAttachedEntity(0), child);
    EXPECT_EQ(child->GetParent(), carrier);

    carrier->Detach(child);
    EXPECT_EQ(child->GetParent(), nullptr);
    EXPECT_EQ(carrier->GetNumAttachedEntities(), 2);
    EXPECT_EQ(carrier->GetAttachedEntity(0), nullptr);
    EXPECT_EQ(carrier->GetAttachedEntity(1), other);
    EXPECT_EQ(carrier->GetAttachedEntity(2), nullptr);
    EXPECT_EQ(carrier->GetAttachedEntity(-1), nullptr);

    // An attached entity that died is no longer found.
    Destroy(other);
    EXPECT_EQ(carrier->GetAttachedEntity(1), nullptr);
    Destroy(carrier);
    Destroy(child);
}

} // namespace
} // namespace GAME
