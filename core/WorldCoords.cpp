/*
 * Builds, combines and blends frames made of a region-relative origin and three axes. The rotation
 * work is handed to Coords and Quat, which know nothing of regions; the results are then joined
 * again with a WorldVec3 origin or a region.
 */
#include "core/WorldCoords.h"

#include "core/BinaryReader.h"
#include "core/Quat.h"

#include <cmath>

namespace GAME {
namespace {

constexpr size_t kCoordsRecordSize = 64;

// The frame `rows` (rotation only) at `eye`.
WorldCoords AtEye(WorldVec3 const& eye, Coords const& rows)
{
    return WorldCoords(eye, rows.X, rows.Y, rows.Z);
}

} // namespace

WorldCoords::WorldCoords(Region* region, Coords const& frame)
    : m_origin(region, frame.origin), m_x(frame.X), m_y(frame.Y), m_z(frame.Z)
{}

WorldCoords::WorldCoords(WorldVec3 const& origin, Vec3 const& x, Vec3 const& y, Vec3 const& z)
    : m_origin(origin), m_x(x), m_y(y), m_z(z)
{}

void WorldCoords::ClearRotation()
{
    Coords const identity;
    m_x = identity.X;
    m_y = identity.Y;
    m_z = identity.Z;
}

void WorldCoords::Orthonormalize()
{
    // Works on a copy and takes back just the axes, so the origin and its region stay as they
    // were.
    Coords rows = GetRegionCoords();
    rows.Orthonormalize();
    m_x = rows.X;
    m_y = rows.Y;
    m_z = rows.Z;
}

WorldCoords WorldCoords::Translation(WorldVec3 const& position)
{
    return AtEye(position, Coords());
}

WorldCoords WorldCoords::LookIn(WorldVec3 const& eye, Vec3 const& direction, Vec3 const& up)
{
    // The eye is passed as zero because AtEye uses only the rows and supplies the real origin
    // itself.
    return AtEye(eye, Coords::LookIn(Vec3(), direction, up));
}

WorldCoords WorldCoords::LookAt(WorldVec3 const& eye, WorldVec3 const& target, Vec3 const& up)
{
    return AtEye(eye, Coords::LookAt(Vec3(), target - eye, up));
}

WorldCoords WorldCoords::LookAtNoLean(WorldVec3 const& eye, WorldVec3 const& target, Vec3 const& up)
{
    Vec3 forward = target - eye;
    // Dropping the height keeps the view direction in the XZ plane: an offset of (3, 4, 0) becomes
    // (3, 0, 0).
    forward.y = 0.0f;
    return AtEye(eye, Coords::LookAt(Vec3(), forward, up));
}

WorldCoords WorldCoords::RotateAroundPoint(WorldCoords const& frame, WorldVec3 const& pivot, Vec3 const& axis,
                                           float angle)
{
    Coords const rotation = Coords::Rotation(axis, angle);
    Vec3 const offset = rotation.TransformVector(frame.GetOrigin() - pivot);
    WorldCoords result = frame * rotation;
    // Replaces the origin the product gave; the rotated offset is then added from the pivot, so
    // SetOrigin must come before Translate.
    result.SetOrigin(pivot);
    result.Translate(offset);
    return result;
}

WorldCoords operator*(WorldCoords const& frame, Coords const& local)
{
    Coords const placed = frame.GetRegionCoords() * local;
    return WorldCoords(frame.GetRegion(), placed);
}

bool WorldCoords::Read(BinaryReader& reader)
{
    uint8_t bytes[kCoordsRecordSize];
    // The whole record is taken before any member changes, so a failed read leaves the frame
    // intact.
    if (!reader.ReadBytes(bytes, sizeof(bytes)))
        return false;
    BinaryReader record(bytes, sizeof(bytes));
    record.ReadVec3(m_x);
    record.ReadVec3(m_y);
    record.ReadVec3(m_z);
    m_origin.Read(record);
    return true;
}

WorldCoords Lerp(WorldCoords const& a, WorldCoords const& b, float t)
{
    Quat const qa = Quat::FromRotation(a.GetXAxis(), a.GetYAxis(), a.GetZAxis());
    Quat const qb = Quat::FromRotation(b.GetXAxis(), b.GetYAxis(), b.GetZAxis());
    float weightA = 1.0f - t;
    // q and -q are the same rotation; a negative dot product means the blend would take the long
    // way round, so a's weight is negated, for example from 0.75 to -0.75 at t = 0.25.
    if (qa.x * qb.x + qa.y * qb.y + qa.z * qb.z + qa.w * qb.w < 0.0f)
        weightA = -weightA;
    Quat q(weightA * qa.x + t * qb.x, weightA * qa.y + t * qb.y, weightA * qa.z + t * qb.z, weightA * qa.w + t * qb.w);
    // A weighted sum of unit quaternions is generally shorter than 1: two with dot product 0 give
    // about 0.707 at t = 0.5.
    float const length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    q = Quat(q.x / length, q.y / length, q.z / length, q.w / length);
    return AtEye(Lerp(a.GetOrigin(), b.GetOrigin(), t), Coords::FromQuaternion(q, Vec3()));
}

} // namespace GAME
