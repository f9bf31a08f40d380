/*
 * Gives a world entity its visible body: one mesh instance that holds the mesh, textures, scale
 * and pose, set up from a record and then driven frame by frame. An update copies the parent
 * actor's pose, advances the animation, works out the new pose and, once the mesh has loaded,
 * creates the attachments the mesh names. Adding the actor to a scene stamps the frame number, and
 * the next update reads that stamp to choose between full and reduced animation. Highlight,
 * outline and transparency pass down to attached actors. Physics, path registration and shared
 * resources follow the level callbacks and OnDestroy, and the saved state must be read in the
 * order it was written.
 */
#include "world/Actor.h"

#include "core/BinaryReader.h"
#include "core/BinaryWriter.h"
#include "core/EventManager.h"
#include "core/Frustum.h"
#include "core/Log.h"
#include "core/ObjectManager.h"
#include "core/Singleton.h"
#include "core/UniqueIdMap.h"
#include "effects/DecalType.h"
#include "engine/EngineAccess.h"
#include "graphics/GraphicsEngine.h"
#include "network/NetworkControllerBase.h"
#include "network/NetworkShim.h"
#include "resources/LoadTable.h"
#include "resources/LocalizationManager.h"
#include "scene/GraphicsMesh.h"
#include "scene/GraphicsMeshInstance.h"
#include "scene/GraphicsScene.h"
#include "world/ActorConfigCommand.h"
#include "world/CameraShakeEvent.h"
#include "world/Level.h"
#include "world/MinimapGameNugget.h"
#include "world/Region.h"
#include "world/World.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace GAME {

namespace {

// The marker kinds of "mapNuggetType"; any other value marks nothing.
struct NuggetName
{
    char const* name;
    int32_t type;
};
// Looked up by name, so the order of the entries is free. The numbers 9 and 16 have no name here
// and cannot be chosen by a record.
constexpr NuggetName kNuggetNames[] = {
    {"Hero", 0},
    {"Party", 1},
    {"NPC", 2},
    {"Teleport", 3},
    {"Respawn", 4},
    {"Shrine", 5},
    {"AreaOfInterest", 6},
    {"Merchant", 7},
    {"Quest", 8},
    {"Marker", 10},
    {"Enchanter", 11},
    {"Grave", 12},
    {"Caravan", 13},
    {"Custom", 14},
    {"Crafter", 15},
    {"Boss", 17},
    {"Transmuter", 18},
    {"Regular", 19},
    {"EndlessDungeonExit", 20},
};

// The index of a name is cast to PhysicsShape, so the order must match that enum.
constexpr char const* kShapeNames[] = {"Box", "Cylinder", "Sphere", "Capsule"};

// A quest actor shows in the editor under this glow.
constexpr char const* kQuestIllumination = "records/effects/environmentfx/npceffect.dbr";
// An unloaded mesh's box half extent when the record gives none above 0.
constexpr float kUnloadedHalfExtent = 10.0f;
// Added to the highlight inherited from the parents while the actor itself is highlighted.
constexpr float kHighlightBoost = 0.25f;
// At or below this global alpha the mesh counts as not visible, so that a tiny remainder of a fade
// does not keep it drawn.
constexpr float kNoBlendLimit = 0.0001f;
constexpr float kCustomNuggetScale = 0.75f;
// The displacement of "DisplaceGrass".
constexpr float kGrassDisplacementRadius = 2.0f;

// Compares the whole name, case included. The -1 for an empty or unknown name makes
// AppendDetailMapData add nothing.
int32_t NuggetTypeOf(std::string const& value)
{
    for (NuggetName const& entry : kNuggetNames) {
        if (value == entry.name)
            return entry.type;
    }
    return -1;
}

// Turns the position in kShapeNames into the enum value: "Sphere" is found at index 2 and gives
// shape 2. An empty or unknown name falls back to the box.
PhysicsShape ShapeOf(std::string const& value)
{
    for (size_t i = 0; i < std::size(kShapeNames); ++i) {
        if (value == kShapeNames[i])
            return static_cast<PhysicsShape>(i);
    }
    return PHYSICS_SHAPE_BOX;
}

// The per-material setter of each kind of the mesh instance.
void SetInstanceTexture(GraphicsMeshInstance& instance, Actor::TextureKind kind, char const* name)
{
    // Glow is the default branch, so a kind other than the first three ends up there.
    switch (kind) {
    case Actor::TEXTURE_BASE:
        instance.SetBaseTexture(name);
        break;
    case Actor::TEXTURE_BUMP:
        instance.SetBumpTexture(name);
        break;
    case Actor::TEXTURE_SPEC:
        instance.SetSpecTexture(name);
        break;
    default:
        instance.SetGlowTexture(name);
        break;
    }
}

// As above, but for the single material n rather than for the mesh as a whole.
void SetInstanceTexture(GraphicsMeshInstance& instance, Actor::TextureKind kind, char const* name, unsigned n)
{
    switch (kind) {
    case Actor::TEXTURE_BASE:
        instance.SetBaseTexture(name, n);
        break;
    case Actor::TEXTURE_BUMP:
        instance.SetBumpTexture(name, n);
        break;
    case Actor::TEXTURE_SPEC:
        instance.SetSpecTexture(name, n);
        break;
    default:
        instance.SetGlowTexture(name, n);
        break;
    }
}

// Must cover the same kinds as the setters above, since RestoreTextures clears with this and
// refills with them.
void ClearInstanceTextures(GraphicsMeshInstance& instance, Actor::TextureKind kind)
{
    switch (kind) {
    case Actor::TEXTURE_BASE:
        instance.ClearBaseTextures();
        break;
    case Actor::TEXTURE_BUMP:
        instance.ClearBumpTextures();
        break;
    case Actor::TEXTURE_SPEC:
        instance.ClearSpecTextures();
        break;
    default:
        instance.ClearGlowTextures();
        break;
    }
}

// Indexed by TextureKind, as is the list below; a new kind needs an entry in both at its own
// position.
constexpr char const* kTextureKeys[Actor::kNumTextureKinds] = {"baseTexture", "bumpTexture", "specTexture",
                                                               "glowTexture"};
constexpr char const* kTextureListKeys[Actor::kNumTextureKinds] = {"baseTextures", "bumpTextures", "specTextures",
                                                                   "glowTextures"};

// Every attached entity that is an actor.
template <class Visit> void ForEachAttachedActor(Entity const& entity, Visit visit)
{
    // Looks at direct attachments and skips those that are not actors. The setters that use it
    // call themselves on the visited actor, so a change runs down a chain of actors but stops at
    // an attached entity of another class.
    for (int i = 0; i < entity.GetNumAttachedEntities(); ++i) {
        if (Actor* actor = RegistryCast<Actor>(entity.GetAttachedEntity(i)))
            visit(*actor);
    }
}

} // namespace

