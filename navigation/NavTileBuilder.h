#pragma once

#include "core/Containers.h"
#include "core/OBBox.h"
#include "core/Vec3.h"
#include "navigation/NavConfig.h"
#include "navigation/NavMesh.h"

#include <Recast.h>

#include <cstdint>
#include <memory>

namespace GAME {

class PassThroughCompressor;

// A convex polygon whose walkable cells between two heights take an area id.
struct NavArea
{
    mem::vector<Vec3> polygon;
    float minHeight = 0.0f;
    float maxHeight = 0.0f;
    uint8_t areaId = 0;
};

// A link between two navigation areas; taken by the builder and not used.
struct NavPortal
{
    Vec3 start;
    Vec3 end;
};

// Turns the walkable geometry of a level into its pathing data blob: for
// every navigation tile over a box it voxelises the meshes, carves the boxes
// out of the voxels, marks the areas, splits the result into heightfield
// layers and stores each layer in the tile-cache layer format, uncompressed.
// Configured once from the NavConfig. One thread at a time.
class NavTileBuilder
{
public:
    enum Result
    {
        RESULT_DONE = 1,
        RESULT_OUT_OF_MEMORY = 7,
        // Nothing to build, or a tile failed.
        RESULT_FAILED = 8,
        // A library step failed (one tile).
        RESULT_LIBRARY_FAILED = 9,
    };

    NavTileBuilder();
    ~NavTileBuilder();
    NavTileBuilder(NavTileBuilder const&) = delete;
    NavTileBuilder& operator=(NavTileBuilder const&) = delete;

    void Configure(NavConfig const& config);
    rcConfig const& GetConfig() const { return m_config; }

    // The blob for the tiles over [min, max] (x and z taken to the nearest
    // tile), or null with size 0 when no tile has a walkable layer. On
    // RESULT_DONE `outData` is an ArrayAllocate block the caller owns; on
    // failure the outputs are untouched.
    int BuildNavigationData(Vec3 const& min, Vec3 const& max, mem::vector<NavMesh> const& meshes,
                            mem::vector<OBBox> const& boxes, mem::vector<NavArea> const& areas,
                            mem::vector<NavPortal> const& portals, void*& outData, unsigned& outSize);

    // Face flags in, area ids out (0 or 63) for `count` triangles: a flag of
    // 0 is never walkable; otherwise below 90 degrees the slope decides,
    // from 90 up every triangle facing up is walkable.
    static void MarkWalkableTriangles(float slopeAngle, Vec3 const* vertices, int const* indices, int count,
                                      uint8_t* areas);
    // Removes from every column the run of cells whose centres lie inside the
    // box. False when a span had to be split and no span could be had (the
    // heightfield stays whole).
    static bool CarveBox(rcHeightfield& heightfield, OBBox const& box);

private:
    int BuildTile(int tileX, int tileZ, Vec3 const& bmin, Vec3 const& bmax, mem::vector<NavMesh> const& meshes,
                  mem::vector<OBBox> const& boxes, mem::vector<NavArea> const& areas, uint8_t*& outData,
                  unsigned& outSize);
    bool GrowFaceFlags(unsigned count);

    float m_tileSize = 32.0f;
    float m_border = 0.0f;
    rcConfig m_config{};
    std::unique_ptr<rcContext> m_context;
    std::unique_ptr<PassThroughCompressor> m_compressor;
    uint8_t* m_faceFlags = nullptr;
    unsigned m_faceFlagCapacity = 0;
    float m_walkableSlopeAngle = 90.0f;
};

} // namespace GAME
