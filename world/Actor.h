#pragma once

#include "core/Color.h"
#include "core/Containers.h"
#include "core/Name.h"
#include "core/Vec3.h"
#include "scene/GeometryBus.h"
#include "sound/SoundManager.h"
#include "world/Entity.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace GAME {

class ActorConfigCommand;
class DecalType;
class GraphicsAnim;
class GraphicsMesh;
class GraphicsMeshInstance;
class GraphicsScene;
class GraphicsTexture;
class SkeletalPose;

// The entity that shows a mesh: it owns one mesh instance with its pose and
// animation channel, takes its looks from its record, animates and poses the
// mesh every frame (after a parent actor's pose when attached to one), adds
// it to scenes, fades what hides the viewer, creates the entities its mesh
// file asks for, marks the map, plays sounds where it stands, turns animation
// events into camera shakes and grass disturbances, and runs or sends its
// configuration commands. Its boxes, bones, ray tests, bodies and path
// obstacles are in ActorGeometry.cpp. Hosts derive their characters from it,
// so the order of its virtual operations is fixed. Main thread, except that
// the level-loading thread creates and loads the actors of a level.
class Actor : public Entity
{
    RTTI_DECLARE_CLASS(Actor)

public:
    // The kinds of texture override, as the mesh instance numbers them.
    enum TextureKind
    {
        TEXTURE_BASE = 0,
        TEXTURE_BUMP = 1,
        TEXTURE_SPEC = 2,
        TEXTURE_GLOW = 3,
        kNumTextureKinds = 4,
    };
    // The map marker of "Custom" with its own bitmap.
    static constexpr int32_t kCustomNuggetType = 14;
    // The scene render flag of actors.
    static constexpr uint32_t kActorRenderFlag = 8;

    Actor();

    void Load(LoadTable const& table) override;
    unsigned CalculateMemoryUsage() const override;
    unsigned CalculateAllocatedMemory() const override;

protected:
    ~Actor() override;

public:
    // Entity.
    void Read(BinaryReader& reader) override;
    void Write(BinaryWriter& writer) const override;
    bool PreLoad(bool flag) override;
    void AppendDetailMapData(mem::vector<MinimapGameNugget>& nuggets) override;
    void OnAddToLevel(Level* level) override;
    void OnRemoveFromLevel(Level* level) override;
    void OnMoveInLevel(Level* level) override;
    void OnDestroy() override;
    void AddToScene(GraphicsScene& scene, Frustum const* frustum) override;
    PhysicsMeshBase const* GetPhysicsMesh() const override;
    bool GetCollisionBox(OBBox& box) const override;
    void UpdateBoundingBox() override;
    bool OccludesPathing() const override { return true; }
    unsigned GetNumHitBoxes() const override;
    OBBox GetHitBox(int index) override;
    // The name of the mesh's hit box of that index; no name out of range.
    Name GetHitBoxName(int index) const;
    Vec3 GetCenterOfMass() override;
    void CollisionCallback(CollisionData const& data) override;
    void GetIntersection(Ray const& ray, Intersection& hit, PhysicsSurface filter, bool skipTransparent) const override;
    using Entity::GetIntersection;
    bool CheckLOS(Ray const& ray, float length) const override;
    void InitialUpdate() override;
    void SetTransparency(Frustum const& frustum) override;
    void Attach(Entity* child, Coords const& offset, Name const& attachPoint, bool byBone, bool unscaled) override;
    using Entity::Attach;
    WorldCoords GetAttachedCoords(Name const& attachPoint) override;
    WorldCoords GetAttachedCoordsInRegion(Name const& attachPoint, bool scaled) override;
    WorldCoords GetBoneCoordsInRegion(Name const& bone, bool scaled) override;
    float GetExtents() const override { return m_actorRadius; }
    float GetRadius() const override;
    // The entity's state, then the has-pose word and, with it, the mesh
    // instance's state (pose and box).
    void SaveState(BinaryWriter& writer) const override;
    void RestoreState(BinaryReader& reader, Restoration kind) override;
    void AnimationCallback(int event, Name const& name) override;
    Visibility GetVisibility() override;
    PhysicsShape GetCollisionShape() override { return m_collisionShape; }
    float GetPhysicsMass() const override { return m_physicsMass; }
    float GetPhysicsFriction() const override { return m_physicsFriction; }
    float GetPhysicsRestitution() const override { return m_physicsRestitution; }
    void FastUpdate(int dt) override;

