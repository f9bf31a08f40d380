#pragma once

#include "core/ABBox.h"
#include "core/Color.h"
#include "core/Coords.h"
#include "core/Mat4.h"
#include "core/Name.h"
#include "core/OBBox.h"
#include "core/Vec3.h"
#include "graphics/GraphicsRenderable.h"
#include "physics/PhysicsSurface.h"
#include "scene/AnimChannel.h"
#include "scene/GraphicsMesh.h"
#include "scene/SkeletalPose.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace GAME {

class BaseResourceManager;
class BinaryReader;
class BinaryWriter;
class NetPacketInBuffer;
class NetPacketOutBuffer;
struct Intersection;
struct Ray;
class GMIEffect;
class GraphicsShader2;
class GraphicsTexture;
class Region;
class Resource;
struct Frustum;

// One placed copy of a shared mesh: what actors, grid cells and sky boxes
// own to put a mesh into a region. It holds its own references to its mesh,
// shaders and override textures, its placement and scale, its pose and one
// animation channel, its bounding boxes, and the looks the game changes at
// run time: fades, dissolves, transparency toward the viewer, tint, outline,
// an installed effect and shadow settings.
//
// Owned and changed by one owner on the main thread; the renderer's worker
// threads read it between the owner's updates. It takes no lock.
class GraphicsMeshInstance : public GraphicsRenderable
{
public:
    struct Dissolve
    {
        bool dissolving = false;
        bool undissolving = false;
        // Milliseconds; never below 1.
        int period = 1;
        float value = 0.0f;
        Color color{1.0f, 0.0f, 0.0f, 1.0f};
        // The override shader the dissolve installed (not owned), or null.
        GraphicsShader2 const* installedShader = nullptr;
        GraphicsTexture const* texture = nullptr;
        bool dissolved = false;
        bool usesDissolveShader = false;
    };

    struct Fade
    {
        bool fadingOut = false;
        bool fadingIn = false;
        // Milliseconds; never below 1.
        int period = 1;
        float value = 1.0f;
        bool faded = false;
    };

    // The four kinds of texture override.
    enum TextureKind
    {
        TEXTURE_BASE = 0,
        TEXTURE_BUMP = 1,
        TEXTURE_SPECULAR = 2,
        TEXTURE_GLOW = 3,
        kNumTextureKinds = 4,
    };

    // Opacity change toward or away from the viewer per millisecond.
    static constexpr float kTransparencyRate = 0.004f;
    // A marked section goes no more opaque than this; an unmarked one that
    // gets back to it is made fully opaque.
    static constexpr float kTransparentOpacity = 0.75f;

    GraphicsMeshInstance();
    // Default construction, then assignment.
    GraphicsMeshInstance(GraphicsMeshInstance const& other);
    // Meant for a fresh instance: takes its own references to what the
    // source holds; see the source file for what is copied.
    GraphicsMeshInstance& operator=(GraphicsMeshInstance const& other);
    virtual ~GraphicsMeshInstance();

    // GraphicsRenderable.
    int GetNumRenderPasses(Name const& style, RenderGenerationId generation) const override;
    ABBox const& GetRenderPassBoundingBox() const override { return m_regionBox; }
    int GetRenderPassSortOrder(int pass, Name const& style, unsigned lightIndex,
                               RenderGenerationId generation) const override;
    GraphicsShader2 const* GetShader2(int pass, Name const& style) const override;
    Name const& GetShaderStyle(int pass, Name const& style, RenderGenerationId generation,
                               GraphicsLight const* light) const override;
    GraphicsTexture const* GetTexture(int pass, Name const& style) const override;
    float GetOpacity(int pass, Name const& style) const override;
    bool GetCastsShadows(unsigned lightId) const override;
    unsigned GetLightGroup() const override { return m_lightGroup; }
    void RenderPass(RenderablePass const& pass, Name const& style, GraphicsCanvas& canvas,
                    GraphicsScene const& scene) const override;
    void LogInfo() const override;

