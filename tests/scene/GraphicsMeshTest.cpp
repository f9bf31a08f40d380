#include "scene/GraphicsMesh.h"

#include "graphics/RenderVertexDeclaration.h"
#include "scene/SkeletalPose.h"
#include "tests/scene/MeshFixture.h"
#include "physics/PhysicsMeshBase.h"
#include "tests/support/CollisionMeshWriter.h"
#include "tests/support/MathExpect.h"

#include <cstring>
#include <limits>

namespace GAME::Test {
namespace {

using GraphicsMeshTest = MeshFixture;

std::vector<uint8_t> Bytes(std::initializer_list<uint32_t> words)
{
    MeshPayload payload;
    for (uint32_t word : words)
        payload.U32(word);
    return payload.Get();
}

// A static quad with one material whose shader need not exist.
MeshFileWriter StaticQuad()
{
    MeshFileWriter writer;
    writer.Vertices(MeshFileLayout(false), QuadVertices())
        .Faces(QuadFaces(), {WholeFaceSet(2)})
        .Materials({{"shaders/plain.ssh", {}}});
    return writer;
}

TEST_F(GraphicsMeshTest, BareFileIsAnEmptyMeshWithOneSection)
{
    GraphicsMesh const* mesh = Load("meshes/bare.msh", MeshFileWriter().Bytes());
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetResourceType(), RESOURCE_TYPE_MESH);
    EXPECT_EQ(mesh->GetInitResult(), Resource::INIT_SUCCESS);
    EXPECT_TRUE(mesh->IsAvailable());
    ASSERT_EQ(mesh->GetNumSections(), 1u);
    EXPECT_EQ(mesh->GetSection(0), Names::empty);
    EXPECT_EQ(mesh->GetNumVertices(), 0u);
    EXPECT_EQ(mesh->GetNumFaces(), 0u);
    EXPECT_EQ(mesh->GetNumBones(), 0u);
    EXPECT_EQ(mesh->GetNumMaterials(), 0u);
    EXPECT_EQ(mesh->GetVertexBuffer(), nullptr);
    EXPECT_EQ(mesh->GetRootMotionBone(), Name::noName);
    EXPECT_EQ(mesh->GetBoundingBox(), ABBox(Vec3(0, 0, 0), Vec3(1, 1, 1)));
    // No materials: every material shader "uses" any text.
    EXPECT_TRUE(mesh->UsesShaderOfType("skinned"));
}

// Every way a file can be refused ends in result 4 with nothing left behind:
// no device buffer, no count.
TEST_F(GraphicsMeshTest, DamagedFilesFailWithNothingLeft)
{
    auto vertices = [](std::vector<uint32_t> const& kinds, uint32_t stride, uint32_t count, size_t bytes) {
        return MeshFileWriter().RawVertices(kinds, stride, count, std::vector<uint8_t>(bytes, 0)).Bytes();
    };
    MeshFileFaceSet badMaterial = WholeFaceSet(2);
    badMaterial.material = 1;
    MeshFileFaceSet outside = WholeFaceSet(2);
    outside.firstFace = 1;

    struct Case
    {
        char const* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> const cases = {
        {"wrong magic", {'M', 'S', 'X', 2}},
        {"version 3", MeshFileWriter(3).Bytes()},
        {"no version byte", {'M', 'S', 'H'}},
        {"trailing bytes", MeshFileWriter().Description("d").Raw({1, 2, 3}).Bytes()},
        {"size past the end", MeshFileWriter().Raw(Bytes({9, 100, 1})).Bytes()},
        {"vertices past the chunk", vertices({0, 4, 1}, 32, 4, 32 * 3)},
        {"vertex count times stride wraps", vertices({5}, 16, 0x10000001u, 16)},
        {"element kind 15", vertices({15}, 8, 1, 8)},
        {"stride not the elements' sum", vertices({0, 4, 1}, 36, 1, 36)},
        {"stride 0 with vertices", vertices({}, 0, 5, 0)},
        {"faces past the chunk", MeshFileWriter().Chunk(5, Bytes({1000, 0, 1})).Bytes()},
        {"face set cut short", MeshFileWriter().Chunk(5, Bytes({0, 1, 0, 0})).Bytes()},
        {"palette size wraps", MeshFileWriter()
                                   .Chunk(5, MeshPayload()
                                                 .U32(0)
                                                 .U32(1)
                                                 .U32(0)
                                                 .U32(0)
                                                 .U32(0)
                                                 .U32(0)
                                                 .V3(Vec3())
                                                 .V3(Vec3())
                                                 .U32(0x40000001u)
                                                 .U32(7)
                                                 .Get())
                                   .Bytes()},
        {"bones past the chunk", MeshFileWriter().Chunk(6, Bytes({2, 0, 0})).Bytes()},
        {"materials past the chunk", MeshFileWriter().Chunk(7, Bytes({0x20000000u})).Bytes()},
        {"parameter cut short",
         MeshFileWriter().Chunk(7, MeshPayload().U32(1).String("s").U32(1).String("p").U32(11).F32(1).Get()).Bytes()},
        {"hit boxes past the chunk", MeshFileWriter().Chunk(8, Bytes({1, 0, 0})).Bytes()},
        {"contour points past the chunk", MeshFileWriter().Chunk(9, Bytes({1, 0x10000000u, 0})).Bytes()},
        {"bounding box cut short", MeshFileWriter().Chunk(10, Bytes({0, 0, 0})).Bytes()},
        {"blended faces past the chunk", MeshFileWriter().Chunk(11, Bytes({0x80000000u, 0})).Bytes()},
        {"portal entries past the chunk", MeshFileWriter().Chunk(12, Bytes({1, 2, 0, 0, 0})).Bytes()},
        {"sections past the chunk", MeshFileWriter().Chunk(13, Bytes({5, 0})).Bytes()},
        {"description without its length", MeshFileWriter().Chunk(0, {1, 2}).Bytes()},
        {"malformed text", MeshFileWriter().Text("AttachPoint name = \"a\" }").Bytes()},
        {"face set without its material", StaticQuad().Faces(QuadFaces(), {badMaterial}).Bytes()},
        {"face set past the faces", StaticQuad().Faces(QuadFaces(), {outside}).Bytes()},
        {"face set without any material", MeshFileWriter().Faces(QuadFaces(), {WholeFaceSet(2)}).Bytes()},
    };
    HeadlessCounters const before = Counters();
    int index = 0;
    for (Case const& c : cases) {
        GraphicsMesh const* mesh = Load("meshes/bad" + std::to_string(index++) + ".msh", c.bytes);
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->GetInitResult(), Resource::INIT_NOT_INITIALIZED) << c.what;
        EXPECT_EQ(mesh->GetNumVertices(), 0u) << c.what;
        EXPECT_EQ(mesh->GetNumFaceSets(), 0u) << c.what;
        EXPECT_EQ(mesh->GetNumMaterials(), 0u) << c.what;
        HeadlessCounters const after = Counters();
        EXPECT_EQ(after.liveVertexBuffers, before.liveVertexBuffers) << c.what;
        EXPECT_EQ(after.liveIndexBuffers, before.liveIndexBuffers) << c.what;
        EXPECT_EQ(after.liveDeclarations, before.liveDeclarations) << c.what;
    }
}

TEST_F(GraphicsMeshTest, StaticMeshKeepsBuffersAndProcessorCopies)
{
    std::vector<MeshFileVertex> vertices = QuadVertices();
    vertices[3].normal = Vec3(0, 0, 1);
    vertices[3].u = 0.5f;
    MeshFileWriter writer;
    writer.Description("a quad")
        .Chunk(1, {9, 9, 9})
        .Chunk(99, {1})
        .Vertices(MeshFileLayout(false), vertices)
        .Faces(QuadFaces(), {WholeFaceSet(2)})
        .Materials({{"shaders/plain.ssh", {}}})
        .BoundingBox(Vec3(-1, 0, -2), Vec3(3, 4, 2))
        .Sections({"body", "head"})
        .Portals({{{Vec3(1, 2, 3), Vec3(4, 5, 6), Vec3(7, 8, 9)}}, {}});
    GraphicsMesh const* mesh = Load("meshes/quad.msh", writer.Bytes());
    ASSERT_EQ(mesh->GetInitResult(), Resource::INIT_SUCCESS);
    EXPECT_EQ(mesh->GetNumVertices(), 4u);
    EXPECT_EQ(mesh->GetNumFaces(), 2u);
    ASSERT_EQ(mesh->GetNumFaceSets(), 1u);
    EXPECT_EQ(mesh->GetFaceSet(0).faceCount, 2u);
    EXPECT_NE(mesh->GetVertexBuffer(), nullptr);
    EXPECT_NE(mesh->GetIndexBuffer(), nullptr);
    EXPECT_NE(mesh->GetVertexDeclaration(), nullptr);
    EXPECT_EQ(mesh->GetVertexDeclaration()->GetStride(), 32u);
    EXPECT_FALSE(mesh->HasVertexColors());
    EXPECT_EQ(mesh->GetMIFData(true)->description, "a quad");
    EXPECT_EQ(mesh->GetBoundingBox(), ABBox(Vec3(1, 2, 0), Vec3(2, 2, 2)));
    ASSERT_EQ(mesh->GetNumSections(), 2u);
    EXPECT_EQ(mesh->GetSection(1), Name::Create("head"));
    ASSERT_EQ(mesh->GetNumPortals(), 2u);
    ASSERT_EQ(mesh->GetPortal(0).entries.size(), 1u);
    EXPECT_EQ(mesh->GetPortal(0).entries[0][2], Vec3(7, 8, 9));
    EXPECT_GT(mesh->GetVideoMemoryUsage(), 0u);
    EXPECT_GT(mesh->GetSystemMemoryUsage(), sizeof(GraphicsMesh));

    std::vector<GraphicsMesh::LocalVertex> copies;
    mesh->GetVerts(copies);
    ASSERT_EQ(copies.size(), 4u);
    EXPECT_EQ(copies[3].position, Vec3(1, 0, 1));
    EXPECT_EQ(copies[3].normal, Vec3(0, 0, 1));
    EXPECT_EQ(copies[3].carried[0], 0.5f);
    std::vector<GraphicsMesh::LocalFace> faces;
    mesh->GetFaces(faces);
    ASSERT_EQ(faces.size(), 2u);
    EXPECT_EQ(faces[1].index[1], 3);

    m_engine.ClearMessages();
    mesh->LogInfo();
    EXPECT_TRUE(m_engine.Logged("   numVerts: 4"));
    EXPECT_TRUE(m_engine.Logged("   numFaceSets: 1"));
    EXPECT_TRUE(m_engine.Logged("   bounds extents: (2.000000, 2.000000, 2.000000)"));
}

TEST_F(GraphicsMeshTest, ProcessorCopiesDependOnBoneChunkOrder)
{
    MeshFileBone const bone{"root", 0, 0, Coords()};
    std::vector<uint32_t> const layout = MeshFileLayout(true);
    MeshFileWriter bonesFirst;
    bonesFirst.Bones({bone})
        .Vertices(layout, QuadVertices())
        .Faces(QuadFaces(), {WholeFaceSet(2, {0})})
        .Materials({{}});
    MeshFileWriter bonesLast;
    bonesLast.Vertices(layout, QuadVertices()).Faces(QuadFaces(), {WholeFaceSet(2, {0})}).Materials({{}}).Bones({bone});

    GraphicsMesh const* skinned = Load("meshes/skinned.msh", bonesFirst.Bytes());
    ASSERT_EQ(skinned->GetInitResult(), Resource::INIT_SUCCESS);
    std::vector<GraphicsMesh::LocalVertex> copies;
    skinned->GetVerts(copies);
    EXPECT_TRUE(copies.empty());

    GraphicsMesh const* late = Load("meshes/late.msh", bonesLast.Bytes());
    ASSERT_EQ(late->GetInitResult(), Resource::INIT_SUCCESS);
    late->GetVerts(copies);
    EXPECT_EQ(copies.size(), 4u);
    EXPECT_EQ(late->GetNumBones(), 1u);
}

TEST_F(GraphicsMeshTest, HitBoxesDropBadOnesAndNormaliseAxes)
{
    float const nan = std::numeric_limits<float>::quiet_NaN();
    Coords scaled(Vec3(2, 0, 0), Vec3(0, 3, 0), Vec3(0, 0, 4), Vec3(1, 2, 3));
    MeshFileWriter writer;
    writer.HitBoxes({{"head", Vec3(1, 2, 3), scaled, 0},
                     {"bad", Vec3(1, nan, 1), Coords(), -1},
                     {"foot", Vec3(1, 1, 1), Coords(), -1}});
    GraphicsMesh const* mesh = Load("meshes/boxes.msh", writer.Bytes());
    ASSERT_EQ(mesh->GetInitResult(), Resource::INIT_SUCCESS);
    EXPECT_TRUE(m_engine.Logged("Mesh 'meshes/boxes.msh' has a bad hit box"));
    ASSERT_EQ(mesh->GetNumHitBoxes(), 2u);
    EXPECT_EQ(mesh->GetHitBox(0).frame, Coords(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(1, 2, 3)));
    EXPECT_EQ(mesh->GetHitBoxIndex(Name::Create("foot")), 1);
    EXPECT_EQ(mesh->GetHitBoxIndex(Name::Create("bad")), -1);
    ASSERT_NE(mesh->GetHitBox(Name::Create("head")), nullptr);
    EXPECT_EQ(mesh->GetHitBox(Name::Create("head"))->half, Vec3(1, 2, 3));
    EXPECT_EQ(mesh->GetHitBox(Name::Create("hand")), nullptr);
}

TEST_F(GraphicsMeshTest, ContoursGetTheirInPlanePerpendicular)
{
    // A square loop in the x-z plane with up normals.
    std::vector<MeshFilePoint> const square{{Vec3(0, 0, 0), Vec3(0, 1, 0)},
                                            {Vec3(1, 0, 0), Vec3(0, 1, 0)},
                                            {Vec3(1, 0, 1), Vec3(0, 1, 0)},
                                            {Vec3(0, 0, 1), Vec3(0, 1, 0)}};
    GraphicsMesh const* mesh = Load("meshes/contour.msh", MeshFileWriter().Contours({square, {}}).Bytes());
    ASSERT_EQ(mesh->GetInitResult(), Resource::INIT_SUCCESS);
    ASSERT_EQ(mesh->GetNumContours(), 2u);
    EXPECT_TRUE(mesh->GetContour(1).points.empty());
    GraphicsMesh::Contour const& contour = mesh->GetContour(0);
    ASSERT_EQ(contour.points.size(), 4u);
    // Point 1: next (1,0,1) minus previous (0,0,0), normalised, crossed with up.
    Vec3 const d = Normalize(Vec3(1, 0, 1));
    EXPECT_TRUE(Near(contour.points[1].perpendicular, Normalize(Cross(d, Vec3(0, 1, 0)))));
    EXPECT_TRUE(Near(contour.points[0].perpendicular, Normalize(Cross(Normalize(Vec3(1, 0, -1)), Vec3(0, 1, 0)))));
}

TEST_F(GraphicsMeshTest, OverLongStringsKeepTheEarlierText)
{
    // A section whose length runs past the chunk keeps the previous name; the
    // over-long description keeps the earlier one.
    MeshPayload sections;
    sections.U32(3).String("arm").U32(0x200000).String("leg");
    MeshPayload description;
    description.U32(0x100001);
    GraphicsMesh const* mesh =
        Load("meshes/strings.msh",
             MeshFileWriter().Description("first").Chunk(0, description.Get()).Chunk(13, sections.Get()).Bytes());
    ASSERT_EQ(mesh->GetInitResult(), Resource::INIT_SUCCESS);
    EXPECT_EQ(mesh->GetMIFData(true)->description, "first");
    ASSERT_EQ(mesh->GetNumSections(), 3u);
    EXPECT_EQ(mesh->GetSection(1), Name::Create("arm"));
    EXPECT_EQ(mesh->GetSection(2), Name::Create("leg"));
}

TEST_F(GraphicsMeshTest, DuplicateBoneNamesKeepTheLaterIndex)
{
    MeshFileWriter writer;
    writer.Bones(
        {{"spine", 1, 2, Coords()}, {"arm", 0, 0, Coords()}, {"arm", 0, 0, Coords()}, {"tail", 0, 0, Coords()}});
    GraphicsMesh const* mesh = Load("meshes/bones.msh", writer.Bytes());
    ASSERT_EQ(mesh->GetInitResult(), Resource::INIT_SUCCESS);
    EXPECT_EQ(mesh->GetBoneIndex(Name::Create("arm")), 2);
    EXPECT_EQ(mesh->GetBoneIndex(Name::Create("leg")), -1);
    EXPECT_EQ(mesh->GetRootMotionBone(), Name::Create("spine"));
    EXPECT_EQ(mesh->GetBone(1).parent, 0);
    EXPECT_EQ(mesh->GetBone(3).parent, -1);
    EXPECT_EQ(mesh->GetBone(0).height, 1);
    EXPECT_EQ(mesh->GetBone(0).nameText, "spine");
}

TEST_F(GraphicsMeshTest, LoopingChildRangesLoadWithoutHanging)
{
    // Bone 0 lists itself; bones 1 and 2 list each other; bone 3 is a root
    // whose range runs past the bones.
    MeshFileWriter writer;
    writer.Bones({{"self", 0, 1, Coords()},
                  {"a", 2, 1, Coords(Vec3(1, 0, 0))},
                  {"b", 1, 1, Coords(Vec3(0, 1, 0))},
                  {"root", 3, 1000, Coords(Vec3(0, 0, 1))}});
    GraphicsMesh const* mesh = Load("meshes/loops.msh", writer.Bytes());
    ASSERT_EQ(mesh->GetInitResult(), Resource::INIT_SUCCESS);
    SkeletalPose pose;
    for (int b = 0; b < 4; ++b)
        EXPECT_TRUE(mesh->GetAbsCoords(pose, b).origin.IsFinite());
    std::vector<Coords> skinning(4, Coords(Vec3(7, 7, 7)));
    mesh->GetAbsCoords(pose, skinning.data());
    // Only what a root reaches is written.
    EXPECT_EQ(skinning[1].origin, Vec3(7, 7, 7));
}

TEST_F(GraphicsMeshTest, OBBoxIsCentredAtTheOrigin)
{
    GraphicsMesh const* mesh =
        Load("meshes/offset.msh", MeshFileWriter().BoundingBox(Vec3(10, 10, 10), Vec3(12, 16, 20)).Bytes());
    OBBox const box = mesh->GetOBBox();
    EXPECT_EQ(box.center, Vec3(0, 0, 0));
    EXPECT_EQ(box.half, Vec3(1, 3, 5));
    EXPECT_EQ(box.X, Vec3(1, 0, 0));
    EXPECT_EQ(box.Z, Vec3(0, 0, 1));
}

TEST_F(GraphicsMeshTest, ReloadAfterDestroyFindsBonesAndAttachPointsAgain)
{
    MeshFileWriter writer;
    writer.Bones({{"root", 1, 1, Coords()}, {"hand", 0, 0, Coords(Vec3(0, 1, 0))}})
        .Text("AttachPoint { name = \"grip\" parent = \"hand\" }")
        .Vertices(MeshFileLayout(true), QuadVertices())
        .Faces(QuadFaces(), {WholeFaceSet(2, {0, 1})})
        .Materials({{}});
    GraphicsMesh const* mesh = Load("meshes/reload.msh", writer.Bytes());
    ASSERT_EQ(mesh->GetInitResult(), Resource::INIT_SUCCESS);
    HeadlessCounters const loaded = Counters();

    // A new render generation unloads every mesh.
    m_graphics.SetGeneration(m_graphics.GetGenerationId() == RGI_DIRECTX11 ? RGI_GEFORCE6 : RGI_DIRECTX11);
    EXPECT_EQ(mesh->GetLoadedState(), Resource::LOAD_STATE_NOT_LOADED);
    EXPECT_EQ(mesh->GetBoneIndex(Name::Create("hand")), -1);
    EXPECT_EQ(mesh->GetAttachPoint(Name::Create("grip")), nullptr);
    EXPECT_EQ(Counters().liveVertexBuffers, loaded.liveVertexBuffers - 1);

    EXPECT_EQ(mesh->GetNumBones(), 2u);
    EXPECT_EQ(mesh->GetBoneIndex(Name::Create("hand")), 1);
    ASSERT_NE(mesh->GetAttachPoint(Name::Create("grip")), nullptr);
    EXPECT_EQ(Counters().liveVertexBuffers, loaded.liveVertexBuffers);
    std::vector<Name> names;
    mesh->GetAllAttachedPoints(names);
    EXPECT_EQ(names, std::vector<Name>{Name::Create("grip")});
}

TEST_F(GraphicsMeshTest, LostDeviceLoadsNothing)
{
    HeadlessKnobs knobs = m_control.GetKnobs(m_device);
    knobs.deviceLost = 1;
    m_control.SetKnobs(m_device, knobs);
    GraphicsMesh const* mesh = Load("meshes/lost.msh", StaticQuad().Bytes());
    EXPECT_EQ(mesh->GetInitResult(), Resource::INIT_FAILED);
    EXPECT_EQ(mesh->GetNumVertices(), 0u);
    knobs.deviceLost = 0;
    m_control.SetKnobs(m_device, knobs);
}

TEST_F(GraphicsMeshTest, CreationDataAndEmitterBonesFromTheText)
{
    GraphicsMesh const* mesh =
        Load("meshes/text.msh", MeshFileWriter()
                                    .Text("CreateEntity { entity = \"FX\\Smoke.dbr\" attach = \"top\" }\n"
                                          "CreateEntity { attach = \"lonely\" }\n"
                                          "SkeletonEmitterBones { a b } SkeletonEmitterBones { c }")
                                    .Bytes());
    ASSERT_EQ(mesh->GetInitResult(), Resource::INIT_SUCCESS);
    EXPECT_EQ(mesh->GetNumCreationData(), 2u);
    std::string file, attach;
    ASSERT_TRUE(mesh->GetCreationData(0, file, attach));
    EXPECT_EQ(file, "fx/smoke.dbr");
    EXPECT_EQ(attach, "top");
    EXPECT_FALSE(mesh->GetCreationData(1, file, attach));
    ASSERT_EQ(mesh->GetNumSkeletonEmitterBones(), 1u);
    EXPECT_EQ(mesh->GetSkeletonEmitterBone(0), "c");
}

TEST_F(GraphicsMeshTest, CollisionMeshWidensTheBoxAndIsSharedThroughTheCache)
{
    // Two unit squares on y = 0 from x = 0 to 2, z from 0 to 1.
    std::vector<uint8_t> const strip = MakeCollisionMesh(MakeCollisionMeshStrip(2, 2));
    GraphicsMesh const* withVertices = Load(
        "meshes/crate.msh", StaticQuad().BoundingBox(Vec3(-1, -1, -1), Vec3(0, 0, 0)).CollisionMesh(strip).Bytes());
    ASSERT_EQ(withVertices->GetInitResult(), Resource::INIT_SUCCESS);
    PhysicsMeshBase* physics = withVertices->GetPhysicsMesh();
    ASSERT_NE(physics, nullptr);
    EXPECT_EQ(withVertices->GetBoundingBox(), ABBox::FromMinMax(Vec3(-1, -1, -1), Vec3(2, 0, 1)));
    EXPECT_GT(withVertices->GetSystemMemoryUsage(), physics->GetAllocatedSize());

    // Without vertices the collision mesh's box stands alone.
    GraphicsMesh const* bare = Load("meshes/bare.msh", MeshFileWriter().CollisionMesh(strip).Bytes());
    EXPECT_EQ(bare->GetBoundingBox(), ABBox::FromMinMax(Vec3(0, 0, 0), Vec3(2, 0, 1)));

    // Reloaded, the mesh finds its collision mesh in the cache.
    m_graphics.SetGeneration(m_graphics.GetGenerationId() == RGI_DIRECTX11 ? RGI_GEFORCE6 : RGI_DIRECTX11);
    EXPECT_EQ(withVertices->GetPhysicsMesh(), physics);

    GraphicsMesh const* broken = Load("meshes/broken.msh", StaticQuad().CollisionMesh({7, 0, 0, 0, 1, 2, 3}).Bytes());
    EXPECT_EQ(broken->GetInitResult(), Resource::INIT_NOT_INITIALIZED);
    EXPECT_EQ(broken->GetPhysicsMesh(), nullptr);
}

} // namespace
} // namespace GAME::Test
