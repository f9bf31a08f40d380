// The skeleton of a mesh: bind frames at load, and bones, attach points, hit
// boxes and skinning matrices in a pose. "A carried into B" is B * A: A's
// axes expressed through B's, its origin transformed by B.

#include "scene/GraphicsMesh.h"

#include "scene/SkeletalPose.h"

#include <xmmintrin.h>

#include <algorithm>
#include <vector>

namespace GAME {

namespace {

// The bones of a bone's child range that name it as their parent. Ranges
// from the file are clipped to the bones there are.
template <class Visit> void ForEachChild(std::vector<GraphicsMesh::Bone> const& bones, int32_t parent, Visit&& visit)
{
    GraphicsMesh::Bone const& bone = bones[parent];
    int64_t const first = std::max<int64_t>(bone.firstChild, 0);
    int64_t const end = std::min<int64_t>(int64_t(bone.firstChild) + bone.numChildren, int64_t(bones.size()));
    for (int64_t c = first; c < end; ++c) {
        if (bones[c].parent == parent)
            visit(static_cast<int32_t>(c));
    }
}

} // namespace

std::vector<int32_t> GraphicsMesh::GetBoneWalkOrder() const
{
    // Depth first from every root in index order. A file may make the child
    // ranges loop; each bone is taken once, and bones that only a loop
    // reaches are left out.
    std::vector<int32_t> order;
    order.reserve(m_bones.size());
    std::vector<bool> visited(m_bones.size(), false);
    std::vector<int32_t> stack;
    for (size_t root = 0; root < m_bones.size(); ++root) {
        if (m_bones[root].parent != -1)
            continue;
        stack.push_back(static_cast<int32_t>(root));
        while (!stack.empty()) {
            int32_t const b = stack.back();
            stack.pop_back();
            if (visited[b])
                continue;
            visited[b] = true;
            order.push_back(b);
            size_t const mark = stack.size();
            ForEachChild(m_bones, b, [&](int32_t c) {
                if (!visited[c])
                    stack.push_back(c);
            });
            // Children in index order.
            std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(mark), stack.end());
        }
    }
    return order;
}

void GraphicsMesh::BuildSkeleton()
{
    m_boneTable.Clear();
    for (size_t i = 0; i < m_bones.size(); ++i) {
        m_boneTable.Insert(m_bones[i].name, static_cast<int32_t>(i));
        m_bones[i].parent = -1;
        m_bones[i].height = 0;
    }
    int64_t const count = static_cast<int64_t>(m_bones.size());
    for (int64_t p = 0; p < count; ++p) {
        Bone const& bone = m_bones[p];
        int64_t const first = std::max<int64_t>(bone.firstChild, 0);
        int64_t const end = std::min<int64_t>(int64_t(bone.firstChild) + bone.numChildren, count);
        for (int64_t c = first; c < end; ++c)
            m_bones[c].parent = static_cast<int32_t>(p);
    }

    m_boneWalkOrder = GetBoneWalkOrder();
    // Any order with parents first poses alike. Where the file lists every
    // parent before its children, index order reads the bones, the pose
    // frames and the skinning array front to back.
    std::vector<int32_t> byIndex = m_boneWalkOrder;
    std::sort(byIndex.begin(), byIndex.end());
    if (std::all_of(byIndex.begin(), byIndex.end(), [this](int32_t b) { return m_bones[b].parent < b; }))
        m_boneWalkOrder = std::move(byIndex);
    // Children come after their parents in the walk, so walking it backwards
    // finishes every child's height before its parent's.
    for (auto it = m_boneWalkOrder.rbegin(); it != m_boneWalkOrder.rend(); ++it) {
        Bone const& bone = m_bones[*it];
        if (bone.parent >= 0)
            m_bones[bone.parent].height = std::max(m_bones[bone.parent].height, bone.height + 1);
    }
    for (int32_t b : m_boneWalkOrder) {
        Bone& bone = m_bones[b];
        bone.bind = bone.parent < 0 ? bone.local : m_bones[bone.parent].bind * bone.local;
    }
    m_posingSteps.clear();
    m_posingSteps.reserve(m_boneWalkOrder.size());
    for (int32_t b : m_boneWalkOrder) {
        Bone const& bone = m_bones[b];
        PosingStep& step = m_posingSteps.emplace_back();
        Vec3 const* const rows[4] = {&bone.local.X, &bone.local.Y, &bone.local.Z, &bone.local.origin};
        for (int r = 0; r < 4; ++r) {
            step.local[r][0] = rows[r]->x;
            step.local[r][1] = rows[r]->y;
            step.local[r][2] = rows[r]->z;
            step.local[r][3] = 0.0f;
        }
        step.inverseBind = bone.bind.GetInverse();
        step.name = bone.name;
        step.bone = b;
        step.parent = bone.parent;
    }
}

Coords GraphicsMesh::GetAnimatedLocal(SkeletalPose const& pose, uint32_t bone) const
{
    return m_bones[bone].local * pose.GetBoneCoords(m_bones[bone].name);
}

