/*
 * Answers ray queries against a posed mesh instance, draws its boxes for debugging, and carries
 * its pose and object-space box through save records and network packets. Picking tries the mesh's
 * collision shape first, then its hit boxes, then the instance's own box, while line of sight
 * looks at hit boxes alone. Both readers fill a temporary pose and commit it only once the box is
 * known to fit, then rebuild the region-space box from the new object-space one.
 */
#include "scene/GraphicsMeshInstance.h"

#include "core/BinaryReader.h"
#include "core/BinaryWriter.h"
#include "core/Intersection.h"
#include "core/Log.h"
#include "core/Ray.h"
#include "graphics/DebugRenderManager.h"
#include "network/NetPacketBuffer.h"
#include "physics/PhysicsMeshBase.h"
#include "scene/GraphicsMeshInstanceResources.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace GAME {
namespace {

// A posed hit box with its centre and half extents scaled; axes unchanged.
OBBox ScaledHitBox(GraphicsMesh::HitBox const& hit, Vec3 const& scale)
{
    OBBox box;
    box.X = hit.frame.X;
    box.Y = hit.frame.Y;
    box.Z = hit.frame.Z;
    box.center = MultiplyComponents(hit.frame.origin, scale);
    box.half = MultiplyComponents(hit.half, scale);
    return box;
}

} // namespace

// ---- Picking and debug boxes ----

void GraphicsMeshInstance::GetIntersection(Ray const& ray, Intersection& result, PhysicsSurface surface) const
{
    // Infinity stands for a miss. The box paths below write point and surface only after a finite
    // distance, so a miss there leaves whatever the caller had in them.
    result.distance = std::numeric_limits<float>::infinity();
    if (m_mesh == nullptr)
        return;
    m_mesh->EnsureAvailable();
    if (PhysicsMeshBase const* collision = m_mesh->GetPhysicsMesh()) {
        collision->GetIntersection(ray, result, surface, m_scale, std::numeric_limits<float>::infinity());
        return;
    }
    // Without a collision mesh, surfaces 0 and 8 end as a miss; other values fall back to the
    // boxes.
    if (surface == 0 || surface == 8)
        return;
    uint32_t const hitBoxes = m_mesh->GetNumHitBoxes();
    if (hitBoxes > 0) {
        for (uint32_t i = 0; i < hitBoxes; ++i) {
            GraphicsMesh::HitBox const hit = m_mesh->GetHitBox(i, m_pose);
            OBBox const box = ScaledHitBox(hit, m_scale);
            result.distance = std::min(result.distance, box.GetRayIntersection(ray));
        }
    } else {
        result.distance = m_objectBox.IntersectRay(ray);
    }
    if (std::isfinite(result.distance)) {
        result.surface = Intersection::kNoSurface;
        // The distance counts in lengths of the ray's direction: with direction (0, 0, 2) and
        // distance 3, the point lies 6 units along z from the origin.
        result.point = ray.origin + ray.direction * result.distance;
    }
}

// True means a clear line. Only hit boxes named BlockLOS count, so a mesh without one blocks
// nothing, whatever its collision mesh looks like.
bool GraphicsMeshInstance::CheckLOS(Ray const& ray, float distance) const
{
    static Name const blockLOS = Name::Create("BlockLOS");
    if (m_mesh == nullptr)
        return true;
    m_mesh->EnsureAvailable();
    uint32_t const hitBoxes = m_mesh->GetNumHitBoxes();
    for (uint32_t i = 0; i < hitBoxes; ++i) {
        m_mesh->MarkAsTouched();
        GraphicsMesh::HitBox const hit = m_mesh->GetHitBox(i, m_pose);
        if (hit.name != blockLOS)
            continue;
        OBBox box = ScaledHitBox(hit, m_scale);
        // Strictly nearer: with distance 10, a box met at 9.9 blocks and one met at exactly 10
        // does not. The first blocker ends the search.
        if (box.GetRayIntersection(ray) < distance)
            return false;
    }
    return true;
}

void GraphicsMeshInstance::GetNormal(Ray const& ray, Vec3& normal) const
{
    if (m_mesh != nullptr)
        m_mesh->GetNormal(ray, m_scale, normal);
}

void GraphicsMeshInstance::GetAllAttachedPoints(std::vector<Name>& names) const
{
    if (m_mesh != nullptr)
        m_mesh->GetAllAttachedPoints(names);
}

