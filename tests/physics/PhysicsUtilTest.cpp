/*
 * Checks the stateless helpers that turn names into joint, axis and effect values, give push
 * directions, and build the frames for bodies, joints and cone twists. No physics world is needed:
 * each test feeds in frames and compares the result with one worked out by hand or by composing
 * Coords. Much of it pins down fallbacks, such as unknown names, values out of range, coincident
 * points and missing fused bones. Exact comparison is used where values are merely copied or
 * negated, and Near where arithmetic may round.
 */
#include "physics/PhysicsUtil.h"

#include "core/Coords.h"
#include "core/WorldCoords.h"
#include "core/WorldVec3.h"
#include "physics/JointDescription.h"
#include "physics/RigidBodyDescription.h"
#include "tests/support/MathExpect.h"
#include "tests/support/RegionFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace GAME {
namespace {

using Test::Near;

// The triple product of the axes: 1 for a square right-handed frame and -1 for a mirrored one.
// With x and y as usual and z = (0, 0, -1) it gives -1.
float Handedness(Coords const& c)
{
    return Dot(c.Z, Cross(c.X, c.Y));
}

TEST(PhysicsUtil, NameConversions)
{
    struct TypeCase
    {
        char const* text;
        JointType type;
    };
    // Names must match exactly, in case and spacing; whatever is not recognised, the empty text
    // included, becomes JOINT_TYPE_NONE.
    TypeCase const types[] = {{"ball", JOINT_TYPE_BALL},           {"hinge", JOINT_TYPE_HINGE},
                              {"fixed", JOINT_TYPE_FIXED},         {"universal", JOINT_TYPE_UNIVERSAL},
                              {"conetwist", JOINT_TYPE_CONETWIST}, {"none", JOINT_TYPE_NONE},
                              {"Ball", JOINT_TYPE_NONE},           {"", JOINT_TYPE_NONE},
                              {"cone twist", JOINT_TYPE_NONE}};
    for (TypeCase const& c : types)
        EXPECT_EQ(PhysicsUtil::ToJointType(c.text), c.type) << c.text;
    // Each valid value must survive the trip to text and back. Values just outside the range, 6
    // and -1, give "none" instead of reading past a table.
    for (int t = 0; t <= 5; ++t)
        EXPECT_EQ(PhysicsUtil::ToJointType(PhysicsUtil::ToText(JointType(t))), JointType(t));
    EXPECT_STREQ(PhysicsUtil::ToText(JointType(6)), "none");
    EXPECT_STREQ(PhysicsUtil::ToText(JointType(-1)), "none");

    struct AxisCase
    {
        char const* text;
        JointAxis axis;
    };
    // Unknown text falls back to the x axis, so "X" yields x as a fallback and not as a match.
    // "-Y" shows the difference: it gives x as well.
    AxisCase const axes[] = {{"x", JOINT_AXIS_X},      {"y", JOINT_AXIS_Y},      {"z", JOINT_AXIS_Z},
                             {"-x", JOINT_AXIS_NEG_X}, {"-y", JOINT_AXIS_NEG_Y}, {"-z", JOINT_AXIS_NEG_Z},
                             {"X", JOINT_AXIS_X},      {"-Y", JOINT_AXIS_X},     {"+y", JOINT_AXIS_X}};
    for (AxisCase const& c : axes)
        EXPECT_EQ(PhysicsUtil::ToJointAxis(c.text), c.axis) << c.text;
    for (int a = 0; a <= 5; ++a)
        EXPECT_EQ(PhysicsUtil::ToJointAxis(PhysicsUtil::ToText(JointAxis(a))), JointAxis(a));
    EXPECT_STREQ(PhysicsUtil::ToText(JointAxis(9)), "x");

    EXPECT_EQ(PhysicsUtil::GetEffectEnum("Crumple"), PhysicsMotion::Crumple);
    EXPECT_EQ(PhysicsUtil::GetEffectEnum("Random"), PhysicsMotion::Random);
    // Effect names are case-sensitive too, and Normal stands in for an unknown or empty one.
    EXPECT_EQ(PhysicsUtil::GetEffectEnum("random"), PhysicsMotion::Normal);
    EXPECT_EQ(PhysicsUtil::GetEffectEnum(""), PhysicsMotion::Normal);
}

TEST(PhysicsUtil, MotionVectors)
{
    Vec3 const a(1, 2, 3), b(1, 2, 7);
    // b - a is (0, 0, 4), which has unit direction (0, 0, 1); "Pull" reverses it, and a word in
    // the wrong case gives zero.
    EXPECT_EQ(PhysicsUtil::GetDirectionVec("Push", a, b), Vec3(0, 0, 1));
    EXPECT_EQ(PhysicsUtil::GetDirectionVec("Pull", a, b), Vec3(0, 0, -1));
    EXPECT_EQ(PhysicsUtil::GetDirectionVec("push", a, b), Vec3());
    // Two equal points have no direction: zero rather than not-a-number.
    EXPECT_EQ(PhysicsUtil::GetDirectionVec("Push", a, a), Vec3());

    Coords const placement = Coords::Rotation({0, 1, 0}, 0.5f);
    // "Right" is the negative x axis of the placement and "Left" the positive one; swapping the
    // signs would push things the wrong way.
    EXPECT_EQ(PhysicsUtil::GetPushVec("Right", placement), -placement.X);
    EXPECT_EQ(PhysicsUtil::GetPushVec("Left", placement), placement.X);
    EXPECT_EQ(PhysicsUtil::GetPushVec("Up", placement), Vec3());

    EXPECT_EQ(PhysicsUtil::GetElevationVec("Upward"), Vec3(0, 3, 0));
    EXPECT_EQ(PhysicsUtil::GetElevationVec("Downward"), Vec3(0, -3, 0));
    EXPECT_EQ(PhysicsUtil::GetElevationVec("upward"), Vec3());
}

// Points in two regions 1024 apart along x: the direction crosses the
// regions; a point without a region has none.
TEST(PhysicsUtil, MotionVectorsAcrossRegions)
{
    GAME::Test::TwoRegionWorld world;
    WorldVec3 const west(world.west, Vec3(1000, 0, 0));
    WorldVec3 const east(world.east, Vec3(-20, 0, 0));
    // East lies at 1024 - 20 = 1004 in the west region's terms, 4 beyond the point at 1000, so the
    // push goes along +x. Subtracting the local positions alone would give -1020 and point the
    // wrong way.
    EXPECT_TRUE(GAME::Test::Near(PhysicsUtil::GetDirectionVec("Push", west, east), Vec3(1, 0, 0)));
    EXPECT_TRUE(GAME::Test::Near(PhysicsUtil::GetDirectionVec("Pull", west, east), Vec3(-1, 0, 0)));
    EXPECT_EQ(PhysicsUtil::GetDirectionVec("Push", west, WorldVec3(nullptr, Vec3(1, 0, 0))), Vec3());

    Coords frame = Coords::Rotation({0, 1, 0}, 0.5f);
    frame.origin = Vec3(3, 4, 5);
    WorldCoords const placement(world.east, frame);
    // Only the axes count here: neither the frame's origin nor its region may change the result.
    EXPECT_TRUE(GAME::Test::Near(PhysicsUtil::GetPushVec("Right", placement), -frame.X));
    EXPECT_TRUE(GAME::Test::Near(PhysicsUtil::GetPushVec("Left", placement), frame.X));
    EXPECT_EQ(PhysicsUtil::GetPushVec("Up", placement), Vec3());
}

TEST(PhysicsUtil, RigidBodyLiesBetweenItsBones)
{
    Coords const parent(Vec3(1, 0, 0));
    Coords child = Coords::Rotation({0, 1, 0}, 0.3f);
    child.origin = Vec3(1, 4, 0);
    Coords body;
    // The bones lie 4 apart along y, so x becomes (0, 1, 0). The origin is their midpoint, y = 2,
    // moved by the offset 0.5 along the new x to 2.5.
    PhysicsUtil::CalculateRigidBodyCoords(body, parent, child, 0.5f);
    EXPECT_TRUE(Near(body.X, {0, 1, 0}));
    EXPECT_TRUE(Near(body.origin, {1, 2.5f, 0}));
    EXPECT_NEAR(Handedness(body), 1.0f, 1e-5f);
    EXPECT_NEAR(Dot(body.X, body.Y), 0.0f, 1e-6f);
    // The child's z axis settles the turn about the bone: y is square to both it and the new x.
    EXPECT_TRUE(Near(body.Y, Normalize(Cross(child.Z, body.X))));

    // Coincident bones: the child's axes at the common point.
    child.origin = parent.origin + Vec3(0.00005f, 0, 0);
    PhysicsUtil::CalculateRigidBodyCoords(body, parent, child, 0.0f);
    EXPECT_EQ(body.X, child.X);
    EXPECT_EQ(body.Y, child.Y);
    EXPECT_EQ(body.Z, child.Z);
    EXPECT_TRUE(Near(body.origin, parent.origin + Vec3(0.000025f, 0, 0)));

    // A left-handed child frame is made right-handed by turning y over.
    Coords mirrored(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, -1), Vec3(2, 2, 2));
    // The bones coincide again, so the child's axes are taken over. Its z is (0, 0, -1), and with
    // y turned to (0, -1, 0) the cross product of x and y matches it.
    PhysicsUtil::CalculateRigidBodyCoords(body, Coords(Vec3(2, 2, 2)), mirrored, 0.0f);
    EXPECT_EQ(body.Y, Vec3(0, -1, 0));

