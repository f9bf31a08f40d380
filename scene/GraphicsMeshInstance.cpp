/*
 * Keeps the state of one placed mesh: its references to the mesh, shaders and override textures,
 * its placement and scale, and the boxes derived from them. A setter gives back the reference it
 * replaces and keeps the new one until it is replaced or ReleaseEverything runs; copying takes
 * references of its own. Bounds flow one way, from the mesh's posed hit boxes or its bounding box
 * through the scale into the object box, and from there through the placement into the region
 * boxes. A new scale or mesh therefore restarts at the object box, while a new placement redoes
 * the region step alone. Objects named by the mesh's creation data are cached separately, and
 * their names are remembered so that they can be released again.
 */
#include "scene/GraphicsMeshInstance.h"

#include "core/ObjectManager.h"
#include "graphics/GraphicsShader2.h"
#include "graphics/GraphicsTexture.h"
#include "scene/GMIEffect.h"
#include "scene/GraphicsMeshInstanceResources.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace GAME {
namespace {

// The half extents, along the world axes, of a box with these axes.
Vec3 AxisAlignedHalf(Vec3 const& x, Vec3 const& y, Vec3 const& z, Vec3 const& half)
{
    // Each world axis sums the absolute share of every box axis, which is the reach of the
    // farthest corner. A box with half (2, 1, 1) turned 90 degrees about y has its x axis along z,
    // so the result is (1, 1, 2).
    return {std::fabs(x.x) * half.x + std::fabs(y.x) * half.y + std::fabs(z.x) * half.z,
            std::fabs(x.y) * half.x + std::fabs(y.y) * half.y + std::fabs(z.y) * half.z,
            std::fabs(x.z) * half.x + std::fabs(y.z) * half.y + std::fabs(z.z) * half.z};
}

} // namespace

GraphicsMeshInstance::GraphicsMeshInstance() = default;

// Delegating to the default constructor puts the members in their default state first; the
// assignment reads and releases what the target holds.
GraphicsMeshInstance::GraphicsMeshInstance(GraphicsMeshInstance const& other) : GraphicsMeshInstance()
{
    *this = other;
}

// Effects go first, while the mesh, shaders and textures are still held.
GraphicsMeshInstance::~GraphicsMeshInstance()
{
    m_retiredEffects.clear();
    m_effect.reset();
    m_skinningMatrices.clear();
    ReleaseEverything();
}

void GraphicsMeshInstance::ReleaseEverything()
{
    ReleaseMeshObjects();
    // Without a mesh there is no creation data left to cache objects from.
    m_meshObjectsPending = false;
    ReleaseResourceReference(m_mesh);
    ReleaseResourceReference(m_dbrShader);
    ReleaseResourceReference(m_transparentDbrShader);
    for (TextureOverrides& overrides : m_textures)
        ReleaseResourceReference(overrides.all);
    ReleaseResourceReference(m_overrideShader);
    for (int kind = 0; kind < kNumTextureKinds; ++kind)
        ClearTextureOverrides(static_cast<TextureKind>(kind));
    ReleaseResourceReference(m_dissolveShader);
    ReleaseResourceReference(m_dbrOverrideShader);
    ReleaseResourceReference(m_dissolve.texture);
    // Just cleared: no reference is given back for this pointer, unlike for the texture above.
    m_dissolve.installedShader = nullptr;
}

GraphicsMeshInstance& GraphicsMeshInstance::operator=(GraphicsMeshInstance const& other)
{
    if (this == &other)
        return *this;
    // The system assigns into fresh instances only; whatever this one holds
    // is given back first so that no reference is lost.
    if (m_mesh != nullptr || other.m_mesh != nullptr) {
        ReleaseMeshObjects();
        // The new reference is taken before the old one is given back. If both instances share the
        // mesh, this one's reference might otherwise be the last and the mesh could go in between.
        GraphicsMesh const* mesh = LoadSameResource(other.m_mesh);
        ReleaseResourceReference(m_mesh);
        m_mesh = mesh;
    }
    // Keeps the same order as for the mesh: take first, then release, then store.
    auto copy = [](auto const*& target, auto const* source) {
        auto const* taken = LoadSameResource(source);
        ReleaseResourceReference(target);
        target = taken;
    };
    copy(m_dbrShader, other.m_dbrShader);
    copy(m_transparentDbrShader, other.m_transparentDbrShader);
    copy(m_dbrOverrideShader, other.m_dbrOverrideShader);
    copy(m_overrideShader, other.m_overrideShader);
    for (int kind = 0; kind < kNumTextureKinds; ++kind) {
        TextureOverrides& target = m_textures[kind];
        TextureOverrides const& source = other.m_textures[kind];
        copy(target.all, source.all);
        if (source.perMaterial.empty())
            continue;
        if (target.perMaterial.size() < source.perMaterial.size())
            target.perMaterial.resize(source.perMaterial.size(), nullptr);
        for (size_t n = 0; n < source.perMaterial.size(); ++n) {
            if (source.perMaterial[n] != nullptr)
                copy(target.perMaterial[n], source.perMaterial[n]);
        }
    }

    // The dissolve state is copied field by field because its texture is a reference that has to
    // be taken; assigning the whole struct would copy the bare pointer.
    m_dissolve.dissolving = other.m_dissolve.dissolving;
    m_dissolve.undissolving = other.m_dissolve.undissolving;
    m_dissolve.period = other.m_dissolve.period;
    m_dissolve.value = other.m_dissolve.value;
    m_dissolve.dissolved = other.m_dissolve.dissolved;
    m_dissolve.usesDissolveShader = other.m_dissolve.usesDissolveShader;
    copy(m_dissolve.texture, other.m_dissolve.texture);
    m_fade = other.m_fade;
    m_objectToRegion = other.m_objectToRegion;
    m_objectBox = other.m_objectBox;
    m_regionOBBox = other.m_regionOBBox;
    m_regionBox = other.m_regionBox;
    m_diffuseColor = other.m_diffuseColor;
    m_castsShadows = other.m_castsShadows;
    m_ignoredLight = other.m_ignoredLight;
    m_shadowBias = other.m_shadowBias;
    return *this;
}

