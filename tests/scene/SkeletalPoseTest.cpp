/*
 * Checks how a pose stores bones by name, each as translation, rotation, scale and stretch
 * rotation with a cached frame, and how it blends, copies and saves them. A lookup by name of an
 * absent bone gives the shared identity instead of failing, while a lookup at a position gives
 * null unless that very bone is there. The frame is derived data: it is not saved, and reading
 * rebuilds it from the parts. Packing a rotation to 8 bits per component loses precision, so round
 * trips are compared with a tolerance or start from values already on that grid.
 */
#include "scene/SkeletalPose.h"

#include "core/BinaryReader.h"
#include "core/BinaryWriter.h"
#include "network/NetPacketBuffer.h"
#include "tests/support/MathExpect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace GAME::Test {
namespace {

using Parts = SkeletalPose::AffineParts;

// Fills the cached frame as the last step, since it is computed from the four other members;
// changing one of them afterwards leaves the frame as it was.
Parts MakeParts(Vec3 translation, Quat rotation, Vec3 scale = {1, 1, 1}, Quat stretch = {})
{
    Parts parts;
    parts.translation = translation;
    parts.rotation = rotation;
    parts.scale = scale;
    parts.stretchRotation = stretch;
    SkeletalPose::CacheCoords(parts);
    return parts;
}

// A quaternion holds the half angle: 90 degrees gives z and w of about 0.7071, and angle 0 gives
// the identity.
Quat AboutZ(float angle)
{
    return {0.0f, 0.0f, std::sin(angle * 0.5f), std::cos(angle * 0.5f)};
}

class SkeletalPoseTest : public ::testing::Test
{
protected:
    Name const m_hip = Name::Create("Bip01 Pelvis");
    Name const m_head = Name::Create("Bip01 Head");
};

TEST_F(SkeletalPoseTest, MissingBonesReadAsIdentity)
{
    SkeletalPose pose;
    EXPECT_TRUE(pose.IsEmpty());
    EXPECT_FALSE(pose.ContainsBone(m_hip));
    // Compares addresses: a missing bone gives a reference to the one shared identity, not a fresh
    // copy.
    EXPECT_EQ(&pose.GetBone(m_hip), &SkeletalPose::affineIdentity);
    EXPECT_EQ(pose.GetBoneCoords(m_hip), Coords::Identity());
    Parts const& identity = SkeletalPose::affineIdentity;
    EXPECT_EQ(identity.translation, Vec3());
    EXPECT_EQ(identity.rotation, Quat(0, 0, 0, 1));
    EXPECT_EQ(identity.scale, Vec3(1, 1, 1));
    EXPECT_EQ(identity.stretchRotation, Quat(0, 0, 0, 1));
    EXPECT_EQ(identity.coords, Coords::Identity());
    pose.RemoveBoneTranslation(m_hip);
    EXPECT_TRUE(pose.IsEmpty());
}

TEST_F(SkeletalPoseTest, SetBoneKeepsTheGivenFrameAndRemoveTranslationRebuildsIt)
{
    SkeletalPose pose;
    Parts parts = MakeParts({1, 2, 3}, AboutZ(0.5f));
    // The origin now disagrees with the translation (1, 2, 3), so the next check can tell a frame
    // kept as given from one computed anew.
    parts.coords.origin = Vec3(9, 9, 9);
    pose.SetBone(m_hip, parts);
    EXPECT_EQ(pose.GetBoneCoords(m_hip).origin, Vec3(9, 9, 9));
    pose.RemoveBoneTranslation(m_hip);
    EXPECT_EQ(pose.GetBone(m_hip).translation, Vec3());
    EXPECT_EQ(pose.GetBoneCoords(m_hip).origin, Vec3());
    EXPECT_TRUE(Near(pose.GetBoneCoords(m_hip), Coords::FromQuaternion(AboutZ(0.5f), Vec3())));
}

TEST_F(SkeletalPoseTest, LookupsAtAPositionGiveOnlyTheBoneThere)
{
    Name const hand = Name::Create("Bip01 R Hand");
    SkeletalPose pose;
    EXPECT_EQ(pose.GetBoneCoordsAt(0, m_hip), nullptr) << "empty";
    // The first insertion fixes the positions: m_hip gets 0 and m_head gets 1.
    pose.SetBoneCoords(m_hip, Coords(Vec3(1, 0, 0)));
    pose.SetBoneCoords(m_head, Coords(Vec3(2, 0, 0)));
    // Replacing a bone keeps its position.
    pose.SetBoneCoords(m_hip, Coords(Vec3(3, 0, 0)));
    struct Case
    {
        char const* name;
        uint32_t position;
        Name bone;
        // The frame's x origin, or 0 for none.
        float x;
    };
    Case const cases[] = {
        {"first", 0, m_hip, 3},           {"second", 1, m_head, 2},
        {"another bone's", 0, m_head, 0}, {"a bone not posed", 1, hand, 0},
        {"past the end", 2, m_hip, 0},    {"far past the end", SkeletalPose::kNoHint, m_hip, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Coords const* frame = pose.GetBoneCoordsAt(c.position, c.bone);
        // Zero can stand for no frame because the bones posed here all have a non-zero x.
        if (c.x == 0) {
            EXPECT_EQ(frame, nullptr);
            continue;
        }
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->origin, Vec3(c.x, 0, 0));
    }
    // Refilled in the other order, the bones swap positions.
    pose.Reset();
    EXPECT_EQ(pose.GetBoneCoordsAt(0, m_hip), nullptr) << "reset";
    pose.SetBoneCoords(m_head, Coords(Vec3(4, 0, 0)));
    pose.SetBoneCoords(m_hip, Coords(Vec3(5, 0, 0)));
    EXPECT_EQ(pose.GetBoneCoordsAt(0, m_hip), nullptr);
    ASSERT_NE(pose.GetBoneCoordsAt(1, m_hip), nullptr);
    EXPECT_EQ(pose.GetBoneCoordsAt(1, m_hip)->origin, Vec3(5, 0, 0));
}

TEST_F(SkeletalPoseTest, HintedLookupsCheckTheirHintAndFollowChanges)
{
    Name const hand = Name::Create("Bip01 R Hand");
    SkeletalPose pose;
    pose.SetBoneCoords(m_hip, Coords(Vec3(1, 0, 0)));
    pose.SetBoneCoords(m_head, Coords(Vec3(2, 0, 0)));
    uint32_t headHint = SkeletalPose::kNoHint;
    EXPECT_EQ(pose.GetBoneCoords(m_head, headHint).origin, Vec3(2, 0, 0));
    uint32_t const found = headHint;
    EXPECT_NE(found, SkeletalPose::kNoHint);

    struct Case
    {
        char const* name;
        uint32_t hint;
    };
    uint32_t hipHint = SkeletalPose::kNoHint;
    pose.GetBoneCoords(m_hip, hipHint);
    // Every hint gives the bone's own frame; a wrong one is put right.
    Case const cases[] = {
        {"none", SkeletalPose::kNoHint}, {"right", found}, {"another bone's", hipHint}, {"past the end", 7}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // Works on a copy because the lookup rewrites its hint, and the case's starting value is
        // needed again for the absent bone.
        uint32_t hint = c.hint;
        EXPECT_EQ(pose.GetBoneCoords(m_head, hint).origin, Vec3(2, 0, 0));
        EXPECT_EQ(hint, found);
        hint = c.hint;
        EXPECT_EQ(pose.GetBoneCoords(hand, hint), Coords::Identity());
        EXPECT_EQ(hint, SkeletalPose::kNoHint);
    }

    // A hint kept across changes of the pose: replaced, refilled in another
    // order, replaced by a copy of another pose.
    pose.SetBoneCoords(m_head, Coords(Vec3(3, 0, 0)));
    EXPECT_EQ(pose.GetBoneCoords(m_head, headHint).origin, Vec3(3, 0, 0));
    pose.RemoveBoneTranslation(m_head);
    EXPECT_EQ(pose.GetBoneCoords(m_head, headHint).origin, Vec3());
    pose.Reset();
    // Leaves headHint at kNoHint, so the lookup after the refill starts from nothing and finds
    // m_head at its new position 0.
    EXPECT_EQ(pose.GetBoneCoords(m_head, headHint), Coords::Identity());
    pose.SetBoneCoords(m_head, Coords(Vec3(4, 0, 0)));
    pose.SetBoneCoords(m_hip, Coords(Vec3(5, 0, 0)));
    EXPECT_EQ(pose.GetBoneCoords(m_head, headHint).origin, Vec3(4, 0, 0));
    // The hint of one bone is passed for another: it holds 0, where m_head is, and moves to 1,
    // where m_hip is.
    EXPECT_EQ(pose.GetBoneCoords(m_hip, headHint).origin, Vec3(5, 0, 0));
    SkeletalPose other;
    other.SetBoneCoords(hand, Coords(Vec3(6, 0, 0)));
    other.SetBoneCoords(m_head, Coords(Vec3(7, 0, 0)));
    pose = other;
    // In the copied pose `hand` is at 0, m_head at 1 and m_hip absent, so the hint goes from 1 to
    // kNoHint and, with the next lookup, back to 1.
    EXPECT_EQ(pose.GetBoneCoords(m_hip, headHint), Coords::Identity());
    EXPECT_EQ(pose.GetBoneCoords(m_head, headHint).origin, Vec3(7, 0, 0));
    EXPECT_EQ(pose.GetBoneCoords(m_head).origin, Vec3(7, 0, 0));
}

TEST_F(SkeletalPoseTest, CachedFrameIsRotationTimesScaledStretch)
{
    Quat const rotation = AboutZ(1.0f);
    // The stretch turns 0.6 radians about x while the rotation turns about z, and the three scales
    // differ, so factors multiplied in the wrong order would show.
    Quat const stretch(std::sin(0.3f), 0.0f, 0.0f, std::cos(0.3f));
    Parts const parts = MakeParts({4, 5, 6}, rotation, {2, 3, 4}, stretch);
    Coords const r = Coords::FromQuaternion(rotation, Vec3());
    Coords const u = Coords::FromQuaternion(stretch, Vec3());
    // K is U with row i scaled by scale[i]; axis j is column j of R x K, the
    // sum over i of column i of R times K(i, j). Column i of a rotation's
    // matrix is the frame's axis i, and U(i, j) is component i of U's axis j.
    Vec3 const rColumns[] = {r.X, r.Y, r.Z};
    Vec3 const uColumns[] = {u.X, u.Y, u.Z};
    float const scale[] = {2, 3, 4};
    Vec3 axes[3];
    // For j = 0 the stretch about x leaves U's X axis at (1, 0, 0), so only i = 0 adds to the sum
    // and axis 0 is twice r.X. The sums rely on a default Vec3 being zero.
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)
            axes[j] += rColumns[i] * (uColumns[j][i] * scale[i]);
    EXPECT_TRUE(Near(parts.coords, Coords(axes[0], axes[1], axes[2], Vec3(4, 5, 6))));

