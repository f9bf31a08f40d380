#pragma once

#include "physics/JointType.h"
#include "physics/PhysicsMotion.h"

#include <string_view>

namespace GAME {

struct Coords;
struct JointDescription;
struct RigidBodyDescription;
struct Vec3;
class WorldCoords;
class WorldVec3;

// Helpers that turn rag-doll descriptions into placements of bodies and
// joints, and the names of joints, axes and motion effects in records into
// values. Names compare exactly (case-sensitive). Stateless; any thread.
class PhysicsUtil
{
public:
    // The frame of a body between two bones: x along parent to child (the
    // child's axes when the bones coincide), centred between them and moved
    // `offset` along x.
    static void CalculateRigidBodyCoords(Coords& out, Coords const& parent, Coords const& child, float offset);
    // Fused bone `index` of the description in world space, for a body placed
    // at `body`; the body's own placement when there is no such bone.
    static Coords const& CalculateFusedBoneCoords(Coords const& body, RigidBodyDescription const& description,
                                                  unsigned index, Coords& out);
    // The joint's frame: axes chosen by its basis number, origin by its
    // location number, from the two bodies and their placements.
    static void CalculateJointCoords(JointDescription const& joint, RigidBodyDescription const& body0,
                                     Coords const& body0Coords, RigidBodyDescription const& body1,
                                     Coords const& body1Coords, Coords& out);
    // Turns `frame` so that `axis` becomes its x row, keeping it right-handed
    // with its y row on the side of the reference's.
    static void ChangeConetwistBasis(JointAxis axis, Coords const& reference, Coords& frame);

    // "ball", "hinge", "fixed", "universal", "conetwist"; anything else none.
    static JointType ToJointType(std::string_view text);
    // "x", "y", "z", "-x", "-y", "-z"; anything else x.
    static JointAxis ToJointAxis(std::string_view text);
    static char const* ToText(JointType type);
    static char const* ToText(JointAxis axis);

    // "Crumple", "Random"; anything else the ordinary motion.
    static PhysicsMotion::Type GetEffectEnum(std::string_view text);
    // "Push": the unit vector from a to b; "Pull": from b to a; anything else,
    // or two equal points, zero.
    static Vec3 GetDirectionVec(std::string_view text, Vec3 const& a, Vec3 const& b);
    // The same for points of any regions.
    static Vec3 GetDirectionVec(std::string_view text, WorldVec3 const& a, WorldVec3 const& b);
    // "Right": against the placement's x axis; "Left": along it; anything else
    // zero.
    static Vec3 GetPushVec(std::string_view text, Coords const& placement);
    static Vec3 GetPushVec(std::string_view text, WorldCoords const& placement);
    // "Upward": (0, 3, 0); "Downward": (0, -3, 0); anything else zero.
    static Vec3 GetElevationVec(std::string_view text);
};

} // namespace GAME
