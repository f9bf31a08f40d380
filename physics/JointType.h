#pragma once

#include <cstdint>

namespace GAME {

// How a joint of a rag-doll ties its two bodies together.
enum JointType : int32_t
{
    JOINT_TYPE_NONE = 0,
    JOINT_TYPE_BALL = 1,
    JOINT_TYPE_HINGE = 2,
    JOINT_TYPE_FIXED = 3,
    JOINT_TYPE_UNIVERSAL = 4,
    JOINT_TYPE_CONETWIST = 5,
};

// The axis of a joint's frame that a joint turns about, possibly reversed.
enum JointAxis : int32_t
{
    JOINT_AXIS_X = 0,
    JOINT_AXIS_Y = 1,
    JOINT_AXIS_Z = 2,
    JOINT_AXIS_NEG_X = 3,
    JOINT_AXIS_NEG_Y = 4,
    JOINT_AXIS_NEG_Z = 5,
};
} // namespace GAME