// ---- Mesh and placement ----

void GraphicsMeshInstance::SetMesh(char const* fileName)
{
    SetMesh(LoadResourceByName<GraphicsMesh>(MeshInstanceMeshManager(), fileName));
}

// Takes over the caller's reference: the pointer is stored without taking another one. A caller
// passing the mesh already held must bring a separate reference, since the old one is released
// before the new pointer is stored.
void GraphicsMeshInstance::SetMesh(GraphicsMesh const* mesh)
{
    ReleaseMeshObjects();
    ReleaseResourceReference(m_mesh);
    m_mesh = mesh;
    m_meshObjectsPending = true;
    // Not forced, so setting a mesh does not make it load here; until it is loaded the box comes
    // from the placeholder extent or stays as restored.
    UpdateBoundingBox(false);
    // Both depend on the skeleton and the vertex colours of the mesh.
    m_skinningMatrices.clear();
    ReleaseResourceReference(m_dissolveShader);
}

bool GraphicsMeshInstance::IsValid() const
{
    return m_mesh != nullptr && m_mesh->GetInitResult() == Resource::INIT_SUCCESS;
}

// Stricter than IsValid: the load state must be LOADED too, and it is tested first, so the init
// result is asked of loaded meshes only.
bool GraphicsMeshInstance::IsMeshReady() const
{
    return m_mesh != nullptr && m_mesh->GetLoadedState() == Resource::LOAD_STATE_LOADED &&
           m_mesh->GetInitResult() == Resource::INIT_SUCCESS;
}

// Needs a mesh that is set and already loaded. GetNumCreationData reports what the mesh holds at
// the moment, so an earlier call could find nothing and still clear m_meshObjectsPending.
void GraphicsMeshInstance::CacheMeshObjects()
{
    ObjectManager* objects = ObjectManager::Get();
    uint32_t const count = m_mesh->GetNumCreationData();
    for (uint32_t i = 0; i < count; ++i) {
        std::string entityFile;
        std::string attachName;
        if (!m_mesh->GetCreationData(i, entityFile, attachName) || entityFile.empty())
            continue;
        // Only what was made is given back later, so that a file whose object
        // could not be made takes nothing from another holder.
        if (objects->CacheObjectEx(entityFile, __FILE__, __LINE__) != nullptr)
            m_cachedMeshObjects.push_back(entityFile);
    }
    m_meshObjectsPending = false;
}

// Works from the remembered names and not from m_mesh, so it gives back the right objects whatever
// mesh is set by then. Clearing the list makes a second call do nothing.
void GraphicsMeshInstance::ReleaseMeshObjects()
{
    if (m_cachedMeshObjects.empty())
        return;
    ObjectManager* objects = ObjectManager::Get();
    for (std::string const& entityFile : m_cachedMeshObjects)
        objects->Release(entityFile);
    m_cachedMeshObjects.clear();
}

// The object box does not depend on the placement, so the hit boxes need not be posed again here.
void GraphicsMeshInstance::SetObjectToRegionCoords(Coords const& coords)
{
    m_objectToRegion = coords;
    UpdateRegionSpaceBoundingBox();
}

// m_objectBox is stored with the scale already applied, so a new scale has to start again from the
// unscaled source.
void GraphicsMeshInstance::SetScale(Vec3 const& scale)
{
    m_scale = scale;
    UpdateBoundingBox(false);
}