Coords GraphicsMesh::GetAbsCoords(SkeletalPose const& pose, int boneIndex) const
{
    if (boneIndex < 0 || size_t(boneIndex) >= m_bones.size())
        return Coords::Identity();
    Coords result = GetAnimatedLocal(pose, boneIndex);
    // At most one step per bone, so that a parent loop cannot hold us.
    int32_t parent = m_bones[boneIndex].parent;
    for (size_t steps = 0; parent >= 0 && steps < m_bones.size(); ++steps) {
        result = GetAnimatedLocal(pose, parent) * result;
        parent = m_bones[parent].parent;
    }
    return result;
}

Coords GraphicsMesh::GetAbsCoords(SkeletalPose const& pose, Name bone) const
{
    return GetAbsCoords(pose, GetBoneIndex(bone));
}

void GraphicsMesh::GetAbsCoords(SkeletalPose const& pose, Coords* out) const
{
    ComputeSkinning(pose, out, nullptr, nullptr, nullptr);
}

void GraphicsMesh::GetAbsCoords(SkeletalPose const& pose, Coords* out, GraphicsMesh const* parentMesh,
                                SkeletalPose const& parentPose) const
{
    GetAbsCoords(pose, out, nullptr, parentMesh, &parentPose);
}

void GraphicsMesh::GetAbsCoords(SkeletalPose const& pose, Coords* out, uint32_t* poseHints,
                                GraphicsMesh const* parentMesh, SkeletalPose const* parentPose) const
{
    if (parentMesh == nullptr || parentPose == nullptr) {
        ComputeSkinning(pose, out, poseHints, nullptr, nullptr);
        return;
    }
    parentMesh->EnsureAvailable();
    ComputeSkinning(pose, out, poseHints, parentMesh, parentPose);
}

namespace {

// A frame as four rows of four lanes, X, Y, Z and origin, the fourth lane 0
// (it only ever meets other fourth lanes and is never stored in a Coords).
// Posing composes three frames per bone, and one product in rows is twelve
// vector multiplies and nine adds where Coords takes 36 and 27. Each lane is
// summed in the order Coords sums a component (X * x + Y * y, then + Z * z,
// then + origin), so the frames are the same to the bit.
struct FrameRows
{
    __m128 x, y, z, o;
};

template <int lane> [[gnu::always_inline]] inline __m128 Splat(__m128 v)
{
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(lane, lane, lane, lane));
}

[[gnu::always_inline]] inline __m128 TransformVector(FrameRows const& a, __m128 x, __m128 y, __m128 z)
{
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(a.x, x), _mm_mul_ps(a.y, y)), _mm_mul_ps(a.z, z));
}

// a * b, with b's twelve numbers in three vectors as a Coords holds them.
[[gnu::always_inline]] inline FrameRows Compose(FrameRows const& a, __m128 b0, __m128 b1, __m128 b2)
{
    return {TransformVector(a, Splat<0>(b0), Splat<1>(b0), Splat<2>(b0)),
            TransformVector(a, Splat<3>(b0), Splat<0>(b1), Splat<1>(b1)),
            TransformVector(a, Splat<2>(b1), Splat<3>(b1), Splat<0>(b2)),
            _mm_add_ps(TransformVector(a, Splat<1>(b2), Splat<2>(b2), Splat<3>(b2)), a.o)};
}

[[gnu::always_inline]] inline FrameRows Compose(FrameRows const& a, Coords const& b)
{
    float const* f = reinterpret_cast<float const*>(&b);
    return Compose(a, _mm_loadu_ps(f), _mm_loadu_ps(f + 4), _mm_loadu_ps(f + 8));
}

[[gnu::always_inline]] inline FrameRows Compose(FrameRows const& a, FrameRows const& b)
{
    return {TransformVector(a, Splat<0>(b.x), Splat<1>(b.x), Splat<2>(b.x)),
            TransformVector(a, Splat<0>(b.y), Splat<1>(b.y), Splat<2>(b.y)),
            TransformVector(a, Splat<0>(b.z), Splat<1>(b.z), Splat<2>(b.z)),
            _mm_add_ps(TransformVector(a, Splat<0>(b.o), Splat<1>(b.o), Splat<2>(b.o)), a.o)};
}

[[gnu::always_inline]] inline FrameRows LoadRows(float const (*rows)[4])
{
    return {_mm_load_ps(rows[0]), _mm_load_ps(rows[1]), _mm_load_ps(rows[2]), _mm_load_ps(rows[3])};
}

FrameRows LoadRows(Coords const& c)
{
    return {_mm_setr_ps(c.X.x, c.X.y, c.X.z, 0.0f), _mm_setr_ps(c.Y.x, c.Y.y, c.Y.z, 0.0f),
            _mm_setr_ps(c.Z.x, c.Z.y, c.Z.z, 0.0f), _mm_setr_ps(c.origin.x, c.origin.y, c.origin.z, 0.0f)};
}

[[gnu::always_inline]] inline void StoreRows(FrameRows const& r, float (*rows)[4])
{
    _mm_store_ps(rows[0], r.x);
    _mm_store_ps(rows[1], r.y);
    _mm_store_ps(rows[2], r.z);
    _mm_store_ps(rows[3], r.o);
}

