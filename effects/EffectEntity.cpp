/*
 * Plays a particle effect as an entity in the world, with an optional decal riding on it and an
 * optional camera shake. Load takes the settings and the effect resource from a record,
 * InitialUpdate builds the running Effect and attaches the decal, and UpdateSelf then feeds it
 * anchors, bones and placement each frame. The box that comes back is relative to the entity, and
 * UpdateBoundingBox turns it into the region box. The settings live in this entity, not in the
 * Effect, so BuildEffect has to push them into every new one. When the effect and its decal are
 * done, UpdateSelf can remove and destroy the entity.
 */
#include "effects/EffectEntity.h"

#include "core/EventManager.h"
#include "core/Intersection.h"
#include "core/Log.h"
#include "core/ObjectManager.h"
#include "core/Ray.h"
#include "core/Singleton.h"
#include "core/WorldCoords.h"
#include "effects/Decal.h"
#include "effects/Effect.h"
#include "effects/EffectData.h"
#include "effects/EffectResource.h"
#include "effects/Light.h"
#include "engine/EngineAccess.h"
#include "graphics/DebugRenderManager.h"
#include "resources/BaseResourceManager.h"
#include "resources/LoadTable.h"
#include "resources/ResourceLoader.h"
#include "scene/GraphicsScene.h"
#include "scene/GraphicsMesh.h"
#include "scene/GraphicsMeshInstance.h"
#include "scene/SkeletalPose.h"
#include "world/Actor.h"
#include "world/Region.h"
#include "world/World.h"

#include <cmath>