// Picks the object box in this order: the union of the posed hit boxes for a loaded mesh with
// bones and hit boxes, a restored box, the bounding box of a loaded mesh, or a cube of
// m_unloadedHalfExtent. With `force` the mesh is made available first instead of falling back to
// the cube.
void GraphicsMeshInstance::UpdateBoundingBox(bool force)
{
    if (m_mesh != nullptr && (force || m_mesh->GetLoadedState() == Resource::LOAD_STATE_LOADED)) {
        m_mesh->EnsureAvailable();
        uint32_t const hitBoxes = m_mesh->GetNumHitBoxes();
        if (m_mesh->GetNumBones() > 0 && hitBoxes > 0) {
            // Starting from the reversed extremes lets the first hit box replace both corners,
            // with no special case for it.
            Vec3 lo(std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                    std::numeric_limits<float>::max());
            Vec3 hi = -lo;
            for (uint32_t i = 0; i < hitBoxes; ++i) {
                // Posed by m_pose, so the box follows the animation and is out of date once the
                // pose changes until this runs again.
                GraphicsMesh::HitBox const box = m_mesh->GetHitBox(i, m_pose);
                Vec3 const half = AxisAlignedHalf(box.frame.X, box.frame.Y, box.frame.Z, box.half);
                Vec3 const boxLo = box.frame.origin - half;
                Vec3 const boxHi = box.frame.origin + half;
                lo = Vec3(std::min(lo.x, boxLo.x), std::min(lo.y, boxLo.y), std::min(lo.z, boxLo.z));
                hi = Vec3(std::max(hi.x, boxHi.x), std::max(hi.y, boxHi.y), std::max(hi.z, boxHi.z));
            }
            m_objectBox = ABBox::FromMinMax(lo, hi);
            // A box computed from the pose supersedes the restored one, so later calls no longer
            // keep the old box.
            m_boxRestored = false;
        } else if (m_boxRestored) {
            // A restored box is left as it is. Returning here skips the scaling below, which would
            // otherwise multiply the same box again on each call.
            UpdateRegionSpaceBoundingBox();
            return;
        } else {
            m_objectBox = m_mesh->GetBoundingBox();
        }
    } else {
        if (m_boxRestored) {
            UpdateRegionSpaceBoundingBox();
            return;
        }
        m_objectBox = ABBox(Vec3(), Vec3(m_unloadedHalfExtent, m_unloadedHalfExtent, m_unloadedHalfExtent));
    }
    // The branches that get here have just written an unscaled box, so the scale is applied
    // exactly once: half (1, 1, 1) with scale (2, 1, 1) becomes (2, 1, 1).
    m_objectBox.center = MultiplyComponents(m_objectBox.center, m_scale);
    m_objectBox.half = MultiplyComponents(m_objectBox.half, m_scale);
    UpdateRegionSpaceBoundingBox();
}

// Derives two boxes from the object box: one turned with the placement, and an axis-aligned one
// around it. Turned 45 degrees about y, a half of (1, 1, 1) stays so in the first and grows to
// about (1.41, 1, 1.41) in the second.
void GraphicsMeshInstance::UpdateRegionSpaceBoundingBox()
{
    m_regionOBBox.X = m_objectToRegion.X;
    m_regionOBBox.Y = m_objectToRegion.Y;
    m_regionOBBox.Z = m_objectToRegion.Z;
    m_regionOBBox.half = m_objectBox.half;
    m_regionOBBox.center = m_objectToRegion.TransformPoint(m_objectBox.center);
    m_regionBox.center = m_regionOBBox.center;
    m_regionBox.half = AxisAlignedHalf(m_objectToRegion.X, m_objectToRegion.Y, m_objectToRegion.Z, m_objectBox.half);
}

// ---- Shaders ----

void GraphicsMeshInstance::SetDbrShader(std::string const& name)
{
    // A caller may pass m_dbrShaderName itself to load the same shader again; the copy is skipped
    // then, and the load reads the stored name either way.
    if (&name != &m_dbrShaderName)
        m_dbrShaderName = name;
    ReleaseResourceReference(m_dbrShader);
    m_dbrShader = LoadResourceByName<GraphicsShader2>(MeshInstanceShaderManager(), m_dbrShaderName.c_str());
    EnqueueResourceHigh(m_dbrShader, true);
}

void GraphicsMeshInstance::SetTransparentDbrShader(std::string const& name)
{
    ReleaseResourceReference(m_transparentDbrShader);
    m_transparentDbrShader = LoadResourceByName<GraphicsShader2>(MeshInstanceShaderManager(), name.c_str());
    EnqueueResourceHigh(m_transparentDbrShader, true);
}