    virtual void SetIgnoreLightShadows(unsigned lightId) { m_ignoredLight = lightId; }
    // The per-object parameters of one pass over what the mesh's material
    // sets: colours, fades, transparency, texture overrides, bone palette.
    virtual void SetShaderParameters(GraphicsShader2 const* shader, int material, int pass,
                                     GraphicsMesh::MeshRenderInfo const& info) const;
    // First index (first face times 3) and face count of a face set.
    virtual void GetPassFaces(int faceSet, int& firstIndex, int& faceCount,
                              GraphicsMesh::MeshRenderInfo const& info) const;
    // The per-object matrices of a pass: the scaled object frame carried into
    // the region's scene frame, then followed by the scene's matrices.
    struct PassMatrices
    {
        Mat4 objectToWorld;
        Mat4 objectToScreen;
        Mat4 objectToCamera;
        // Transpose of the rigid inverse of objectToCamera.
        Mat4 normal;
    };
    static PassMatrices GetPassMatrices(Coords const& objectToRegion, Vec3 const& scale, Coords const& regionToScene,
                                        Mat4 const& worldToScreen, Mat4 const& worldToCamera);
    // Builds the skinning matrices when they do not exist yet.
    void PrepareForRendering();

    // Pose and picking. The skinning matrices (one per mesh bone) follow the
    // pose; with a parent whose mesh has bones, same-named roots follow it.
    void UpdatePose(GraphicsMeshInstance const* parent, bool force);
    // Null until the first UpdatePose of a mesh with bones.
    Coords const* GetSkinningMatrices() const
    {
        return m_skinningMatrices.empty() ? nullptr : m_skinningMatrices.data();
    }
    // Bone frames given in object space become local pose frames; bones the
    // given pose lacks count as identity.
    void SetPoseFromObjectSpace(SkeletalPose const& objectPose);
    // Root bones keep their given frames; first-level children are given
    // relative to the object frame.
    void SetPoseFromObjectSpace(SkeletalPose const& pose, Coords const& objectFrame);
    // The ray in object space. The collision mesh answers when there is one;
    // otherwise hit boxes (or the box) for surfaces other than 0 and 8, with
    // the hit reported as surface 100.
    void GetIntersection(Ray const& ray, Intersection& result, PhysicsSurface surface) const;
    // False when a hit box named "BlockLOS" is crossed before `distance`.
    bool CheckLOS(Ray const& ray, float distance) const;
    virtual void GetNormal(Ray const& ray, Vec3& normal) const;
    void GetAllAttachedPoints(std::vector<Name>& names) const;
    // Queues every posed hit box as a debug box.
    void RenderHitBoxes(Region* region, Vec3 const& offset) const;
    // Queues the region-space box as a debug box in the manner of
    // RenderHitBoxes.
    void RenderBoundingBox(Region* region, Vec3 const& offset) const;

    // Saved state: the short pose form and the object-space box (32 bytes for
    // an empty pose). False, keeping the pose and box, for a record that
    // runs past the data.
    void SaveState(BinaryWriter& writer) const;
    bool RestoreState(BinaryReader& reader);
    // Replication: the full pose form and the box as 24 raw bytes. A record
    // from a peer that runs short or holds too many bones is refused and the
    // buffer marked malformed; pose and box stay as they were.
    void WriteReplicationData(NetPacketOutBuffer& out) const;
    bool ReadReplicationData(NetPacketInBuffer& in);
    bool GetBoxRestored() const { return m_boxRestored; }

    // Mesh and placement.
    // Loads the mesh through the graphics engine's mesh manager.
    void SetMesh(char const* fileName);
    // Takes over the caller's reference.
    void SetMesh(GraphicsMesh const* mesh);
    GraphicsMesh const* GetMesh() const { return m_mesh; }
    bool IsValid() const;
    void SetObjectToRegionCoords(Coords const& coords);
    Coords const& GetObjectToRegionCoords() const { return m_objectToRegion; }
    void SetScale(Vec3 const& scale);
    Vec3 const& GetScale() const { return m_scale; }
    ABBox const& GetObjectSpaceBoundingBox() const { return m_objectBox; }
    OBBox const& GetRegionSpaceOBBox() const { return m_regionOBBox; }
    ABBox const& GetRegionSpaceABBox() const { return m_regionBox; }
    void SetUnloadedBoundingBoxExtents(float halfExtent) { m_unloadedHalfExtent = halfExtent; }
    void UpdateBoundingBox(bool force);
    void UpdateRegionSpaceBoundingBox();

