#pragma once

#include "core/ABBox.h"
#include "core/Containers.h"
#include "core/Coords.h"
#include "core/WorldVec3.h"
#include "effects/Emitter.h"

#include <cstdint>

namespace GAME {

class EffectData;
class EffectEntity;
class EmitterLight;
struct Frustum;
class GraphicsScene;
class Region;
class WorldCoords;

// One playing instance of an effect definition: one emitter per emitter
// definition, all fed the same placement once a frame and answering as one
// (box, particle count, completion, progress). It has no clock or position
// of its own; the owner passes the same definition to every call that takes
// one, and emitter i pairs with emitter definition i.
//
// Main thread only.
class Effect
{
public:
    // Null gives an effect without emitters.
    explicit Effect(EffectData const* definition);
    virtual ~Effect();
    Effect(Effect const&) = delete;
    Effect& operator=(Effect const&) = delete;

    void AddEmitter(EmitterData const* definition);
    // An index out of range does nothing.
    void RemoveEmitter(int index);
    // One frame. Without emitters `box` keeps its value; otherwise it
    // becomes the union of the emitters' boxes, relative to the placement's
    // position.
    void Update(WorldCoords const& placement, EffectData const& definition, ABBox& box);
    void Reset(EffectData const& definition);
    void StartEmitting();
    void StopEmitting();

    void SetPause(bool paused);
    void SetAnchored(bool anchored);
    void SetParentEntity(EffectEntity* parent);
    void SetBoundingBox(ABBox const& box);
    void SetAnchor1(WorldVec3 const& position);
    void SetAnchor2(WorldVec3 const& position);
    void SetScale(float scale);
    void SetLocalOrientFix(bool fix);
    void SetCanBeSoft(bool canBeSoft);
    void SetEditorRegion(Region* region);
    void DisableLooping();
    void SetBoneList(mem::vector<EmitterBone> const& bones) { m_bones = bones; }
    void PreLoad(bool preload);
    void AddToScene(GraphicsScene& scene, Frustum const* frustum);

    int GetNumEmitters() const { return static_cast<int>(m_emitters.size()); }
    Emitter* GetEmitter(int index) const { return m_emitters[index]; }
    // The index must be valid.
    EmitterLight* GetLight(int index) const { return m_emitters[index]->GetLight(); }
    uint32_t GetNumParticles() const;
    bool HasActiveParticles() const;
    // Every emitter idle and done; true without emitters.
    bool IsComplete() const;
    // The least progress of the emitters, 0 when one loops; 1 without
    // emitters.
    float GetProgress(EffectData const& definition) const;
    float GetFrameScore();
    uint32_t CalculateMemoryUsage() const;
    bool IsPaused() const { return m_paused; }
    bool IsAnchored() const { return m_anchored; }
    mem::vector<EmitterBone> const& GetBoneList() const { return m_bones; }

private:
    bool m_paused = false;
    bool m_anchored = false;
    mem::vector<EmitterBone> m_bones;
    Coords m_frame;
    EffectEntity* m_parent = nullptr;
    mem::vector<Emitter*> m_emitters;
    ABBox m_boundingBox;
    WorldVec3 m_anchor1;
    WorldVec3 m_anchor2;
};

} // namespace GAME
