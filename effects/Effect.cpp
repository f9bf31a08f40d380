/*
 * Runs a group of emitters as one effect by passing calls on to them and folding their answers
 * into one value. The constructor makes the emitters in the definition's order, and Update, Reset
 * and GetProgress rely on that order when they hand emitter i its definition. Those three stop at
 * the shorter of the two lists, while the settings passed on and the sums cover every emitter. A
 * setting reaches the emitters present at the call, so one added later does not receive it.
 */
#include "effects/Effect.h"

#include "core/WorldCoords.h"
#include "effects/EffectData.h"
#include "effects/EmitterData.h"

#include <algorithm>

namespace GAME {

Effect::Effect(EffectData const* definition)
{
    if (definition == nullptr)
        return;
    for (uint32_t i = 0; i < definition->GetNumEmitters(); ++i)
        AddEmitter(definition->GetEmitterData(static_cast<int>(i)));
}

// The emitters are owned through plain pointers and die here; a copied Effect would delete them a
// second time.
Effect::~Effect()
{
    for (Emitter* emitter : m_emitters)
        delete emitter;
}

void Effect::AddEmitter(EmitterData const* definition)
{
    if (definition != nullptr)
        m_emitters.push_back(new Emitter(definition));
}

// Later emitters move down one place: after index 1 is removed, the former emitter 2 is paired
// with definition 1. The same entry has to leave the definition too, or the pairs no longer match.
void Effect::RemoveEmitter(int index)
{
    if (index < 0 || index >= GetNumEmitters())
        return;
    delete m_emitters[index];
    m_emitters.erase(m_emitters.begin() + index);
}

void Effect::Update(WorldCoords const& placement, EffectData const& definition, ABBox& box)
{
    m_frame = placement.GetRegionCoords();
    // Emitters beyond the definition's list (it lost some since) stand
    // still rather than read past it.
    size_t const count = std::min<size_t>(m_emitters.size(), definition.GetNumEmitters());
    for (size_t i = 0; i < count; ++i) {
        Emitter* emitter = m_emitters[i];
        // Each emitter starts from a fresh box, centred at zero with half size 1, so nothing
        // carries over from the emitter before.
        ABBox b(Vec3(), Vec3(1, 1, 1));
        emitter->Update(placement, b, *definition.GetEmitterData(static_cast<int>(i)),
                        m_bones.empty() ? nullptr : &m_bones);
        // A box from an emitter that does not emit locally is made relative to the placement:
        // centre (12, 0, 0) with origin (10, 0, 0) becomes (2, 0, 0). Without this step Merge
        // would join boxes from different frames.
        if (!emitter->GetIsEmitLocally())
            b.center -= m_frame.origin;
        // The first box replaces the caller's value instead of merging with it; otherwise the box
        // could never shrink from one frame to the next.
        box = i == 0 ? b : box.Merge(b);
    }
}

void Effect::Reset(EffectData const& definition)
{
    size_t const count = std::min<size_t>(m_emitters.size(), definition.GetNumEmitters());
    for (size_t i = 0; i < count; ++i)
        m_emitters[i]->Reset(*definition.GetEmitterData(static_cast<int>(i)));
    // The bones go too, so Update passes null for them until the next SetBoneList.
    m_bones.clear();
}

void Effect::StartEmitting()
{
    for (Emitter* emitter : m_emitters)
        emitter->StartEmitting();
}

void Effect::StopEmitting()
{
    for (Emitter* emitter : m_emitters)
        emitter->StopEmitting();
}

void Effect::SetPause(bool paused)
{
    m_paused = paused;
    for (Emitter* emitter : m_emitters)
        emitter->SetPause(paused);
}

void Effect::SetAnchored(bool anchored)
{
    m_anchored = anchored;
    for (Emitter* emitter : m_emitters)
        emitter->SetAnchored(anchored);
}

void Effect::SetParentEntity(EffectEntity* parent)
{
    m_parent = parent;
    for (Emitter* emitter : m_emitters)
        emitter->SetParentEntity(parent);
}

void Effect::SetBoundingBox(ABBox const& box)
{
    m_boundingBox = box;
    for (Emitter* emitter : m_emitters)
        emitter->SetBoundingBox(box);
}

void Effect::SetAnchor1(WorldVec3 const& position)
{
    m_anchor1 = position;
    for (Emitter* emitter : m_emitters)
        emitter->SetAnchor1(position);
}

void Effect::SetAnchor2(WorldVec3 const& position)
{
    m_anchor2 = position;
    for (Emitter* emitter : m_emitters)
        emitter->SetAnchor2(position);
}

// The scale is not kept here, so an owner that builds a new Effect has to set it again.
void Effect::SetScale(float scale)
{
    for (Emitter* emitter : m_emitters)
        emitter->SetScale(scale);
}

void Effect::SetLocalOrientFix(bool fix)
{
    for (Emitter* emitter : m_emitters)
        emitter->SetLocalOrientFix(fix);
}

void Effect::SetCanBeSoft(bool canBeSoft)
{
    for (Emitter* emitter : m_emitters)
        emitter->SetCanBeSoft(canBeSoft);
}

void Effect::SetEditorRegion(Region* region)
{
    for (Emitter* emitter : m_emitters)
        emitter->SetEditorRegion(region);
}

void Effect::DisableLooping()
{
    for (Emitter* emitter : m_emitters)
        emitter->DisableLooping();
}

void Effect::PreLoad(bool preload)
{
    for (Emitter* emitter : m_emitters)
        emitter->PreLoad(preload);
}

void Effect::AddToScene(GraphicsScene& scene, Frustum const* frustum)
{
    for (Emitter* emitter : m_emitters)
        emitter->AddToScene(scene, frustum);
}

uint32_t Effect::GetNumParticles() const
{
    uint32_t total = 0;
    for (Emitter const* emitter : m_emitters)
        total += emitter->GetNumParticles();
    return total;
}

bool Effect::HasActiveParticles() const
{
    return std::any_of(m_emitters.begin(), m_emitters.end(),
                       [](Emitter const* emitter) { return emitter->HasActiveParticles(); });
}

bool Effect::IsComplete() const
{
    return std::all_of(m_emitters.begin(), m_emitters.end(),
                       [](Emitter const* emitter) { return emitter->IsComplete(); });
}

float Effect::GetProgress(EffectData const& definition) const
{
    // Starting at 1 also caps the result: emitters at 0.8 and 0.5 give 0.5, and none can raise it
    // above 1.
    float progress = 1.0f;
    size_t const count = std::min<size_t>(m_emitters.size(), definition.GetNumEmitters());
    for (size_t i = 0; i < count; ++i)
        progress = std::min(progress, m_emitters[i]->GetProgress(*definition.GetEmitterData(static_cast<int>(i))));
    return progress;
}

float Effect::GetFrameScore()
{
    float total = 0.0f;
    for (Emitter* emitter : m_emitters)
        total += emitter->GetFrameScore();
    return total;
}

uint32_t Effect::CalculateMemoryUsage() const
{
    // Capacities are counted rather than sizes, so reserved but unused room is included.
    size_t bytes = sizeof(*this) + m_bones.capacity() * sizeof(EmitterBone) + m_emitters.capacity() * sizeof(Emitter*);
    for (Emitter const* emitter : m_emitters)
        bytes += emitter->CalculateMemoryUsage();
    return static_cast<uint32_t>(bytes);
}

} // namespace GAME
