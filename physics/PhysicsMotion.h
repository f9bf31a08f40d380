#pragma once

#include <cstdint>

namespace GAME {

// The kinds of motion effect that throw a dying body about; the records name
// them "Crumple" and "Random", and any other name is the ordinary motion.
namespace PhysicsMotion {
enum Type : int32_t
{
    Crumple = 0,
    Normal = 1,
    Random = 2,
};
} // namespace PhysicsMotion

} // namespace GAME
