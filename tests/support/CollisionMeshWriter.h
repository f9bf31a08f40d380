#pragma once

#include "core/Vec3.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace GAME::Test {

struct CollisionMeshFace
{
    uint32_t index[3] = {0, 0, 0};
    uint32_t surface = 0;
};

// A tree node as the block stores it.
struct CollisionMeshNode
{
    Vec3 center;
    Vec3 half;
    uint32_t firstFace = 0;
    uint32_t faceCount = 0;
    int32_t child0 = -1;
    int32_t child1 = -1;
};

// What a written collision-mesh block holds. The header counts are those of
// the lists unless set; nodes are written only for version 2.
struct CollisionMeshLayout
{
    uint32_t version = 2;
    std::vector<CollisionMeshFace> faces;
    std::vector<Vec3> vertices;
    std::vector<CollisionMeshNode> nodes;
    std::optional<uint32_t> faceCount;
    std::optional<uint32_t> vertexCount;
    std::optional<uint32_t> nodeCount;
};

// The block: version, counts (the node count in version 2 only), faces,
// vertices, then nodes; little-endian.
std::vector<uint8_t> MakeCollisionMesh(CollisionMeshLayout const& layout);

// A strip of `quads` unit squares on y = 0 from x = 0 along +x (z from 0 to
// 1), two faces each, faces 2i and 2i + 1 covering x in [i, i + 1], all of
// `surface`. Version 2 gets a root over everything with two leaves splitting
// the faces in halves (one root leaf for one quad). No quads: no vertices,
// faces or nodes.
CollisionMeshLayout MakeCollisionMeshStrip(uint32_t quads, uint32_t version, uint32_t surface = 5);

} // namespace GAME::Test
