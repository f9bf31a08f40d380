#include "effects/DecalSet.h"

namespace GAME {

void DecalSet::AddDecal(DecalType* type, Coords const& frame, uint32_t flags)
{
    m_decals.push_back(Decal{type, frame, flags, 0});
}

void DecalSet::Update(int milliseconds)
{
    if (milliseconds <= 0)
        return;
    for (Decal& decal : m_decals)
        decal.age += milliseconds;
}

} // namespace GAME
