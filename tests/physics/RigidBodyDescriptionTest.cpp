/*
 * Poses a two-bone mesh, places it in the world, and fills one body description by two routes.
 * Init finds the bones by name in the mesh and pose, while InitFromBones is handed their world
 * placements. The resulting body placement, both joint frames and the extents must then agree.
 */
#include "physics/RigidBodyDescription.h"

#include "scene/SkeletalPose.h"
#include "tests/scene/MeshFixture.h"
#include "tests/support/MathExpect.h"

namespace GAME::Test {
namespace {

using RigidBodyDescriptionTest = MeshFixture;

// A two-bone pose: the description made from the mesh equals the one made
// from the same bone placements in world space.
TEST_F(RigidBodyDescriptionTest, InitFromPoseEqualsInitFromBones)
{
    MeshFileWriter writer;
    writer.Bones({{"upper", 1, 1, Coords(Vec3(0, 1, 0))}, {"lower", 0, 0, Coords(Vec3(0, 2, 0))}});
    GraphicsMesh const* mesh = Load("meshes/limb.msh", writer.Bytes());
    ASSERT_NE(mesh, nullptr);
    SkeletalPose pose;
    pose.SetBoneCoords(Name::Create("upper"), Coords::Rotation(Vec3(0, 0, 1), 0.3f));
    pose.SetBoneCoords(Name::Create("lower"), Coords(Vec3(0, 1.5f, 0.5f)));
    Coords meshCoords = Coords::Rotation(Vec3(0, 1, 0), 1.0f);
    // The mesh is both turned and moved, so a route that dropped the mesh placement would not
    // match the other.
    meshCoords.origin = Vec3(10, 0, -4);

    RigidBodyDescription fromPose;
    fromPose.parentBone = Name::Create("upper");
    fromPose.childBone = Name::Create("lower");
    // Copied before Init runs, so both descriptions start with the same bone names and nothing
    // Init computes leaks into the second.
    RigidBodyDescription fromBones = fromPose;
    Coords poseBody;
    fromPose.Init(meshCoords, *mesh, pose, poseBody);
    Coords const parentWorld = meshCoords * mesh->GetAbsCoords(pose, Name::Create("upper"));
    Coords const childWorld = meshCoords * mesh->GetAbsCoords(pose, Name::Create("lower"));
    Coords boneBody;
    fromBones.InitFromBones(parentWorld, childWorld, boneBody);

    EXPECT_TRUE(Near(poseBody, boneBody));
    EXPECT_TRUE(Near(fromPose.parentCoords, fromBones.parentCoords));
    EXPECT_TRUE(Near(fromPose.childCoords, fromBones.childCoords));
    EXPECT_TRUE(Near(fromPose.extents, fromBones.extents));
    EXPECT_TRUE(fromPose.collides);
    // The body lies between the two bones, along them.
    EXPECT_TRUE(Near(poseBody.origin, (parentWorld.origin + childWorld.origin) * 0.5f, 1e-4f));
    // Two zero extents would also compare equal above, so the size is checked on its own.
    EXPECT_GT(Length(fromPose.extents), 0.0f);
}

} // namespace
} // namespace GAME::Test
