#pragma once

#include "core/ABBox.h"
#include "core/Containers.h"
#include "core/Vec3.h"
#include "core/WorldVec3.h"
#include "effects/Emitter.h"
#include "world/CameraShakeEvent.h"
#include "world/Entity.h"

#include <memory>
#include <string>

namespace GAME {

class Decal;
class Effect;
class EffectResource;

// A segment handed to SetDynamicLines: start and end.
struct SimpleSeg
{
    Vec3 start;
    Vec3 end;
};

// The entity that puts one running effect into the world: it builds the
// effect from its effect resource, feeds it the entity's placement (and, for
// anchored effects, two anchors) every frame, turns the effect's box into
// its own, and can remove itself once the effect is complete. It may carry a
// decal of its record, attached as a child at its first update, and send one
// camera shake. Main thread, like every entity.
class EffectEntity : public Entity
{
    RTTI_DECLARE_CLASS(EffectEntity)

public:
    EffectEntity();

    void Load(LoadTable const& table) override;
    unsigned CalculateMemoryUsage() const override;
    unsigned CalculateAllocatedMemory() const override;
    bool IsSavedByEditor() const override { return m_savedByEditor; }
    bool PreLoad(bool flag) override;
    void AddToScene(GraphicsScene& scene, Frustum const* frustum) override;
    void UpdateBoundingBox() override;
    void GetIntersection(Ray const& ray, Intersection& hit, PhysicsSurface filter, bool exact) const override;
    using Entity::GetIntersection;
    void InitialUpdate() override;
    void UpdateSelf(int dt) override;
    // Places the entity unless it is in a region already; in every case the
    // flag becomes its self-remove flag.
    virtual void AddToWorld(WorldCoords const& coords, bool selfRemove);

    // The effect resource of that effect file.
    void Load(std::string const& effectFile);
    // Rebuilds the effect from the resource.
    void ReLoad();
    void Reset();
    void StartEmitting();
    void StopEmitting();
    bool IsEmitting() const { return m_emitting; }
    void DisableLooping();
    bool HasActiveParticles() const;
    void SetAnchored(bool anchored);
    void SetAnchor1(WorldVec3 const& anchor) { m_anchor1 = anchor; }
    void SetAnchor2(WorldVec3 const& anchor) { m_anchor2 = anchor; }
    // Reaches the effect at the next ReLoad.
    void SetScale(float scale) { m_scale = scale; }
    float GetScale() const { return m_scale; }
    // Acts on the effect at once; the next ReLoad uses the stored scale.
    void SetEffectScale(float scale);
    // Remove and destroy the entity once its effect is complete.
    void SetSelfRemove(bool selfRemove) { m_selfRemove = selfRemove; }
    // Leave the parent and be destroyed once the effect is complete.
    void MakeSelfDeletingChild() { m_selfDeletingChild = true; }
    bool IsSelfDeleting() const { return m_selfRemove || m_selfDeletingChild; }
    void SetSavedByEditor(bool saved) { m_savedByEditor = saved; }
    void DisableCameraShake() { m_cameraShakeDuration = 0.0f; }
    // Emission segments, one active flag each; a beam refreshes them every
    // frame and the entity hands them to its effect at each update.
    void SetDynamicLines(mem::vector<SimpleSeg> const& segments, mem::vector<bool> const& active);

    Effect* GetEffect() const { return m_effect.get(); }
    EffectResource const* GetEffectResource() const { return m_resource; }
    // The record's decal while it exists (null without one).
    Decal* GetDecal() const;
    bool IsDecalAttached() const { return m_decalAttached; }
    ABBox const& GetEffectBox() const { return m_effectBox; }
    mem::vector<EmitterBone> const& GetBoneList() const { return m_bones; }
    mem::vector<std::string> const& GetBoneNames() const { return m_boneNames; }
    bool HasDynamicLines() const { return m_dynamicLines; }
    bool IsAllBones() const { return m_allBones; }
    bool IsBoneEmission() const { return m_boneEmission; }
    bool IsAnchored() const { return m_anchored; }
    bool GetLocalOrientFix() const { return m_localOrientFix; }
    bool GetCanBeSoft() const { return m_canBeSoft; }
    float GetCameraShakeDuration() const { return m_cameraShakeDuration; }
    float GetCameraShakeAmplitude() const { return m_cameraShakeAmplitude; }
    // Live particles of the effect (0 without one).
    uint32_t GetNumParticles() const;
    // Complete, or nothing to wait for: an entity without an effect resource
    // never builds an effect, so it counts as complete.
    bool IsEffectComplete() const;

protected:
    ~EffectEntity() override;

private:
    // Builds the effect from the resource with the entity's settings.
    void BuildEffect(bool applyScale);
    // Segments from each chosen bone of a parent actor's posed mesh to its
    // parent bone; false unless the parent is an actor with a mesh.
    bool PullParentBones(mem::vector<EmitterBone>& bones);
    // An effect is complete and so is the decal, if any.
    bool IsDone() const;
    // Gives up a decal that was never attached.
    void DropUnattachedDecal();

    ABBox m_effectBox{Vec3(), Vec3(1, 1, 1)};
    mem::vector<EmitterBone> m_bones;
    mem::vector<std::string> m_boneNames;
    bool m_dynamicLines = false;
    bool m_allBones = false;
    bool m_boneEmission = false;
    bool m_selfRemove = false;
    bool m_emitting = true;
    bool m_anchored = false;
    bool m_boxValid = false;
    bool m_anchorsSet = false;
    bool m_selfDeletingChild = false;
    EffectResource const* m_resource = nullptr;
    std::unique_ptr<Effect> m_effect;
    float m_scale = 1.0f;
    bool m_localOrientFix = false;
    WorldVec3 m_anchor1;
    WorldVec3 m_anchor2;
    bool m_canBeSoft = false;
    float m_cameraShakeDuration = 0.0f;
    float m_cameraShakeAmplitude = 0.0f;
    bool m_savedByEditor = true;
    // By id: once attached, the decal lives on as a child another owner may
    // destroy.
    uint32_t m_decalId = 0;
    bool m_decalAttached = false;
};

} // namespace GAME