RTTI_DEFINE_CLASS(Actor, Entity)

Actor::Actor() : m_meshInstance(std::make_unique<GraphicsMeshInstance>()), m_alwaysAnimate(IsNetworkServer())
{
    if (AnimChannel* channel = m_meshInstance->GetAnimChannel(0))
        channel->SetEntity(0, this);
}

Actor::~Actor()
{
    RemovePathObstacles();
}

// ---- Records ----

void Actor::Load(LoadTable const& table)
{
    // The base class reads its part of the record first; the rest relies on the mesh instance that
    // the constructor made.
    Entity::Load(table);
    m_descriptionTag = table.GetValue("description", "");
    m_descriptionVisible = !m_descriptionTag.empty();

    // A record without a mesh uses the default file. The name is kept so that RestoreMesh can
    // return to it after SetMesh put in another.
    m_meshFileName = table.GetValue("mesh", m_defaultMeshFile.c_str());
    m_alternateMeshName = table.GetValue("alternateMesh", "");
    m_meshInstance->SetMesh(m_meshFileName.c_str());

    float const unloadedExtent = table.GetFloat("unloadedBoundingBoxExtents", 0.0f);
    // A stored extent of 0 or less is replaced: 0 gives 10, while 3.5 stays 3.5.
    m_meshInstance->SetUnloadedBoundingBoxExtents(unloadedExtent > 0.0f ? unloadedExtent : kUnloadedHalfExtent);

    m_recordShaderName = table.GetValue("shader", "");
    if (!m_recordShaderName.empty())
        m_meshInstance->SetDbrShader(m_recordShaderName);
    std::string const transparentShader = table.GetValue("transparentShader", "");
    if (!transparentShader.empty())
        m_meshInstance->SetTransparentDbrShader(transparentShader);

    for (int kind = 0; kind < kNumTextureKinds; ++kind)
        m_textureNames[kind] = table.GetValue(kTextureKeys[kind], "");
    // The lists are emptied first so that a second load does not keep names from the earlier
    // record.
    for (int kind = 0; kind < kNumTextureKinds; ++kind) {
        m_textureLists[kind].clear();
        table.GetArrayValue(kTextureListKeys[kind], m_textureLists[kind]);
    }

    m_mapNuggetType = NuggetTypeOf(table.GetValue("mapNuggetType", ""));
    std::string const customNugget = table.GetValue("mapNuggetCustom", "");
    // The null check keeps a repeated load from taking a second texture, since OnDestroy gives
    // back just one.
    if (!customNugget.empty() && m_customNuggetBitmap == nullptr) {
        if (GraphicsEngine* graphics = CurrentGraphicsEngine())
            m_customNuggetBitmap = graphics->LoadTexture(customNugget);
    }

    // The single names are set first and the per-material lists after them, so that a list entry
    // is the last word for its own material.
    for (int kind = 0; kind < kNumTextureKinds; ++kind) {
        if (!m_textureNames[kind].empty())
            SetInstanceTexture(*m_meshInstance, static_cast<TextureKind>(kind), m_textureNames[kind].c_str());
    }
    for (int kind = 0; kind < kNumTextureKinds; ++kind) {
        for (size_t i = 0; i < m_textureLists[kind].size(); ++i)
            SetInstanceTexture(*m_meshInstance, static_cast<TextureKind>(kind), m_textureLists[kind][i].c_str(),
                               static_cast<unsigned>(i));
    }

    m_castsShadows = table.GetBool("castsShadows", true);
    m_meshInstance->SetCastsShadows(m_castsShadows);
    float const shadowBias = table.GetFloat("shadowBias", 0.0f);
    // Exactly 0, which is also the value of a missing key, selects the engine's default bias; a
    // record cannot ask for a bias of zero.
    m_meshInstance->SetShadowBias(shadowBias == 0.0f ? CurrentDefaultShadowBias() : shadowBias);

    m_actorRadius = table.GetFloat("actorRadius", 1.0f);
    m_actorHeight = table.GetFloat("actorHeight", 1.0f);
    float const scale = table.GetFloat("scale", 1.0f);
    // One number scales the three axes alike. The base scale keeps the record's value, while
    // SetScale changes the current one.
    m_baseScale = Vec3(scale, scale, scale);
    SetScale(m_baseScale);

    // Mode 0 turns the fading off, 1 is "Instant", and 2 is taken for any other text, the empty
    // one included.
    if (table.GetBool("allowTransparency", false))
        m_transparencyMode = std::strcmp(table.GetValue("transparencyMode", ""), "Instant") == 0 ? 1u : 2u;
    else
        m_transparencyMode = 0;
    // Clamped because FullAnimationUpdate passes 1 minus this value as an opacity: 0.8 becomes
    // 0.2, and the clamp holds the result within 0 to 1.
    m_maxTransparency = std::clamp(table.GetFloat("maxTransparency", 0.5f), 0.0f, 1.0f);

    m_questRelated = table.GetBool("quest", false);
    if (m_questRelated && IsEditorMode())
        AttachIllumination(kQuestIllumination, Vec3(0.0f, 2.0f, 0.0f));

    std::string const ragdollDecal = table.GetValue("ragdollDecal", "");
    // As with the custom bitmap, one decal type is held at a time and OnDestroy unloads it once.
    if (!ragdollDecal.empty() && m_ragdollDecalType == nullptr)
        m_ragdollDecalType = DecalTypeMgr::Get().LoadDecalType(ragdollDecal);

    m_collisionShape = ShapeOf(table.GetValue("collisionShape", ""));
    m_physicsMass = table.GetFloat("physicsMass", 1.0f);
    m_physicsFriction = table.GetFloat("physicsFriction", 1.0f);
    m_physicsRestitution = table.GetFloat("physicsRestitution", 0.0f);
    m_outlineThickness = table.GetFloat("outlineThickness", 0.0f);
    m_meshInstance->SetOutlineThickness(m_outlineThickness);
    m_interactIconPosition = table.GetInt("interactIconPosition", 0);
}

