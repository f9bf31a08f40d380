#include "effects/Billboard.h"

namespace GAME {

RTTI_DEFINE_CLASS(Billboard, Entity)

void Billboard::UpdateBoundingBox()
{
    Coords const frame = m_placement.GetRegionCoords();
    Vec3 const centre = frame.origin + frame.X * m_offset.x + frame.Y * m_offset.y + frame.Z * m_offset.z;
    SetRegionBoundingBox(ABBox(centre, Vec3(0.5f, 0.5f, 0.5f)), false);
}

} // namespace GAME
