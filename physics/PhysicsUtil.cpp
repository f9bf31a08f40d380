/*
 * Builds body and joint frames for rag dolls from bone placements, and maps words in records to
 * enum values and small vectors. For a joint, CalculateJointCoords resolves two numbered
 * placements through GetJointPlacement, which reaches fused bones by way of
 * CalculateFusedBoneCoords, and combines the axes of one with the origin of the other. The word
 * lookups are independent of the frame code and answer unknown input with a default instead of an
 * error.
 */
#include "physics/PhysicsUtil.h"

#include "core/Coords.h"
#include "core/Vec3.h"
#include "core/WorldCoords.h"
#include "core/WorldVec3.h"
#include "physics/JointDescription.h"
#include "physics/RigidBodyDescription.h"

#include <utility>

namespace GAME {

namespace {

// Both name tables are indexed by the enum's own value, so their order must follow JointType and
// JointAxis; the conversions in either direction depend on it.
constexpr char const* kJointTypeNames[] = {"none", "ball", "hinge", "fixed", "universal", "conetwist"};
constexpr char const* kJointAxisNames[] = {"x", "y", "z", "-x", "-y", "-z"};
constexpr int kNumPlacements = 24;

// Placement number n of a joint: 0 and 1 the two bodies, 2 to 5 the parent
// and child bones of body 0 and then body 1, 6 to 14 the fused bones 0 to 8
// of body 0 and 15 to 23 those of body 1.
Coords GetJointPlacement(int n, RigidBodyDescription const& body0, Coords const& body0Coords,
                         RigidBodyDescription const& body1, Coords const& body1Coords)
{
    // Storage for the reference CalculateFusedBoneCoords returns; returning by value copies it
    // before this local goes.
    Coords fused;
    switch (n) {
    case 1:
        return body1Coords;
    case 2:
        return body0Coords * body0.parentCoords;
    case 3:
        return body0Coords * body0.childCoords;
    case 4:
        return body1Coords * body1.parentCoords;
    case 5:
        return body1Coords * body1.childCoords;
    default:
        // For example, n = 17 is fused bone 2 of body 1 (17 - 15). If that body has fewer fused
        // bones, its own placement comes back.
        if (n >= 6 && n <= 14)
            return PhysicsUtil::CalculateFusedBoneCoords(body0Coords, body0, static_cast<unsigned>(n - 6), fused);
        if (n >= 15 && n <= 23)
            return PhysicsUtil::CalculateFusedBoneCoords(body1Coords, body1, static_cast<unsigned>(n - 15), fused);
        return body0Coords;
    }
}

} // namespace

void PhysicsUtil::CalculateRigidBodyCoords(Coords& out, Coords const& parent, Coords const& child, float offset)
{
    Vec3 const d = child.origin - parent.origin;
    Vec3 x = child.X, y = child.Y, z = child.Z;
    float const length = Length(d);
    // Bones closer than this give no usable direction, so the child's axes are kept.
    if (length > 0.0001f) {
        x = d / length;
        // Using the child's z here keeps the result's z as near to it as the bone allows. With
        // unrotated child axes and d = (0, 2, 0), x is (0, 1, 0), y becomes (-1, 0, 0) and z stays
        // (0, 0, 1).
        Vec3 const side = Cross(child.Z, x);
        // A bone along the child's z axis leaves no side vector; the child's
        // y axis, made square to the bone, stands in for it.
        if (LengthSquared(side) > 1e-12f)
            y = Normalize(side);
        else if (Vec3 const up = child.Y - x * Dot(child.Y, x); LengthSquared(up) > 1e-12f)
            y = Normalize(up);
        else
            y = x.GetPerpendicular();
        z = Normalize(Cross(x, y));
    }
    // The branch above makes z from x cross y, so this matters for a child whose own left-handed
    // axes were kept.
    if (Dot(z, Cross(x, y)) < 0.0f)
        y = -y;
    // With the parent at zero, d = (0, 2, 0) and offset 0.5, the origin is (0, 1.5, 0).
    out = Coords(x, y, z, parent.origin + d / 2.0f + x * offset);
}

Coords const& PhysicsUtil::CalculateFusedBoneCoords(Coords const& body, RigidBodyDescription const& description,
                                                    unsigned index, Coords& out)
{
    if (index < description.fusedBones.size())
        out = body * description.fusedBones[index].coords;
    else
        out = body;
    return out;
}

void PhysicsUtil::CalculateJointCoords(JointDescription const& joint, RigidBodyDescription const& body0,
                                       Coords const& body0Coords, RigidBodyDescription const& body1,
                                       Coords const& body1Coords, Coords& out)
{
    // The fallbacks differ: a bad basis takes body 0's axes, a bad location the parent bone of
    // body 0. Basis 1 with location 30 thus gives body 1's axes at that bone.
    int const basis = joint.jointBasis >= 0 && joint.jointBasis < kNumPlacements ? joint.jointBasis : 0;
    int const location = joint.jointLocation >= 0 && joint.jointLocation < kNumPlacements ? joint.jointLocation : 2;
    Coords frame = GetJointPlacement(basis, body0, body0Coords, body1, body1Coords);
    frame.origin = GetJointPlacement(location, body0, body0Coords, body1, body1Coords).origin;
    out = frame;
}

void PhysicsUtil::ChangeConetwistBasis(JointAxis axis, Coords const& reference, Coords& frame)
{
    // Each axis case below is a single swap or negation of rows, or a swap with two negations, so
    // it turns a right-handed frame left-handed. The check at the end then restores the handedness
    // without touching x.
    Vec3 const oldX = frame.X;
    switch (axis) {
    case JOINT_AXIS_Y:
        std::swap(frame.X, frame.Y);
        break;
    case JOINT_AXIS_Z:
        std::swap(frame.X, frame.Z);
        break;
    case JOINT_AXIS_NEG_X:
        frame.X = -frame.X;
        break;
    case JOINT_AXIS_NEG_Y:
        frame.X = -frame.Y;
        frame.Y = -oldX;
        break;
    case JOINT_AXIS_NEG_Z:
        frame.X = -frame.Z;
        frame.Z = -oldX;
        break;
    default:
        break;
    }
    // With an unrotated frame and reference, axis y gives x = (0, 1, 0) and y = (1, 0, 0). That y
    // has no part along the reference's, so it is the row negated, to (-1, 0, 0); had it pointed
    // the reference's way, z would be negated instead.
    if (Dot(frame.Z, Cross(frame.X, frame.Y)) < 0.0f) {
        if (Dot(frame.Y, reference.Y) > 0.0f)
            frame.Z = -frame.Z;
        else
            frame.Y = -frame.Y;
    }
}

JointType PhysicsUtil::ToJointType(std::string_view text)
{
    // Starts past "none", which the final return covers.
    for (int i = 1; i <= JOINT_TYPE_CONETWIST; ++i)
        if (text == kJointTypeNames[i])
            return static_cast<JointType>(i);
    return JOINT_TYPE_NONE;
}

JointAxis PhysicsUtil::ToJointAxis(std::string_view text)
{
    for (int i = 0; i <= JOINT_AXIS_NEG_Z; ++i)
        if (text == kJointAxisNames[i])
            return static_cast<JointAxis>(i);
    return JOINT_AXIS_X;
}

char const* PhysicsUtil::ToText(JointType type)
{
    // The range check keeps a value outside the enum from indexing past the table.
    return type >= JOINT_TYPE_NONE && type <= JOINT_TYPE_CONETWIST ? kJointTypeNames[type] : kJointTypeNames[0];
}

char const* PhysicsUtil::ToText(JointAxis axis)
{
    return axis >= JOINT_AXIS_X && axis <= JOINT_AXIS_NEG_Z ? kJointAxisNames[axis] : kJointAxisNames[0];
}

PhysicsMotion::Type PhysicsUtil::GetEffectEnum(std::string_view text)
{
    if (text == "Crumple")
        return PhysicsMotion::Crumple;
    if (text == "Random")
        return PhysicsMotion::Random;
    return PhysicsMotion::Normal;
}

Vec3 PhysicsUtil::GetDirectionVec(std::string_view text, Vec3 const& a, Vec3 const& b)
{
    Vec3 const d = b - a;
    float const length = Length(d);
    // Equal points, or a point without a region (infinitely far), give no
    // direction.
    if (!(length > 0.0f) || !std::isfinite(length))
        return {};
    if (text == "Push")
        return d / length;
    if (text == "Pull")
        return -d / length;
    return {};
}

Vec3 PhysicsUtil::GetDirectionVec(std::string_view text, WorldVec3 const& a, WorldVec3 const& b)
{
    // Subtracting first and measuring from zero hands the other overload b relative to a, so its
    // difference is again b - a.
    return GetDirectionVec(text, Vec3(), b - a);
}

Vec3 PhysicsUtil::GetPushVec(std::string_view text, WorldCoords const& placement)
{
    // The result depends on the x axis alone, so the placement's origin plays no part.
    return GetPushVec(text, placement.GetRegionCoords());
}

Vec3 PhysicsUtil::GetPushVec(std::string_view text, Coords const& placement)
{
    if (text == "Right")
        return -placement.X;
    if (text == "Left")
        return placement.X;
    return {};
}

// The result has length 3, where GetDirectionVec gives length 1.
Vec3 PhysicsUtil::GetElevationVec(std::string_view text)
{
    if (text == "Upward")
        return {0.0f, 3.0f, 0.0f};
    if (text == "Downward")
        return {0.0f, -3.0f, 0.0f};
    return {};
}

} // namespace GAME