    // Shaders, by file name through the shader manager.
    void SetDbrShader(std::string const& name);
    std::string const& GetDbrShaderName() const { return m_dbrShaderName; }
    void SetTransparentDbrShader(std::string const& name);
    void DisableDbrShader(bool disable) { m_dbrShaderEnabled = !disable; }
    GraphicsShader2 const* SetDbrOverrideShader(char const* name);
    GraphicsShader2 const* SetOverrideShader(char const* name);
    // Removes the override shader when it is `shader`, or any override
    // shader for null.
    void UnloadOverrideShader(GraphicsShader2 const* shader);
    GraphicsShader2 const* GetDbrShader() const { return m_dbrShader; }
    GraphicsShader2 const* GetTransparentDbrShader() const { return m_transparentDbrShader; }
    GraphicsShader2 const* GetDbrOverrideShader() const { return m_dbrOverrideShader; }
    GraphicsShader2 const* GetOverrideShader() const { return m_overrideShader; }
    GraphicsShader2 const* GetDissolveShader() const { return m_dissolveShader; }

    // Texture overrides: one for all materials and one list by material
    // index for each kind. A null name leaves the override empty.
    void SetBaseTexture(char const* name) { SetTextureOverride(TEXTURE_BASE, name); }
    void SetBaseTexture(char const* name, unsigned n) { SetTextureOverride(TEXTURE_BASE, name, n); }
    GraphicsTexture const* GetBaseTexture() const { return GetTextureOverride(TEXTURE_BASE); }
    GraphicsTexture const* GetBaseTexture(unsigned n) const { return GetTextureOverride(TEXTURE_BASE, n); }
    unsigned GetBaseTexturesSize() const { return GetTextureOverridesSize(TEXTURE_BASE); }
    std::string GetBaseTextureName() const { return GetTextureOverrideName(TEXTURE_BASE); }
    std::string GetBaseTextureName(unsigned n) const { return GetTextureOverrideName(TEXTURE_BASE, n); }
    void ClearBaseTextures() { ClearTextureOverrides(TEXTURE_BASE); }
    void SetBumpTexture(char const* name) { SetTextureOverride(TEXTURE_BUMP, name); }
    void SetBumpTexture(char const* name, unsigned n) { SetTextureOverride(TEXTURE_BUMP, name, n); }
    GraphicsTexture const* GetBumpTexture() const { return GetTextureOverride(TEXTURE_BUMP); }
    GraphicsTexture const* GetBumpTexture(unsigned n) const { return GetTextureOverride(TEXTURE_BUMP, n); }
    unsigned GetBumpTexturesSize() const { return GetTextureOverridesSize(TEXTURE_BUMP); }
    std::string GetBumpTextureName() const { return GetTextureOverrideName(TEXTURE_BUMP); }
    std::string GetBumpTextureName(unsigned n) const { return GetTextureOverrideName(TEXTURE_BUMP, n); }
    void ClearBumpTextures() { ClearTextureOverrides(TEXTURE_BUMP); }
    void SetSpecTexture(char const* name) { SetTextureOverride(TEXTURE_SPECULAR, name); }
    void SetSpecTexture(char const* name, unsigned n) { SetTextureOverride(TEXTURE_SPECULAR, name, n); }
    GraphicsTexture const* GetSpecTexture() const { return GetTextureOverride(TEXTURE_SPECULAR); }
    GraphicsTexture const* GetSpecTexture(unsigned n) const { return GetTextureOverride(TEXTURE_SPECULAR, n); }
    unsigned GetSpecTexturesSize() const { return GetTextureOverridesSize(TEXTURE_SPECULAR); }
    std::string GetSpecTextureName() const { return GetTextureOverrideName(TEXTURE_SPECULAR); }
    std::string GetSpecTextureName(unsigned n) const { return GetTextureOverrideName(TEXTURE_SPECULAR, n); }
    void ClearSpecTextures() { ClearTextureOverrides(TEXTURE_SPECULAR); }
    void SetGlowTexture(char const* name) { SetTextureOverride(TEXTURE_GLOW, name); }
    void SetGlowTexture(char const* name, unsigned n) { SetTextureOverride(TEXTURE_GLOW, name, n); }
    GraphicsTexture const* GetGlowTexture() const { return GetTextureOverride(TEXTURE_GLOW); }
    GraphicsTexture const* GetGlowTexture(unsigned n) const { return GetTextureOverride(TEXTURE_GLOW, n); }
    unsigned GetGlowTexturesSize() const { return GetTextureOverridesSize(TEXTURE_GLOW); }
    std::string GetGlowTextureName() const { return GetTextureOverrideName(TEXTURE_GLOW); }
    std::string GetGlowTextureName(unsigned n) const { return GetTextureOverrideName(TEXTURE_GLOW, n); }
    void ClearGlowTextures() { ClearTextureOverrides(TEXTURE_GLOW); }

