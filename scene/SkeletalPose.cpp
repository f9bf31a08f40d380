/*
 * Holds a skeleton's pose as affine parts per bone and builds, blends, packs and transfers them.
 * Whatever the source, a frame, another pose, saved data or a packet, CacheCoords builds the
 * bone's frame before SetBone puts the parts in the table and StoreFrame copies the frame to a
 * second array. Frame lookups read that array by table position, so the two must stay in step.
 * Code that changes parts in place has to rebuild the frame and store it again.
 */
#include "scene/SkeletalPose.h"

#include "core/BinaryReader.h"
#include "core/BinaryWriter.h"
#include "core/Log.h"
#include "core/Mat3.h"
#include "network/NetPacketBuffer.h"

#include <cmath>

namespace GAME {

constinit SkeletalPose::AffineParts const SkeletalPose::affineIdentity{};

namespace {

// Bytes of one bone in the saved form.
constexpr size_t kShortBoneBytes = 4 + 12 + 4;
constexpr size_t kFullBoneBytes = kShortBoneBytes + 12 + 4;

// Maps -1 to 0 and 1 to 255. Truncation sends 0 to 127 (from 127.5), which unpacks to about
// -0.004, so a zero component does not survive a round trip exactly.
uint32_t PackComponent(float c)
{
    float const scaled = (c + 1.0f) * 127.5f;
    // Also catches NaN, which compares false both ways.
    if (!(scaled >= 0.0f))
        return 0;
    if (scaled >= 255.0f)
        return 255;
    return static_cast<uint32_t>(scaled);
}

float UnpackComponent(uint32_t byte)
{
    // The mask lets callers pass the packed word merely shifted, with higher components still in
    // it.
    return static_cast<float>(byte & 0xFFu) * 0.007843138f - 1.0f;
}

} // namespace

void SkeletalPose::SetBone(Name bone, AffineParts const& parts)
{
    StoreFrame(m_bones.Insert(bone, parts));
}

void SkeletalPose::StoreFrame(AffineParts const* parts)
{
    // Null means the table did not take the bone, so no frame may be added for it either.
    if (parts == nullptr)
        return;
    // A new bone's position equals the current size of m_frames, so appending keeps both in step;
    // a smaller position is a bone being replaced.
    uint32_t const position = m_bones.GetPosition(parts);
    if (position < m_frames.size()) {
        m_frames[position] = parts->coords;
        return;
    }
    // Room for every bone at once (a copied pose has only what it holds), so
    // that a frame a caller holds stays where it is.
    if (m_frames.capacity() < kMaxBones)
        m_frames.reserve(kMaxBones);
    m_frames.push_back(parts->coords);
}

void SkeletalPose::SetBoneCoords(Name bone, Coords const& frame)
{
    Coords axes = frame;
    AffineParts parts;
    // A negative triple product means a mirrored frame, which no quaternion can express. Y is
    // flipped and the flip kept in the scale: X (1, 0, 0), Y (0, -1, 0), Z (0, 0, 1) gives -1, the
    // rotation becomes the identity and the scale turns Y back.
    if (Dot(axes.X, Cross(axes.Y, axes.Z)) < 0.0f) {
        axes.Y = -axes.Y;
        parts.scale = Vec3(1.0f, -1.0f, 1.0f);
    }
    // Scale and skew in the given frame are lost here, so the frame CacheCoords builds can differ
    // from the one passed in.
    axes.Orthonormalize();
    parts.rotation = Quat::FromRotation(axes.X, axes.Y, axes.Z);
    parts.translation = frame.origin;
    CacheCoords(parts);
    SetBone(bone, parts);
}

SkeletalPose::AffineParts const& SkeletalPose::GetBone(Name bone) const
{
    AffineParts const* parts = m_bones.Find(bone);
    return parts ? *parts : affineIdentity;
}

Coords const& SkeletalPose::GetBoneCoords(Name bone) const
{
    int32_t const position = m_bones.FindPosition(bone);
    return position >= 0 ? m_frames[static_cast<uint32_t>(position)] : Coords::Identity();
}

Coords const& SkeletalPose::FindBoneCoords(Name bone, uint32_t& hint) const
{
    int32_t const position = m_bones.FindPosition(bone);
    if (position < 0) {
        // kNoHint is never below the bone count, so the next call searches again and finds the
        // bone if it has joined by then.
        hint = kNoHint;
        return Coords::Identity();
    }
    hint = static_cast<uint32_t>(position);
    return m_frames[hint];
}

void SkeletalPose::RemoveBoneTranslation(Name bone)
{
    if (AffineParts* parts = m_bones.Find(bone)) {
        parts->translation = Vec3();
        // StoreFrame copies parts->coords, so the frame has to be rebuilt first.
        CacheCoords(*parts);
        StoreFrame(parts);
    }
}

void SkeletalPose::Add(SkeletalPose const& other)
{
    // Adding a pose to itself would change nothing and would write to the table while walking it.
    if (&other == this)
        return;
    other.m_bones.ForEach([this](Name bone, AffineParts const& parts) { SetBone(bone, parts); });
}

void SkeletalPose::Blend(SkeletalPose const& other, float weight)
{
    other.m_bones.ForEach([this, weight](Name bone, AffineParts const& parts) {
        // A bone this pose lacks starts from the identity: with weight 0.25, an x translation of 8
        // arrives as 2. The result is a separate value, as GetBone may refer to the entry SetBone
        // overwrites.
        AffineParts const blended = Interpolate(GetBone(bone), parts, weight);
        SetBone(bone, blended);
    });
}

SkeletalPose::AffineParts SkeletalPose::Interpolate(AffineParts const& a, AffineParts const& b, float t)
{
    AffineParts result;
    result.translation = a.translation * (1.0f - t) + b.translation * t;
    result.scale = a.scale * (1.0f - t) + b.scale * t;
    result.rotation = Slerp(a.rotation, b.rotation, t);
    result.stretchRotation = Slerp(a.stretchRotation, b.stretchRotation, t);
    CacheCoords(result);
    return result;
}

Quat SkeletalPose::Slerp(Quat const& p, Quat const& q, float t)
{
    Quat to = q;
    float d = p.x * q.x + p.y * q.y + p.z * q.z + p.w * q.w;
    if (d < 0.0f) {
        to = Quat(-q.x, -q.y, -q.z, -q.w);
        d = -d;
    }
    float a = 1.0f - t;
    float b = t;
    // Near a cosine of 1 the sine goes to 0, and rounding can push d above 1, where acos gives
    // NaN, so the plain weights stay. At d = 0 and t = 0.5 both weights are about 0.707.
    if (d < 0.9999f) {
        float const theta = std::acos(d);
        float const sinTheta = std::sin(theta);
        a = std::sin((1.0f - t) * theta) / sinTheta;
        b = std::sin(t * theta) / sinTheta;
    }
    return {p.x * a + to.x * b, p.y * a + to.y * b, p.z * a + to.z * b, p.w * a + to.w * b};
}

void SkeletalPose::CacheCoords(AffineParts& parts)
{
    Mat3 rotation;
    rotation.SetFromQuaternion(parts.rotation);
    Mat3 stretch;
    stretch.SetFromQuaternion(parts.stretchRotation);
    // Scaling row r by scale[r] gives S x R(stretch), so the scale acts after the stretch rotation
    // and before the main one.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            stretch(r, c) *= parts.scale[r];
    Mat3 const m = Mat3::Multiply(rotation, stretch);
    parts.coords.X = Vec3(m(0, 0), m(1, 0), m(2, 0));
    parts.coords.Y = Vec3(m(0, 1), m(1, 1), m(2, 1));
    parts.coords.Z = Vec3(m(0, 2), m(1, 2), m(2, 2));
    parts.coords.origin = parts.translation;
}

uint32_t SkeletalPose::PackQuaternion(Quat const& q)
{
    return PackComponent(q.x) | PackComponent(q.y) << 8 | PackComponent(q.z) << 16 | PackComponent(q.w) << 24;
}

Quat SkeletalPose::UnpackQuaternion(uint32_t packed)
{
    return {UnpackComponent(packed), UnpackComponent(packed >> 8), UnpackComponent(packed >> 16),
            UnpackComponent(packed >> 24)};
}

void SkeletalPose::WriteData(BinaryWriter& writer, bool full) const
{
    writer.WriteUInt32(m_bones.GetCount());
    writer.WriteUInt32(full ? 1u : 0u);
    m_bones.ForEach([&writer, full](Name bone, AffineParts const& parts) {
        writer.WriteUInt32(bone.GetDigest());
        writer.WriteVec3(parts.translation);
        writer.WriteUInt32(PackQuaternion(parts.rotation));
        if (full) {
            writer.WriteVec3(parts.scale);
            writer.WriteUInt32(PackQuaternion(parts.stretchRotation));
        }
    });
}

bool SkeletalPose::ReadData(BinaryReader& reader)
{
    if (reader.GetRemaining() < 8)
        return false;
    uint32_t const count = reader.ReadUInt32();
    bool const full = reader.ReadUInt32() != 0;
    size_t const boneBytes = full ? kFullBoneBytes : kShortBoneBytes;
    if (!reader.HasRecords(count, boneBytes)) {
        Log(LOG_ERROR, "SkeletalPose: %u bones run past the saved data", count);
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        Name bone;
        bone.SetDigest(reader.ReadUInt32());
        AffineParts parts;
        reader.ReadVec3(parts.translation);
        parts.rotation = UnpackQuaternion(reader.ReadUInt32());
        if (full) {
            reader.ReadVec3(parts.scale);
            parts.stretchRotation = UnpackQuaternion(reader.ReadUInt32());
        } else {
            parts.stretchRotation = Quat(0.0f, 0.0f, 0.0f, 0.0f);
        }
        CacheCoords(parts);
        SetBone(bone, parts);
    }
    return true;
}

void SkeletalPose::WriteReplicationData(NetPacketOutBuffer& out) const
{
    uint32_t const count = m_bones.GetCount();
    out.Add(&count);
    m_bones.ForEach([&out](Name bone, AffineParts const& parts) {
        uint32_t const digest = bone.GetDigest();
        uint32_t const rotation = PackQuaternion(parts.rotation);
        uint32_t const stretch = PackQuaternion(parts.stretchRotation);
        out.Add(&digest);
        out.Add(&parts.translation);
        out.Add(&rotation);
        out.Add(&parts.scale);
        out.Add(&stretch);
    });
}

bool SkeletalPose::ReadReplicationData(NetPacketInBuffer& in)
{
    uint32_t count = 0;
    if (!in.Remove(count))
        return false;
    // A peer's count is checked against what the table can hold and what the
    // payload still has before anything is set, so a bad record changes
    // nothing.
    if (count > kMaxBones || count > in.GetRemaining() / kFullBoneBytes) {
        Log(LOG_ERROR, "SkeletalPose: replicated pose of %u bones refused (%zu bytes left)", count, in.GetRemaining());
        in.MarkMalformed();
        return false;
    }
    // The count test above made sure that 36 bytes per bone are left, so the results of Remove are
    // not checked. It divides the remaining bytes, which cannot overflow as a product could; 100
    // bytes allow 2 bones.
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t digest = 0, rotation = 0, stretch = 0;
        AffineParts parts;
        in.Remove(digest);
        in.Remove(parts.translation);
        in.Remove(rotation);
        in.Remove(parts.scale);
        in.Remove(stretch);
        parts.rotation = UnpackQuaternion(rotation);
        parts.stretchRotation = UnpackQuaternion(stretch);
        CacheCoords(parts);
        Name bone;
        bone.SetDigest(digest);
        SetBone(bone, parts);
    }
    return true;
}

} // namespace GAME
