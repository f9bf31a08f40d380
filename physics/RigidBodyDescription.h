#pragma once

#include "core/Coords.h"
#include "core/Name.h"
#include "core/Vec3.h"

#include <string>
#include <vector>

namespace GAME {

class GraphicsMesh;
class SkeletalPose;

// A bone carried rigidly by a rag-doll body: its placement relative to the
// body. Plain value; any thread.
struct FusedBone
{
    Name name;
    std::string nameText;
    Coords coords;
};

// One rag-doll body of a skinned mesh: the two bones it follows, its shape
// and material, and the bones fused onto it, as the mesh file's
// "RigidBodyDescription" records give them. Plain value; any thread.
struct RigidBodyDescription
{
    Name parentBone;
    // The parent bone's placement relative to the body.
    Coords parentCoords;
    Name childBone;
    Coords childCoords;
    int shape = 0;
    // Half extents of the body's shape.
    Vec3 extents;
    bool collides = false;
    float mass = 1.0f;
    float friction = 1.0f;
    float restitution = 0.0f;
    float adjustment = 0.0f;
    std::vector<FusedBone> fusedBones;
    std::string parentName;
    std::string childName;
    bool playFallSound = false;

    // Fills the body from the world placements of its parent and child bones
    // and returns its placement in `bodyCoords`: the body lies between the
    // bones, its x axis along them; its shape is a box 0.4 of their distance
    // long and 0.16 of it wide and high, and it collides.
    void InitFromBones(Coords const& parentWorld, Coords const& childWorld, Coords& bodyCoords);
    // The same for the bones parentBone and childBone of `mesh` in `pose`,
    // carried into the world by meshCoords.
    void Init(Coords const& meshCoords, GraphicsMesh const& mesh, SkeletalPose const& pose, Coords& bodyCoords);

    // The angles about y and z (x is 0) by which b's x axis leans from a's x
    // axis towards a's z and y axes; a lean of 0.1 or less counts as none.
    static void GetRotationAngles(Vec3& angles, Coords const& a, Coords const& b);
};

} // namespace GAME
