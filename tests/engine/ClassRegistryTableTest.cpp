#include "core/ClassInfo.h"
#include "core/Object.h"
#include "core/ObjectManager.h"
#include "effects/LineEffect.h"
#include "effects/LineEffect2.h"
#include "effects/Lightning2.h"
#include "effects/TrailEffect.h"
#include "tests/support/RecordingEngine.h"
#include "world/Entity.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace GAME::Test {
namespace {

std::vector<std::string> ClassRegistryTableChildren(RTTI_ClassInfo const& info)
{
    std::vector<std::string> names;
    for (int i = 0; i < info.GetNumChildren(); ++i)
        names.emplace_back(info.GetChild(i)->GetName());
    return names;
}

RTTI_ClassInfo const* ClassRegistryTableFind(RTTI_ClassInfo const& info, std::string const& name)
{
    if (info.GetName() != nullptr && name == info.GetName())
        return &info;
    for (int i = 0; i < info.GetNumChildren(); ++i)
        if (RTTI_ClassInfo const* found = ClassRegistryTableFind(*info.GetChild(i), name))
            return found;
    return nullptr;
}

// The library's own children of a class come first, in the table's order,
// whatever the test programs register behind them; only the classes the
// library has so far are listed.
TEST(ClassRegistryTable, LibraryChildListsFollowTheTablesOrder)
{
    struct Case
    {
        RTTI_ClassInfo const& parent;
        std::vector<std::string> children;
    };
    Case const cases[] = {
        {Object::GetStaticClassInfo(), {"DecalType", "Entity", "GridSystem", "NoiseTexture", "TerrainType"}},
        {Entity::GetStaticClassInfo(),
         {"Actor", "Billboard", "Decal", "EffectEntity", "PointDisturbance", "Light", "LineEffect", "Lightning2",
          "LineEffect2", "TrailEffect"}},
        {LineEffect::GetStaticClassInfo(), {"ChaosBeam", "FlyingBolt"}},
        {TrailEffect::GetStaticClassInfo(), {"WeaponTrail"}},
    };
    for (Case const& c : cases) {
        std::vector<std::string> library = ClassRegistryTableChildren(c.parent);
        // Classes other sources add later sit between the table's own ones, so
        // the order is read over the table's classes alone.
        std::vector<std::string> seen;
        for (std::string const& name : library)
            for (std::string const& wanted : c.children)
                if (name == wanted)
                    seen.push_back(name);
        EXPECT_EQ(seen, c.children) << c.parent.GetName();
    }
}

TEST(ClassRegistryTable, BeamLightningAndTrailClassesAreMadeByNameAndAnswerIsA)
{
    RecordingEngine engine;
    ObjectManager::Destroy();
    struct Case
    {
        char const* name;
        RTTI_ClassInfo const& parent;
    };
    Case const cases[] = {
        {"LineEffect", Entity::GetStaticClassInfo()},       {"Lightning2", Entity::GetStaticClassInfo()},
        {"LineEffect2", Entity::GetStaticClassInfo()},      {"TrailEffect", Entity::GetStaticClassInfo()},
        {"ChaosBeam", LineEffect::GetStaticClassInfo()},    {"FlyingBolt", LineEffect::GetStaticClassInfo()},
        {"WeaponTrail", TrailEffect::GetStaticClassInfo()},
    };
    for (Case const& c : cases) {
        RTTI_ClassInfo const* info = ClassRegistryTableFind(Object::GetStaticClassInfo(), c.name);
        ASSERT_NE(info, nullptr) << c.name;
        EXPECT_EQ(info->GetParent(), &c.parent) << c.name;
        Object* made = ObjectManager::Get()->CreateObject(c.name);
        ASSERT_NE(made, nullptr) << c.name;
        EXPECT_EQ(&made->GetRTTIClassInfo(), info) << c.name;
        EXPECT_TRUE(info->IsA(&c.parent)) << c.name;
        EXPECT_TRUE(info->IsA(&Entity::GetStaticClassInfo())) << c.name;
        EXPECT_TRUE(info->IsA(&Object::GetStaticClassInfo())) << c.name;
        EXPECT_FALSE(c.parent.IsA(info)) << c.name;
        ObjectManager::Get()->DestroyObjectEx(made, __FILE__, __LINE__);
    }
    EXPECT_TRUE(WeaponTrail::GetStaticClassInfo().IsDerivedFrom(&Object::GetStaticClassInfo()));
    EXPECT_FALSE(LineEffect2::GetStaticClassInfo().IsA(&LineEffect::GetStaticClassInfo()));
    EXPECT_FALSE(Lightning2::GetStaticClassInfo().IsA(&LineEffect::GetStaticClassInfo()));
    ObjectManager::Get()->DestroyPendingObjects(ObjectManager::kDestroyAll);
    ObjectManager::Destroy();
}

} // namespace
} // namespace GAME::Test