// Reads the size values without touching mesh file, textures or physics. With full set the base
// class reads its whole part; otherwise just the obstacle flag is taken here, and not in the
// editor.
void Actor::LoadLite(LoadTable const& table, bool full)
{
    if (full)
        Entity::Load(table);
    else if (!IsEditorMode())
        m_useBoundingBoxesForDynamicObstacles = table.GetBool("useBoundingBoxesForDynamicObstacles", false);
    m_actorRadius = table.GetFloat("actorRadius", 1.0f);
    m_actorHeight = table.GetFloat("actorHeight", 1.0f);
    float const scale = table.GetFloat("scale", 1.0f);
    m_baseScale = Vec3(scale, scale, scale);
    SetScale(m_baseScale);
}

unsigned Actor::CalculateMemoryUsage() const
{
    return static_cast<unsigned>(sizeof(*this)) + CalculateAllocatedMemory();
}

// Counts capacities, not lengths, so reserved room is included. The bone part is added once
// skinning matrices exist: a mesh of 50 bones adds 50 * 128 = 6400 bytes.
unsigned Actor::CalculateAllocatedMemory() const
{
    size_t bytes = Entity::CalculateAllocatedMemory();
    for (std::string const* text :
         {&m_meshFileName, &m_alternateMeshName, &m_defaultMeshFile, &m_descriptionTag, &m_lastSound.fileName})
        bytes += text->capacity();
    for (int kind = 0; kind < kNumTextureKinds; ++kind) {
        bytes += m_textureNames[kind].capacity();
        bytes += m_textureLists[kind].capacity() * 24;
    }
    if (m_meshInstance) {
        bytes += sizeof(GraphicsMeshInstance);
        bytes += m_meshInstance->GetBoneTransparancies().capacity() * 4;
        if (m_meshInstance->GetSkinningMatrices() != nullptr && m_meshInstance->GetMesh() != nullptr)
            bytes += static_cast<size_t>(m_meshInstance->GetMesh()->GetNumBones()) * 128;
    }
    return static_cast<unsigned>(bytes);
}

bool Actor::PreLoad(bool flag)
{
    // When the base class refuses, the mesh is not requested either.
    if (!Entity::PreLoad(flag))
        return false;
    m_meshInstance->PreLoad(flag);
    return true;
}

// ---- Mesh and textures ----

