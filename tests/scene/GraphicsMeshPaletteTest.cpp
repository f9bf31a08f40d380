#include "scene/GraphicsMesh.h"

#include "graphics/RenderBuffers.h"
#include "tests/scene/MeshFixture.h"

#include <numeric>

namespace GAME::Test {
namespace {

using GraphicsMeshPalette = MeshFixture;

// Bones 0 to 9 each have two leaf children (10 + 2p and 11 + 2p); bones 30 to
// 35 are childless roots. Face set 0 draws vertices 0 to 29 with the palette
// of bones 0 to 29, vertex i using slot i; face set 1 draws face 0 with leaves
// only (10 to 35), whose parents it lacks.
std::vector<uint8_t> PaletteMesh()
{
    std::vector<MeshFileBone> bones(36);
    for (uint32_t b = 0; b < bones.size(); ++b) {
        bones[b].name = "bone" + std::to_string(b);
        if (b < 10) {
            bones[b].firstChild = 10 + 2 * b;
            bones[b].childCount = 2;
        }
    }
    std::vector<MeshFileVertex> vertices(30);
    for (uint32_t i = 0; i < vertices.size(); ++i) {
        vertices[i].position = Vec3(float(i), 0, 0);
        vertices[i].bones = {uint8_t(i), uint8_t(i), 0, 200};
    }
    std::vector<std::array<uint16_t, 3>> faces;
    for (uint16_t f = 0; f < 10; ++f)
        faces.push_back({uint16_t(3 * f), uint16_t(3 * f + 1), uint16_t(3 * f + 2)});
    std::vector<uint32_t> first(30), second(26);
    std::iota(first.begin(), first.end(), 0u);
    std::iota(second.begin(), second.end(), 10u);
    MeshFileFaceSet leaves = WholeFaceSet(1, second);
    MeshFileWriter writer;
    writer.Bones(bones)
        .Vertices(MeshFileLayout(true), vertices)
        .Faces(faces, {WholeFaceSet(10, first), leaves})
        .Materials({{}});
    return writer.Bytes();
}

constexpr uint32_t kStride = 52;
constexpr uint32_t kBoneIndexOffset = 48;

TEST_F(GraphicsMeshPalette, OversizedPalettesMergeLeavesIntoTheirParents)
{
    struct Case
    {
        RenderGenerationId generation;
        uint32_t limit;
    };
    for (Case const c : {Case{RGI_GEFORCE3, 24}, Case{RGI_GEFORCE4, 24}, Case{RGI_GEFORCE6, 27}}) {
        EXPECT_EQ(GraphicsMesh::GetBonePaletteLimit(c.generation), c.limit);
        m_graphics.SetGeneration(c.generation);
        std::string const name = "meshes/palette" + std::to_string(int(c.generation)) + ".msh";
        GraphicsMesh const* mesh = Load(name, PaletteMesh());
        ASSERT_EQ(mesh->GetInitResult(), Resource::INIT_SUCCESS);

        // Leaves 10, 11, 12, ... merge into 0, 0, 1, ... until the palette fits.
        uint32_t const merged = 30 - c.limit;
        std::vector<int32_t> expected;
        for (int32_t b = 0; b < 30; ++b) {
            if (b < 10 || b >= int32_t(10 + merged))
                expected.push_back(b);
        }
        EXPECT_EQ(mesh->GetFaceSet(0).bonePalette, expected);
        // No leaf of the second set has its parent there: it stays as it is.
        EXPECT_EQ(mesh->GetFaceSet(1).bonePalette.size(), 26u);

        auto const* vertices = static_cast<uint8_t const*>(mesh->GetVertexBuffer()->Lock());
        ASSERT_NE(vertices, nullptr);
        for (uint32_t v = 0; v < 30; ++v) {
            uint8_t const* bytes = vertices + v * kStride + kBoneIndexOffset;
            uint8_t const slot = v < 10 ? uint8_t(v) : v < 10 + merged ? uint8_t((v - 10) / 2) : uint8_t(v - merged);
            EXPECT_EQ(bytes[0], slot) << "vertex " << v;
            EXPECT_EQ(bytes[1], slot) << "vertex " << v;
            EXPECT_EQ(bytes[2], 0) << "vertex " << v;
            // A byte beyond the old palette is left alone.
            EXPECT_EQ(bytes[3], 200) << "vertex " << v;
        }
        mesh->GetVertexBuffer()->Unlock();
    }
}

TEST_F(GraphicsMeshPalette, PalettesWithinTheLimitAreLeftAlone)
{
    m_graphics.SetGeneration(RGI_DIRECTX11);
    MeshFileWriter writer;
    std::vector<MeshFileVertex> vertices = QuadVertices();
    vertices[2].bones = {1, 1, 1, 1};
    writer.Bones({{"root", 1, 1, Coords()}, {"leaf", 0, 0, Coords()}})
        .Vertices(MeshFileLayout(true), vertices)
        .Faces(QuadFaces(), {WholeFaceSet(2, {0, 1})})
        .Materials({{}});
    GraphicsMesh const* mesh = Load("meshes/small.msh", writer.Bytes());
    ASSERT_EQ(mesh->GetInitResult(), Resource::INIT_SUCCESS);
    EXPECT_EQ(mesh->GetFaceSet(0).bonePalette, (std::vector<int32_t>{0, 1}));
    auto const* bytes = static_cast<uint8_t const*>(mesh->GetVertexBuffer()->Lock());
    EXPECT_EQ(bytes[2 * kStride + kBoneIndexOffset], 1);
    mesh->GetVertexBuffer()->Unlock();
}

} // namespace
} // namespace GAME::Test