    // Bones along the child's z axis still give a finite, square frame.
    PhysicsUtil::CalculateRigidBodyCoords(body, Coords(), Coords(Vec3(0, 0, 3)), 0.0f);
    EXPECT_TRUE(body.X.IsFinite() && body.Y.IsFinite() && body.Z.IsFinite());
    EXPECT_TRUE(Near(body.X, {0, 0, 1}));
    EXPECT_TRUE(Near(body.Y, {0, 1, 0}));
    EXPECT_NEAR(Handedness(body), 1.0f, 1e-5f);
}

TEST(PhysicsUtil, InitFromBonesPlacesTheBonesRelativeToTheBody)
{
    Coords parent = Coords::Rotation(Normalize(Vec3(1, 2, 3)), 0.7f);
    parent.origin = Vec3(3, 1, -2);
    Coords child = Coords::Rotation(Normalize(Vec3(-2, 1, 0)), 1.1f);
    child.origin = Vec3(3, 6, -2);
    RigidBodyDescription description;
    Coords body;
    description.InitFromBones(parent, child, body);
    // parentCoords and childCoords are relative to the body, so multiplying by the body's frame on
    // the left must give back the original bones.
    EXPECT_TRUE(Near(body * description.parentCoords, parent, 1e-5f));
    EXPECT_TRUE(Near(body * description.childCoords, child, 1e-5f));
    EXPECT_TRUE(Near(description.extents, {2.0f, 0.8f, 0.8f}));
    EXPECT_TRUE(description.collides);
    EXPECT_EQ(description.shape, 0);
}

