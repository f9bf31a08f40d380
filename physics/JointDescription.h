#pragma once

#include "physics/JointType.h"

namespace GAME {

// One joint between two rag-doll bodies of a skinned mesh, as the mesh file's
// "JointDescription" records give it. The location and basis numbers choose
// where the joint's origin and axes come from (PhysicsUtil::
// CalculateJointCoords). Plain value; any thread.
struct JointDescription
{
    // Indices into the mesh's rigid-body descriptions.
    int rigidBody0 = 0;
    int rigidBody1 = 0;
    JointType jointType = JOINT_TYPE_NONE;
    int jointLocation = 3;
    int jointBasis = 0;
    JointAxis jointAxis0 = JOINT_AXIS_X;
    float loStop0 = 0.0f;
    float hiStop0 = 0.0f;
    JointAxis jointAxis1 = JOINT_AXIS_X;
    float loStop1 = 0.0f;
    float hiStop1 = 0.0f;
    bool breakable = false;
    int breakChance = 50;
};

} // namespace GAME
