#include "effects/EffectEntity.h"

#include "core/ObjectManager.h"
#include "resources/DatabaseArchive.h"
#include "tests/support/ArzWriter.h"
#include "tests/support/RecordingEngine.h"

#include <gtest/gtest.h>

namespace GAME::Test {
namespace {

class EffectEntityTest : public ::testing::Test
{
protected:
    void SetUp() override { ObjectManager::Destroy(); }
    void TearDown() override
    {
        ObjectManager::Get()->DestroyPendingObjects(ObjectManager::kDestroyAll);
        ObjectManager::Destroy();
    }

    RecordingEngine m_engine;
};

TEST_F(EffectEntityTest, IsAnEntityClassMadeByName)
{
    RTTI_ClassInfo const& info = EffectEntity::GetStaticClassInfo();
    EXPECT_STREQ(info.GetName(), "EffectEntity");
    EXPECT_EQ(info.GetParent(), &Entity::GetStaticClassInfo());
    auto* effect = RegistryCast<EffectEntity>(ObjectManager::Get()->CreateObject("EffectEntity"));
    ASSERT_NE(effect, nullptr);
    EXPECT_NE(RegistryCast<Entity>(effect), nullptr);
    ObjectManager::Get()->DestroyObjectEx(effect, __FILE__, __LINE__);
}

TEST_F(EffectEntityTest, EitherWayOfLeavingMakesItSelfDeleting)
{
    struct Case
    {
        bool selfRemove;
        bool child;
        bool deleting;
    };
    for (Case const c :
         {Case{false, false, false}, Case{true, false, true}, Case{false, true, true}, Case{true, true, true}}) {
        auto* effect = RegistryCast<EffectEntity>(ObjectManager::Get()->CreateObject("EffectEntity"));
        ASSERT_NE(effect, nullptr);
        effect->SetSelfRemove(c.selfRemove);
        if (c.child)
            effect->MakeSelfDeletingChild();
        EXPECT_EQ(effect->IsSelfDeleting(), c.deleting) << c.selfRemove << c.child;
        effect->SetSelfRemove(false);
        EXPECT_EQ(effect->IsSelfDeleting(), c.child) << "a self-deleting child stays one";
        EXPECT_TRUE(effect->IsSavedByEditor());
        effect->SetSavedByEditor(false);
        EXPECT_FALSE(effect->IsSavedByEditor());
        ObjectManager::Get()->DestroyObjectEx(effect, __FILE__, __LINE__);
    }
}

TEST_F(EffectEntityTest, AnEntitysIlluminationIsOneEmittingEffectAtItsOffset)
{
    ArzWriter writer(true);
    writer.AddRecord("records/glow.dbr").String("Class", {"EffectEntity"});
    writer.AddRecord("records/rock.dbr").String("Class", {"Entity"});
    std::vector<uint8_t> const bytes = writer.Build();
    DatabaseArchive database;
    ASSERT_TRUE(database.Load(bytes.data(), static_cast<uint32_t>(bytes.size())));
    m_engine.SetDatabaseArchive(&database);
    auto* holder = RegistryCast<Entity>(ObjectManager::Get()->CreateObject("Entity"));
    ASSERT_NE(holder, nullptr);

    // A record of another class makes no illumination.
    holder->AttachIllumination("records/rock.dbr", Vec3());
    EXPECT_EQ(holder->GetIllumination(), nullptr);

    holder->AttachIllumination("records/glow.dbr", Vec3(0.0f, 2.0f, 0.0f));
    EffectEntity* illumination = holder->GetIllumination();
    ASSERT_NE(illumination, nullptr);
    EXPECT_TRUE(illumination->IsEmitting());
    EXPECT_EQ(holder->GetNumAttachedEntities(), 1);
    EXPECT_EQ(holder->GetAttachedEntity(0), illumination);
    EXPECT_EQ(illumination->GetAttachOffset().origin.y, 2.0f);
    // A second one is not made while the first is there.
    holder->AttachIllumination("records/glow.dbr", Vec3());
    EXPECT_EQ(holder->GetIllumination(), illumination);

    holder->DetachIllumination();
    EXPECT_EQ(holder->GetIllumination(), nullptr);
    EXPECT_EQ(holder->GetAttachedEntity(0), nullptr);
    holder->DetachIllumination();
    ObjectManager::Get()->DestroyObjectEx(holder, __FILE__, __LINE__);
    ObjectManager::Get()->DestroyPendingObjects(ObjectManager::kDestroyAll);
    m_engine.SetDatabaseArchive(nullptr);
}

TEST_F(EffectEntityTest, EmittingIsOnUntilStopped)
{
    auto* effect = RegistryCast<EffectEntity>(ObjectManager::Get()->CreateObject("EffectEntity"));
    ASSERT_NE(effect, nullptr);
    EXPECT_TRUE(effect->IsEmitting());
    effect->StopEmitting();
    EXPECT_FALSE(effect->IsEmitting());
    effect->StartEmitting();
    EXPECT_TRUE(effect->IsEmitting());
    ObjectManager::Get()->DestroyObjectEx(effect, __FILE__, __LINE__);
}

} // namespace
} // namespace GAME::Test
