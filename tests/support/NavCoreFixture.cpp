/*
 * Makes pathing data with the real tile builder and runs a navigation manager until its command
 * queue has settled.
 */
#include "tests/support/NavCoreFixture.h"

#include "core/ArrayAllocate.h"
#include "navigation/NavManagerImpl.h"
#include "navigation/NavTileBuilder.h"
#include "tests/support/PathingWriters.h"
#include "tests/support/TimeOut.h"

namespace GAME::Test {

std::vector<uint8_t> BuildPathingData(Vec3 const& min, Vec3 const& max, std::vector<NavMesh> floors,
                                      std::vector<OBBox> const& boxes, NavConfig const& config)
{
    NavTileBuilder builder;
    builder.Configure(config);
    void* data = nullptr;
    unsigned size = 0;
    mem::vector<NavMesh> meshes(std::make_move_iterator(floors.begin()), std::make_move_iterator(floors.end()));
    builder.BuildNavigationData(min, max, meshes, boxes, {}, {}, data, size);
    // The bytes are copied out before the builder's buffer is released. A null buffer of size 0
    // gives an empty blob.
    std::vector<uint8_t> blob(static_cast<uint8_t const*>(data), static_cast<uint8_t const*>(data) + size);
    ArrayRelease(data);
    return blob;
}

std::vector<uint8_t> BuildCorridorTile()
{
    std::vector<NavMesh> floors;
    floors.push_back(MakeNavQuad(Vec3(0, 0, 0), 32, 32, NavMesh::FACE_WALKABLE));
    OBBox wall;
    // The wall covers x 15 to 17 and z -0.5 to 24.5. Starting below z 0 leaves no gap along that
    // edge of the tile.
    wall.center = Vec3(16, 0, 12);
    wall.half = Vec3(1, 2, 12.5f);
    return BuildPathingData(Vec3(0, 0, 0), Vec3(32, 0, 32), std::move(floors), {wall});
}

bool PumpNavCore(NavManagerImpl& core)
{
    int settled = 0;
    return WaitUntil([&] {
        core.Update();
        // A frame with unexecuted commands restarts the count, so settled, busy, settled needs one
        // more settled frame before the wait ends.
        if (core.GetExecutedNumber() != core.GetQueueNumber()) {
            settled = 0;
            return false;
        }
        return ++settled == 2;
    });
}

} // namespace GAME::Test
