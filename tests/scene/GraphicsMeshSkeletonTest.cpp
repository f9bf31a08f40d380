#include "scene/GraphicsMesh.h"

#include "scene/SkeletalPose.h"
#include "tests/scene/MeshFixture.h"
#include "tests/support/MathExpect.h"

#include <cmath>

namespace GAME::Test {
namespace {

using GraphicsMeshSkeleton = MeshFixture;

// A quarter turn about +z: x goes to +y (rows of the frame).
Coords QuarterTurnZ(Vec3 const& origin)
{
    return Coords(Vec3(0, 1, 0), Vec3(-1, 0, 0), Vec3(0, 0, 1), origin);
}

// root at (1,0,0); arm a quarter turn about z at (0,2,0) in root; hand at
// (3,0,0) in arm. Bind frames: root (1,0,0), arm (1,2,0) with x along +y,
// hand (1,5,0).
std::vector<uint8_t> ArmMesh(char const* text = "")
{
    MeshFileWriter writer;
    writer
        .Bones({{"root", 1, 1, Coords(Vec3(1, 0, 0))},
                {"arm", 2, 1, QuarterTurnZ(Vec3(0, 2, 0))},
                {"hand", 0, 0, Coords(Vec3(3, 0, 0))}})
        .HitBoxes({{"arm", Vec3(1, 1, 1), Coords(Vec3(9, 9, 9)), -1},
                   {"box", Vec3(1, 2, 3), Coords(Vec3(0, 0, 1)), 2},
                   {"loose", Vec3(1, 1, 1), Coords(Vec3(4, 0, 0)), -1}})
        .Text(text);
    return writer.Bytes();
}

// Root moved (0,0,5) in its space; the arm turned a further quarter about z.
SkeletalPose ArmPose()
{
    SkeletalPose pose;
    pose.SetBoneCoords(Name::Create("root"), Coords(Vec3(0, 0, 5)));
    pose.SetBoneCoords(Name::Create("arm"), QuarterTurnZ(Vec3()));
    return pose;
}

TEST_F(GraphicsMeshSkeleton, BindFramesComposeFromTheRoot)
{
    GraphicsMesh const* mesh = Load("meshes/arm.msh", ArmMesh());
    ASSERT_EQ(mesh->GetInitResult(), Resource::INIT_SUCCESS);
    EXPECT_TRUE(Near(mesh->GetBone(1).bind, QuarterTurnZ(Vec3(1, 2, 0))));
    EXPECT_TRUE(Near(mesh->GetBone(2).bind, QuarterTurnZ(Vec3(1, 5, 0))));
    EXPECT_EQ(mesh->GetBone(0).height, 2);
    EXPECT_EQ(mesh->GetBone(2).height, 0);
    EXPECT_EQ(mesh->GetBone(2).parent, 1);
}

TEST_F(GraphicsMeshSkeleton, AnimatedFramesAndSkinningMatricesInAPose)
{
    GraphicsMesh const* mesh = Load("meshes/arm.msh", ArmMesh());
    ASSERT_EQ(mesh->GetInitResult(), Resource::INIT_SUCCESS);
    SkeletalPose const pose = ArmPose();
    // Root at (1,0,5); the arm half turned at (1,2,5); the hand 3 along the
    // arm's x, which now points to -x: (-2,2,5).
    Coords const halfTurn(Vec3(-1, 0, 0), Vec3(0, -1, 0), Vec3(0, 0, 1), Vec3());
    EXPECT_TRUE(Near(mesh->GetAbsCoords(pose, 0), Coords(Vec3(1, 0, 5))));
    Coords expectedHand = halfTurn;
    expectedHand.origin = Vec3(-2, 2, 5);
    EXPECT_TRUE(Near(mesh->GetAbsCoords(pose, Name::Create("hand")), expectedHand));
    EXPECT_EQ(mesh->GetAbsCoords(pose, Name::Create("tail")), Coords());
    EXPECT_EQ(mesh->GetAbsCoords(pose, 7), Coords());

    std::vector<Coords> skinning(3);
    mesh->GetAbsCoords(pose, skinning.data());
    // A vertex at the hand's bind origin follows the hand; one a unit along
    // the hand's bind x (+y in object space) ends a unit along -x from it.
    EXPECT_TRUE(Near(skinning[2].TransformPoint(Vec3(1, 5, 0)), Vec3(-2, 2, 5)));
    EXPECT_TRUE(Near(skinning[2].TransformPoint(Vec3(1, 6, 0)), Vec3(-3, 2, 5)));
    EXPECT_TRUE(Near(skinning[0].TransformPoint(Vec3(1, 0, 0)), Vec3(1, 0, 5)));
    // With no pose every bone stays where its bind frame put it.
    mesh->GetAbsCoords(SkeletalPose(), skinning.data());
    for (Coords const& matrix : skinning)
        EXPECT_TRUE(Near(matrix, Coords()));
}

TEST_F(GraphicsMeshSkeleton, AttachPointsHangOnTheirBone)
{
    GraphicsMesh const* mesh =
        Load("meshes/attach.msh", ArmMesh("AttachPoint { name = \"grip\" parent = \"hand\" origin = (0, 1, 0) }\n"
                                          "AttachPoint { name = \"float\" parent = \"none\" origin = (7, 0, 0) }"));
    ASSERT_EQ(mesh->GetInitResult(), Resource::INIT_SUCCESS);
    Coords out;
    mesh->GetAttachedCoords(ArmPose(), Name::Create("grip"), out);
    EXPECT_TRUE(Near(out.origin, Vec3(-2, 1, 5)));
    EXPECT_TRUE(Near(out.X, Vec3(-1, 0, 0)));
    mesh->GetAttachedCoords(ArmPose(), Name::Create("float"), out);
    EXPECT_TRUE(Near(out, Coords(Vec3(7, 0, 0))));
    out = Coords(Vec3(1, 1, 1));
    mesh->GetAttachedCoords(ArmPose(), Name::Create("nowhere"), out);
    EXPECT_EQ(out, Coords());
}

TEST_F(GraphicsMeshSkeleton, PosedHitBoxesFollowTheirBones)
{
    GraphicsMesh const* mesh = Load("meshes/hits.msh", ArmMesh());
    ASSERT_EQ(mesh->GetNumHitBoxes(), 3u);
    SkeletalPose pose = ArmPose();
    // The hand stretched twice along its x.
    SkeletalPose::AffineParts stretched = SkeletalPose::affineIdentity;
    stretched.scale = Vec3(2, 1, 1);
    SkeletalPose::CacheCoords(stretched);
    pose.SetBone(Name::Create("hand"), stretched);

    // Bound by name: the arm's animated frame replaces the box's own.
    GraphicsMesh::HitBox const byName = mesh->GetHitBox(0, pose);
    EXPECT_EQ(byName.boneIndex, 1);
    EXPECT_TRUE(Near(byName.frame.origin, Vec3(1, 2, 5)));
    EXPECT_TRUE(Near(byName.half, Vec3(1, 1, 1)));

    // Bound by index: the box's frame carried into the stretched hand; the
    // stretch moves into the half extents.
    GraphicsMesh::HitBox const byIndex = mesh->GetHitBox(1, pose);
    EXPECT_TRUE(Near(byIndex.frame.origin, Vec3(-2, 2, 6)));
    EXPECT_TRUE(Near(byIndex.frame.X, Vec3(-1, 0, 0)));
    EXPECT_TRUE(Near(byIndex.half, Vec3(2, 2, 3)));

    // No bone of its name: it stays in object space.
    GraphicsMesh::HitBox const loose = mesh->GetHitBox(2, pose);
    EXPECT_EQ(loose.boneIndex, -1);
    EXPECT_EQ(loose.frame, Coords(Vec3(4, 0, 0)));
    // The mesh's own record is not changed by posing.
    EXPECT_EQ(mesh->GetHitBox(0).boneIndex, -1);
}

TEST_F(GraphicsMeshSkeleton, ChildMeshRootsFollowTheParentMesh)
{
    GraphicsMesh const* parent = Load("meshes/body.msh", ArmMesh());
    // A glove whose root is the arm, bound where the parent's arm is bound,
    // with a finger 1 along it.
    MeshFileWriter glove;
    glove.Bones({{"arm", 1, 1, QuarterTurnZ(Vec3(1, 2, 0))}, {"finger", 0, 0, Coords(Vec3(1, 0, 0))}});
    GraphicsMesh const* child = Load("meshes/glove.msh", glove.Bytes());
    ASSERT_EQ(child->GetInitResult(), Resource::INIT_SUCCESS);

    SkeletalPose childPose;
    // Not used for a root that follows the parent.
    childPose.SetBoneCoords(Name::Create("arm"), Coords(Vec3(50, 0, 0)));
    std::vector<Coords> skinning(2);
    child->GetAbsCoords(childPose, skinning.data(), parent, ArmPose());
    EXPECT_TRUE(Near(skinning[0].TransformPoint(Vec3(1, 2, 0)), Vec3(1, 2, 5)));
    // The finger's bind origin (1,3,0) goes 1 along the arm's animated x (-x).
    EXPECT_TRUE(Near(skinning[1].TransformPoint(Vec3(1, 3, 0)), Vec3(0, 2, 5)));

    // Without a bone of the same name in the parent the root uses its own pose.
    MeshFileWriter hat;
    hat.Bones({{"head", 0, 0, Coords(Vec3(0, 9, 0))}});
    GraphicsMesh const* other = Load("meshes/hat.msh", hat.Bytes());
    SkeletalPose hatPose;
    hatPose.SetBoneCoords(Name::Create("head"), Coords(Vec3(1, 0, 0)));
    other->GetAbsCoords(hatPose, skinning.data(), parent, ArmPose());
    EXPECT_TRUE(Near(skinning[0].TransformPoint(Vec3(0, 9, 0)), Vec3(1, 9, 0)));
}

} // namespace
} // namespace GAME::Test
