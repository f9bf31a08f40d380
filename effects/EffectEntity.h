#pragma once

#include "world/Entity.h"

namespace GAME {

// The entity that puts one running effect into the world. So far it carries
// the flags that decide how it leaves once its effect is complete: removing
// itself from the world, or, as the child an animation attached, leaving its
// parent. Main thread, like every entity.
class EffectEntity : public Entity
{
    RTTI_DECLARE_CLASS(EffectEntity)

public:
    EffectEntity() = default;

    bool IsSavedByEditor() const override { return m_savedByEditor; }

    // Remove and destroy the entity once its effect is complete.
    void SetSelfRemove(bool selfRemove) { m_selfRemove = selfRemove; }
    // Leave the parent and be destroyed once the effect is complete.
    void MakeSelfDeletingChild() { m_selfDeletingChild = true; }
    bool IsSelfDeleting() const { return m_selfRemove || m_selfDeletingChild; }
    void SetSavedByEditor(bool saved) { m_savedByEditor = saved; }
    // Whether the effect emits; it applies to every effect the entity runs.
    // The effect itself comes with the effects subsystem, so for now these
    // only keep the switch.
    void StartEmitting() { m_emitting = true; }
    void StopEmitting() { m_emitting = false; }
    bool IsEmitting() const { return m_emitting; }

protected:
    ~EffectEntity() override = default;

private:
    bool m_selfRemove = false;
    bool m_selfDeletingChild = false;
    bool m_savedByEditor = true;
    bool m_emitting = true;
};

} // namespace GAME