    // IPhysics2.
    bool PhysicsSetup(PhysicsSystem2* system) override;
    void PhysicsUpdate(PhysicsSystem2* system) override;

    // Actor's own virtual operations, in their fixed order.
    virtual bool IsCharacter() const { return false; }
    // The instance has one channel: any channel but 0 is refused (logged).
    virtual void PlayAnimation(int channel, GraphicsAnim const* animation, bool loop, float speed, int fadeTime);
    virtual std::string GetAlternateMeshName() const { return m_alternateMeshName; }
    virtual void SetScale(Vec3 const& scale);
    virtual void SetScale(float scale);
    // Reaches attached actors only.
    virtual void SetHighlight(bool highlight);
    // With `full` the entity's record part too; otherwise (outside the
    // editor) only the obstacle flag; then the radius, height and scale.
    virtual void LoadLite(LoadTable const& table, bool full);
    // After every pose change, for the host's classes.
    virtual void TweakPose() {}
    virtual void GetNormal(Ray const& ray, Vec3& normal) const;
    virtual void EnableOutline(bool enable);
    // "SimpleStringFormat" of the description tag; the flags are not read.
    virtual std::wstring GetGameDescription(bool, bool);
    virtual bool IsDescriptionVisible() const { return m_descriptionVisible; }
    // Both take ownership and answer true.
    virtual bool Enqueue(ActorConfigCommand* command);
    virtual bool LocalEnqueue(ActorConfigCommand* command);
    virtual void GetPose(SkeletalPose& pose);
    virtual void SetPose(SkeletalPose const& pose);
    virtual void SendCameraShakeEvent(int durationMs, float intensity);
    virtual bool ShouldCastShadows() const { return true; }
    virtual float GetAmbientHighlight() const;
    // The triangles of a static actor's mesh inside the box.
    virtual void GeometryBusStop(ABBox const& box, mem::vector<GeometryBusAdvanced::Vertex>& vertices,
                                 mem::vector<GeometryBusAdvanced::Face>& faces, float minNormalY);
    virtual void GeometryBusStop(ABBox const& box, mem::vector<GeometryBus::SimpleFace>& faces);
    // Takes the highlight and outline off an attached actor, then detaches.
    virtual void Detach(Entity* child);
    virtual void OnTeleported() {}
    virtual void SetParentLevel(unsigned int) {}
    virtual bool UseAlternateMesh(bool) const { return false; }
    virtual void ForcePoseUpdate();
    virtual void PreAnimationUpdate(int) {}
    virtual bool ShouldRenderForScene(GraphicsScene const& scene) const;

    // Mesh.
    void SetMesh(char const* fileName);
    void RestoreMesh();
    void ForceDefaultMeshFile(std::string const& fileName) { m_defaultMeshFile = fileName; }
    std::string const& GetMeshFileName() const { return m_meshFileName; }
    std::string const& GetDbrShaderName() const { return m_recordShaderName; }
    bool GetIsDissolved() const;
    GraphicsMeshInstance* GetMeshInstance() const { return m_meshInstance.get(); }