void Actor::SetMesh(char const* fileName)
{
    // Leaves the record's file name alone, which is what lets RestoreMesh undo this.
    m_meshInstance->SetMesh(fileName);
}

void Actor::RestoreMesh()
{
    // The alternate mesh needs both the wish for it and a name in the record; without a name the
    // normal mesh is set.
    bool const alternate = UseAlternateMesh(true) && !m_alternateMeshName.empty();
    m_meshInstance->SetMesh(alternate ? m_alternateMeshName.c_str() : m_meshFileName.c_str());
}

bool Actor::GetIsDissolved() const
{
    return m_meshInstance && m_meshInstance->GetIsDissolved();
}

void Actor::SetTexture(TextureKind kind, char const* name)
{
    // Null asks for the record's own texture. If the record names none, null goes on to the
    // instance.
    if (name == nullptr && !m_textureNames[kind].empty())
        name = m_textureNames[kind].c_str();
    SetInstanceTexture(*m_meshInstance, kind, name);
}

void Actor::RestoreTextures(TextureKind kind)
{
    // Clearing comes first so that a material beyond the end of the record's list does not keep a
    // texture set at run time.
    ClearInstanceTextures(*m_meshInstance, kind);
    for (size_t i = 0; i < m_textureLists[kind].size(); ++i)
        SetInstanceTexture(*m_meshInstance, kind, m_textureLists[kind][i].c_str(), static_cast<unsigned>(i));
}

std::string Actor::GetTextureName(TextureKind kind, unsigned i) const
{
    // An index past the end gives an empty string instead of reading outside the list.
    return i < m_textureLists[kind].size() ? m_textureLists[kind][i] : std::string();
}

unsigned Actor::GetNumSkeletonEmitterBones() const
{
    GraphicsMesh const* mesh = GetAvailableMesh();
    return mesh != nullptr ? mesh->GetNumSkeletonEmitterBones() : 0;
}

std::string Actor::GetSkeletonEmitterBone(int index) const
{
    GraphicsMesh const* mesh = GetAvailableMesh();
    // A negative index has to be caught before the cast, which would turn -1 into 4294967295.
    if (mesh == nullptr || index < 0)
        return std::string();
    return mesh->GetSkeletonEmitterBone(static_cast<uint32_t>(index));
}

bool Actor::HasRigidBodyData() const
{
    GraphicsMesh const* mesh = GetAvailableMesh();
    return mesh != nullptr && mesh->HasRigidBodyData();
}

// Asks the mesh to make itself available before returning it, so it suits callers that need the
// contents now. Per-frame code that can wait uses GetLoadedMesh. Null when there is no mesh.
GraphicsMesh const* Actor::GetAvailableMesh() const
{
    GraphicsMesh const* mesh = m_meshInstance ? m_meshInstance->GetMesh() : nullptr;
    if (mesh != nullptr)
        mesh->EnsureAvailable();
    return mesh;
}

// Requests nothing: a mesh that is not yet in the loaded state is reported as null, and the caller
// tries again later.
GraphicsMesh const* Actor::GetLoadedMesh() const
{
    GraphicsMesh const* mesh = m_meshInstance ? m_meshInstance->GetMesh() : nullptr;
    return mesh != nullptr && mesh->GetLoadedState() == Resource::LOAD_STATE_LOADED ? mesh : nullptr;
}

// ---- Animation and pose ----

void Actor::PlayAnimation(int channel, GraphicsAnim const* animation, bool loop, float speed, int fadeTime)
{
    AnimChannel* const target = m_meshInstance->GetAnimChannel(channel);
    // A missing channel is logged and the call dropped; the other channel methods pass over it
    // silently.
    if (target == nullptr) {
        Log(LOG_ERROR, "Actor %u: no animation channel %d.", GetObjectId(), channel);
        return;
    }
    target->PlayAnimation(animation, loop, speed, fadeTime);
}

void Actor::StopAnimation(int channel)
{
    if (AnimChannel* target = m_meshInstance->GetAnimChannel(channel))
        target->StopAnimation();
}

void Actor::StopAnimations()
{
    StopAnimation(0);
}

float Actor::GetAnimationSpeedMultiplier(int channel) const
{
    AnimChannel const* const target = m_meshInstance->GetAnimChannel(channel);
    // A missing channel reports the neutral factor 1, so that multiplying by the result changes
    // nothing.
    return target != nullptr ? target->GetSpeedMultiplier() : 1.0f;
}

void Actor::SetAnimationSpeedMultiplier(int channel, float multiplier)
{
    if (AnimChannel* target = m_meshInstance->GetAnimChannel(channel))
        target->SetSpeedMultiplier(multiplier);
}

void Actor::GetPose(SkeletalPose& pose)
{
    pose = m_meshInstance->GetSkeletalPose();
}

void Actor::SetPose(SkeletalPose const& pose)
{
    // Storing the pose is not enough; UpdatePose has to follow so that the instance works with the
    // new one. The same holds for SetObjectSpacePose.
    m_meshInstance->SetSkeletalPose(pose);
    UpdatePose(GetParentActor());
}

