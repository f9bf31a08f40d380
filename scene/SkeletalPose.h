#pragma once

#include "core/Coords.h"
#include "core/Name.h"
#include "core/Quat.h"
#include "core/Vec3.h"
#include "scene/NameTable.h"

#include <cstdint>
#include <vector>

namespace GAME {

class BinaryReader;
class BinaryWriter;
class NetPacketInBuffer;
class NetPacketOutBuffer;

// The state of a skeleton at one moment: for each bone, by its Name, the
// bone's local transform as affine parts together with the frame built from
// them. Animations sample into poses, channels blend them, meshes read the
// frames. A plain value: one thread uses a pose at a time.
class SkeletalPose
{
public:
    struct AffineParts
    {
        Vec3 translation;
        Quat rotation;
        Vec3 scale{1.0f, 1.0f, 1.0f};
        Quat stretchRotation;
        // Always what the parts above build (CacheCoords).
        Coords coords;
    };

    // Translation 0, rotation and stretch identity, scale 1, identity frame.
    static AffineParts const affineIdentity;

    SkeletalPose() = default;

    // Inserts or replaces the bone's parts as given, frame included. A pose
    // holds at most 503 bones; further bones are dropped.
    void SetBone(Name bone, AffineParts const& parts);
    // Decomposes a frame into parts (a mirrored frame gets scale (1, -1, 1))
    // and sets them.
    void SetBoneCoords(Name bone, Coords const& frame);
    // affineIdentity when the pose lacks the bone.
    AffineParts const& GetBone(Name bone) const;
    // The identity frame when the pose lacks the bone.
    Coords const& GetBoneCoords(Name bone) const;
    // The same, for callers that ask for the same bones of a pose frame after
    // frame (posing a skeleton): `hint` is where the bone was found last
    // time, checked before it is used and updated when the bone has moved.
    // Start it at kNoHint.
    Coords const& GetBoneCoords(Name bone, uint32_t& hint) const
    {
        if (hint < m_bones.GetCount() && m_bones.GetKeyAt(hint) == bone)
            return m_frames[hint];
        return FindBoneCoords(bone, hint);
    }
    static constexpr uint32_t kNoHint = 0xFFFFFFFFu;
    // The frame at a position (positions follow the order in which bones
    // first joined the pose) when the bone is the one there, else null.
    Coords const* GetBoneCoordsAt(uint32_t position, Name bone) const
    {
        return position < m_bones.GetCount() && m_bones.GetKeyAt(position) == bone ? &m_frames[position] : nullptr;
    }
    bool ContainsBone(Name bone) const { return m_bones.Contains(bone); }
    bool IsEmpty() const { return m_bones.IsEmpty(); }
    uint32_t GetNumBones() const { return m_bones.GetCount(); }
    void RemoveBoneTranslation(Name bone);
    void Reset()
    {
        m_bones.Clear();
        m_frames.clear();
    }

    // Every bone of the other pose, in its slot order, replaces or joins
    // this pose's.
    void Add(SkeletalPose const& other);
    // Moves every bone of the other pose from this pose's parts (or the
    // identity) towards the other's by `weight`; bones only this pose has
    // stay.
    void Blend(SkeletalPose const& other, float weight);
    // Calls visit(Name, AffineParts const&) for every bone in slot order.
    template <class Visitor> void ForEachBone(Visitor&& visit) const { m_bones.ForEach(visit); }

    // Translation and scale linearly, both rotations by Slerp; frame rebuilt.
    static AffineParts Interpolate(AffineParts const& a, AffineParts const& b, float t);
    // The shorter way round; linear above a cosine of 0.9999; not normalised.
    static Quat Slerp(Quat const& p, Quat const& q, float t);
    // Rebuilds the frame: axes are the columns of R(rotation) x S(scale) x
    // R(stretch), origin the translation. Quaternions are used as they are.
    static void CacheCoords(AffineParts& parts);

    // One byte per component, x in the low byte: (c + 1) x 127.5 truncated,
    // components outside [-1, 1] clamped.
    static uint32_t PackQuaternion(Quat const& q);
    static Quat UnpackQuaternion(uint32_t packed);

    // The saved form. The short form (full false) leaves out scale and
    // stretch; reading it gives scale 1 and a zero stretch quaternion, which
    // builds the same frame as the identity.
    void WriteData(BinaryWriter& writer, bool full) const;
    // Sets every bone read (other bones stay). False, with the pose
    // unchanged, when the count runs past the data.
    bool ReadData(BinaryReader& reader);

    // The network form, always full: u32 count, then per bone the digest,
    // translation, packed rotation, scale and packed stretch. The reader
    // takes a peer's record: a count above 503 or running past the payload
    // is refused (buffer marked malformed) with the pose unchanged.
    void WriteReplicationData(NetPacketOutBuffer& out) const;
    bool ReadReplicationData(NetPacketInBuffer& in);

    static constexpr uint32_t kMaxBones = 503;

private:
    void StoreFrame(AffineParts const* parts);
    // GetBoneCoords with a hint that missed.
    Coords const& FindBoneCoords(Name bone, uint32_t& hint) const;

    NameTable<AffineParts> m_bones;
    // Each bone's frame again, by its position in m_bones: posing reads only
    // frames, and packed apart from the other parts they take a third of the
    // memory.
    std::vector<Coords> m_frames;
};

} // namespace GAME