    // Unit scale and no stretch: the frame of the rotation alone.
    EXPECT_TRUE(Near(MakeParts({}, rotation).coords, r));
}

TEST_F(SkeletalPoseTest, SlerpTakesTheShortWayAndGoesLinearWhenClose)
{
    Quat const q = AboutZ(1.2f);
    Quat const minusQ(-q.x, -q.y, -q.z, -q.w);
    // q and -q are one rotation: the way from q to -q is no way at all.
    EXPECT_TRUE(Near(SkeletalPose::Slerp(q, minusQ, 0.5f), q));
    // Halfway between 0 and 90 degrees is 45 degrees.
    EXPECT_TRUE(Near(SkeletalPose::Slerp(Quat(), AboutZ(1.5707963f), 0.5f), AboutZ(0.7853982f)));
    // The dot product of the identity and minusQ is -cos(0.6), about -0.825. As it is negative,
    // the short way leads to q instead, and half of 1.2 is 0.6.
    EXPECT_TRUE(Near(SkeletalPose::Slerp(Quat(), minusQ, 0.5f), AboutZ(0.6f)));
    // Close rotations interpolate linearly, without normalising.
    Quat const a(0.0f, 0.0f, 0.0f, 1.0f);
    Quat const b(0.01f, 0.0f, 0.0f, 1.0f);
    // Normalising the midpoint (0.005, 0, 0, 1) would bring w to about 0.9999875, which
    // EXPECT_FLOAT_EQ would reject.
    Quat const mid = SkeletalPose::Slerp(a, b, 0.5f);
    EXPECT_FLOAT_EQ(mid.x, 0.005f);
    EXPECT_FLOAT_EQ(mid.w, 1.0f);
}

