/*
 * Moves a mesh instance from one frame to the next: its effect, its animation channel and its
 * pose. Update steps the effect, the dissolve and the fade, then lets the channel write m_pose and
 * report root motion. UpdatePose is a separate call that turns m_pose into skinning matrices, so a
 * pose changed by Update or SetPoseFromObjectSpace reaches the matrices only when UpdatePose runs
 * afterwards. Replaced and retired effects wait in m_retiredEffects and are deleted near the end
 * of Update.
 */
#include "scene/GraphicsMeshInstance.h"

#include "scene/GMIEffect.h"

#include <cstring>

namespace GAME {

// ---- Effects and animation ----

void GraphicsMeshInstance::InstallGMIEffect(GMIEffect* effect)
{
    // Going on with the current effect would put one pointer into both m_effect and
    // m_retiredEffects, and it would be deleted twice.
    if (effect != nullptr && effect == m_effect.get())
        return;
    std::unique_ptr<GMIEffect> retired = std::move(m_effect);
    if (retired != nullptr)
        retired->CleanParent();
    m_effect.reset(effect);
    if (retired == nullptr)
        return;
    // The replaced effect will never finish on its own: a host waiting on it
    // is told now.
    GMIEffectListener* listener = retired->GetListener();
    // The id is read before the move empties `retired`. The listener is called last, with the new
    // effect already in place, so it may install another one.
    int const id = retired->GetId();
    m_retiredEffects.push_back(std::move(retired));
    if (listener != nullptr)
        listener->OnEffectFinished(id);
}

void GraphicsMeshInstance::RetireGMIEffect(GMIEffect* effect)
{
    // An effect that was already replaced no longer matches and is ignored, so it is not queued a
    // second time.
    if (effect == nullptr || effect != m_effect.get())
        return;
    effect->CleanParent();
    // Queued, not deleted, because the call may come from inside the effect's own Update.
    m_retiredEffects.push_back(std::move(m_effect));
}

AnimChannel* GraphicsMeshInstance::GetAnimChannel(int index)
{
    return index == 0 ? &m_animChannel : nullptr;
}

bool GraphicsMeshInstance::GetIsPlayingAnimation() const
{
    return m_animChannel.IsValid();
}

bool GraphicsMeshInstance::IsAnimationValid() const
{
    return !GetIsPlayingAnimation() || !m_pose.IsEmpty();
}

void GraphicsMeshInstance::Update(int elapsed, Vec3& rootMotion, bool rootOnly)
{
    if (m_effect != nullptr)
        m_effect->Update(elapsed);
    if (m_dissolveShader == nullptr && IsMeshReady())
        ChooseDissolveShader();
    AdvanceDissolve(elapsed);
    AdvanceFade(elapsed);

    if (GetIsPlayingAnimation()) {
        rootMotion = Vec3();
        Name const rootBone = m_mesh != nullptr ? m_mesh->GetRootMotionBone() : Name::noName;
        m_animChannel.Update(elapsed, rootBone, m_pose, rootMotion, rootOnly);
        // A name other than noName also proves that m_mesh is set, since noName stands in for a
        // missing mesh.
        if (rootBone != Name::noName) {
            int const bone = m_mesh->GetBoneIndex(rootBone);
            if (bone >= 0)
                rootMotion = m_mesh->GetBone(static_cast<uint32_t>(bone)).bind.TransformVector(rootMotion);
        }
        // Scale comes last, per axis: a motion of 2 along an axis scaled by 1.5 becomes 3.
        rootMotion = MultiplyComponents(rootMotion, m_scale);
    } else {
        rootMotion = Vec3();
    }

    m_retiredEffects.clear();
    if (m_meshObjectsPending && IsMeshReady())
        CacheMeshObjects();
}

// ---- Pose ----

void GraphicsMeshInstance::UpdatePose(GraphicsMeshInstance const* parent, bool force)
{
    if (m_mesh == nullptr)
        return;
    if (!force && m_mesh->GetLoadedState() != Resource::LOAD_STATE_LOADED && !GetIsPlayingAnimation())
        return;
    m_mesh->EnsureAvailable();
    uint32_t const bones = m_mesh->GetNumBones();
    if (bones == 0)
        return;
    // Reallocating only when the bone count changes keeps pointers from GetSkinningMatrices valid
    // between poses of the same mesh.
    if (m_skinningMatrices.size() != bones) {
        m_skinningMatrices.assign(bones, Coords());
        std::memset(static_cast<void*>(m_skinningMatrices.data()), 0, bones * sizeof(Coords));
    }
    if (m_poseHints.size() != bones)
        m_poseHints.assign(bones, SkeletalPose::kNoHint);
    bool const followParent = parent != nullptr && parent->m_mesh != nullptr && parent->m_mesh->GetNumBones() > 0;
    m_mesh->GetAbsCoords(m_pose, m_skinningMatrices.data(), m_poseHints.data(), followParent ? parent->m_mesh : nullptr,
                         followParent ? &parent->m_pose : nullptr);
    UpdateBoundingBox(false);
}

void GraphicsMeshInstance::SetPoseFromObjectSpace(SkeletalPose const& objectPose)
{
    if (m_mesh == nullptr)
        return;
    m_mesh->EnsureAvailable();
    uint32_t const bones = m_mesh->GetNumBones();
    for (uint32_t b = 0; b < bones; ++b) {
        GraphicsMesh::Bone const& bone = m_mesh->GetBone(b);
        Coords const& q = objectPose.GetBoneCoords(bone.name);
        Coords frame;
        if (bone.parent < 0) {
            frame = bone.local.GetInverse() * q;
        } else {
            // Solves object = parent * local * pose for the pose frame. With translations along
            // one axis, a bone at 13, its parent at 10 and a local offset of 2 give 13 - 10 - 2 =
            // 1. Parents are read from objectPose, so bone order does not matter, but objectPose
            // must not be m_pose itself.
            Coords const& p = objectPose.GetBoneCoords(m_mesh->GetBone(static_cast<uint32_t>(bone.parent)).name);
            frame = bone.local.GetInverse() * (p.GetInverse() * q);
        }
        m_pose.SetBoneCoords(bone.name, frame);
    }
}

void GraphicsMeshInstance::SetPoseFromObjectSpace(SkeletalPose const& pose, Coords const& objectFrame)
{
    if (m_mesh == nullptr)
        return;
    m_mesh->EnsureAvailable();
    uint32_t const bones = m_mesh->GetNumBones();
    for (uint32_t b = 0; b < bones; ++b) {
        GraphicsMesh::Bone const& bone = m_mesh->GetBone(b);
        Coords const& q = pose.GetBoneCoords(bone.name);
        Coords frame;
        if (bone.parent < 0) {
            frame = q;
        } else {
            GraphicsMesh::Bone const& parent = m_mesh->GetBone(static_cast<uint32_t>(bone.parent));
            // Below a root, objectFrame replaces the parent's given frame: offsets of 5 for
            // objectFrame, 4 for q, 2 for the root's local and 3 for the bone's local give 5 + 4 -
            // 2 - 3 = 4.
            if (parent.parent < 0)
                frame = bone.local.GetInverse() * (parent.local.GetInverse() * (objectFrame * q));
            else
                frame = bone.local.GetInverse() * (pose.GetBoneCoords(parent.name).GetInverse() * q);
        }
        m_pose.SetBoneCoords(bone.name, frame);
    }
}

} // namespace GAME
