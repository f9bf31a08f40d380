// The skeleton of a mesh: bind frames at load, and bones, attach points, hit
// boxes and skinning matrices in a pose. "A carried into B" is B * A: A's
// axes expressed through B's, its origin transformed by B.

#include "scene/GraphicsMesh.h"

#include "scene/SkeletalPose.h"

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
        m_posingSteps.push_back({bone.local, bone.bind.GetInverse(), bone.name, b, bone.parent});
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

// A root bone that takes the parent mesh's bone of its name: rare, and out of
// line, so that flattening the posing loop does not pull it in.
[[gnu::noinline]] bool FollowParentBone(GraphicsMesh const* parentMesh, SkeletalPose const* parentPose, Name name,
                                        Coords& out)
{
    int const followed = parentMesh->GetBoneIndex(name);
    if (followed < 0)
        return false;
    out = parentMesh->GetAbsCoords(*parentPose, followed);
    return true;
}

} // namespace

// Flattened: the frame products are the whole cost of posing, and left to
// itself the compiler calls them out of line.
[[gnu::flatten]] void GraphicsMesh::ComputeSkinning(SkeletalPose const& pose, Coords* out, uint32_t* poseHints,
                                                    GraphicsMesh const* parentMesh,
                                                    SkeletalPose const* parentPose) const
{
    // The walk puts every parent before its children, so `out` first holds
    // each bone's posed frame in object space (children read their parent's
    // there), and the bind inverses are applied in a second pass.
    for (PosingStep const& step : m_posingSteps) {
        if (step.parent < 0 && parentMesh && FollowParentBone(parentMesh, parentPose, step.name, out[step.bone]))
            continue;
        Coords const local = step.local * (poseHints ? pose.GetBoneCoords(step.name, poseHints[step.bone])
                                                     : pose.GetBoneCoords(step.name));
        out[step.bone] = step.parent >= 0 ? out[step.parent] * local : local;
    }
    for (PosingStep const& step : m_posingSteps)
        out[step.bone] = out[step.bone] * step.inverseBind;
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