TEST(PhysicsUtil, FusedBonesAndJointFrames)
{
    RigidBodyDescription body0, body1;
    body0.parentCoords = Coords(Vec3(0, -1, 0));
    body0.childCoords = Coords(Vec3(0, 1, 0));
    body1.parentCoords = Coords(Vec3(-2, 0, 0));
    body1.childCoords = Coords(Vec3(2, 0, 0));
    body0.fusedBones.push_back({Name::Create("hand"), "hand", Coords(Vec3(0, 0, 3))});
    body1.fusedBones.resize(2);
    body1.fusedBones[1].coords = Coords::Rotation({1, 0, 0}, 1.0f);
    body1.fusedBones[1].coords.origin = Vec3(0, 0, -5);
    Coords const at0 = Coords::Rotation({0, 0, 1}, 0.25f) * Coords(Vec3(10, 0, 0));
    Coords at1 = Coords::Rotation({0, 1, 0}, -0.5f);
    at1.origin = Vec3(0, 20, 0);

    Coords out;
    EXPECT_TRUE(Near(PhysicsUtil::CalculateFusedBoneCoords(at0, body0, 0, out), at0 * body0.fusedBones[0].coords));
    // Body 0 has a single fused bone, so index 1 does not exist and the body's own frame is
    // returned.
    EXPECT_EQ(PhysicsUtil::CalculateFusedBoneCoords(at0, body0, 1, out), at0);

    struct JointCase
    {
        int basis;
        int location;
        Coords axes;
        Vec3 origin;
    };
    // Codes 0 and 1 are the bodies, 2 and 3 the parent and child bone of body 0, and 4 and 5 those
    // of body 1. Fused bones of body 0 start at 6 and those of body 1 at 15, so 16 is index 16 -
    // 15 = 1 and 23 is index 8. A missing fused bone gives its body's frame. Codes outside the
    // range, 24 and -1, use body 0's axes but the origin of its parent bone.
    JointCase const cases[] = {
        {0, 0, at0, at0.origin},
        {1, 1, at1, at1.origin},
        {2, 2, at0 * body0.parentCoords, at0.TransformPoint({0, -1, 0})},
        {3, 3, at0 * body0.childCoords, at0.TransformPoint({0, 1, 0})},
        {4, 4, at1 * body1.parentCoords, at1.TransformPoint({-2, 0, 0})},
        {5, 5, at1 * body1.childCoords, at1.TransformPoint({2, 0, 0})},
        {6, 6, at0 * body0.fusedBones[0].coords, at0.TransformPoint({0, 0, 3})},
        {7, 7, at0, at0.origin}, // body 0 has one fused bone
        {16, 16, at1 * body1.fusedBones[1].coords, at1.TransformPoint({0, 0, -5})},
        {23, 23, at1, at1.origin}, // fused bone 8 of body 1: none
        {24, 24, at0, at0.TransformPoint({0, -1, 0})},
        {-1, -1, at0, at0.TransformPoint({0, -1, 0})},
    };
    for (JointCase const& c : cases) {
        JointDescription joint;
        joint.jointBasis = c.basis;
        joint.jointLocation = c.location;
        // The same output frame is passed in each round, so the function has to overwrite all of
        // it, axes and origin.
        PhysicsUtil::CalculateJointCoords(joint, body0, at0, body1, at1, out);
        // Basis and location are separate choices, so the expected axes and origin are also put
        // together from separate columns.
        Coords expected = c.axes;
        expected.origin = c.origin;
        EXPECT_TRUE(Near(out, expected, 1e-4f)) << "basis " << c.basis;
    }
    // The default location is body 0's child bone.
    PhysicsUtil::CalculateJointCoords(JointDescription(), body0, at0, body1, at1, out);
    EXPECT_TRUE(Near(out.origin, at0.TransformPoint({0, 1, 0}), 1e-4f));
}

