/*
 * Gives a grid without cells its do-nothing behaviour and derives a bounding box on demand from
 * the virtual extents, keeping it until it is invalidated.
 */
#include "world/GridBase.h"

namespace GAME {

constinit RTTI_ClassInfo GridBase::classInfo{nullptr, &GridBase::RTTI_new};

bool GridBase::Load(BinaryReader&)
{
    // Succeeds without consuming anything, so the reader stays where it was.
    return true;
}

void GridBase::Save(BinaryWriter&) {}

void GridBase::AddToScene(GraphicsScene&, Frustum const&, Frustum const*) {}

void GridBase::PreLoadFrustums(Frustum const*, int) {}

void GridBase::PreLoad(bool) {}

void GridBase::PostLoad() {}

void GridBase::Update(Frustum const*, int, int) {}

void GridBase::Resize(int, int, int) {}

void GridBase::GeometryBusStop(ABBox const&, mem::vector<GeometryBusAdvanced::Vertex>&,
                               mem::vector<GeometryBusAdvanced::Face>&, IntVec3 const&, float)
{}

void GridBase::GeometryBusStop(ABBox const&, mem::vector<GeometryBus::SimpleFace>&, IntVec3 const&) {}

ABBox GridBase::GetBoundingBox()
{
    if (!m_boxValid)
        UpdateBoundingBox();
    return m_boundingBox;
}

void GridBase::UpdateBoundingBox()
{
    m_boxValid = true;
    Vec3 const half(GetWidth() * 0.5f, GetHeight() * 0.5f, GetDepth() * 0.5f);
    // Centre and half extents are equal because one corner sits at the origin: extents 40, 6, 16
    // give centre and half (20, 3, 8).
    m_boundingBox = ABBox(half, half);
}

void GridBase::GetIntersection(Ray const&, Intersection&, PhysicsSurface, float) {}

} // namespace GAME