// Packs the rows' first three lanes into the frame's twelve numbers.
[[gnu::always_inline]] inline void StoreCoords(FrameRows const& r, Coords& out)
{
    float* f = reinterpret_cast<float*>(&out);
    __m128 const xy = _mm_shuffle_ps(r.x, r.y, _MM_SHUFFLE(0, 0, 2, 2));
    _mm_storeu_ps(f, _mm_shuffle_ps(r.x, xy, _MM_SHUFFLE(2, 0, 1, 0)));
    _mm_storeu_ps(f + 4, _mm_shuffle_ps(r.y, r.z, _MM_SHUFFLE(1, 0, 2, 1)));
    __m128 const zo = _mm_shuffle_ps(r.z, r.o, _MM_SHUFFLE(0, 0, 2, 2));
    _mm_storeu_ps(f + 8, _mm_shuffle_ps(zo, r.o, _MM_SHUFFLE(2, 1, 2, 0)));
}

// Where a bone's posed frame in object space waits for its children.
struct PosingScratch
{
    alignas(16) float rows[4][4];
};

// A root bone that takes the parent mesh's bone of its name: rare, and out of
// line, so that it stays out of the posing loop.
[[gnu::noinline]] bool FollowParentBone(GraphicsMesh const* parentMesh, SkeletalPose const* parentPose, Name name,
                                        PosingScratch& out)
{
    int const followed = parentMesh->GetBoneIndex(name);
    if (followed < 0)
        return false;
    StoreRows(LoadRows(parentMesh->GetAbsCoords(*parentPose, followed)), out.rows);
    return true;
}

} // namespace

void GraphicsMesh::ComputeSkinning(SkeletalPose const& pose, Coords* out, uint32_t* poseHints,
                                   GraphicsMesh const* parentMesh, SkeletalPose const* parentPose) const
{
    // Children read their parent's posed frame here, in rows, so that `out`
    // is written once and never read back (a skinning array is posed once a
    // frame and seldom in cache). The array is the thread's own and reused
    // by every call, so it stays in the first-level cache; it grows to the
    // largest skeleton the thread poses and goes with the thread.
    thread_local std::vector<PosingScratch> scratch;
    if (scratch.size() < m_bones.size())
        scratch.resize(m_bones.size());
    PosingScratch* const animated = scratch.data();
    // The walk puts every parent before its children.
    for (PosingStep const& step : m_posingSteps) {
        FrameRows frame;
        if (step.parent < 0 && parentMesh && FollowParentBone(parentMesh, parentPose, step.name, animated[step.bone])) {
            frame = LoadRows(animated[step.bone].rows);
        } else {
            // Poses are mostly built bone by bone in the skeleton's order
            // (object-space poses walk it, animations usually list their
            // tracks in it), so a bone is first looked for at its own index: a
            // right guess reads only the pose's names and frames, side by
            // side, where a hint must be fetched before the pose can be read.
            // A pose laid out otherwise goes on to the hints.
            Coords const* poseFrame = pose.GetBoneCoordsAt(static_cast<uint32_t>(step.bone), step.name);
            if (poseFrame == nullptr)
                poseFrame =
                    poseHints ? &pose.GetBoneCoords(step.name, poseHints[step.bone]) : &pose.GetBoneCoords(step.name);
            frame = Compose(LoadRows(step.local), *poseFrame);
            if (step.parent >= 0)
                frame = Compose(LoadRows(animated[step.parent].rows), frame);
        }
        StoreRows(frame, animated[step.bone].rows);
        StoreCoords(Compose(frame, step.inverseBind), out[step.bone]);
    }
}

void GraphicsMesh::GetAttachedCoords(SkeletalPose const& pose, Name name, Coords& out) const
{
    AttachPoint const* point = GetAttachPoint(name);
    if (!point) {
        out = Coords::Identity();
        return;
    }
    out = GetAbsCoords(pose, GetBoneIndex(point->parent)) * point->coords;
}

GraphicsMesh::HitBox GraphicsMesh::GetHitBox(uint32_t i, SkeletalPose const& pose) const
{
    HitBox box = GetHitBox(i);
    bool const boundByName = box.boneIndex < 0;
    if (boundByName)
        box.boneIndex = GetBoneIndex(box.name);
    if (box.boneIndex < 0)
        return box;
    Coords const bone = GetAbsCoords(pose, box.boneIndex);
    box.frame = boundByName ? bone : bone * box.frame;
    // The frame may carry a scale: it moves into the half extents.
    Vec3 const scale(Length(box.frame.X), Length(box.frame.Y), Length(box.frame.Z));
    box.frame.X = Normalize(box.frame.X);
    box.frame.Y = Normalize(box.frame.Y);
    box.frame.Z = Normalize(box.frame.Z);
    box.half = MultiplyComponents(box.half, scale);
    return box;
}

int GraphicsMesh::GetBoneIndex(Name bone) const
{
    int32_t const* index = m_boneTable.Find(bone);
    return index ? *index : -1;
}

} // namespace GAME
