#include "navigation/NavManager.h"

#include "core/ArrayAllocate.h"
#include "core/OBBox.h"
#include "core/Singleton.h"
#include "navigation/NavTileBuilder.h"
#include "navigation/PathingData.h"
#include "tests/support/PathingWriters.h"

#include <gtest/gtest.h>

#include <vector>

namespace GAME {
namespace {

TEST(NavManager, CreateNavigationDataBuildsWithTheDefaultSettings)
{
    bool const existed = Singleton<NavManager>::HasInstantiated();
    NavManager* const manager = Singleton<NavManager>::Get();
    EXPECT_EQ(manager->GetConfig().tileSize, 32);
    EXPECT_FLOAT_EQ(manager->GetConfig().detailSampleMaxError, 1.0f);

    std::vector<NavMesh> meshes;
    meshes.push_back(GAME::Test::MakeNavQuad(Vec3(0, 0, 0), 32, 32, NavMesh::FACE_WALKABLE));
    void* data = nullptr;
    unsigned size = 0;
    manager->CreateNavigationData(Vec3(0, 0, 0), Vec3(32, 0, 32), meshes, {}, {}, {}, data, size);
    ASSERT_NE(data, nullptr);
    // One tile of one 128 x 128 layer: header, tile size, layer size, layer.
    EXPECT_EQ(size, PathingData::kHeaderSize + 4 + 4 + PathingData::kLayerHeaderSize + 3 * 128 * 128);
    EXPECT_TRUE(PathingDataReader::Read(
        data, size, IntVec3(), 32, "nav", [](uint8_t const*, uint32_t) { return true; }, nullptr));
    ArrayRelease(data);

    // Nothing to build: the outputs stay as they were.
    int sentinel = 0;
    data = &sentinel;
    size = 5;
    manager->CreateNavigationData(Vec3(0, 0, 0), Vec3(32, 0, 32), {}, {}, {}, {}, data, size);
    EXPECT_EQ(data, &sentinel);
    EXPECT_EQ(size, 5u);
    if (!existed)
        Singleton<NavManager>::Destroy();
}

} // namespace
} // namespace GAME