void Actor::SetObjectSpacePose(SkeletalPose const& pose)
{
    m_meshInstance->SetPoseFromObjectSpace(pose);
    UpdatePose(GetParentActor());
}

void Actor::UpdatePose(Actor const* parent)
{
    // The tweak has to come before the instance updates its pose, or it would show one update
    // late.
    TweakPose();
    m_meshInstance->UpdatePose(parent != nullptr ? parent->m_meshInstance.get() : nullptr, false);
}

Actor* Actor::GetParentActor() const
{
    // Null when the parent is not an actor, so callers test the result before using it.
    return RegistryCast<Actor>(GetParent());
}

void Actor::CopyParentPose(Actor const* parent)
{
    // Without a parent actor the pose stays as it is. With one, the child starts from the parent's
    // pose, which its own animation step then works on.
    if (parent != nullptr)
        m_meshInstance->SetSkeletalPose(parent->m_meshInstance->GetSkeletalPose());
}

void Actor::FullAnimationUpdate(int dt, Actor const* parent, Vec3& rootMotion)
{
    // Advances time first, then the section opacities, and works out the pose last so that it uses
    // the advanced animation. The movement of the root is handed back to the caller, who decides
    // whether to apply it.
    m_meshInstance->Update(dt, rootMotion, false);
    m_meshInstance->UpdateSectionOpacities(dt, 1.0f - m_maxTransparency);
    UpdatePose(parent);
}

void Actor::ForcePoseUpdate()
{
    Actor* const parent = GetParentActor();
    // Same order as a normal update but with a step of 0: the pose is refreshed, no time passes,
    // and the root motion is discarded. Attachments follow last because they depend on the
    // finished pose.
    CopyParentPose(parent);
    Vec3 rootMotion;
    m_meshInstance->Update(0, rootMotion, false);
    UpdatePose(parent);
    UpdateAttachedEntities(0);
}

// ---- Per frame ----

void Actor::UpdateSelf(int dt)
{
    Actor* const parent = GetParentActor();
    CopyParentPose(parent);
    PreAnimationUpdate(dt);
    Vec3 rootMotion;
    // Frames since the actor was last put in a scene. Drawn in frame 100 and updated in 101 gives
    // 1 and a full update; in 102 it gives 2 and the reduced one, which skips section opacities
    // and UpdatePose unless m_alwaysAnimate is set.
    uint32_t const sinceDrawn = CurrentFrameCount() - m_lastFrameRendered;
    if (sinceDrawn <= 1 || m_alwaysAnimate)
        FullAnimationUpdate(dt, parent, rootMotion);
    else
        m_meshInstance->Update(dt, rootMotion, true);
    // An attached actor is carried by its parent, so root motion moves just the actor without a
    // parent actor, and only inside a region. The motion is in the actor's own axes and is turned
    // by its placement first.
    if (parent == nullptr && GetRegion() != nullptr && rootMotion != Vec3())
        SetMotion(m_placement.TransformVector(rootMotion));
    CreateAttachmentsOnceLoaded();
    UpdatePunctuation();
}

void Actor::FastUpdate(int dt)
{
    // Runs the full animation whether or not the actor was drawn. The root motion is dropped here,
    // so this path does not move the actor.
    Actor* const parent = GetParentActor();
    CopyParentPose(parent);
    Vec3 rootMotion;
    FullAnimationUpdate(dt, parent, rootMotion);
    CreateAttachmentsOnceLoaded();
    for (int i = 0; i < GetNumAttachedEntities(); ++i) {
        Entity* const attached = GetAttachedEntity(i);
        if (attached == nullptr)
            continue;
        attached->FastUpdate(dt);
        if (attached->IsStationaryAttachment()) {
            // The rows and columns of the frame's axes are swapped, which undoes the rotation
            // while the axes are perpendicular and of unit length. With X = (0,1,0) and Y =
            // (-1,0,0) the offset gets X = (0,-1,0) and Y = (1,0,0), so the attachment keeps its
            // heading while the actor turns. The offset's origin stays zero.
            Coords const frame = GetCoords().GetRegionCoords();
            attached->SetAttachOffset(Coords(Vec3(frame.X.x, frame.Y.x, frame.Z.x),
                                             Vec3(frame.X.y, frame.Y.y, frame.Z.y),
                                             Vec3(frame.X.z, frame.Y.z, frame.Z.z), Vec3()));
        }
    }
}

void Actor::CreateAttachmentsOnceLoaded()
{
    // Called from each update, so it has to be cheap: it returns at once when the attachments
    // exist or the mesh is still loading.
    if (m_attachmentsCreated || GetLoadedMesh() == nullptr)
        return;
    CreateAttachmentsFromMesh();
    // The instance's box is refreshed before the entity's own, now that the real mesh has replaced
    // the unloaded extent.
    m_meshInstance->UpdateBoundingBox(false);
    UpdateBoundingBox();
}

