#include "effects/EffectEntity.h"

#include "core/ObjectManager.h"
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

} // namespace
} // namespace GAME::Test