TEST(PhysicsUtil, ConetwistBasisPutsTheChosenAxisFirst)
{
    Coords const frame = Coords::Rotation(Normalize(Vec3(1, 1, 0)), 0.4f);
    Coords reference;
    struct AxisCase
    {
        JointAxis axis;
        Vec3 x;
    };
    // An axis value out of range, 9, is treated as x, leaving the first axis as it was.
    AxisCase const cases[] = {{JOINT_AXIS_X, frame.X},      {JOINT_AXIS_Y, frame.Y},      {JOINT_AXIS_Z, frame.Z},
                              {JOINT_AXIS_NEG_X, -frame.X}, {JOINT_AXIS_NEG_Y, -frame.Y}, {JOINT_AXIS_NEG_Z, -frame.Z},
                              {JointAxis(9), frame.X}};
    for (AxisCase const& c : cases)
        for (Vec3 const referenceY : {frame.Y, -frame.Y, frame.Z}) {
            // Only the reference's y is set, as the turned frame's y is judged against it.
            // Whatever it is, the chosen axis must come first and the frame must stay
            // right-handed.
            reference.Y = referenceY;
            Coords turned = frame;
            PhysicsUtil::ChangeConetwistBasis(c.axis, reference, turned);
            EXPECT_EQ(turned.X, c.x) << c.axis;
            EXPECT_NEAR(Handedness(turned), 1.0f, 1e-5f) << c.axis;
        }

    // Swapping x and y turns the frame over: z is reversed when y still
    // points the reference's way, else y is.
    reference.Y = frame.X;
    // With y moved to the front, the old x becomes the new y. The cross product of old y and old x
    // is -z, so z has to flip. If y is reversed to -x instead, the product is +z and z stays.
    Coords turned = frame;
    PhysicsUtil::ChangeConetwistBasis(JOINT_AXIS_Y, reference, turned);
    EXPECT_EQ(turned.Y, frame.X);
    EXPECT_EQ(turned.Z, -frame.Z);
    reference.Y = -frame.X;
    turned = frame;
    PhysicsUtil::ChangeConetwistBasis(JOINT_AXIS_Y, reference, turned);
    EXPECT_EQ(turned.Y, -frame.X);
    EXPECT_EQ(turned.Z, frame.Z);
}

TEST(PhysicsUtil, RotationAnglesIgnoreSmallLeans)
{
    Coords const a;
    // Starts from nonsense values, so the zero results below show that the function wrote them.
    Vec3 angles(9, 9, 9);
    float const quarter = std::numbers::pi_v<float> / 4;
    // Only the x axis is filled in, since the angles come from where the other frame's x points.
    // Here x and z are equal, which is a quarter of pi about y.
    RigidBodyDescription::GetRotationAngles(angles, a, Coords(Normalize(Vec3(1, 0, 1)), {}, {}, {}));
    EXPECT_TRUE(Near(angles, {0, quarter, 0}));
    RigidBodyDescription::GetRotationAngles(angles, a, Coords(Normalize(Vec3(1, -1, -1)), {}, {}, {}));
    // After normalising, all components have the same size, so each lean is acos(1 / sqrt(2)), or
    // 45 degrees. The negative z component gives the negative angle about y, and the negative y
    // component the one about z.
    float const lean = std::acos(1 / std::sqrt(2.0f));
    EXPECT_TRUE(Near(angles, {0, -lean, -lean}));
    // Components of 0.1 and below count as none.
    RigidBodyDescription::GetRotationAngles(angles, a, Coords(Vec3(0.99f, 0.1f, 0.09f), {}, {}, {}));
    EXPECT_EQ(angles, Vec3());
    // An axis of zero length has no direction; it must give zero angles rather than not-a-number.
    RigidBodyDescription::GetRotationAngles(angles, a, Coords(Vec3(0, 0, 0), {}, {}, {}));
    EXPECT_EQ(angles, Vec3());
}

} // namespace
} // namespace GAME