TEST_F(SkeletalPoseTest, BlendStartsFromIdentityForMissingBonesAndKeepsOwnBones)
{
    SkeletalPose pose;
    pose.SetBone(m_head, MakeParts({7, 7, 7}, AboutZ(0.2f)));
    SkeletalPose other;
    other.SetBone(m_hip, MakeParts({10, 0, -4}, AboutZ(1.0f), {3, 3, 3}));

    // Each part of m_hip goes a quarter of the way from the identity: x 10 gives 2.5, z -4 gives
    // -1, scale 1 + 0.25 * (3 - 1) gives 1.5, and an angle of 1 gives 0.25.
    pose.Blend(other, 0.25f);
    Parts const& hip = pose.GetBone(m_hip);
    EXPECT_TRUE(Near(hip.translation, Vec3(2.5f, 0, -1)));
    EXPECT_TRUE(Near(hip.scale, Vec3(1.5f, 1.5f, 1.5f)));
    EXPECT_TRUE(Near(hip.rotation, AboutZ(0.25f)));
    EXPECT_TRUE(Near(hip.coords, MakeParts(hip.translation, hip.rotation, hip.scale).coords));
    // m_head is only in `pose`, so it is left whole and not drawn toward the identity.
    EXPECT_EQ(pose.GetBone(m_head).translation, Vec3(7, 7, 7));

    // Interpolate is the same step.
    Parts const direct = SkeletalPose::Interpolate(SkeletalPose::affineIdentity, other.GetBone(m_hip), 0.25f);
    EXPECT_TRUE(Near(direct.coords, hip.coords));
}