void Actor::CreateAttachmentsFromMesh()
{
    // Set before any early return, so that the attachments are made at most once through
    // CreateAttachmentsOnceLoaded, even when the mesh names none.
    m_attachmentsCreated = true;
    GraphicsMesh const* const mesh = GetAvailableMesh();
    if (mesh == nullptr)
        return;
    for (uint32_t i = 0; i < mesh->GetNumCreationData(); ++i) {
        std::string entityFile;
        std::string attachName;
        // An entry that cannot be read or names no file is passed over and the remaining ones are
        // still created.
        if (!mesh->GetCreationData(i, entityFile, attachName) || entityFile.empty())
            continue;
        Entity* const created = ObjectManager::Get()->CreateObjectFromFile<Entity>(entityFile);
        if (created != nullptr)
            Attach(created, Coords::Identity(), Name::Create(attachName.c_str()), false, false);
    }
}

void Actor::InitialUpdate()
{
    Entity::InitialUpdate();
    // Static physics is for actors that belong to a level and already stand in the world; others
    // keep the simulation they have.
    if (IsStatic() && IsInWorld() && GetIsPartOfLevel())
        SetPhysicsSimulation(PHYSICS_SIMULATION_STATIC);
    // Counts as drawn now, so that the first update animates fully instead of measuring from an
    // old stamp.
    m_lastFrameRendered = CurrentFrameCount();
}

// ---- Looks ----

void Actor::SetScale(Vec3 const& scale)
{
    // The current scale is what Write stores. The box is computed again because it depends on the
    // scale, and culling with the old one would go wrong.
    m_currentScale = scale;
    m_meshInstance->SetScale(scale);
    m_meshInstance->UpdateBoundingBox(false);
}

void Actor::SetScale(float scale)
{
    SetScale(Vec3(scale, scale, scale));
}

void Actor::SetHighlight(bool highlight)
{
    // Just a flag here; AddToScene turns it into a brightness when the actor is drawn.
    m_highlight = highlight;
    ForEachAttachedActor(*this, [highlight](Actor& actor) { actor.SetHighlight(highlight); });
}

void Actor::EnableOutline(bool enable)
{
    m_outlineEnabled = enable;
    // Unlike the highlight, the outline goes straight to the mesh instance, so it needs no work at
    // draw time.
    m_meshInstance->SetOutlined(enable);
    ForEachAttachedActor(*this, [enable](Actor& actor) { actor.EnableOutline(enable); });
}

void Actor::SetOutlineColor(Color const& color)
{
    m_outlineColor = color;
    m_meshInstance->SetOutlineColor(color);
    ForEachAttachedActor(*this, [&color](Actor& actor) { actor.SetOutlineColor(color); });
}

void Actor::SetTransparency(float transparency)
{
    m_transparency = transparency;
    ForEachAttachedActor(*this, [transparency](Actor& actor) { actor.SetTransparency(transparency); });
}

float Actor::GetAmbientHighlight() const
{
    // Climbs from parent to parent; the topmost actor answers 0, and that answer comes back down
    // to the attachments.
    Actor const* const parent = GetParentActor();
    return parent != nullptr ? parent->GetAmbientHighlight() : 0.0f;
}

std::wstring Actor::GetGameDescription(bool, bool)
{
    return LocalizationManager::Instance().Localize("SimpleStringFormat", m_descriptionTag.c_str());
}

Visibility Actor::GetVisibility()
{
    Visibility const stored = Entity::GetVisibility();
    if (stored == VISIBILITY_HIDDEN)
        return VISIBILITY_HIDDEN;
    // A mesh that is fully dissolved or faded out is not drawn, yet its attachments still may be.
    // A hidden actor has already returned above and shows neither.
    if (!m_meshInstance || m_meshInstance->GetIsDissolved() ||
        m_meshInstance->GetGlobalBlendAlphaMultiplier() <= kNoBlendLimit)
        return VISIBILITY_ATTACHMENTS;
    return stored;
}

bool Actor::ShouldRenderForScene(GraphicsScene const& scene) const
{
    if ((scene.GetRenderFlags() & kActorRenderFlag) == 0)
        return false;
    // Shadow scenes leave out actors whose record says they cast none; other scene types ignore
    // that setting.
    return scene.GetType() != GraphicsScene::SCENE_SHADOW || m_castsShadows;
}

void Actor::AddToScene(GraphicsScene& scene, Frustum const* frustum)
{
    Visibility const visibility = GetVisibility();
    // A mesh in the middle of dissolving or coming back is drawn even if the visibility alone
    // would leave it out, so that the transition can be seen.
    bool const changing = m_meshInstance->GetIsDissolving() || m_meshInstance->GetIsUnDissolving();
    bool const drawAttachments = visibility == VISIBILITY_ATTACHMENTS || visibility == VISIBILITY_ALL;
    bool const drawSelf = visibility == VISIBILITY_SELF || visibility == VISIBILITY_ALL || changing;
    bool const render = ShouldRenderForScene(scene);
    if (drawAttachments && render)
        Entity::AddToScene(scene, frustum);
    if (!drawSelf)
        return;
    if (render && m_meshInstance->IsAnimationValid()) {
        m_meshInstance->SetDiffuseColor(m_tintColor);
        // Set anew at each draw from the inherited value: with 0 from the parents a highlighted
        // actor gets 0.25.
        m_meshInstance->SetHighlight(GetAmbientHighlight() + (m_highlight ? kHighlightBoost : 0.0f));
        m_meshInstance->SetObjectToRegionCoords(GetCoords().GetRegionCoords());
        // An instance can reach its first draw before any update worked out its pose, so the
        // matrices are made here when missing.
        if (m_meshInstance->GetSkinningMatrices() == nullptr)
            m_meshInstance->UpdatePose(nullptr, true);
        scene.AddRenderable(m_meshInstance.get(), GetRegion());
    }
    // Also reached when the scene turned the mesh down, as a shadow scene may; what counts for
    // UpdateSelf is that the actor itself was to be shown. An actor showing attachments alone
    // returns earlier and is not stamped.
    m_lastFrameRendered = CurrentFrameCount();
}

