/*
 * Derives a body's frame, bone offsets and box size from two bone placements, and measures how far
 * one frame's x axis leans from another's.
 */
#include "physics/RigidBodyDescription.h"

#include "physics/PhysicsUtil.h"
#include "scene/GraphicsMesh.h"

#include <algorithm>
#include <cmath>

namespace GAME {

namespace {

// The signed angle of (k, c) from the k axis, taken as none when c is 0.1 or
// less in size.
float GetLeanAngle(float k, float c)
{
    float const lengthSquared = k * k + c * c;
    // The zero test also prevents a division by zero below. For k = 1 and c = -1 the result is
    // -pi/4.
    if (lengthSquared == 0.0f || !(std::fabs(c) > 0.1f))
        return 0.0f;
    // Rounding can push the quotient just past 1, where acos would give NaN.
    float const angle = std::acos(std::clamp(k / std::sqrt(lengthSquared), -1.0f, 1.0f));
    return c < 0.0f ? -angle : angle;
}

} // namespace

void RigidBodyDescription::InitFromBones(Coords const& parentWorld, Coords const& childWorld, Coords& bodyCoords)
{
    PhysicsUtil::CalculateRigidBodyCoords(bodyCoords, parentWorld, childWorld, 0.0f);
    // Afterwards bodyCoords * parentCoords gives the parent's world placement back, which joint
    // placement relies on.
    Coords const toBody = bodyCoords.GetInverse();
    parentCoords = toBody * parentWorld;
    childCoords = toBody * childWorld;
    shape = 0;
    collides = true;
    float const length = Distance(parentWorld.origin, childWorld.origin);
    // Bones 2 apart give a half length of 0.8, leaving 0.2 free at each end.
    extents = Vec3(0.4f * length, 0.16f * length, 0.16f * length);
}

void RigidBodyDescription::Init(Coords const& meshCoords, GraphicsMesh const& mesh, SkeletalPose const& pose,
                                Coords& bodyCoords)
{
    InitFromBones(meshCoords * mesh.GetAbsCoords(pose, parentBone), meshCoords * mesh.GetAbsCoords(pose, childBone),
                  bodyCoords);
}

void RigidBodyDescription::GetRotationAngles(Vec3& angles, Coords const& a, Coords const& b)
{
    Vec3 const& u = b.X;
    angles.x = 0.0f;
    angles.y = GetLeanAngle(Dot(u, a.X), Dot(u, a.Z));
    angles.z = GetLeanAngle(Dot(u, a.X), Dot(u, a.Y));
}

} // namespace GAME