    // Textures of the four kinds. A null name sets the record's (none when
    // it is empty); Restore sets the record's per-material list again.
    void SetBaseTexture(char const* name) { SetTexture(TEXTURE_BASE, name); }
    void RestoreBaseTextures() { RestoreTextures(TEXTURE_BASE); }
    std::string GetBaseTextureName() const { return m_textureNames[TEXTURE_BASE]; }
    std::string GetBaseTextureName(unsigned i) const { return GetTextureName(TEXTURE_BASE, i); }
    unsigned GetBaseTexturesSize() const { return GetTexturesSize(TEXTURE_BASE); }
    void SetBumpTexture(char const* name) { SetTexture(TEXTURE_BUMP, name); }
    void RestoreBumpTextures() { RestoreTextures(TEXTURE_BUMP); }
    std::string GetBumpTextureName() const { return m_textureNames[TEXTURE_BUMP]; }
    std::string GetBumpTextureName(unsigned i) const { return GetTextureName(TEXTURE_BUMP, i); }
    unsigned GetBumpTexturesSize() const { return GetTexturesSize(TEXTURE_BUMP); }
    void SetSpecTexture(char const* name) { SetTexture(TEXTURE_SPEC, name); }
    void RestoreSpecTextures() { RestoreTextures(TEXTURE_SPEC); }
    std::string GetSpecTextureName() const { return m_textureNames[TEXTURE_SPEC]; }
    std::string GetSpecTextureName(unsigned i) const { return GetTextureName(TEXTURE_SPEC, i); }
    unsigned GetSpecTexturesSize() const { return GetTexturesSize(TEXTURE_SPEC); }
    void SetGlowTexture(char const* name) { SetTexture(TEXTURE_GLOW, name); }
    void RestoreGlowTextures() { RestoreTextures(TEXTURE_GLOW); }
    std::string GetGlowTextureName() const { return m_textureNames[TEXTURE_GLOW]; }
    std::string GetGlowTextureName(unsigned i) const { return GetTextureName(TEXTURE_GLOW, i); }
    unsigned GetGlowTexturesSize() const { return GetTexturesSize(TEXTURE_GLOW); }

    // Animation; the instance has the one channel 0.
    void StopAnimation(int channel);
    void StopAnimations();
    // The channel's speed multiplier; 1 for a channel the instance lacks.
    float GetAnimationSpeedMultiplier(int channel) const;
    void SetAnimationSpeedMultiplier(int channel, float multiplier);

    // Pose.
    void SetObjectSpacePose(SkeletalPose const& pose);

    // Looks.
    void SetTintColor(Color const& color) { m_tintColor = color; }
    Color const& GetTintColor() const { return m_tintColor; }
    bool GetHighlight() const { return m_highlight; }
    bool GetOutlineEnabled() const { return m_outlineEnabled; }
    void SetOutlineColor(Color const& color);
    float GetTransparency() const { return m_transparency; }
    void SetTransparency(float transparency);
    bool GetCastsShadows() const { return m_castsShadows; }
    void SetCastsShadows(bool casts) { m_castsShadows = casts; }
    uint32_t GetTransparencyMode() const { return m_transparencyMode; }
    float GetMaxTransparency() const { return m_maxTransparency; }

    // Description and map.
    std::string const& GetDescriptionTag() const { return m_descriptionTag; }
    void SetDescriptionVisible(bool visible) { m_descriptionVisible = visible; }
    GraphicsTexture const* GetCustomNuggetBitmap() const { return m_customNuggetBitmap; }
    int32_t GetMapNuggetType() const { return m_mapNuggetType; }
    int32_t GetIconPosition() const { return m_interactIconPosition; }

    // Mesh data.
    unsigned GetNumSkeletonEmitterBones() const;
    std::string GetSkeletonEmitterBone(int index) const;
    bool HasRigidBodyData() const;
    bool HasAttachPoint(Name const& name) const;
    WorldCoords GetBoneCoords(Name const& bone);

    // Sound: a name of two characters or more plays at the actor's position.
    void PlaySound(SoundDescriptor const& descriptor, bool flag);
    SoundDescriptor const& GetLastSound() const { return m_lastSound; }
    bool GetLastSoundFlag() const { return m_lastSoundFlag; }

    // Scale and size.
    Vec3 const& GetCurrentScale() const { return m_currentScale; }
    Vec3 const& GetBaseScale() const { return m_baseScale; }
    float GetHeight() const { return m_actorHeight * m_currentScale.y; }