    // Appearance and shadow settings.
    void SetDiffuseColor(Color const& color) { m_diffuseColor = color; }
    Color const& GetDiffuseColor() const { return m_diffuseColor; }
    void SetHighlight(float highlight) { m_highlight = highlight; }
    float GetHighlight() const { return m_highlight; }
    void SetOutlined(bool outlined) { m_outlined = outlined; }
    bool GetOutlined() const { return m_outlined; }
    void SetOutlineColor(Color const& color) { m_outlineColor = color; }
    Color const& GetOutlineColor() const { return m_outlineColor; }
    void SetOutlineThickness(float thickness) { m_outlineThickness = thickness; }
    void SetCastsShadows(bool casts) { m_castsShadows = casts; }
    void SetShadowBias(float bias) { m_shadowBias = bias; }
    float GetShadowBias() const { return m_shadowBias; }
    void SetLightGroup(unsigned group) { m_lightGroup = group; }
    void SetGlobalBlendAlphaMultiplier(float multiplier) { m_globalBlendAlphaMultiplier = multiplier; }
    void SetMaxGlobalBlendAlphaMultiplier(float multiplier) { m_maxGlobalBlendAlphaMultiplier = multiplier; }
    // The smaller of the maximum and the multiplier.
    float GetGlobalBlendAlphaMultiplier() const;

    // Fades and dissolves; the three ints of the fades are not used. A
    // period below a millisecond counts as one millisecond.
    void BeginFade(int, int, int, float seconds);
    void BeginUnFade(int, int, int, float seconds);
    void BeginDissolve(int r, int g, int b, float seconds, std::string const& textureName, bool useShader);
    void BeginUnDissolve(int r, int g, int b, float seconds, std::string const& textureName, bool useShader);
    bool GetIsFaded() const { return m_fade.faded; }
    bool GetIsDissolved() const { return m_dissolve.dissolved; }
    // Fading out or dissolving.
    bool GetIsDissolving() const { return m_fade.fadingOut || m_dissolve.dissolving; }
    // Fading in or undissolving.
    bool GetIsUnDissolving() const { return m_fade.fadingIn || m_dissolve.undissolving; }
    float GetDissolveParam() const { return m_dissolve.value; }
    Dissolve const& GetDissolve() const { return m_dissolve; }
    Fade const& GetFade() const { return m_fade; }

    // Transparency toward the viewer: the owner marks the sections that hide
    // the viewer while the scene is built, and steps the opacities once a
    // frame.
    void SetTransparency(Frustum const& viewer, Region* region, Color const& color, bool testHitBoxes);
    void UpdateSectionOpacities(int elapsed, float minimumOpacity);
    void SetSectionOpacity(float opacity, unsigned section);
    float GetSectionOpacity(unsigned section) const;
    unsigned GetNumSections() const { return static_cast<unsigned>(m_sectionOpacities.size()); }
    bool IsTransparent() const;
    void SetBoneTransparancies(std::vector<float> const& transparencies) { m_boneTransparencies = transparencies; }
    std::vector<float> const& GetBoneTransparancies() const { return m_boneTransparencies; }

    // Effects and animation.
    // Takes ownership; a current effect is retired and its listener told.
    void InstallGMIEffect(GMIEffect* effect);
    // An effect that has finished retires itself: the instance lets it
    // clean up and deletes it at the end of the next Update.
    void RetireGMIEffect(GMIEffect* effect);
    GMIEffect* GetGMIEffect() const { return m_effect.get(); }
    int GetNumAnimChannels() const { return 1; }
    // Null for any index but 0.
    AnimChannel* GetAnimChannel(int index);
    bool GetIsPlayingAnimation() const;
    bool IsAnimationValid() const;
    void SetSkeletalPose(SkeletalPose const& pose) { m_pose = pose; }
    SkeletalPose& GetSkeletalPose() { return m_pose; }

