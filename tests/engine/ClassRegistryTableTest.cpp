/*
 * Compares the tree of registered classes with a fixed table of parents and children, order
 * included, then creates some effect classes by name and checks their ancestry. The tree is read
 * twice: once during static initialisation, before this program adds classes of its own, and again
 * inside the test. The first reading must match the table exactly, while the second may have
 * further children behind the expected ones.
 */
#include "core/ClassInfo.h"
#include "core/Object.h"
#include "core/ObjectManager.h"
#include "effects/LineEffect.h"
#include "effects/LineEffect2.h"
#include "effects/Lightning2.h"
#include "effects/TrailEffect.h"
#include "environment/TerrainObject.h"
#include "tests/support/RecordingEngine.h"
#include "world/Entity.h"
#include "world/GridBase.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace GAME::Test {
namespace {

// Direct children only, in the order the class info holds them; the comparison with the table
// depends on that order.
std::vector<std::string> ClassRegistryTableChildren(RTTI_ClassInfo const& info)
{
    std::vector<std::string> names;
    for (int i = 0; i < info.GetNumChildren(); ++i)
        names.emplace_back(info.GetChild(i)->GetName());
    return names;
}

// Searches depth first, the class itself before its children, and returns null if the name is
// nowhere below. The name is checked for null first, since comparing a string with a null pointer
// is undefined.
RTTI_ClassInfo const* ClassRegistryTableFind(RTTI_ClassInfo const& info, std::string const& name)
{
    if (info.GetName() != nullptr && name == info.GetName())
        return &info;
    for (int i = 0; i < info.GetNumChildren(); ++i)
        if (RTTI_ClassInfo const* found = ClassRegistryTableFind(*info.GetChild(i), name))
            return found;
    return nullptr;
}

// Every class of the forest by name, with its children in registration order.
using ClassRegistryTableForest = std::map<std::string, std::vector<std::string>>;

// Walks the whole tree below one class. Entries are keyed by name, so a second class with the same
// name would replace the first, and a class without a name goes under a fixed placeholder key.
void ClassRegistryTableGather(RTTI_ClassInfo const& info, ClassRegistryTableForest& forest)
{
    forest[info.GetName() != nullptr ? info.GetName() : "(no name)"] = ClassRegistryTableChildren(info);
    for (int i = 0; i < info.GetNumChildren(); ++i)
        ClassRegistryTableGather(*info.GetChild(i), forest);
}

ClassRegistryTableForest ClassRegistryTableRead()
{
    ClassRegistryTableForest forest;
    // Three separate roots, because the grid and terrain object classes have trees of their own
    // and cannot be reached from Object.
    for (RTTI_ClassInfo const* root :
         {&Object::GetStaticClassInfo(), &GridBase::GetStaticClassInfo(), &TerrainObject::GetStaticClassInfo()})
        ClassRegistryTableGather(*root, forest);
    return forest;
}

// The registry as the library leaves it at load, read before this program
// registers classes of its own: the library's initialisers run before the
// program's, and this one runs first of the program's.
__attribute__((init_priority(101))) ClassRegistryTableForest const s_loadedForest = ClassRegistryTableRead();

// The library registers exactly the table's classes, each parent's children in
// the table's order; what a host registers later comes behind them.
TEST(ClassRegistryTable, LibraryChildListsFollowTheTablesOrder)
{
    ClassRegistryTableForest const parents = {
        {"Object",
         {"AmbientSession", "BossMusicSession", "DecalType", "Entity", "EventMusicSession", "GridSystem",
          "MusicSession", "NoiseTexture", "SoundPak", "TerrainType"}},
        {"Entity",
         {"Actor", "Billboard", "Decal", "EffectEntity", "PointDisturbance", "Light", "LineEffect", "Lightning2",
          "LineEffect2", "SoundEntity", "TrailEffect"}},
        {"Light", {"DayNightLight", "FlickerLight", "FireLight", "PulseLight", "NightLight"}},
        {"LineEffect", {"ChaosBeam", "FlyingBolt"}},
        {"TrailEffect", {"WeaponTrail"}},
        {"GridBase", {"GridRegion"}},
        {"TerrainObject", {"TerrainBlock"}},
    };
    // Every other class of the table has no children.
    ClassRegistryTableForest expected = parents;
    // emplace leaves an existing key alone, so a child that is a parent too, such as Light, keeps
    // its list, while the others get an empty one.
    for (auto const& [parent, children] : parents)
        for (std::string const& child : children)
            expected.emplace(child, std::vector<std::string>{});
    // Guards the table itself: 1 Object, its 10 children, 11 below Entity, 5 lights, 2 line
    // effects, 1 trail and the two pairs of grid and terrain classes make 34. A parent misspelled
    // in one place would add an entry.
    ASSERT_EQ(expected.size(), 34u);
    EXPECT_EQ(s_loadedForest, expected);

    // The program's own classes, registered since, only follow the library's.
    ClassRegistryTableForest const now = ClassRegistryTableRead();
    for (auto const& [parent, children] : expected) {
        auto const found = now.find(parent);
        ASSERT_NE(found, now.end()) << parent;
        // Has to stop the test when it fails, because the range built below would otherwise run
        // past the end of the list.
        ASSERT_GE(found->second.size(), children.size()) << parent;
        EXPECT_EQ(std::vector<std::string>(found->second.begin(), found->second.begin() + children.size()), children)
            << parent;
    }
}

TEST(ClassRegistryTable, BeamLightningAndTrailClassesAreMadeByNameAndAnswerIsA)
{
    RecordingEngine engine;
    // Drops a manager left by an earlier test, so the objects below are made by a fresh one under
    // this engine.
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
        // Compares addresses: the object must report the very class info found in the tree, not
        // merely one with an equal name.
        EXPECT_EQ(&made->GetRTTIClassInfo(), info) << c.name;
        EXPECT_TRUE(info->IsA(&c.parent)) << c.name;
        EXPECT_TRUE(info->IsA(&Entity::GetStaticClassInfo())) << c.name;
        EXPECT_TRUE(info->IsA(&Object::GetStaticClassInfo())) << c.name;
        // The relation goes upwards only; a parent is not one of its children.
        EXPECT_FALSE(c.parent.IsA(info)) << c.name;
        ObjectManager::Get()->DestroyObjectEx(made, __FILE__, __LINE__);
    }
    EXPECT_TRUE(WeaponTrail::GetStaticClassInfo().IsDerivedFrom(&Object::GetStaticClassInfo()));
    // Similar names do not mean descent: these two sit beside LineEffect, directly below Entity.
    EXPECT_FALSE(LineEffect2::GetStaticClassInfo().IsA(&LineEffect::GetStaticClassInfo()));
    EXPECT_FALSE(Lightning2::GetStaticClassInfo().IsA(&LineEffect::GetStaticClassInfo()));
    // Clears objects still waiting for destruction before the manager itself goes.
    ObjectManager::Get()->DestroyPendingObjects(ObjectManager::kDestroyAll);
    ObjectManager::Destroy();
}

} // namespace
} // namespace GAME::Test