    // Other.
    uint32_t GetLastFrameRendered() const { return m_lastFrameRendered; }
    bool GetFellFaceDown() const { return m_fellFaceDown; }
    void SetFellFaceDown(bool fellFaceDown) { m_fellFaceDown = fellFaceDown; }
    void DisableCreateAttachements() { m_attachmentsCreated = true; }
    bool GetAttachmentsCreated() const { return m_attachmentsCreated; }
    bool GetAlwaysAnimate() const { return m_alwaysAnimate; }
    bool GetPoseRestored() const { return m_poseRestored; }
    DecalType const* GetRagdollDecalType() const { return m_ragdollDecalType; }
    mem::vector<uint32_t> const& GetPathObstacleIds() const { return m_pathObstacleIds; }

protected:
    void UpdateSelf(int dt) override;
    void CreatePathObstacles() override;
    void RemovePathObstacles() override;

private:
    void SetTexture(TextureKind kind, char const* name);
    void RestoreTextures(TextureKind kind);
    std::string GetTextureName(TextureKind kind, unsigned i) const;
    unsigned GetTexturesSize(TextureKind kind) const { return static_cast<unsigned>(m_textureLists[kind].size()); }
    // The mesh of the instance, made available; null without one.
    GraphicsMesh const* GetAvailableMesh() const;
    // The mesh when it has reached its loaded state.
    GraphicsMesh const* GetLoadedMesh() const;
    Actor* GetParentActor() const;
    // The parent actor's pose into the instance.
    void CopyParentPose(Actor const* parent);
    // The instance's update, opacities, pose adjustment and skinning pose.
    void FullAnimationUpdate(int dt, Actor const* parent, Vec3& rootMotion);
    void UpdatePose(Actor const* parent);
    // Step 5 of the update: the mesh file's entities, once it has loaded.
    void CreateAttachmentsOnceLoaded();
    void CreateAttachmentsFromMesh();
    // A ray in the actor's object space.
    Ray ToObjectSpace(Ray const& ray) const;
    // A frame of the mesh scaled per axis by the current scale.
    Coords ScaleFrame(Coords const& frame) const;
    // The two static-body forms of PhysicsSetup.
    void SetUpStaticMeshBody(PhysicsSystem2& system, PhysicsMeshBase* mesh);
    void SetUpHitBoxBody(PhysicsSystem2& system, GraphicsMesh const& mesh);
    // The actor's frame with the region's integer offset added.
    Coords GetAbsoluteFrame() const;
    uint32_t* GetBodyRecord(CollisionData const& data) const;

    mem::vector<uint32_t> m_pathObstacleIds;
    bool m_attachmentsCreated = false;
    std::string m_meshFileName;
    std::string m_alternateMeshName;
    std::unique_ptr<GraphicsMeshInstance> m_meshInstance;
    bool m_castsShadows = true;
    std::string m_defaultMeshFile;
    std::array<std::string, kNumTextureKinds> m_textureNames;
    std::array<mem::vector<std::string>, kNumTextureKinds> m_textureLists;
    std::string m_recordShaderName;
    float m_actorRadius = 1.0f;
    float m_actorHeight = 1.0f;
    uint32_t m_transparencyMode = 0;
    float m_transparency = 1.0f;
    float m_maxTransparency = 0.5f;
    bool m_poseRestored = false;
    uint32_t m_lastFrameRendered = 0;
    bool m_lastSoundFlag = false;
    SoundDescriptor m_lastSound;
    std::string m_descriptionTag;
    bool m_descriptionVisible = false;
    Color m_tintColor{1.0f, 1.0f, 1.0f, 1.0f};
    bool m_highlight = false;
    bool m_outlineEnabled = false;
    Color m_outlineColor;
    float m_outlineThickness = 0.0f;
    Vec3 m_currentScale{1.0f, 1.0f, 1.0f};
    Vec3 m_baseScale{1.0f, 1.0f, 1.0f};
    int32_t m_mapNuggetType = -1;
    GraphicsTexture const* m_customNuggetBitmap = nullptr;
    DecalType const* m_ragdollDecalType = nullptr;
    PhysicsShape m_collisionShape = PHYSICS_SHAPE_BOX;
    float m_physicsMass = 1.0f;
    float m_physicsFriction = 1.0f;
    float m_physicsRestitution = 0.0f;
    bool m_fellFaceDown = false;
    bool m_alwaysAnimate = false;
    bool m_attachmentsHidden = false;
    int32_t m_interactIconPosition = 0;
};

} // namespace GAME