void Actor::SetTransparency(Frustum const& frustum)
{
    if (!m_meshInstance || m_transparencyMode == 0)
        return;
    m_meshInstance->SetTransparency(frustum, GetRegion(), m_tintColor, true);
    // Attachments are switched along with the mesh for static actors only.
    if (!IsStatic())
        return;
    bool const transparent = m_meshInstance->IsTransparent();
    // Acts just when the state flips, so that a visibility set on an attachment by other code is
    // not overwritten at each call.
    if (transparent != m_attachmentsHidden) {
        for (int i = 0; i < GetNumAttachedEntities(); ++i) {
            if (Entity* attached = GetAttachedEntity(i))
                attached->SetVisibility(!transparent);
        }
    }
    m_attachmentsHidden = transparent;
}

void Actor::AppendDetailMapData(mem::vector<MinimapGameNugget>& nuggets)
{
    // A custom marker without its bitmap would have nothing to show, so it is left out like an
    // actor without a marker kind.
    if (m_mapNuggetType == -1 || (m_mapNuggetType == kCustomNuggetType && m_customNuggetBitmap == nullptr))
        return;
    MinimapGameNugget nugget;
    nugget.type = m_mapNuggetType;
    nugget.text = GetGameDescription(false, true);
    nugget.customBitmap = m_customNuggetBitmap;
    nugget.position = m_placement.GetOrigin();
    nugget.facing = m_placement.GetZAxis();
    nugget.iconScale = m_mapNuggetType == kCustomNuggetType ? kCustomNuggetScale : 1.0f;
    nuggets.push_back(nugget);
}

// ---- Events, sound and commands ----

void Actor::AnimationCallback(int, Name const& name)
{
    struct Shake
    {
        Name event;
        int durationMs;
        float intensity;
    };
    // Built on the first call and kept, so that later callbacks compare ready-made names.
    // Durations are in milliseconds: the long shake lasts 9000, that is 9 seconds.
    static Shake const kShakes[] = {{Name::Create("CameraShake"), 500, 0.5f},
                                    {Name::Create("LongCameraShake"), 9000, 0.75f},
                                    {Name::Create("CameraShake_1_1"), 1000, 0.1f}};
    static Name const displaceGrass = Name::Create("DisplaceGrass");
    for (Shake const& shake : kShakes) {
        if (name == shake.event) {
            SendCameraShakeEvent(shake.durationMs, shake.intensity);
            return;
        }
    }
    if (name == displaceGrass) {
        if (World* world = CurrentWorld())
            world->CreatePointDisturbance(GetCoords().GetOrigin(), kGrassDisplacementRadius, 1.0f, true,
                                          static_cast<SplashType>(0));
    }
}

void Actor::SendCameraShakeEvent(int durationMs, float intensity)
{
    CameraShakeEvent event;
    // Passed on in milliseconds without conversion: 500 becomes 500.0.
    event.duration = static_cast<float>(durationMs);
    event.amplitude = intensity;
    event.position = GetCoords().GetOrigin();
    // The event lives on this stack frame, so a receiver must not keep its address beyond the
    // call.
    EventManager::Get()->Send(&event, CameraShakeEvent::kKind);
}

void Actor::PlaySound(SoundDescriptor const& descriptor, bool flag)
{
    // A name of one character or less counts as no sound, and the last sound stays unchanged.
    if (descriptor.fileName.size() <= 1)
        return;
    m_lastSound = descriptor;
    // The actor's own position replaces the one in the descriptor. The member is filled even when
    // no sound manager exists.
    m_lastSound.position = GetCoords().GetOrigin();
    m_lastSoundFlag = flag;
    if (SoundManager* sounds = CurrentSoundManager())
        sounds->Play3D(m_lastSound, true);
}

// Takes a command made with new and returns true for null as well. The caller must not use the
// command after the call, since the local path deletes it.
bool Actor::Enqueue(ActorConfigCommand* command)
{
    if (command == nullptr)
        return true;
    NetworkControllerBase const* const controller = CurrentNetworkController();
    NetworkShim* const shim = CurrentNetworkShim();
    // The network path needs the network enabled, a command that supports it, open communications
    // and a shim. If one of these is missing the command runs locally.
    if (IsNetworkEnabled() && command->SupportsNetwork() && controller != nullptr &&
        controller->IsCommunciationsEnabled() && shim != nullptr) {
        shim->SendConfigCommand(command);
        return true;
    }
    return LocalEnqueue(command);
}