// Does not queue the shader; PreLoad does that. The returned pointer is the instance's own
// reference, so it is good for the caller only until the next call or release.
GraphicsShader2 const* GraphicsMeshInstance::SetDbrOverrideShader(char const* name)
{
    ReleaseResourceReference(m_dbrOverrideShader);
    m_dbrOverrideShader = LoadResourceByName<GraphicsShader2>(MeshInstanceShaderManager(), name);
    return m_dbrOverrideShader;
}

GraphicsShader2 const* GraphicsMeshInstance::SetOverrideShader(char const* name)
{
    ReleaseResourceReference(m_overrideShader);
    m_overrideShader = LoadResourceByName<GraphicsShader2>(MeshInstanceShaderManager(), name);
    return m_overrideShader;
}

// Null unloads whatever is set. A given shader is unloaded only while it is still the current one,
// so a caller whose shader was replaced does not remove its successor.
void GraphicsMeshInstance::UnloadOverrideShader(GraphicsShader2 const* shader)
{
    if (m_overrideShader != nullptr && (shader == nullptr || shader == m_overrideShader))
        ReleaseResourceReference(m_overrideShader);
}

// ---- Texture overrides ----

void GraphicsMeshInstance::SetTextureOverride(TextureKind kind, char const* name)
{
    GraphicsTexture const*& slot = m_textures[kind].all;
    ReleaseResourceReference(slot);
    slot = LoadResourceByName<GraphicsTexture>(MeshInstanceTextureManager(), name);
}

void GraphicsMeshInstance::SetTextureOverride(TextureKind kind, char const* name, unsigned n)
{
    std::vector<GraphicsTexture const*>& list = m_textures[kind].perMaterial;
    // Slots below n are filled with null: setting n = 4 on an empty list gives five slots, four of
    // them null. Widening n before adding 1 keeps the largest unsigned value from wrapping to 0
    // where size_t is wider.
    if (list.size() < size_t(n) + 1)
        list.resize(size_t(n) + 1, nullptr);
    ReleaseResourceReference(list[n]);
    list[n] = LoadResourceByName<GraphicsTexture>(MeshInstanceTextureManager(), name);
}

// Null means either that n is past the list or that the slot was never set; callers cannot tell
// the two apart.
GraphicsTexture const* GraphicsMeshInstance::GetTextureOverride(TextureKind kind, unsigned n) const
{
    std::vector<GraphicsTexture const*> const& list = m_textures[kind].perMaterial;
    return n < list.size() ? list[n] : nullptr;
}

// Counts slots, including null ones, not the overrides actually set.
unsigned GraphicsMeshInstance::GetTextureOverridesSize(TextureKind kind) const
{
    return static_cast<unsigned>(m_textures[kind].perMaterial.size());
}

std::string GraphicsMeshInstance::GetTextureOverrideName(TextureKind kind) const
{
    GraphicsTexture const* texture = m_textures[kind].all;
    return texture != nullptr ? texture->GetFileNameString() : std::string();
}

std::string GraphicsMeshInstance::GetTextureOverrideName(TextureKind kind, unsigned n) const
{
    GraphicsTexture const* texture = GetTextureOverride(kind, n);
    return texture != nullptr ? texture->GetFileNameString() : std::string();
}

// Leaves the `all` texture of the kind in place, which is why ReleaseEverything releases that one
// itself.
void GraphicsMeshInstance::ClearTextureOverrides(TextureKind kind)
{
    for (GraphicsTexture const*& texture : m_textures[kind].perMaterial)
        ReleaseResourceReference(texture);
    m_textures[kind].perMaterial.clear();
}

float GraphicsMeshInstance::GetGlobalBlendAlphaMultiplier() const
{
    // The maximum acts as a ceiling: a multiplier of 0.8 under a maximum of 0.5 gives 0.5.
    return std::min(m_maxGlobalBlendAlphaMultiplier, m_globalBlendAlphaMultiplier);
}

void GraphicsMeshInstance::PreLoad(bool withDependents)
{
    // The mesh is queued in either case, ahead of the rest; the flag decides whether the overrides
    // and shaders of this instance follow.
    EnqueueResourceHigh(m_mesh, withDependents);
    if (!withDependents)
        return;
    for (TextureOverrides const& overrides : m_textures)
        EnqueueResourceHigh(overrides.all, true);
    for (TextureOverrides const& overrides : m_textures) {
        for (GraphicsTexture const* texture : overrides.perMaterial)
            EnqueueResourceHigh(texture, true);
    }
    EnqueueResourceHigh(m_overrideShader, true);
    EnqueueResourceHigh(m_dissolveShader, true);
    EnqueueResourceHigh(m_dbrOverrideShader, true);
    EnqueueResourceHigh(m_dbrShader, true);
    EnqueueResourceHigh(m_transparentDbrShader, true);
}

} // namespace GAME
