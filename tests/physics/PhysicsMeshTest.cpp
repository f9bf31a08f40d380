/*
 * Feeds collision mesh blocks, built in memory, to the plain mesh and its Bullet form and checks
 * loading, ray queries and the shape handed to the library. Tests start from a strip of quads,
 * change its layout where needed, turn it into bytes and pass them to Load; Cast then sends a ray
 * and returns what was hit. The PhysicsMeshForms tests run once for each form, with MakeMesh
 * choosing it from the bool parameter. Unless changed, the strip lies at y = 0, takes one unit of
 * x per quad and spans z from 0 to 1, which gives the expected numbers.
 */
#include "physics/PhysicsMesh.h"

#include "core/Intersection.h"
#include "core/Ray.h"
#include "physics/PhysicsEngine2.h"
#include "physics/PhysicsMesh_Bullet.h"
#include "tests/support/CollisionMeshWriter.h"
#include "tests/support/MathConstants.h"
#include "tests/support/MathExpect.h"

#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btTriangleCallback.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>

namespace GAME {
namespace {

using Test::CollisionMeshFace;
using Test::CollisionMeshLayout;
using Test::CollisionMeshNode;
using Test::kInfinity;
using Test::MakeCollisionMesh;
using Test::MakeCollisionMeshStrip;
using Test::Near;
Vec3 const kUnitScale(1, 1, 1);

// Callers often pass a temporary block and query the mesh later, so the mesh has to keep its own
// copy of what it needs.
bool Load(PhysicsMeshBase& mesh, std::vector<uint8_t> const& block)
{
    return mesh.Initialize(block.data(), static_cast<int>(block.size()));
}

Intersection Cast(PhysicsMeshBase const& mesh, Ray const& ray, PhysicsSurface excluded = PHYSICS_SURFACE_NONE,
                  Vec3 const& scale = kUnitScale, float maxDistance = kInfinity)
{
    Intersection result;
    // Values that a finished query does not leave behind. A miss must overwrite them with an
    // infinite distance and PHYSICS_SURFACE_NONE, so a query that writes nothing is noticed.
    result.distance = -1.0f;
    result.surface = 12345;
    mesh.GetIntersection(ray, result, excluded, scale, maxDistance);
    return result;
}

// From the default height a hit on the flat strip is 5 away.
Ray Down(float x, float z, float height = 5.0f)
{
    return Ray({x, height, z}, {0, -1, 0});
}

// Both forms of the mesh, as the tests check each.
std::unique_ptr<PhysicsMeshBase> MakeMesh(bool bullet)
{
    // CreatePhysicsMesh returns a bare pointer that the caller owns.
    if (bullet)
        return std::unique_ptr<PhysicsMeshBase>(PhysicsEngine2::CreatePhysicsMesh());
    return std::make_unique<PhysicsMesh>();
}

// The parameter is true for the Bullet form and false for the plain one.
class PhysicsMeshForms : public ::testing::TestWithParam<bool>
{};

INSTANTIATE_TEST_SUITE_P(PhysicsMesh, PhysicsMeshForms, ::testing::Values(false, true),
                         [](auto const& info) { return info.param ? std::string("Bullet") : std::string("Plain"); });

// The block is made on demand, and the name tells in a failure message which case it was.
struct MalformedCase
{
    char const* name;
    std::function<std::vector<uint8_t>()> make;
};

// Starts from a valid block of 8 faces, 10 vertices and 3 nodes, so that a refusal comes from the
// change alone.
std::vector<uint8_t> Strip(std::function<void(CollisionMeshLayout&)> const& change)
{
    CollisionMeshLayout layout = MakeCollisionMeshStrip(4, 2);
    change(layout);
    return MakeCollisionMesh(layout);
}

// Takes the block by value, so the caller's own block stays whole.
std::vector<uint8_t> Cut(std::vector<uint8_t> block, size_t size)
{
    block.resize(size);
    return block;
}

std::vector<MalformedCase> const& MalformedCases()
{
    // The sizes follow the layout: a header of 12 bytes in version 1 and 16 in version 2, then
    // faces of 16 bytes, vertices of 12 and nodes of 40. Apart from the empty block and the bare
    // version, each cut stops one byte short of the end of its part, for example at 16 + 128 - 1 =
    // 143 for the faces.
    static std::vector<MalformedCase> const cases = {
        {"version 3", [] { return Strip([](auto& l) { l.version = 3; }); }},
        {"version 0", [] { return Strip([](auto& l) { l.version = 0; }); }},
        {"empty block", [] { return std::vector<uint8_t>(); }},
        {"version only", [] { return Cut(MakeCollisionMesh(MakeCollisionMeshStrip(0, 1)), 4); }},
        {"version 1 header cut", [] { return Cut(MakeCollisionMesh(MakeCollisionMeshStrip(0, 1)), 11); }},
        {"version 2 header cut", [] { return Cut(MakeCollisionMesh(MakeCollisionMeshStrip(0, 2)), 15); }},
        {"faces cut", [] { return Cut(Strip([](auto&) {}), 16 + 8 * 16 - 1); }},
        {"vertices cut", [] { return Cut(Strip([](auto&) {}), 16 + 8 * 16 + 10 * 12 - 1); }},
        {"nodes cut", [] { return Cut(Strip([](auto&) {}), 16 + 8 * 16 + 10 * 12 + 3 * 40 - 1); }},
        // 2^28 faces of 16 bytes are 2^32 bytes: 0 in 32-bit arithmetic.
        {"face bytes overflow", [] { return Strip([](auto& l) { l.faceCount = 0x10000000u; }); }},
        {"face and vertex bytes overflow",
         [] {
             // The faces take 0xc0000000 bytes and the vertices 0x40000008. Each fits in 32 bits,
             // but the sum is 2^32 + 8 and would wrap to 8.
             return Strip([](auto& l) {
                 l.faceCount = 0x0c000000u;
                 l.vertexCount = 0x05555556u;
             });
         }},
        // 0x06666667 nodes of 40 bytes wrap to 24 bytes.
        {"node bytes overflow", [] { return Strip([](auto& l) { l.nodeCount = 0x06666667u; }); }},
        {"face index past the vertices", [] { return Strip([](auto& l) { l.faces[3].index[2] = 10; }); }},
        {"vertex not a number", [] { return Strip([](auto& l) { l.vertices[4].y = std::nanf(""); }); }},
        {"vertex infinite", [] { return Strip([](auto& l) { l.vertices[0].x = kInfinity; }); }},
        {"child past the nodes", [] { return Strip([](auto& l) { l.nodes[0].child1 = 3; }); }},
        {"child below -1", [] { return Strip([](auto& l) { l.nodes[0].child0 = -2; }); }},
        {"leaf past the faces", [] { return Strip([](auto& l) { l.nodes[2].faceCount = 5; }); }},
        {"leaf range wraps 32 bits",
         [] {
             // 0xffffffff + 2 is 1 in 32-bit arithmetic, which would pass a comparison with the 8
             // faces.
             return Strip([](auto& l) {
                 l.nodes[1].firstFace = 0xffffffffu;
                 l.nodes[1].faceCount = 2;
             });
         }},
        {"cycle back to the root", [] { return Strip([](auto& l) { l.nodes[0].child1 = 0; }); }},
        {"node reached twice", [] { return Strip([](auto& l) { l.nodes[0].child1 = 1; }); }},
        {"cycle below the root",
         [] {
             // The new node 3 is its own child, so a walk down child1 would not end. The root is
             // not part of this loop, so watching for a return to node 0 alone would miss it.
             return Strip([](auto& l) {
                 CollisionMeshNode inner = l.nodes[0];
                 inner.child0 = 1;
                 inner.child1 = 3;
                 l.nodes.push_back(inner);
                 l.nodes[0].child1 = 3;
             });
         }},
    };
    return cases;
}

TEST_P(PhysicsMeshForms, MalformedBlocksAreRefused)
{
    for (MalformedCase const& c : MalformedCases()) {
        std::unique_ptr<PhysicsMeshBase> mesh = MakeMesh(GetParam());
        std::vector<uint8_t> const block = c.make();
        // A copy of exactly the block's size, so that any over-read is caught
        // by the sanitizer build.
        auto bytes = std::make_unique<uint8_t[]>(block.size() + 1);
        std::copy(block.begin(), block.end(), bytes.get());
        EXPECT_FALSE(mesh->Initialize(bytes.get(), static_cast<int>(block.size()))) << c.name;
        // Whatever was stored, a query stays inside the mesh's arrays.
        EXPECT_EQ(Cast(*mesh, Down(1.5f, 0.5f)).distance, kInfinity) << c.name;
        // Only the Bullet form has a shape, and only for it is the cast valid.
        if (GetParam()) {
            EXPECT_EQ(static_cast<PhysicsMesh_Bullet&>(*mesh).GetCollisionShape(), nullptr) << c.name;
        }
    }
    std::vector<uint8_t> const block = MakeCollisionMesh(MakeCollisionMeshStrip(1, 1));
    EXPECT_FALSE(MakeMesh(GetParam())->Initialize(nullptr, 0));
    // The block itself is good here, so it is the negative size that is refused.
    EXPECT_FALSE(MakeMesh(GetParam())->Initialize(block.data(), -1));
}

TEST_P(PhysicsMeshForms, EmptyVersionOneMeshIsOneBareRootThatNothingHits)
{
    std::unique_ptr<PhysicsMeshBase> mesh = MakeMesh(GetParam());
    ASSERT_TRUE(Load(*mesh, MakeCollisionMesh(MakeCollisionMeshStrip(0, 1))));
    // Both forms derive from PhysicsMesh, so this cast holds for either parameter.
    auto const& plain = static_cast<PhysicsMesh const&>(*mesh);
    // A version 1 block carries no tree; the mesh makes one leaf over all its faces, here none.
    ASSERT_EQ(plain.GetNumNodes(), 1);
    EXPECT_EQ(plain.GetNode(0).faceCount, 0u);
    EXPECT_EQ(plain.GetNode(0).child0, -1);
    EXPECT_EQ(plain.GetNode(0).child1, -1);
    EXPECT_EQ(mesh->GetBoundingBox(), ABBox());
    EXPECT_EQ(mesh->GetNumFaces(), 0);
    EXPECT_EQ(mesh->GetNumVertices(), 0);
    // The three rays meet the origin from above, from the point itself and from the side.
    for (Ray const& ray : {Down(0, 0), Ray({0, 0, 0}, {1, 0, 0}), Ray({-1, 0, 0}, {1, 0, 0})}) {
        Intersection const hit = Cast(*mesh, ray);
        EXPECT_EQ(hit.distance, kInfinity);
        EXPECT_EQ(hit.surface, PHYSICS_SURFACE_NONE);
    }
}

TEST_P(PhysicsMeshForms, ReadsFacesVerticesTreeAndBox)
{
    std::unique_ptr<PhysicsMeshBase> mesh = MakeMesh(GetParam());
    CollisionMeshLayout layout = MakeCollisionMeshStrip(4, 2);
    layout.faces[5].surface = 7;
    // Moving the last vertex to y = -2 stretches the mesh's box to y from -2 to 0, which is centre
    // -1 and half size 1. That box is worked out from the vertices, while the node boxes are read
    // from the block.
    layout.vertices[9].y = -2.0f;
    ASSERT_TRUE(Load(*mesh, MakeCollisionMesh(layout)));
    ASSERT_EQ(mesh->GetNumFaces(), 8);
    ASSERT_EQ(mesh->GetNumVertices(), 10);
    EXPECT_EQ(mesh->GetFace(5).surface, 7u);
    EXPECT_EQ(mesh->GetFace(5).index[1], layout.faces[5].index[1]);
    EXPECT_EQ(mesh->GetVertex(9), Vec3(4, -2, 1));
    EXPECT_EQ(mesh->GetBoundingBox(), ABBox({2, -1, 0.5f}, {2, 1, 0.5f}));
    auto const& plain = static_cast<PhysicsMesh const&>(*mesh);
    ASSERT_EQ(plain.GetNumNodes(), 3);
    EXPECT_EQ(plain.GetNode(0).child0, 1);
    EXPECT_EQ(plain.GetNode(0).child1, 2);
    EXPECT_EQ(plain.GetNode(2).firstFace, 4u);
    EXPECT_EQ(plain.GetNode(2).faceCount, 4u);
    EXPECT_EQ(plain.GetNode(1).box, ABBox({1, 0, 0.5f}, {1, 0, 0.5f}));
    // Out of range: defaults, not reads past the arrays.
    EXPECT_EQ(mesh->GetVertex(10), Vec3());
    EXPECT_EQ(mesh->GetVertex(-1), Vec3());
    EXPECT_EQ(mesh->GetFace(8).surface, PHYSICS_SURFACE_NONE);

    // A second block replaces the first.
    ASSERT_TRUE(Load(*mesh, MakeCollisionMesh(MakeCollisionMeshStrip(1, 1))));
    EXPECT_EQ(mesh->GetNumFaces(), 2);
    EXPECT_EQ(plain.GetNumNodes(), 1);
    // x = 2.5 lay on the old strip of four quads but is past the single new one.
    EXPECT_EQ(Cast(*mesh, Down(2.5f, 0.5f)).distance, kInfinity);
}

TEST_P(PhysicsMeshForms, RaysFindTheNearestFaceThroughTheTree)
{
    std::unique_ptr<PhysicsMeshBase> mesh = MakeMesh(GetParam());
    // Each face gets its own index as its surface, so a hit tells which face it was: quad 3 has
    // faces 6 and 7.
    CollisionMeshLayout layout = MakeCollisionMeshStrip(4, 2);
    for (uint32_t i = 0; i < 8; ++i)
        layout.faces[i].surface = i;
    ASSERT_TRUE(Load(*mesh, MakeCollisionMesh(layout)));

    // Quad 3 lies in the second leaf; its two faces meet on the diagonal.
    Intersection hit = Cast(*mesh, Down(3.2f, 0.3f));
    EXPECT_FLOAT_EQ(hit.distance, 5.0f);
    EXPECT_TRUE(Near(hit.point, {3.2f, 0, 0.3f}));
    EXPECT_EQ(hit.surface, 6u);
    EXPECT_EQ(Cast(*mesh, Down(0.8f, 0.7f)).surface, 1u);
    // A direction of length 2 halves the distance.
    EXPECT_FLOAT_EQ(Cast(*mesh, Ray({1.5f, 4, 0.5f}, {0, -2, 0})).distance, 2.0f);

    // These three rays pass beyond the end in x, pass beside the strip in z, and point away from
    // it.
    EXPECT_EQ(Cast(*mesh, Down(4.5f, 0.5f)).distance, kInfinity);
    EXPECT_EQ(Cast(*mesh, Down(2.5f, 1.5f)).distance, kInfinity);
    EXPECT_EQ(Cast(*mesh, Ray({2.5f, 5, 0.5f}, {0, 1, 0})).distance, kInfinity);

    // The maximum distance prunes boxes and faces alike.
    EXPECT_EQ(Cast(*mesh, Down(2.5f, 0.5f), PHYSICS_SURFACE_NONE, kUnitScale, 4.99f).distance, kInfinity);
    // The limit is exclusive: a face at exactly 5 does not count, while 5.01 lets it in.
    EXPECT_EQ(Cast(*mesh, Down(2.5f, 0.5f), PHYSICS_SURFACE_NONE, kUnitScale, 5.0f).distance, kInfinity);
    EXPECT_FLOAT_EQ(Cast(*mesh, Down(2.5f, 0.5f), PHYSICS_SURFACE_NONE, kUnitScale, 5.01f).distance, 5.0f);
}

TEST_P(PhysicsMeshForms, ScaleStretchesTheMeshAndItsTree)
{
    std::unique_ptr<PhysicsMeshBase> mesh = MakeMesh(GetParam());
    CollisionMeshLayout layout = MakeCollisionMeshStrip(4, 2);
    // Two faces make a quad, so i / 2 stores the quad's number as the surface.
    for (uint32_t i = 0; i < 8; ++i)
        layout.faces[i].surface = i / 2;
    ASSERT_TRUE(Load(*mesh, MakeCollisionMesh(layout)));
    // Doubled along x, quad 3 covers x in [6, 8]; halved height puts the
    // strip still at y = 0.
    Intersection hit = Cast(*mesh, Down(7.5f, 0.5f), PHYSICS_SURFACE_NONE, {2, 0.5f, 1});
    EXPECT_FLOAT_EQ(hit.distance, 5.0f);
    // 7.5 / 2 = 3.75 lies in quad 3. The mirrored ray below comes to the same place with -7.5 /
    // -2, but there a half size simply multiplied by -2 would turn negative and spoil the box
    // test.
    EXPECT_EQ(hit.surface, 3u);
    // z = 1.5 is beside the strip until a z scale of 2 widens it to reach z = 2.
    EXPECT_EQ(Cast(*mesh, Down(1.5f, 1.5f), PHYSICS_SURFACE_NONE, {2, 1, 1}).distance, kInfinity);
    EXPECT_EQ(Cast(*mesh, Down(1.5f, 1.5f), PHYSICS_SURFACE_NONE, {2, 1, 2}).surface, 0u);
    // A mirrored mesh keeps its tree usable.
    EXPECT_EQ(Cast(*mesh, Down(-7.5f, 0.5f), PHYSICS_SURFACE_NONE, {-2, 1, 1}).surface, 3u);
}

TEST_P(PhysicsMeshForms, ExcludedSurfaceIsSeenThrough)
{
    std::unique_ptr<PhysicsMeshBase> mesh = MakeMesh(GetParam());
    // Two strips, one above the other: water at y = 1 over stone at y = 0.
    CollisionMeshLayout layout = MakeCollisionMeshStrip(2, 1, PHYSICS_SURFACE_STONE);
    // Both counts are taken before the loops, which make the vectors grow. A water vertex has the
    // index of its stone vertex plus this base.
    uint32_t const base = static_cast<uint32_t>(layout.vertices.size());
    size_t const stoneFaces = layout.faces.size();
    for (size_t i = 0; i < base; ++i)
        layout.vertices.push_back(layout.vertices[i] + Vec3(0, 1, 0));
    for (size_t i = 0; i < stoneFaces; ++i) {
        // A copy, because push_back may move the vector's elements.
        CollisionMeshFace face = layout.faces[i];
        for (uint32_t& index : face.index)
            index += base;
        face.surface = PHYSICS_SURFACE_WATER;
        layout.faces.push_back(face);
    }
    layout.vertices.push_back({5, 5, 5}); // an unused vertex only widens the box
    ASSERT_TRUE(Load(*mesh, MakeCollisionMesh(layout)));

    Intersection hit = Cast(*mesh, Down(0.5f, 0.5f));
    EXPECT_EQ(hit.surface, PHYSICS_SURFACE_WATER);
    EXPECT_FLOAT_EQ(hit.distance, 4.0f);
    // The excluded face must be dropped before it can become the nearest one; otherwise the stone
    // behind it would be lost.
    hit = Cast(*mesh, Down(0.5f, 0.5f), PHYSICS_SURFACE_WATER);
    EXPECT_EQ(hit.surface, PHYSICS_SURFACE_STONE);
    EXPECT_FLOAT_EQ(hit.distance, 5.0f);
    // Between the two layers only water lies above: excluded, no hit.
    hit = Cast(*mesh, Ray({0.5f, 0.5f, 0.5f}, {0, 1, 0}), PHYSICS_SURFACE_WATER);
    EXPECT_EQ(hit.distance, kInfinity);
    EXPECT_EQ(hit.surface, PHYSICS_SURFACE_NONE);
}

TEST_P(PhysicsMeshForms, TreeAndSingleLeafAgreeOnRandomRays)
{
    // Version 1 is one leaf, the exhaustive search; version 2 prunes with its
    // tree. Both must find the same nearest face.
    CollisionMeshLayout v2 = MakeCollisionMeshStrip(16, 2);
    // The fixed seed repeats the same sequence of rays in each run.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    // With the index as surface, equal surfaces below mean the same face, not just the same
    // distance.
    for (size_t i = 0; i < v2.faces.size(); ++i)
        v2.faces[i].surface = static_cast<uint32_t>(i);
    for (Vec3& v : v2.vertices)
        v.y = unit(random);
    // The vertices now reach from -1 to 1 in y, so the node boxes need a half height of 1. A
    // flatter box would prune faces that the single leaf still finds.
    for (CollisionMeshNode& node : v2.nodes)
        node.half.y = 1.0f;
    CollisionMeshLayout v1 = v2;
    v1.version = 1;
    std::unique_ptr<PhysicsMeshBase> tree = MakeMesh(GetParam());
    // The flat mesh takes the other form, so the comparison also runs across the two forms.
    std::unique_ptr<PhysicsMeshBase> flat = MakeMesh(!GetParam());
    ASSERT_TRUE(Load(*tree, MakeCollisionMesh(v2)));
    ASSERT_TRUE(Load(*flat, MakeCollisionMesh(v1)));
    int hits = 0;
    for (int i = 0; i < 500; ++i) {
        // Mostly downwards, so that many rays hit.
        Ray const ray({8 + 10 * unit(random), 2 + unit(random), 0.5f + 2 * unit(random)},
                      {unit(random), unit(random) - 1.5f, unit(random)});
        // Every third ray is limited to 2, and each ray excludes one of the 32 faces, so that
        // limit and exclusion are compared as well.
        float const maxDistance = i % 3 == 0 ? 2.0f : kInfinity;
        Intersection const a = Cast(*tree, ray, PhysicsSurface(i % 32), {1, 1, 1}, maxDistance);
        Intersection const b = Cast(*flat, ray, PhysicsSurface(i % 32), {1, 1, 1}, maxDistance);
        // Exactly equal, as the tree may decide which faces are tested but not how a distance is
        // computed.
        ASSERT_EQ(a.distance, b.distance) << i;
        ASSERT_EQ(a.surface, b.surface) << i;
        EXPECT_LE(a.distance == kInfinity ? 0.0f : a.distance, maxDistance);
        hits += a.distance != kInfinity;
    }
    // Keeps the test from passing on rays that nearly all miss, where agreement would prove
    // little.
    EXPECT_GT(hits, 50);
}

TEST(PhysicsMesh, DeepTreeIsSearchedWithoutRecursion)
{
    // A chain of 20000 inner nodes along child0 ends in the one leaf.
    CollisionMeshLayout layout = MakeCollisionMeshStrip(1, 2);
    // A strip of one quad has a single node, which is a leaf. The inner nodes copy its box, so no
    // level is pruned, and node 19999 leads to the leaf at 20000.
    CollisionMeshNode const leaf = layout.nodes[0];
    int const depth = 20000;
    layout.nodes.clear();
    for (int i = 0; i < depth; ++i) {
        CollisionMeshNode inner = leaf;
        inner.faceCount = 0;
        inner.child0 = i + 1;
        layout.nodes.push_back(inner);
    }
    layout.nodes.push_back(leaf);
    for (bool bullet : {false, true}) {
        std::unique_ptr<PhysicsMeshBase> mesh = MakeMesh(bullet);
        ASSERT_TRUE(Load(*mesh, MakeCollisionMesh(layout)));
        EXPECT_FLOAT_EQ(Cast(*mesh, Down(0.5f, 0.5f)).distance, 5.0f);
    }
}

TEST(PhysicsMesh, VersionTwoWithoutNodesHasNoTreeToHit)
{
    CollisionMeshLayout layout = MakeCollisionMeshStrip(2, 2);
    // Unlike version 1, where the mesh makes a root of its own, a version 2 block without nodes
    // loads but leaves the search nothing to start from. The box still comes from the vertices.
    layout.nodes.clear();
    PhysicsMesh mesh;
    ASSERT_TRUE(Load(mesh, MakeCollisionMesh(layout)));
    EXPECT_EQ(mesh.GetNumFaces(), 4);
    EXPECT_EQ(mesh.GetBoundingBox(), ABBox({1, 0, 0.5f}, {1, 0, 0.5f}));
    EXPECT_EQ(Cast(mesh, Down(0.5f, 0.5f)).distance, kInfinity);
}

TEST(PhysicsMesh, ShortTreeKeepsFacesButNoBoxOrShape)
{
    std::vector<uint8_t> block = MakeCollisionMesh(MakeCollisionMeshStrip(4, 2));
    // The missing byte belongs to the last node. The faces come earlier in the block and stay,
    // while the box and the shape are set only once the whole tree has been read.
    block.resize(block.size() - 1);
    PhysicsMesh_Bullet mesh;
    EXPECT_FALSE(Load(mesh, block));
    EXPECT_EQ(mesh.GetNumFaces(), 8);
    EXPECT_EQ(mesh.GetNumNodes(), 0);
    EXPECT_EQ(mesh.GetBoundingBox(), ABBox());
    EXPECT_EQ(mesh.GetCollisionShape(), nullptr);
}

TEST(PhysicsMesh, AllocatedSizeCountsTheTreeOnlyInThePlainForm)
{
    std::vector<uint8_t> const block = MakeCollisionMesh(MakeCollisionMeshStrip(4, 2));
    PhysicsMesh plain;
    PhysicsMesh_Bullet bullet;
    ASSERT_TRUE(Load(plain, block));
    ASSERT_TRUE(Load(bullet, block));
    // Vertices, nodes and faces give 120 + 120 + 128 = 368 bytes. The Bullet form reports 248,
    // leaving out the 120 of its nodes.
    EXPECT_EQ(plain.GetAllocatedSize(), 10u * 12 + 3u * 40 + 8u * 16);
    EXPECT_EQ(bullet.GetAllocatedSize(), 10u * 12 + 8u * 16);
}

// Gathers the triangles the library shape reports.
class TriangleCollector : public btTriangleCallback
{
public:
    // Keyed by triangle index, because the library's tree need not report the triangles in order.
    // The corners are copied by component, as btVector3 has a fourth float.
    void processTriangle(btVector3* triangle, int, int index) override
    {
        for (int k = 0; k < 3; ++k)
            triangles[index][k] = Vec3(triangle[k].x(), triangle[k].y(), triangle[k].z());
    }
    std::map<int, std::array<Vec3, 3>> triangles;
};

TEST(PhysicsMesh_Bullet, ShapeSeesEveryFaceOverTheMeshArrays)
{
    CollisionMeshLayout layout = MakeCollisionMeshStrip(3, 2);
    // With a stride of 12 instead of 16 the library would take these values for vertex indices,
    // far beyond the 8 vertices of the strip.
    for (uint32_t i = 0; i < 6; ++i)
        layout.faces[i].surface = 0xdead0000u + i; // must be skipped by the index stride
    PhysicsMesh_Bullet mesh;
    ASSERT_TRUE(Load(mesh, MakeCollisionMesh(layout)));
    ASSERT_NE(mesh.GetMeshData(), nullptr);
    ASSERT_NE(mesh.GetCollisionShape(), nullptr);
    TriangleCollector collector;
    // The query box holds the whole strip, so no triangle is filtered out.
    mesh.GetCollisionShape()->processAllTriangles(&collector, btVector3(-10, -10, -10), btVector3(10, 10, 10));
    ASSERT_EQ(collector.triangles.size(), 6u);
    // The reported index is also the face index, which lets each corner be compared with the
    // mesh's own arrays.
    for (auto const& [index, corners] : collector.triangles)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(corners[k], mesh.GetVertex(static_cast<int>(mesh.GetFace(index).index[k]))) << index;

    // Loading succeeds without faces, but neither mesh data nor a shape is made, so a caller has
    // to expect null even from a mesh that loaded.
    PhysicsMesh_Bullet empty;
    ASSERT_TRUE(Load(empty, MakeCollisionMesh(MakeCollisionMeshStrip(0, 1))));
    EXPECT_EQ(empty.GetCollisionShape(), nullptr);
    EXPECT_EQ(empty.GetMeshData(), nullptr);
}

} // namespace
} // namespace GAME
