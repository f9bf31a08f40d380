#include "core/Coords.h"

namespace GAME {

Coords const& Coords::Identity()
{
    // A function-local static: initialised once, thread-safely, on first use.
    static Coords const identity;
    return identity;
}

Quat Quat::FromRotation(Coords const& frame)
{
    return FromRotation(frame.X, frame.Y, frame.Z);
}

} // namespace GAME
