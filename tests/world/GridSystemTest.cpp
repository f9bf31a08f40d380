#include "world/GridSystem.h"

#include "core/ObjectManager.h"
#include "tests/world/GridFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace GAME::Test {
namespace {

struct PieceCase
{
    char const* corners;
    char const* edges;
    uint8_t mask;
    int rotation;
};

// The rotation starts at 7, so that "unchanged" shows.
TEST(GridSystem, KeysChooseThePieceAndItsRotation)
{
    GridSystem const system;
    PieceCase const cases[] = {
        {"1001", "xxx1", 145, 0}, // A from corner 0
        {"1100", "1xxx", 145, 3}, // A from corner 1
        {"0000", "xxxx", 0, 0},   // I
        {"1111", "1111", 255, 0}, // N: every corner matches, corner 0 first
        {"1100", "xxxx", 192, 0}, // G
        {"1110", "11xx", 179, 2}, // B from corner 2
        {"1000", "1xxx", 145, 7}, // nothing matches: A, rotation untouched
        {"1101", "x1x1", 145, 7}, // '1' only counts as a wall; x is none
    };
    for (PieceCase const& c : cases) {
        int rotation = 7;
        GridSystem::WallPiece const& piece = system.GetWallPiece(c.corners, c.edges, rotation);
        EXPECT_EQ(piece.mask, c.mask) << c.corners << "/" << c.edges;
        EXPECT_EQ(rotation, c.rotation) << c.corners << "/" << c.edges;
    }
    int rotation = 7;
    EXPECT_EQ(system.GetMeshForCell("1000", "1xxx", 0, rotation), nullptr);
    EXPECT_EQ(rotation, 0) << "the mesh lookup starts from rotation 0";
    EXPECT_EQ(system.GetCellSpacing(), Vec3(8, 8, 8));
}

using GridSystemRecord = GridFixture;

TEST_F(GridSystemRecord, LoadsPiecesFeaturesAndOverrides)
{
    auto* system = ObjectManager::Get()->CreateObjectFromFile<GridSystem>(kDefault);
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->GetNumVariationsForCell("1001", "xxx1"), 2u);
    EXPECT_EQ(system->GetNumVariationsForCell("1111", "1111"), 1u);
    int rotation = 0;
    EXPECT_EQ(system->GetMeshForCell("1001", "xxx1", 1, rotation)->GetFileNameString(), "grid/a2.msh");
    EXPECT_EQ(system->GetMeshForCell("1001", "xxx1", 5, rotation)->GetFileNameString(), "grid/a.msh")
        << "a variation beyond the meshes takes the first";

    // The second feature file does not load: the third moves down.
    ASSERT_EQ(system->GetNumFeatures(), 2u);
    EXPECT_EQ(system->GetFeatureName(0), "grid/f1.msh");
    EXPECT_EQ(system->GetFeatureName(1), "grid/f3.msh");
    EXPECT_EQ(system->GetFeatureName(2), "");
    EXPECT_EQ(system->GetFeatureMesh(2), nullptr);
    EXPECT_TRUE(system->GetFeatureTexturesOverriden(0));
    EXPECT_FALSE(system->GetFeatureTexturesOverriden(1)) << "beyond the overrides";
    EXPECT_EQ(system->GetDiffuseTexture(), "grid/base.tex");
    EXPECT_EQ(system->GetBumpTexture(), "grid/bump.tex");
    EXPECT_FLOAT_EQ(system->GetMinWallOpacity(), 0.25f);

    auto* door = ObjectManager::Get()->CreateObjectFromFile<GridSystem>(kDoor);
    ASSERT_NE(door, nullptr);
    EXPECT_EQ(door->GetCellSpacing(), Vec3(4, 4, 4));
    EXPECT_EQ(door->GetNumVariationsForCell("1111", "1111"), 0u) << "a piece without meshes is still found";
    EXPECT_EQ(door->GetMeshForCell("1111", "1111", 0, rotation), nullptr);

    // The set holds its meshes until it goes: one reference each.
    GraphicsMesh const* a = system->GetMeshForCell("1001", "xxx1", 0, rotation);
    EXPECT_EQ(m_graphics.GetMeshManager()->GetReferenceCount(a), 1u);
    ObjectManager::Get()->DestroyObjectEx(system, __FILE__, __LINE__);
    ObjectManager::Get()->DestroyObjectEx(door, __FILE__, __LINE__);
    ObjectManager::Get()->DestroyPendingObjects(ObjectManager::kDestroyAll);
}

} // namespace
} // namespace GAME::Test