    // Once per frame by the owner: the effect, the dissolve shader, the
    // dissolve and fade, the animation (root motion in units per second),
    // then retired effects are deleted.
    void Update(int elapsed, Vec3& rootMotion, bool rootOnly);
    void PreLoad(bool withDependents);

private:
    struct TextureOverrides
    {
        GraphicsTexture const* all = nullptr;
        std::vector<GraphicsTexture const*> perMaterial;
    };

    void SetTextureOverride(TextureKind kind, char const* name);
    void SetTextureOverride(TextureKind kind, char const* name, unsigned n);
    GraphicsTexture const* GetTextureOverride(TextureKind kind) const { return m_textures[kind].all; }
    GraphicsTexture const* GetTextureOverride(TextureKind kind, unsigned n) const;
    unsigned GetTextureOverridesSize(TextureKind kind) const;
    std::string GetTextureOverrideName(TextureKind kind) const;
    std::string GetTextureOverrideName(TextureKind kind, unsigned n) const;
    void ClearTextureOverrides(TextureKind kind);

    // The mesh is loaded and initialised without fault.
    bool IsMeshReady() const;
    void CacheMeshObjects();
    void ReleaseMeshObjects();
    void ChooseDissolveShader();
    void BeginDissolving(int r, int g, int b, float seconds, std::string const& textureName, bool useShader);
    void AdvanceDissolve(int elapsed);
    void AdvanceFade(int elapsed);
    void ReleaseEverything();
    // The face set a pass draws, or null without a mesh or face sets.
    GraphicsMesh::FaceSet const* GetPassFaceSet(int pass) const;
    float GetFaceSetOpacity(GraphicsMesh::FaceSet const& faceSet) const;
    bool PassLooksTransparent(GraphicsMesh::FaceSet const& faceSet) const;

    GraphicsMesh const* m_mesh = nullptr;
    GraphicsShader2 const* m_dbrShader = nullptr;
    GraphicsShader2 const* m_transparentDbrShader = nullptr;
    GraphicsShader2 const* m_dbrOverrideShader = nullptr;
    GraphicsShader2 const* m_overrideShader = nullptr;
    GraphicsShader2 const* m_dissolveShader = nullptr;
    float m_unloadedHalfExtent = 0.0f;
    bool m_boxRestored = false;
    std::array<TextureOverrides, kNumTextureKinds> m_textures;
    Coords m_objectToRegion;
    AnimChannel m_animChannel;
    SkeletalPose m_pose;
    std::vector<Coords> m_skinningMatrices;
    // Where each mesh bone was found in m_pose when last posed.
    std::vector<uint32_t> m_poseHints;
    Vec3 m_scale{1.0f, 1.0f, 1.0f};
    ABBox m_objectBox;
    OBBox m_regionOBBox;
    ABBox m_regionBox;
    Color m_diffuseColor;
    float m_highlight = 0.0f;
    bool m_outlined = false;
    Color m_outlineColor;
    float m_outlineThickness = 0.0f;
    std::vector<float> m_sectionOpacities;
    std::vector<bool> m_sectionsMarked;
    bool m_castsShadows = true;
    uint32_t m_ignoredLight = 0;
    float m_shadowBias = 0.0f;
    std::vector<std::unique_ptr<GMIEffect>> m_retiredEffects;
    std::unique_ptr<GMIEffect> m_effect;
    uint32_t m_lightGroup = 0;
    float m_globalBlendAlphaMultiplier = 1.0f;
    float m_maxGlobalBlendAlphaMultiplier = 1.0f;
    Dissolve m_dissolve;
    Fade m_fade;
    std::vector<float> m_boneTransparencies;
    std::string m_dbrShaderName;
    bool m_dbrShaderEnabled = true;
    bool m_meshObjectsPending = false;
    // The entity files that got an object-manager reference for the mesh.
    std::vector<std::string> m_cachedMeshObjects;
};

} // namespace GAME
