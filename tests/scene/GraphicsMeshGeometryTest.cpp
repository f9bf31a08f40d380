#include "scene/GraphicsMesh.h"

#include "core/Ray.h"
#include "core/WorldCoords.h"
#include "tests/scene/MeshFixture.h"
#include "tests/support/MathExpect.h"

#include <cmath>

namespace GAME::Test {
namespace {

using GraphicsMeshGeometry = MeshFixture;

// The unit floor quad (faces 0 and 1, facing up), a wall standing on the
// x axis (face 2) and a floor triangle far away (face 3).
std::vector<uint8_t> SceneryMesh(bool skinned = false)
{
    std::vector<MeshFileVertex> vertices = QuadVertices();
    for (Vec3 const& p :
         {Vec3(0, 0, 0), Vec3(0, 1, 0), Vec3(1, 0, 0), Vec3(10, 0, 10), Vec3(11, 0, 10), Vec3(10, 0, 11)}) {
        MeshFileVertex v;
        v.position = p;
        vertices.push_back(v);
    }
    std::vector<std::array<uint16_t, 3>> faces = QuadFaces();
    faces.push_back({4, 5, 6});
    faces.push_back({7, 8, 9});
    MeshFileWriter writer;
    if (skinned)
        writer.Bones({{"root", 0, 0, Coords()}});
    writer.Vertices(MeshFileLayout(skinned), vertices)
        .Faces(faces, {WholeFaceSet(4, skinned ? std::vector<uint32_t>{0} : std::vector<uint32_t>{})})
        .Materials({{}});
    return writer.Bytes();
}

ABBox const kAroundQuad(Vec3(0.5f, 0, 0.5f), Vec3(1, 1, 1));

TEST_F(GraphicsMeshGeometry, SimpleFacesInsideTheBoxWithTheirWindingTurned)
{
    GraphicsMesh const* mesh = Load("meshes/scenery.msh", SceneryMesh());
    ASSERT_EQ(mesh->GetInitResult(), Resource::INIT_SUCCESS);
    std::vector<GeometryBus::SimpleFace> faces(1);
    mesh->GeometryBusStop(Coords(), Vec3(1, 1, 1), kAroundQuad, faces);
    ASSERT_EQ(faces.size(), 4u);
    EXPECT_EQ(faces[1].corners[0], Vec3(0, 0, 0));
    EXPECT_EQ(faces[1].corners[1], Vec3(0, 0, 1));
    EXPECT_EQ(faces[1].corners[2], Vec3(1, 0, 0));

    // Placed: scaled, then moved by the frame.
    faces.clear();
    mesh->GeometryBusStop(Coords(Vec3(10, 0, 0)), Vec3(2, 1, 1), ABBox(Vec3(11, 0, 0.5f), Vec3(0.1f, 0.1f, 0.1f)),
                          faces);
    ASSERT_EQ(faces.size(), 2u);
    EXPECT_EQ(faces[0].corners[2], Vec3(12, 0, 0));

    // A placement in a region gives the same, in that region's frame.
    std::vector<GeometryBus::SimpleFace> placed;
    mesh->GeometryBusStop(WorldCoords(nullptr, Coords(Vec3(10, 0, 0))), Vec3(2, 1, 1),
                          ABBox(Vec3(11, 0, 0.5f), Vec3(0.1f, 0.1f, 0.1f)), placed);
    ASSERT_EQ(placed.size(), faces.size());
    EXPECT_EQ(placed[0].corners[2], faces[0].corners[2]);
    std::vector<GeometryBusAdvanced::Vertex> vertices;
    std::vector<GeometryBusAdvanced::Face> advanced;
    mesh->GeometryBusStop(WorldCoords(nullptr, Coords(Vec3(10, 0, 0))), Vec3(1, 1, 1),
                          ABBox(Vec3(10.5f, 0, 0.5f), Vec3(1, 1, 1)), vertices, advanced, 0.7f);
    EXPECT_EQ(advanced.size(), 2u);
}

TEST_F(GraphicsMeshGeometry, TouchingTheBoxCounts)
{
    GraphicsMesh const* mesh = Load("meshes/scenery.msh", SceneryMesh());
    // The quad spans x 0 to 1: a box from 1 to 3 touches it.
    std::vector<GeometryBus::SimpleFace> faces;
    mesh->GeometryBusStop(Coords(), Vec3(1, 1, 1), ABBox(Vec3(2, 0, 0.5f), Vec3(1, 1, 1)), faces);
    EXPECT_EQ(faces.size(), 3u);
    faces.clear();
    mesh->GeometryBusStop(Coords(), Vec3(1, 1, 1), ABBox(Vec3(2.01f, 0, 0.5f), Vec3(1, 1, 1)), faces);
    EXPECT_TRUE(faces.empty());
}

TEST_F(GraphicsMeshGeometry, VerticesAndFacesShareCornersAndLeaveOutWalls)
{
    GraphicsMesh const* mesh = Load("meshes/scenery.msh", SceneryMesh());
    std::vector<GeometryBusAdvanced::Vertex> vertices(1);
    std::vector<GeometryBusAdvanced::Face> faces;
    mesh->GeometryBusStop(Coords(), Vec3(1, 1, 1), kAroundQuad, vertices, faces, 0.7f);
    // The two floor faces only: four corners after the caller's one vertex.
    ASSERT_EQ(vertices.size(), 5u);
    ASSERT_EQ(faces.size(), 2u);
    EXPECT_EQ(faces[0].index[0], 1);
    EXPECT_EQ(faces[0].index[1], 2);
    EXPECT_EQ(faces[0].index[2], 3);
    EXPECT_EQ(faces[1].index[0], 2);
    EXPECT_EQ(faces[1].index[1], 4);
    EXPECT_EQ(faces[1].index[2], 3);
    // Pushed out along the normal.
    EXPECT_TRUE(Near(vertices[1].position, Vec3(0, 0.001f, 0)));
    EXPECT_EQ(vertices[1].normal, Vec3(0, 1, 0));
    EXPECT_EQ(vertices[1].flag, 1);

    // Any up component takes the wall too.
    vertices.clear();
    faces.clear();
    mesh->GeometryBusStop(Coords(), Vec3(1, 1, 1), kAroundQuad, vertices, faces, -1.0f);
    EXPECT_EQ(faces.size(), 3u);
    EXPECT_EQ(vertices.size(), 7u);

    // Turned on its side the floor is a wall; its normals turn with it.
    vertices.clear();
    faces.clear();
    Coords const turned = Coords::Rotation(Vec3(0, 0, 1), 1.5707964f);
    mesh->GeometryBusStop(turned, Vec3(1, 1, 1), ABBox(Vec3(), Vec3(5, 5, 5)), vertices, faces, 0.7f);
    EXPECT_TRUE(faces.empty());
    mesh->GeometryBusStop(turned, Vec3(1, 1, 1), ABBox(Vec3(), Vec3(5, 5, 5)), vertices, faces, -1.0f);
    ASSERT_FALSE(vertices.empty());
    EXPECT_TRUE(Near(vertices[0].normal, Vec3(-1, 0, 0)));
}

TEST_F(GraphicsMeshGeometry, SkinnedMeshesGiveNothing)
{
    GraphicsMesh const* mesh = Load("meshes/skinned.msh", SceneryMesh(true));
    ASSERT_EQ(mesh->GetInitResult(), Resource::INIT_SUCCESS);
    std::vector<GeometryBus::SimpleFace> simple;
    std::vector<GeometryBusAdvanced::Vertex> vertices;
    std::vector<GeometryBusAdvanced::Face> faces;
    mesh->GeometryBusStop(Coords(), Vec3(1, 1, 1), kAroundQuad, simple);
    mesh->GeometryBusStop(Coords(), Vec3(1, 1, 1), kAroundQuad, vertices, faces, -1.0f);
    EXPECT_TRUE(simple.empty());
    EXPECT_TRUE(vertices.empty());
    EXPECT_TRUE(faces.empty());
    Vec3 normal(5, 5, 5);
    mesh->GetNormal(Ray(Vec3(0.25f, 5, 0.25f), Vec3(0, -1, 0)), Vec3(1, 1, 1), normal);
    EXPECT_EQ(normal, Vec3(0, 1, 0));
}

TEST_F(GraphicsMeshGeometry, NormalOfTheNearestFrontFace)
{
    // A slope rising along +z, and under it at y = -1 the floor quad.
    std::vector<MeshFileVertex> vertices(3);
    vertices[1].position = Vec3(2, 0, 0);
    vertices[2].position = Vec3(0, 1, 2);
    for (Vec3 const& p : {Vec3(0, -1, 0), Vec3(2, -1, 0), Vec3(0, -1, 2)}) {
        MeshFileVertex v;
        v.position = p;
        vertices.push_back(v);
    }
    MeshFileWriter writer;
    writer.Vertices(MeshFileLayout(false), vertices).Faces({{0, 1, 2}, {3, 4, 5}}, {WholeFaceSet(2)}).Materials({{}});
    GraphicsMesh const* mesh = Load("meshes/slope.msh", writer.Bytes());
    ASSERT_EQ(mesh->GetInitResult(), Resource::INIT_SUCCESS);

    // From above: the slope, with its unnormalised normal (0, 2, -1)/sqrt 5.
    Vec3 normal;
    mesh->GetNormal(Ray(Vec3(0.5f, 5, 0.5f), Vec3(0, -1, 0)), Vec3(1, 1, 1), normal);
    EXPECT_TRUE(Near(normal, Vec3(0, 2, -1) * (1.0f / std::sqrt(5.0f))));

    // From below, both are back faces: the default stands.
    mesh->GetNormal(Ray(Vec3(0.5f, -5, 0.5f), Vec3(0, 1, 0)), Vec3(1, 1, 1), normal);
    EXPECT_EQ(normal, Vec3(0, 1, 0));

    // The ray meets the scaled triangles; the normal is the unscaled one.
    mesh->GetNormal(Ray(Vec3(5, 5, 0.5f), Vec3(0, -1, 0)), Vec3(10, 1, 1), normal);
    EXPECT_TRUE(Near(normal, Vec3(0, 2, -1) * (1.0f / std::sqrt(5.0f))));
}

} // namespace
} // namespace GAME::Test