void GraphicsMeshInstance::RenderHitBoxes(Region* region, Vec3 const& offset) const
{
    if (m_mesh == nullptr)
        return;
    m_mesh->EnsureAvailable();
    DebugRenderManager* debug = Singleton<DebugRenderManager>::Get();
    uint32_t const hitBoxes = m_mesh->GetNumHitBoxes();
    for (uint32_t i = 0; i < hitBoxes; ++i) {
        GraphicsMesh::HitBox const hit = m_mesh->GetHitBox(i, m_pose);
        // Scaled by the same helper as picking, so the box drawn is the one a ray is tested
        // against, moved by the offset.
        OBBox box = ScaledHitBox(hit, m_scale);
        box.center = box.center + offset;
        debug->RenderBox(region, box, kMeshInstanceBoxColor);
    }
}

void GraphicsMeshInstance::RenderBoundingBox(Region* region, Vec3 const& offset) const
{
    if (m_mesh != nullptr)
        m_mesh->EnsureAvailable();
    // A copy is shifted, so the stored box keeps its place. It is drawn even when there is no
    // mesh.
    OBBox box = m_regionOBBox;
    box.center = box.center + offset;
    Singleton<DebugRenderManager>::Get()->RenderBox(region, box, kMeshInstanceBoxColor);
}

// ---- Saved state and replication ----

void GraphicsMeshInstance::SaveState(BinaryWriter& writer) const
{
    // RestoreState reads pose, centre and half extents back in this order; change both together.
    m_pose.WriteData(writer, false);
    writer.WriteVec3(m_objectBox.center);
    writer.WriteVec3(m_objectBox.half);
}

bool GraphicsMeshInstance::RestoreState(BinaryReader& reader)
{
    // Read into a copy so that a record cut short leaves the pose as it was.
    SkeletalPose pose = m_pose;
    // 24 bytes are two vectors of three 4-byte floats. Checking before anything is stored keeps
    // the old pose and the old box together on failure.
    if (!pose.ReadData(reader) || reader.GetRemaining() < 24) {
        Log(LOG_ERROR, "GraphicsMeshInstance: saved state runs past its data");
        return false;
    }
    m_pose = pose;
    reader.ReadVec3(m_objectBox.center);
    reader.ReadVec3(m_objectBox.half);
    m_boxRestored = true;
    UpdateRegionSpaceBoundingBox();
    return true;
}

void GraphicsMeshInstance::WriteReplicationData(NetPacketOutBuffer& out) const
{
    m_pose.WriteReplicationData(out);
    out.Add(&m_objectBox.center);
    out.Add(&m_objectBox.half);
}

bool GraphicsMeshInstance::ReadReplicationData(NetPacketInBuffer& in)
{
    SkeletalPose pose = m_pose;
    if (!pose.ReadReplicationData(in))
        return false;
    if (in.GetRemaining() < 24) {
        Log(LOG_ERROR, "GraphicsMeshInstance: replicated box cut short");
        in.MarkMalformed();
        return false;
    }
    m_pose = pose;
    in.Remove(m_objectBox.center);
    in.Remove(m_objectBox.half);
    m_boxRestored = true;
    UpdateRegionSpaceBoundingBox();
    return true;
}

void GraphicsMeshInstance::LogInfo() const
{
    Log(LOG_NORMAL, "GraphicsMeshInstance:");
    if (m_mesh != nullptr)
        m_mesh->LogInfo();
    else
        Log(LOG_NORMAL, "   mesh: NULL");
    Log(LOG_NORMAL, "   object space bounding box:");
    Log(LOG_NORMAL, "       origin: (%f, %f, %f)", m_objectBox.center.x, m_objectBox.center.y, m_objectBox.center.z);
    Log(LOG_NORMAL, "       extents: (%f, %f, %f)", m_objectBox.half.x, m_objectBox.half.y, m_objectBox.half.z);
    Log(LOG_NORMAL, "   region space bounding box:");
    Log(LOG_NORMAL, "       origin: (%f, %f, %f)", m_regionOBBox.center.x, m_regionOBBox.center.y,
        m_regionOBBox.center.z);
    Log(LOG_NORMAL, "       extents: (%f, %f, %f)", m_regionOBBox.half.x, m_regionOBBox.half.y, m_regionOBBox.half.z);
}

} // namespace GAME
