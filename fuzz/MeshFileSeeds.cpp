// Writes the starting corpus of mesh_file_fuzz into the folder given: the
// mesh files the tests read, static and skinned, with every chunk type.

#include "fuzz/SeedWriterMain.h"
#include "tests/support/CollisionMeshWriter.h"
#include "tests/support/FileContents.h"
#include "tests/support/MeshFileWriter.h"

#include <string>

using namespace GAME;
using namespace GAME::Test;

namespace {

// Builds the unit square in the y = 0 plane that both meshes draw, so one set of face indices and
// one flat box fit either. WriteSeeds fills one writer per mesh, then turns each into bytes and a
// file; an untouched writer gives the third seed.
std::vector<MeshFileVertex> Quad()
{
    std::vector<MeshFileVertex> vertices(4);
    vertices[1].position = Vec3(1, 0, 0);
    vertices[2].position = Vec3(0, 0, 1);
    vertices[3].position = Vec3(1, 0, 1);
    // Bones 0 and 1 are the two the skinned mesh declares, so a bone added or dropped there has to
    // be matched here.
    for (MeshFileVertex& v : vertices)
        v.bones = {0, 1, 0, 0};
    return vertices;
}

bool WriteSeeds(std::string const& folder)
{
    // The triangles share the edge 1-2 and wind the same way: both cross products point to -y.
    // Indices must stay below Quad's four vertices, and faceCount below must equal the number of
    // triangles.
    std::vector<std::array<uint16_t, 3>> const faces{{0, 1, 2}, {1, 3, 2}};
    MeshFileFaceSet set;
    set.faceCount = 2;
    MeshFileMaterial material{"shaders/standardstatic.ssh",
                              {{"diffuse", 7, 0, "a.tex", {}}, {"tint", 11, 0, "", {1, 2, 3, 4}}}};

    MeshFileWriter staticMesh;
    staticMesh.Description("static")
        .Vertices(MeshFileLayout(false, true), Quad())
        .Faces(faces, {set})
        .Materials({material})
        .Contours({{{Vec3(0, 0, 0), Vec3(0, 1, 0)}, {Vec3(1, 0, 0), Vec3(0, 1, 0)}, {Vec3(0, 0, 1), Vec3(0, 1, 0)}}})
        .BoundingBox(Vec3(0, 0, 0), Vec3(1, 0, 1))
        .BlendedFaces(faces)
        .PaintableFaces(faces)
        .Portals({{{Vec3(), Vec3(1, 0, 0), Vec3(0, 1, 0)}}})
        .Sections({"a", "b"})
        .Chunk(1, {1, 2, 3})
        .CollisionMesh(MakeCollisionMesh(MakeCollisionMeshStrip(2, 2)));

    MeshFileBone root{"root", 1, 1, Coords()};
    MeshFileBone child{"child", 0, 0, Coords(Vec3(0, 1, 0))};
    // A copy, so the palette stays out of the static mesh's set. It lists both bone indices that
    // Quad's vertices use.
    MeshFileFaceSet skinnedSet = set;
    skinnedSet.palette = {0, 1};
    MeshFileWriter skinnedMesh;
    // Root goes in first, making it index 0 and child index 1. The text refers to bones and to the
    // attach point by name, so renaming one means changing the strings too.
    skinnedMesh.Bones({root, child})
        .Vertices(MeshFileLayout(true), Quad())
        .Faces(faces, {skinnedSet})
        .Materials({{"shaders/standardskinned.ssh", {{"count", 0, 3, "", {}}, {"bias", 10, 0, "", {0.5f}}}}})
        .HitBoxes({{"root", Vec3(1, 1, 1), Coords(), -1}, {"box", Vec3(1, 2, 3), Coords(Vec3(0, 1, 0)), 1}})
        .Text("AttachPoint { name = \"hand\" parent = \"child\" origin = (0, 1, 0) }\n"
              "CreateEntity { entity = \"Records\\Fx.dbr\" attach = \"hand\" }\n"
              "SkeletonEmitterBones { root child }\n"
              "RigidBodyDescription { parentName = \"root\" childName = \"child\" mass = 2.5 collides = true\n"
              "  FusedBone { name = \"child\" origin = (0, 0.5, 0) } }\n"
              "JointDescription { rigidBody0 = 0 rigidBody1 = 0 jointType = \"hinge\" jointAxis0 = \"y\" }\n");

    // Each write stands before "&& written", so one failure doesn't skip the later files yet still
    // makes the result false.
    bool written = true;
    for (auto const& [name, writer] : {std::pair{"static.msh", &staticMesh}, std::pair{"skinned.msh", &skinnedMesh}})
        written = WriteFileContents(folder + "/" + name, writer->Bytes()) && written;
    written = WriteFileContents(folder + "/empty.msh", MeshFileWriter().Bytes()) && written;
    return written;
}

} // namespace

ENGINE_REGISTER_SEED_WRITER(&WriteSeeds)