TEST_F(SkeletalPoseTest, AddCopiesAndReplacesBonesAndCopiesAreIndependent)
{
    SkeletalPose pose;
    pose.SetBone(m_hip, MakeParts({1, 0, 0}, {}));
    SkeletalPose other;
    other.SetBone(m_hip, MakeParts({2, 0, 0}, {}));
    other.SetBone(m_head, MakeParts({3, 0, 0}, {}));
    pose.Add(other);
    EXPECT_EQ(pose.GetNumBones(), 2u);
    EXPECT_EQ(pose.GetBone(m_hip).translation, Vec3(2, 0, 0));

    SkeletalPose copy = pose;
    pose.SetBone(m_head, MakeParts({5, 0, 0}, {}));
    EXPECT_EQ(copy.GetBone(m_head).translation, Vec3(3, 0, 0));

    pose.Reset();
    EXPECT_TRUE(pose.IsEmpty());
    EXPECT_FALSE(pose.ContainsBone(m_hip));
    pose.SetBone(m_head, MakeParts({6, 0, 0}, {}));
    EXPECT_TRUE(pose.ContainsBone(m_head));
    EXPECT_EQ(pose.GetBone(m_head).translation, Vec3(6, 0, 0));
}

TEST_F(SkeletalPoseTest, FramesDecomposeIncludingMirroredOnes)
{
    Coords const turned = Coords::FromQuaternion(AboutZ(0.7f), Vec3(1, 2, 3));
    Coords mirrored = turned;
    // Flipping one axis makes the frame left-handed, which no rotation can give, so the
    // decomposition has to carry the flip as -1 in scale.y and keep the rotation at 0.7.
    mirrored.Y = -mirrored.Y;
    struct Case
    {
        char const* name;
        Coords frame;
        Vec3 scale;
    };
    Case const cases[] = {
        {"rigid", turned, {1, 1, 1}},
        {"mirrored", mirrored, {1, -1, 1}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        SkeletalPose pose;
        pose.SetBoneCoords(m_hip, c.frame);
        Parts const& parts = pose.GetBone(m_hip);
        EXPECT_EQ(parts.scale, c.scale);
        EXPECT_EQ(parts.stretchRotation, Quat());
        EXPECT_EQ(parts.translation, Vec3(1, 2, 3));
        EXPECT_TRUE(Near(parts.rotation, AboutZ(0.7f)));
        EXPECT_TRUE(Near(pose.GetBoneCoords(m_hip), c.frame));
    }
}

TEST_F(SkeletalPoseTest, QuaternionsPackOneBytePerComponent)
{
    // The values fit (c + 1) * 127.5 cut down to a whole number, with x in the lowest byte: -1
    // gives 0, 0 gives 127 from 127.5, 0.5 gives 191 from 191.25, and 1 gives 255.
    EXPECT_EQ(SkeletalPose::PackQuaternion(Quat(-1, -1, -1, -1)), 0u);
    EXPECT_EQ(SkeletalPose::PackQuaternion(Quat(1, 1, 1, 1)), 0xFFFFFFFFu);
    EXPECT_EQ(SkeletalPose::PackQuaternion(Quat(-1, 0, 1, 0.5f)), 0u | 127u << 8 | 255u << 16 | 191u << 24);
    EXPECT_EQ(SkeletalPose::UnpackQuaternion(0), Quat(-1, -1, -1, -1));
    Quat const top = SkeletalPose::UnpackQuaternion(0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(top.x, 1.0f);
    EXPECT_FLOAT_EQ(top.w, 1.0f);
    // Components past the unit range clamp instead of wrapping into another
    // byte.
    EXPECT_EQ(SkeletalPose::PackQuaternion(Quat(2, -3, NAN, 0)), 255u | 0u << 8 | 0u << 16 | 127u << 24);
}

TEST_F(SkeletalPoseTest, SavedFormsRoundTrip)
{
    SkeletalPose pose;
    pose.SetBone(m_hip, MakeParts({1, 2, 3}, AboutZ(0.5f), {2, 2, 2}, AboutZ(0.1f)));
    pose.SetBone(m_head, MakeParts({-1, 0, 0.5f}, AboutZ(-1.0f)));
    for (bool full : {false, true}) {
        SCOPED_TRACE(full ? "full" : "short");
        BinaryWriter writer(0);
        pose.WriteData(writer, full);
        // A bone takes 20 bytes in the short form and 36 in the full one, which adds 12 for the
        // scale and 4 for the packed stretch. With the 8-byte header, two bones make 48 or 80
        // bytes.
        EXPECT_EQ(writer.GetLength(), 8u + 2u * (full ? 36u : 20u));
        BinaryReader reader(writer.GetBuffer(), writer.GetLength());
        SkeletalPose read;
        Name const other = Name::Create("kept");
        // A bone already in the pose shows that reading adds to the pose and does not clear it
        // first.
        read.SetBone(other, MakeParts({9, 9, 9}, {}));
        ASSERT_TRUE(read.ReadData(reader));
        EXPECT_EQ(reader.GetRemaining(), 0u);
        EXPECT_TRUE(read.ContainsBone(other));
        Parts const& hip = read.GetBone(m_hip);
        EXPECT_EQ(hip.translation, Vec3(1, 2, 3));
        // One step of a byte is 2 / 255, about 0.0078, so 0.01 covers the packing error of a
        // component.
        EXPECT_TRUE(Near(hip.rotation, AboutZ(0.5f), 0.01f));
        if (full) {
            EXPECT_EQ(hip.scale, Vec3(2, 2, 2));
            EXPECT_TRUE(Near(hip.stretchRotation, AboutZ(0.1f), 0.01f));
        } else {
            EXPECT_EQ(hip.scale, Vec3(1, 1, 1));
            // The short form carries no stretch, and what comes back is the all-zero quaternion,
            // not the identity. The frame check below passes this same value to MakeParts.
            EXPECT_EQ(hip.stretchRotation, Quat(0, 0, 0, 0));
        }
        EXPECT_TRUE(Near(hip.coords, MakeParts(hip.translation, hip.rotation, hip.scale, hip.stretchRotation).coords));
        // m_head can be compared in both forms because it has unit scale and no stretch, so the
        // short form drops nothing of it. The scale of 2 on m_hip would be lost.
        EXPECT_TRUE(Near(read.GetBoneCoords(m_head), pose.GetBoneCoords(m_head), 0.03f));
    }
}

TEST_F(SkeletalPoseTest, SavedDataThatRunsShortIsRefused)
{
    SkeletalPose pose;
    pose.SetBone(m_hip, MakeParts({1, 2, 3}, {}));
    BinaryWriter writer(0);
    pose.WriteData(writer, true);
    // The full form of one bone is 44 bytes. These lengths give no data, a cut header, a header
    // with no bone after it, and a record short of its last byte.
    for (size_t length : {size_t(0), size_t(7), size_t(8), writer.GetLength() - 1}) {
        SCOPED_TRACE(length);
        BinaryReader reader(writer.GetBuffer(), length);
        SkeletalPose read;
        EXPECT_FALSE(read.ReadData(reader));
        EXPECT_TRUE(read.IsEmpty());
    }
    // A count far past the data, which a multiplication would wrap.
    BinaryWriter hostile(0);
    hostile.WriteUInt32(0xFFFFFFFFu);
    hostile.WriteUInt32(1);
    // One whole record follows the count, so a reader that took bones until the data ran out would
    // leave one behind. The pose has to stay empty instead.
    hostile.WriteBytes(writer.GetBuffer() + 8, writer.GetLength() - 8);
    BinaryReader reader(hostile.GetBuffer(), hostile.GetLength());
    SkeletalPose read;
    EXPECT_FALSE(read.ReadData(reader));
    EXPECT_TRUE(read.IsEmpty());
}

TEST_F(SkeletalPoseTest, ReplicationIsAlwaysTheFullFormAndRefusesBadRecords)
{
    // Rotations on the 8-bit grid come back bit for bit.
    Quat const onGrid = SkeletalPose::UnpackQuaternion(SkeletalPose::PackQuaternion(AboutZ(0.5f)));
    SkeletalPose pose;
    pose.SetBone(m_hip, MakeParts({1, 2, 3}, onGrid, {2, 0.5f, 2}, onGrid));
    pose.SetBone(m_head, MakeParts({-1, 0, 0.5f}, onGrid, {1, 1, 1}, onGrid));
    NetPacketOutBuffer out;
    pose.WriteReplicationData(out);
    std::vector<uint8_t> const bytes = out.GetPayload();
    // The record opens with 4 bytes, against the 8-byte header of WriteData, so two bones make 76
    // bytes.
    ASSERT_EQ(bytes.size(), 4u + 2u * 36u);

    NetPacketInBuffer in(bytes.data(), bytes.size());
    SkeletalPose read;
    ASSERT_TRUE(read.ReadReplicationData(in));
    EXPECT_EQ(in.GetRemaining(), 0u);
    for (Name bone : {m_hip, m_head}) {
        Parts const& a = pose.GetBone(bone);
        Parts const& b = read.GetBone(bone);
        EXPECT_EQ(b.translation, a.translation);
        EXPECT_EQ(b.rotation, a.rotation);
        EXPECT_EQ(b.scale, a.scale);
        EXPECT_EQ(b.stretchRotation, a.stretchRotation);
        // The frame is not among the 36 bytes of a bone, so reading rebuilds it; exact equality
        // shows that the result matches the one MakeParts cached.
        EXPECT_EQ(b.coords, a.coords);
    }

    // Cut anywhere, or claiming more bones than a pose holds, the record is
    // refused with the pose untouched and the buffer marked malformed.
    std::vector<uint8_t> tooMany(bytes);
    uint32_t const count = SkeletalPose::kMaxBones + 1;
    std::memcpy(tooMany.data(), &count, 4);
    // Zeros pad the data to the full length the count claims, so the refusal has to come from the
    // limit on the count and not from a lack of bytes.
    tooMany.resize(4 + count * 36, 0);
    struct Case
    {
        std::vector<uint8_t> data;
    };
    std::vector<Case> cases;
    // The cuts leave nothing, part of the count, the count without a bone, and 75 of the 76 bytes.
    for (size_t length : {size_t(0), size_t(3), size_t(4), bytes.size() - 1})
        cases.push_back({std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length))});
    cases.push_back({tooMany});
    for (Case const& c : cases) {
        SCOPED_TRACE(c.data.size());
        // The bytes in a buffer of their own so that ASan sees any over-read.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[c.data.size() + 1]);
        if (!c.data.empty())
            std::memcpy(exact.get(), c.data.data(), c.data.size());
        NetPacketInBuffer cut(exact.get(), c.data.size());
        SkeletalPose kept;
        // m_head is in the record too, so a partial read could replace its 7s or add m_hip. The
        // translation and the count of 1 together show that neither happened, even where one bone
        // of the record is complete.
        kept.SetBone(m_head, MakeParts({7, 7, 7}, {}));
        EXPECT_FALSE(kept.ReadReplicationData(cut));
        EXPECT_EQ(kept.GetNumBones(), 1u);
        EXPECT_EQ(kept.GetBone(m_head).translation, Vec3(7, 7, 7));
    }
}

} // namespace
} // namespace GAME::Test