namespace GAME {

RTTI_DEFINE_CLASS(EffectEntity, Entity)

namespace {

// The scene render flag that makes AddToScene draw the entity's bounding box in red.
constexpr uint32_t kDebugBoxesFlag = 0x80000000u;

} // namespace

EffectEntity::EffectEntity() = default;

EffectEntity::~EffectEntity()
{
    // The resource goes back to its manager, if there still is one; without a manager the pointer
    // is just dropped.
    if (m_resource != nullptr) {
        if (BaseResourceManager* manager = CurrentEffectResourceManager())
            manager->UnloadResource(m_resource);
    }
    m_resource = nullptr;
    m_effect.reset();
    DropUnattachedDecal();
    // A decal still riding on this entity would otherwise outlive it with no
    // owner: nothing else destroys an attached child.
    if (Decal* decal = GetDecal(); decal != nullptr && decal->GetParent() == this) {
        // Detached first, so the decal is no longer a child of this entity when it is destroyed.
        Detach(decal);
        ObjectManager::Get()->DestroyObjectEx(decal, __FILE__, __LINE__);
    }
    m_decalId = 0;
}

// The decal is held by object id and looked up on every call, so no pointer to it is kept between
// frames. An id of 0 means there is none, and callers also check the result for null when the id
// is set.
Decal* EffectEntity::GetDecal() const
{
    return m_decalId != 0 ? ObjectManager::Get()->GetObject<Decal>(m_decalId) : nullptr;
}

// Destroys a decal that was created by Load but has not yet reached InitialUpdate. An attached one
// is left alone and keeps its id.
void EffectEntity::DropUnattachedDecal()
{
    if (m_decalAttached)
        return;
    if (Decal* decal = GetDecal())
        ObjectManager::Get()->DestroyObjectEx(decal, __FILE__, __LINE__);
    m_decalId = 0;
}

// Without a running effect the answer is false, so an entity still waiting for its resource does
// not remove itself. A decal holds the entity back until it is complete too; a missing one does
// not.
bool EffectEntity::IsDone() const
{
    if (m_effect == nullptr || !m_effect->IsComplete())
        return false;
    Decal const* decal = GetDecal();
    return decal == nullptr || decal->IsComplete();
}

// May run again on the same entity: the earlier resource is given back first. A running effect is
// not rebuilt here; ReLoad does that.
void EffectEntity::Load(LoadTable const& table)
{
    if (m_resource != nullptr) {
        if (BaseResourceManager* manager = CurrentEffectResourceManager())
            manager->UnloadResource(m_resource);
    }
    m_resource = table.LoadResourceEffect("effectFile", 0);

    std::string type = table.GetValue("emitterType", "Standard");
    if (type.empty())
        type = "Standard";
    // The second flag turns on emission from the parent's bones, and the first takes all of them
    // instead of the names in "boneList". "AllBones" therefore sets both, "BoneList" only the
    // second.
    struct EmitterType
    {
        char const* name;
        bool allBones;
        bool boneEmission;
    };
    // Compared exactly: another spelling leaves the flags as they were.
    EmitterType const types[] = {{"Standard", false, false}, {"BoneList", false, true}, {"AllBones", true, true}};
    for (EmitterType const& known : types) {
        if (type == known.name) {
            m_allBones = known.allBones;
            m_boneEmission = known.boneEmission;
            m_dynamicLines = false;
        }
    }
    m_anchored = table.GetBool("Anchored", false);
    m_localOrientFix = table.GetBool("localOrientFix", false);
    // Cleared so that a second load does not append to the names of the first.
    m_boneNames.clear();
    unsigned const bones = table.GetNumElementsForField("boneList");
    for (unsigned i = 0; i < bones; ++i)
        m_boneNames.push_back(table.GetArrayValue("boneList", i, ""));
    m_canBeSoft = table.GetBool("canBeSoft", false);
    m_cameraShakeDuration = table.GetFloat("cameraShakeDuration", 0.0f);
    m_cameraShakeAmplitude = table.GetFloat("cameraShakeAmplitude", 0.0f);

    // The editor places decals as entities of their own.
    if (IsEditorMode())
        return;
    std::string const decalRecord = table.GetValue("decal", "");
    if (decalRecord.empty())
        return;
    // A decal from an earlier load goes before its replacement is created. If that decal is
    // already attached it stays, and the new record is not used.
    DropUnattachedDecal();
    if (m_decalAttached)
        return;
    if (Decal* decal = ObjectManager::Get()->CreateObjectFromFile<Decal>(decalRecord)) {
        decal->SetDynamic(true);
        m_decalId = decal->GetObjectId();
    }
}

// Changes the resource alone; the settings read from a record stay as they are. Without a manager
// nothing changes, and the old resource is kept.
void EffectEntity::Load(std::string const& effectFile)
{
    BaseResourceManager* manager = CurrentEffectResourceManager();
    if (manager == nullptr)
        return;
    if (m_resource != nullptr)
        manager->UnloadResource(m_resource);
    m_resource = static_cast<EffectResource const*>(manager->LoadResource(effectFile));
}

// Needs a non-null resource. EnsureAvailable comes first because the emitters are made from the
// resource's definition. ReLoad asks for the scale; the late build in UpdateSelf hands over the
// current effect box instead.
void EffectEntity::BuildEffect(bool applyScale)
{
    m_resource->EnsureAvailable();
    m_effect = std::make_unique<Effect>(m_resource->GetEffectData());
    if (applyScale)
        m_effect->SetScale(m_scale);
    m_effect->SetParentEntity(this);
    m_effect->SetAnchored(m_anchored);
    m_effect->SetLocalOrientFix(m_localOrientFix);
    m_effect->SetCanBeSoft(m_canBeSoft);
    // Soft particles are chosen when an emitter resets; the entity's consent
    // arrives after the emitters were made, so they reset their shader
    // choice now rather than only after the next Reset.
    if (m_canBeSoft) {
        if (EffectData const* data = m_resource->GetEffectData()) {
            // The loop is bounded by both lists, since emitter i is paired with definition i.
            for (int i = 0; i < m_effect->GetNumEmitters() && i < static_cast<int>(data->GetNumEmitters()); ++i)
                m_effect->GetEmitter(i)->UpdateShader(*data->GetEmitterData(i));
        }
    }
    if (!applyScale)
        m_effect->SetBoundingBox(m_effectBox);
    // The flag remembers a StartEmitting or StopEmitting that came while there was no effect.
    if (m_emitting)
        m_effect->StartEmitting();
    else
        m_effect->StopEmitting();
}

// The running effect is dropped with its live particles, even when there is no resource to build a
// new one from.
void EffectEntity::ReLoad()
{
    m_effect.reset();
    if (m_resource == nullptr)
        return;
    BuildEffect(true);
}

void EffectEntity::Reset()
{
    if (m_effect == nullptr || m_resource == nullptr)
        return;
    m_resource->EnsureAvailable();
    if (EffectData const* data = m_resource->GetEffectData())
        m_effect->Reset(*data);
}

void EffectEntity::StartEmitting()
{
    m_emitting = true;
    if (m_effect != nullptr)
        m_effect->StartEmitting();
}

void EffectEntity::StopEmitting()
{
    m_emitting = false;
    if (m_effect != nullptr)
        m_effect->StopEmitting();
}

// Not remembered by the entity: a call before the effect is built has no effect on the one built
// later.
void EffectEntity::DisableLooping()
{
    if (m_effect != nullptr)
        m_effect->DisableLooping();
}

bool EffectEntity::HasActiveParticles() const
{
    return m_effect != nullptr && m_effect->HasActiveParticles();
}

uint32_t EffectEntity::GetNumParticles() const
{
    return m_effect != nullptr ? m_effect->GetNumParticles() : 0;
}

// No resource counts as complete, since there is nothing to wait for. A resource whose effect is
// not built yet counts as incomplete, so a caller does not take a pending effect for a finished
// one.
bool EffectEntity::IsEffectComplete() const
{
    if (m_resource == nullptr)
        return true;
    return m_effect != nullptr && m_effect->IsComplete();
}

void EffectEntity::SetAnchored(bool anchored)
{
    m_anchorsSet = true;
    if (m_effect != nullptr)
        m_effect->SetAnchored(anchored);
}

// Scales the running effect only. The entity's own scale is unchanged, so ReLoad goes back to that
// one.
void EffectEntity::SetEffectScale(float scale)
{
    if (m_effect != nullptr)
        m_effect->SetScale(scale);
}

// Stores the segments as bones and makes UpdateSelf send them every frame in place of the parent's
// bones. The segments replace the earlier ones. A segment without a matching flag is inactive:
// with three segments and two flags, the third is off.
void EffectEntity::SetDynamicLines(mem::vector<SimpleSeg> const& segments, mem::vector<bool> const& active)
{
    m_dynamicLines = true;
    m_bones.clear();
    for (size_t i = 0; i < segments.size(); ++i) {
        EmitterBone bone;
        bone.firstPoint = segments[i].start;
        bone.secondPoint = segments[i].end;
        // The test is on the squared length, so it catches segments shorter than about 0.032.
        // Their end is moved to a small diagonal offset from the start, about 0.0017 long, which
        // gives a segment of zero length a direction.
        if (LengthSquared(bone.secondPoint - bone.firstPoint) < 0.001f)
            bone.secondPoint = bone.firstPoint + Vec3(0.001f, 0.001f, 0.001f);
        bone.length = Distance(bone.firstPoint, bone.secondPoint);
        bone.active = i < active.size() && active[i];
        m_bones.push_back(bone);
    }
    UpdateBoundingBox();
}

// Appends to the list without clearing it, so the caller empties it first. False, with nothing
// added, when the parent is not an actor with a mesh.
bool EffectEntity::PullParentBones(mem::vector<EmitterBone>& bones)
{
    auto* actor = RegistryCast<Actor>(GetParent());
    if (actor == nullptr || actor->GetMeshInstance() == nullptr)
        return false;
    GraphicsMesh const* mesh = actor->GetMeshInstance()->GetMesh();
    if (mesh == nullptr)
        return false;
    mem::vector<int> indices;
    if (m_allBones) {
        for (uint32_t i = 0; i < mesh->GetNumBones(); ++i)
            indices.push_back(static_cast<int>(i));
    } else {
        for (std::string const& name : m_boneNames) {
            int const index = mesh->GetBoneIndex(Name::Create(name.c_str()));
            // A name the mesh does not know gives a negative index and is skipped.
            if (index >= 0)
                indices.push_back(index);
        }
    }
    // The pose is taken once before the loop, so all segments belong to the same moment.
    SkeletalPose pose;
    actor->GetPose(pose);
    for (int const index : indices) {
        int const parent = mesh->GetBone(static_cast<uint32_t>(index)).parent;
        // A segment runs from a bone to its parent, so a root bone gives none: a chain of three
        // bones makes two segments.
        if (parent == -1)
            continue;
        EmitterBone bone;
        bone.firstPoint = mesh->GetAbsCoords(pose, index).origin;
        bone.secondPoint = mesh->GetAbsCoords(pose, parent).origin;
        bone.length = Distance(bone.firstPoint, bone.secondPoint);
        bone.active = true;
        bones.push_back(bone);
    }
    return true;
}

void EffectEntity::InitialUpdate()
{
    ReLoad();
    // The flag keeps a second InitialUpdate from attaching the decal again, and tells
    // DropUnattachedDecal that it now belongs to the entity's children.
    if (Decal* decal = GetDecal(); decal != nullptr && !m_decalAttached) {
        Attach(decal, Coords::Identity(), Name::noName, false, true);
        m_decalAttached = true;
    }
    Entity::InitialUpdate();
}

void EffectEntity::UpdateSelf(int)
{
    if (m_anchorsSet && m_effect != nullptr)
        SetAnchored(true);
    // Catches a resource that was set after InitialUpdate. It is built only once its state says
    // loaded; until then the frame goes on without an effect.
    if (m_effect == nullptr && m_resource != nullptr && m_resource->GetLoadedState() == Resource::LOAD_STATE_LOADED)
        BuildEffect(false);

    Region* region = GetRegion();
    // Without a region the rest of the frame is skipped: no particles, no new box, no removal and
    // no camera shake.
    if (region == nullptr)
        return;

    Entity* parent = GetParent();
    if (m_effect != nullptr) {
        if (m_anchored) {
            // Anchors that were set explicitly are used as they stand. Otherwise they are read
            // again each frame from the parent's "Anchor1" and "Anchor2" points, so they follow
            // it; without a parent both fall on the entity's own position.
            if (m_anchorsSet) {
                m_effect->SetAnchored(true);
                m_effect->SetAnchor1(m_anchor1);
            } else {
                if (parent != nullptr) {
                    m_anchor1 = parent->GetAttachedCoordsInRegion(Name::Create("Anchor1"), true).GetOrigin();
                    m_anchor2 = parent->GetAttachedCoordsInRegion(Name::Create("Anchor2"), true).GetOrigin();
                } else {
                    m_anchor1 = GetCoords().GetOrigin();
                    m_anchor2 = m_anchor1;
                }
                m_effect->SetAnchor1(m_anchor1);
            }
            m_effect->SetAnchor2(m_anchor2);
        } else if (m_anchorsSet) {
            m_effect->SetAnchored(true);
            m_effect->SetAnchor1(m_anchor1);
            m_effect->SetAnchor2(m_anchor2);
        }

        // The segments a beam gives go to the emitters every frame; without
        // them, bone emission follows the parent actor's pose of this frame.
        if (m_dynamicLines) {
            m_effect->SetBoneList(m_bones);
        } else if (m_boneEmission) {
            // An empty list, when the parent does not qualify, sends the
            // emitters back to their own shapes.
            m_bones.clear();
            PullParentBones(m_bones);
            m_effect->SetBoneList(m_bones);
        }

        m_resource->EnsureAvailable();
        // Update writes the box relative to the entity. The valid flag and UpdateBoundingBox must
        // follow it, so that the region box shows this frame's particles.
        if (EffectData const* data = m_resource->GetEffectData())
            m_effect->Update(GetCoords(), *data, m_effectBox);
        m_boxValid = true;
        UpdateBoundingBox();

        bool const done = IsDone();
        // An entity in the world leaves the world before it is destroyed, and a self-deleting
        // child leaves its parent. With both flags set, the world route is taken.
        if (m_selfRemove && done) {
            if (World* world = CurrentWorld())
                world->RemoveEntity(this, true);
            ObjectManager::Get()->DestroyObjectEx(this, __FILE__, __LINE__);
        } else if (m_selfDeletingChild && done) {
            if (parent != nullptr)
                parent->Detach(this);
            ObjectManager::Get()->DestroyObjectEx(this, __FILE__, __LINE__);
        }
    }

    // Sent once: the duration is zeroed after sending. Until the entity is in the world or has a
    // parent, the shake waits. A record value of 0.5 goes out as 500.
    if (m_cameraShakeDuration > 0.0f && (IsInWorld() || parent != nullptr)) {
        CameraShakeEvent event;
        event.duration = m_cameraShakeDuration * 1000.0f;
        event.amplitude = m_cameraShakeAmplitude;
        event.position = GetCoords().GetOrigin();
        EventManager::Get()->Send(&event, CameraShakeEvent::kKind);
        m_cameraShakeDuration = 0.0f;
    }
}

void EffectEntity::UpdateBoundingBox()
{
    Vec3 const position = GetCoords().GetRegionCoords().origin;
    // Until the first effect update there is no measured box, so a box with half size 1 around the
    // position stands in, 2 units along each side.
    if (m_boxValid)
        SetRegionBoundingBox(ABBox(position + m_effectBox.center, m_effectBox.half), false);
    else
        SetRegionBoundingBox(ABBox(position, Vec3(1, 1, 1)), false);
}

void EffectEntity::AddToScene(GraphicsScene& scene, Frustum const* frustum)
{
    Visibility const visibility = GetVisibility();
    // Any other visibility leaves out the base entity's drawing, the particles and the debug box
    // alike.
    if (visibility != VISIBILITY_SELF && visibility != VISIBILITY_ALL)
        return;
    Entity::AddToScene(scene, frustum);
    if (m_effect != nullptr)
        m_effect->AddToScene(scene, frustum);
    if (scene.IsRenderFlagSet(kDebugBoxesFlag)) {
        if (DebugRenderManager* debug = Singleton<DebugRenderManager>::Get())
            debug->RenderBox(GetRegion(), GetRegionBoundingBox(false), Color(1, 0, 0, 1));
    }
}

void EffectEntity::GetIntersection(Ray const& ray, Intersection& hit, PhysicsSurface filter, bool) const
{
    // Infinity means no hit and is set first, so every early return below reports a miss.
    hit.distance = std::numeric_limits<float>::infinity();
    if (!IsEditorMode() || filter == 0)
        return;
    Vec3 const centre = const_cast<EffectEntity*>(this)->GetCoords().GetRegionCoords().origin;
    // Particles have no surface to pick, so in the editor a sphere of radius 1 at the entity's
    // position stands for the effect.
    float const distance = IntersectPickSphere(ray, centre, 1.0f);
    if (!std::isfinite(distance))
        return;
    hit.distance = distance;
    hit.point = ray.origin + ray.direction * distance;
    hit.surface = 0;
}

// An entity that already has a region stays where it is, and `coords` is ignored; the self-removal
// flag is taken over in either case.
void EffectEntity::AddToWorld(WorldCoords const& coords, bool selfRemove)
{
    if (coords.GetRegion() != nullptr && GetRegion() == nullptr)
        coords.GetRegion()->AddEntity(this, coords, true, true);
    m_selfRemove = selfRemove;
}

// When the base class refuses, nothing is queued. Otherwise the resource is queued at high
// priority whatever the flag says, and the flag itself goes on to the effect and the decal.
bool EffectEntity::PreLoad(bool flag)
{
    if (!Entity::PreLoad(flag))
        return false;
    ResourceLoader* loader = CurrentResourceLoader();
    if (m_resource != nullptr && loader != nullptr)
        loader->EnqueueResource(m_resource, RESOURCE_PRIORITY_HIGH, true, false);
    if (m_effect != nullptr)
        m_effect->PreLoad(flag);
    if (Decal* decal = GetDecal())
        decal->PreLoad(flag);
    return true;
}

// Counts what the entity holds besides its own object, including the effect and the decal;
// CalculateMemoryUsage adds the object's size.
unsigned EffectEntity::CalculateAllocatedMemory() const
{
    size_t bytes = Entity::CalculateAllocatedMemory() + m_boneNames.capacity() * sizeof(std::string) +
                   m_bones.capacity() * sizeof(EmitterBone);
    for (std::string const& name : m_boneNames)
        bytes += name.capacity();
    if (m_effect != nullptr)
        bytes += m_effect->CalculateMemoryUsage();
    if (Decal const* decal = GetDecal())
        bytes += decal->CalculateMemoryUsage();
    return static_cast<unsigned>(bytes);
}

unsigned EffectEntity::CalculateMemoryUsage() const
{
    return CalculateAllocatedMemory() + static_cast<unsigned>(sizeof(*this));
}

} // namespace GAME