bool Actor::LocalEnqueue(ActorConfigCommand* command)
{
    if (command == nullptr)
        return true;
    // Runs at once, not from a queue, so its effects are in place when the call returns.
    command->Execute();
    delete command;
    return true;
}

// ---- Level and lifecycle ----

void Actor::OnAddToLevel(Level* level)
{
    Entity::OnAddToLevel(level);
    // Only static actors that block paths and have a physics mesh are registered. The region's own
    // level is preferred and the level passed in is the fallback.
    if (IsStatic() && IsInWorld() && OccludesPathing() && GetPhysicsMesh() != nullptr) {
        Region* const region = GetRegion();
        Level* const own = region != nullptr && region->GetLevelPtr() != nullptr ? region->GetLevelPtr() : level;
        if (own != nullptr)
            own->RegisterPathableActor(this);
    }
    m_lastFrameRendered = CurrentFrameCount();
}

void Actor::OnRemoveFromLevel(Level* level)
{
    // The physics goes first, before the base class carries out the removal from the level.
    if (IsStatic() && GetIsPartOfLevel())
        SetPhysicsSimulation(PHYSICS_SIMULATION_NONE);
    Entity::OnRemoveFromLevel(level);
}

void Actor::OnMoveInLevel(Level* level)
{
    Entity::OnMoveInLevel(level);
    // Static physics does not follow the entity by itself here: it is ended and started again
    // after the base class has handled the move, so that it is set up at the new place.
    if (GetPhysicsSimulation() == PHYSICS_SIMULATION_STATIC) {
        SetPhysicsSimulation(PHYSICS_SIMULATION_NONE);
        SetPhysicsSimulation(PHYSICS_SIMULATION_STATIC);
    }
}

void Actor::OnDestroy()
{
    // Gives back what Load took. The pointers are cleared so that a repeated call does not unload
    // twice; without a graphics engine the texture pointer is merely dropped.
    if (m_customNuggetBitmap != nullptr) {
        if (GraphicsEngine* graphics = CurrentGraphicsEngine())
            graphics->UnloadTexture(m_customNuggetBitmap);
        m_customNuggetBitmap = nullptr;
    }
    if (m_ragdollDecalType != nullptr) {
        DecalTypeMgr::Get().UnloadDecalType(m_ragdollDecalType);
        m_ragdollDecalType = nullptr;
    }
    Entity::OnDestroy();
}

// ---- Saved state and editor data ----

void Actor::SaveState(BinaryWriter& writer) const
{
    Entity::SaveState(writer);
    // The flag is written in any case, because RestoreState reads it to know whether pose data
    // follows. A restored pose is saved again even if the actor is not simulated at that moment.
    bool const hasPose = m_meshInstance && (GetPhysicsSimulation() == PHYSICS_SIMULATION_ACTOR || m_poseRestored);
    writer.WriteBool(hasPose);
    if (hasPose)
        m_meshInstance->SaveState(writer);
}

void Actor::RestoreState(BinaryReader& reader, Restoration kind)
{
    Entity::RestoreState(reader, kind);
    // Other kinds of restoration stop after the base part and leave the pose data unread.
    if (kind != RESTORATION_FULL || reader.HasOverrun())
        return;
    bool const hasPose = reader.ReadBool();
    // The overrun is tested together with the flag, because a value read past the end of the data
    // means nothing.
    if (reader.HasOverrun() || !hasPose)
        return;
    // A pose that runs past the data leaves the instance as it was and the
    // reader overrun, so that the level's restore stops here.
    if (m_meshInstance->RestoreState(reader))
        m_poseRestored = true;
    else
        reader.Skip(reader.GetRemaining() + 1);
}

void Actor::Write(BinaryWriter& writer) const
{
    // Stores the current scale, not the record's, as x, y and z; Read takes them in the same
    // order.
    writer.WriteFloat(m_currentScale.x);
    writer.WriteFloat(m_currentScale.y);
    writer.WriteFloat(m_currentScale.z);
}

void Actor::Read(BinaryReader& reader)
{
    // Collected in a local first, so that the actor's scale changes either completely or not at
    // all.
    Vec3 scale;
    scale.x = reader.ReadFloat();
    scale.y = reader.ReadFloat();
    scale.z = reader.ReadFloat();
    // A cut record keeps the record's scale; so does a damaged one, which
    // would make the mesh's bounds endless.
    if (reader.HasOverrun())
        return;
    // One infinite or NaN component is enough to reject the whole scale: (1, NaN, 1) is logged and
    // the record's scale stays.
    if (!std::isfinite(scale.x) || !std::isfinite(scale.y) || !std::isfinite(scale.z)) {
        Log(LOG_WARNING, "Actor %s: the stored scale (%g, %g, %g) is not a number, the record's is kept",
            GetObjectName(), scale.x, scale.y, scale.z);
        return;
    }
    SetScale(scale);
}

} // namespace GAME
