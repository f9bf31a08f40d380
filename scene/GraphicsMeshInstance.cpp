#include "scene/GraphicsMeshInstance.h"

#include "core/FloatToInt.h"
#include "core/Frustum.h"
#include "core/BinaryReader.h"
#include "core/BinaryWriter.h"
#include "core/Intersection.h"
#include "core/Log.h"
#include "core/Mat4.h"
#include "core/Ray.h"
#include "core/ObjectManager.h"
#include "engine/Engine.h"
#include "graphics/DebugRenderManager.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/RenderDevice.h"
#include "graphics/RenderVertexDeclaration.h"
#include "network/NetPacketBuffer.h"
#include "physics/PhysicsMeshBase.h"
#include "scene/GraphicsScene.h"
#include "scene/RenderStyleNames.h"
#include "scene/RenderFlag.h"
#include "scene/RenderablePass.h"
#include "graphics/GraphicsShader2.h"
#include "graphics/GraphicsTexture.h"
#include "resources/BaseResourceManager.h"
#include "resources/ResourceLoader.h"
#include "scene/GMIEffect.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <cmath>
#include <limits>

namespace GAME {
namespace {

GraphicsEngine* EngineGraphics()
{
    return gEngine != nullptr ? gEngine->GetGraphicsEngine() : nullptr;
}

BaseResourceManager* EngineMeshManager()
{
    GraphicsEngine* graphics = EngineGraphics();
    return graphics != nullptr ? graphics->GetMeshManager() : nullptr;
}

BaseResourceManager* EngineShaderManager()
{
    GraphicsEngine* graphics = EngineGraphics();
    return graphics != nullptr ? graphics->GetShaderManager() : nullptr;
}

BaseResourceManager* EngineTextureManager()
{
    GraphicsEngine* graphics = EngineGraphics();
    return graphics != nullptr ? graphics->GetTextureManager() : nullptr;
}

// One reference of the named resource, or null without a manager or a name.
template <class T> T const* LoadByName(BaseResourceManager* manager, char const* name)
{
    if (manager == nullptr || name == nullptr || name[0] == '\0')
        return nullptr;
    return static_cast<T const*>(manager->LoadResource(name));
}

// A reference of its own to the resource another holder has.
template <class T> T const* LoadSameName(T const* resource)
{
    if (resource == nullptr)
        return nullptr;
    return static_cast<T const*>(resource->GetResourceManager()->LoadResource(resource->GetFileNameString()));
}

// Gives the reference back to the manager that handed it out.
template <class T> void ReleaseReference(T const*& resource)
{
    if (resource == nullptr)
        return;
    if (BaseResourceManager* manager = resource->GetResourceManager())
        manager->UnloadResource(resource);
    resource = nullptr;
}

void EnqueueHigh(Resource const* resource, bool withDependents)
{
    if (resource == nullptr)
        return;
    BaseResourceManager* manager = resource->GetResourceManager();
    if (ResourceLoader* loader = manager != nullptr ? manager->GetResourceLoader() : nullptr)
        loader->EnqueueResource(resource, RESOURCE_PRIORITY_HIGH, withDependents, false);
}

// The half extents, along the world axes, of a box with these axes.
Vec3 AxisAlignedHalf(Vec3 const& x, Vec3 const& y, Vec3 const& z, Vec3 const& half)
{
    return {std::fabs(x.x) * half.x + std::fabs(y.x) * half.y + std::fabs(z.x) * half.z,
            std::fabs(x.y) * half.x + std::fabs(y.y) * half.y + std::fabs(z.y) * half.z,
            std::fabs(x.z) * half.x + std::fabs(y.z) * half.y + std::fabs(z.z) * half.z};
}

// A period in milliseconds. Below a millisecond it would truncate to 0 and
// every step would divide by it: such a fade or dissolve takes one.
int PeriodOf(float seconds)
{
    return std::max(SaturateToInt(seconds * 1000.0f), 1);
}

} // namespace

GraphicsMeshInstance::GraphicsMeshInstance() = default;

GraphicsMeshInstance::GraphicsMeshInstance(GraphicsMeshInstance const& other) : GraphicsMeshInstance()
{
    *this = other;
}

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
    m_meshObjectsPending = false;
    ReleaseReference(m_mesh);
    ReleaseReference(m_dbrShader);
    ReleaseReference(m_transparentDbrShader);
    for (TextureOverrides& overrides : m_textures)
        ReleaseReference(overrides.all);
    ReleaseReference(m_overrideShader);
    for (int kind = 0; kind < kNumTextureKinds; ++kind)
        ClearTextureOverrides(static_cast<TextureKind>(kind));
    ReleaseReference(m_dissolveShader);
    ReleaseReference(m_dbrOverrideShader);
    ReleaseReference(m_dissolve.texture);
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
        GraphicsMesh const* mesh = LoadSameName(other.m_mesh);
        ReleaseReference(m_mesh);
        m_mesh = mesh;
    }
    auto copy = [](auto const*& target, auto const* source) {
        auto const* taken = LoadSameName(source);
        ReleaseReference(target);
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
    SetMesh(LoadByName<GraphicsMesh>(EngineMeshManager(), fileName));
}

void GraphicsMeshInstance::SetMesh(GraphicsMesh const* mesh)
{
    ReleaseMeshObjects();
    ReleaseReference(m_mesh);
    m_mesh = mesh;
    m_meshObjectsPending = true;
    UpdateBoundingBox(false);
    // Both depend on the skeleton and the vertex colours of the mesh.
    m_skinningMatrices.clear();
    ReleaseReference(m_dissolveShader);
}

bool GraphicsMeshInstance::IsValid() const
{
    return m_mesh != nullptr && m_mesh->GetInitResult() == Resource::INIT_SUCCESS;
}

bool GraphicsMeshInstance::IsMeshReady() const
{
    return m_mesh != nullptr && m_mesh->GetLoadedState() == Resource::LOAD_STATE_LOADED &&
           m_mesh->GetInitResult() == Resource::INIT_SUCCESS;
}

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

void GraphicsMeshInstance::ReleaseMeshObjects()
{
    if (m_cachedMeshObjects.empty())
        return;
    ObjectManager* objects = ObjectManager::Get();
    for (std::string const& entityFile : m_cachedMeshObjects)
        objects->Release(entityFile);
    m_cachedMeshObjects.clear();
}

void GraphicsMeshInstance::SetObjectToRegionCoords(Coords const& coords)
{
    m_objectToRegion = coords;
    UpdateRegionSpaceBoundingBox();
}

void GraphicsMeshInstance::SetScale(Vec3 const& scale)
{
    m_scale = scale;
    UpdateBoundingBox(false);
}

void GraphicsMeshInstance::UpdateBoundingBox(bool force)
{
    if (m_mesh != nullptr && (force || m_mesh->GetLoadedState() == Resource::LOAD_STATE_LOADED)) {
        m_mesh->EnsureAvailable();
        uint32_t const hitBoxes = m_mesh->GetNumHitBoxes();
        if (m_mesh->GetNumBones() > 0 && hitBoxes > 0) {
            Vec3 lo(std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                    std::numeric_limits<float>::max());
            Vec3 hi = -lo;
            for (uint32_t i = 0; i < hitBoxes; ++i) {
                GraphicsMesh::HitBox const box = m_mesh->GetHitBox(i, m_pose);
                Vec3 const half = AxisAlignedHalf(box.frame.X, box.frame.Y, box.frame.Z, box.half);
                Vec3 const boxLo = box.frame.origin - half;
                Vec3 const boxHi = box.frame.origin + half;
                lo = Vec3(std::min(lo.x, boxLo.x), std::min(lo.y, boxLo.y), std::min(lo.z, boxLo.z));
                hi = Vec3(std::max(hi.x, boxHi.x), std::max(hi.y, boxHi.y), std::max(hi.z, boxHi.z));
            }
            m_objectBox = ABBox::FromMinMax(lo, hi);
            m_boxRestored = false;
        } else if (m_boxRestored) {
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
    m_objectBox.center = MultiplyComponents(m_objectBox.center, m_scale);
    m_objectBox.half = MultiplyComponents(m_objectBox.half, m_scale);
    UpdateRegionSpaceBoundingBox();
}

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
    if (&name != &m_dbrShaderName)
        m_dbrShaderName = name;
    ReleaseReference(m_dbrShader);
    m_dbrShader = LoadByName<GraphicsShader2>(EngineShaderManager(), m_dbrShaderName.c_str());
    EnqueueHigh(m_dbrShader, true);
}

void GraphicsMeshInstance::SetTransparentDbrShader(std::string const& name)
{
    ReleaseReference(m_transparentDbrShader);
    m_transparentDbrShader = LoadByName<GraphicsShader2>(EngineShaderManager(), name.c_str());
    EnqueueHigh(m_transparentDbrShader, true);
}

GraphicsShader2 const* GraphicsMeshInstance::SetDbrOverrideShader(char const* name)
{
    ReleaseReference(m_dbrOverrideShader);
    m_dbrOverrideShader = LoadByName<GraphicsShader2>(EngineShaderManager(), name);
    return m_dbrOverrideShader;
}

GraphicsShader2 const* GraphicsMeshInstance::SetOverrideShader(char const* name)
{
    ReleaseReference(m_overrideShader);
    m_overrideShader = LoadByName<GraphicsShader2>(EngineShaderManager(), name);
    return m_overrideShader;
}

void GraphicsMeshInstance::UnloadOverrideShader(GraphicsShader2 const* shader)
{
    if (m_overrideShader != nullptr && (shader == nullptr || shader == m_overrideShader))
        ReleaseReference(m_overrideShader);
}

// ---- Texture overrides ----

void GraphicsMeshInstance::SetTextureOverride(TextureKind kind, char const* name)
{
    GraphicsTexture const*& slot = m_textures[kind].all;
    ReleaseReference(slot);
    slot = LoadByName<GraphicsTexture>(EngineTextureManager(), name);
}

void GraphicsMeshInstance::SetTextureOverride(TextureKind kind, char const* name, unsigned n)
{
    std::vector<GraphicsTexture const*>& list = m_textures[kind].perMaterial;
    if (list.size() < size_t(n) + 1)
        list.resize(size_t(n) + 1, nullptr);
    ReleaseReference(list[n]);
    list[n] = LoadByName<GraphicsTexture>(EngineTextureManager(), name);
}

GraphicsTexture const* GraphicsMeshInstance::GetTextureOverride(TextureKind kind, unsigned n) const
{
    std::vector<GraphicsTexture const*> const& list = m_textures[kind].perMaterial;
    return n < list.size() ? list[n] : nullptr;
}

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

void GraphicsMeshInstance::ClearTextureOverrides(TextureKind kind)
{
    for (GraphicsTexture const*& texture : m_textures[kind].perMaterial)
        ReleaseReference(texture);
    m_textures[kind].perMaterial.clear();
}

float GraphicsMeshInstance::GetGlobalBlendAlphaMultiplier() const
{
    return std::min(m_maxGlobalBlendAlphaMultiplier, m_globalBlendAlphaMultiplier);
}

// ---- Fades and dissolves ----

void GraphicsMeshInstance::BeginFade(int, int, int, float seconds)
{
    m_fade.fadingOut = true;
    m_fade.fadingIn = false;
    m_fade.value = 1.0f;
    m_fade.period = PeriodOf(seconds);
}

void GraphicsMeshInstance::BeginUnFade(int, int, int, float seconds)
{
    m_fade.faded = false;
    m_fade.fadingOut = false;
    m_fade.fadingIn = true;
    m_fade.value = 0.0f;
    m_fade.period = PeriodOf(seconds);
}

void GraphicsMeshInstance::BeginDissolve(int r, int g, int b, float seconds, std::string const& textureName,
                                         bool useShader)
{
    m_dissolve.dissolving = true;
    m_dissolve.undissolving = false;
    m_dissolve.value = 0.0f;
    BeginDissolving(r, g, b, seconds, textureName, useShader);
}

void GraphicsMeshInstance::BeginUnDissolve(int r, int g, int b, float seconds, std::string const& textureName,
                                           bool useShader)
{
    m_dissolve.dissolving = false;
    m_dissolve.undissolving = true;
    m_dissolve.value = 1.0f;
    m_dissolve.dissolved = false;
    BeginDissolving(r, g, b, seconds, textureName, useShader);
}

void GraphicsMeshInstance::BeginDissolving(int r, int g, int b, float seconds, std::string const& textureName,
                                           bool useShader)
{
    float const toUnit = 0.00392157f;
    m_dissolve.color =
        Color(static_cast<float>(r) * toUnit, static_cast<float>(g) * toUnit, static_cast<float>(b) * toUnit, 1.0f);
    m_dissolve.period = PeriodOf(seconds);
    m_dissolve.usesDissolveShader = useShader;
    ReleaseReference(m_dissolve.texture);
    m_dissolve.texture = LoadByName<GraphicsTexture>(EngineTextureManager(), textureName.c_str());
    if (useShader && m_dissolveShader != nullptr) {
        m_dissolveShader->EnsureAvailable();
        m_dissolve.installedShader = SetOverrideShader(m_dissolveShader->GetFileName());
    }
}

void GraphicsMeshInstance::AdvanceDissolve(int elapsed)
{
    bool ended = false;
    float const step = static_cast<float>(elapsed) / static_cast<float>(m_dissolve.period);
    if (m_dissolve.dissolving) {
        m_dissolve.value += step;
        if (m_dissolve.value >= 1.0f) {
            m_dissolve.dissolved = true;
            m_dissolve.value = 1.0f;
            m_dissolve.dissolving = false;
            ended = true;
        }
    } else if (m_dissolve.undissolving) {
        m_dissolve.value -= step;
        if (m_dissolve.value <= 0.0f) {
            m_dissolve.value = 0.0f;
            m_dissolve.undissolving = false;
            ended = true;
        }
    }
    // Only the dissolve's own shader is taken off: a dissolve that began
    // before the mesh was loaded installed none, and the override set now
    // belongs to someone else (an effect, the editor).
    if (ended && m_dissolve.usesDissolveShader && m_dissolve.installedShader != nullptr) {
        UnloadOverrideShader(m_dissolve.installedShader);
        m_dissolve.installedShader = nullptr;
    }
}

void GraphicsMeshInstance::AdvanceFade(int elapsed)
{
    float const step = static_cast<float>(elapsed) / static_cast<float>(m_fade.period);
    if (m_fade.fadingOut) {
        if (m_fade.value > 0.0f) {
            m_fade.value -= step;
        } else {
            m_fade.faded = true;
            m_fade.value = 0.0f;
            m_fade.fadingOut = false;
        }
    } else if (m_fade.fadingIn) {
        if (m_fade.value < 1.0f) {
            m_fade.value += step;
        } else {
            m_fade.value = 1.0f;
            m_fade.fadingIn = false;
        }
    }
}

void GraphicsMeshInstance::ChooseDissolveShader()
{
    bool const colors = m_mesh->HasVertexColors();
    char const* name = nullptr;
    if (m_mesh->GetNumBones() > 0)
        name = colors ? "shaders/standarddissolveunusedcolorskinned.ssh" : "shaders/standarddissolveskinned.ssh";
    else
        name = colors ? "shaders/standarddissolveunusedcolorstatic.ssh" : "shaders/standarddissolvestatic.ssh";
    m_dissolveShader = LoadByName<GraphicsShader2>(EngineShaderManager(), name);
}

// ---- Transparency toward the viewer ----

void GraphicsMeshInstance::SetTransparency(Frustum const& viewer, Region*, Color const&, bool testHitBoxes)
{
    if (!IsMeshReady())
        return;
    static Name const visibility = Name::Create("Visibility");
    static Name const noTransparency = Name::Create("NoTransparency");

    if (testHitBoxes) {
        bool hidesViewer = false;
        uint32_t const hitBoxes = m_mesh->GetNumHitBoxes();
        for (uint32_t i = 0; i < hitBoxes && !hidesViewer; ++i) {
            GraphicsMesh::HitBox const hit = m_mesh->GetHitBox(i, m_pose);
            if (hit.name == visibility)
                continue;
            OBBox box;
            box.half = MultiplyComponents(hit.half, m_scale);
            box.X = m_objectToRegion.TransformVector(hit.frame.X);
            box.Y = m_objectToRegion.TransformVector(hit.frame.Y);
            box.Z = m_objectToRegion.TransformVector(hit.frame.Z);
            box.center = m_objectToRegion.TransformPoint(MultiplyComponents(hit.frame.origin, m_scale));
            hidesViewer = IsOBBoxInFrustum(box, viewer) && IsOBBoxInFrustumExact(box, viewer);
        }
        if (!hidesViewer)
            return;
    }

    uint32_t const sections = m_mesh->GetNumSections();
    if (m_sectionOpacities.size() != sections) {
        m_sectionOpacities.resize(sections, 1.0f);
        m_sectionsMarked.assign(sections, false);
    }
    uint32_t const faceSets = m_mesh->GetNumFaceSets();
    for (uint32_t f = 0; f < faceSets; ++f) {
        uint32_t const s = m_mesh->GetFaceSet(f).sectionIndex;
        // A face set may name a section the file does not have.
        if (s < sections && !m_sectionsMarked[s] && m_mesh->GetSection(s) != noTransparency)
            m_sectionsMarked[s] = true;
    }
}

void GraphicsMeshInstance::UpdateSectionOpacities(int elapsed, float minimumOpacity)
{
    float const step = static_cast<float>(elapsed) * kTransparencyRate;
    for (size_t i = 0; i < m_sectionOpacities.size(); ++i) {
        float& opacity = m_sectionOpacities[i];
        if (i < m_sectionsMarked.size() && m_sectionsMarked[i]) {
            opacity = std::min(std::max(opacity - step, minimumOpacity), kTransparentOpacity);
        } else {
            opacity += step;
            if (opacity >= kTransparentOpacity)
                opacity = 1.0f;
        }
        if (i < m_sectionsMarked.size())
            m_sectionsMarked[i] = false;
    }
}

void GraphicsMeshInstance::SetSectionOpacity(float opacity, unsigned section)
{
    if (section < m_sectionOpacities.size())
        m_sectionOpacities[section] = opacity;
}

float GraphicsMeshInstance::GetSectionOpacity(unsigned section) const
{
    return section < m_sectionOpacities.size() ? m_sectionOpacities[section] : 1.0f;
}

bool GraphicsMeshInstance::IsTransparent() const
{
    return std::any_of(m_sectionOpacities.begin(), m_sectionOpacities.end(), [](float o) { return o < 1.0f; });
}

// ---- Effects and animation ----

void GraphicsMeshInstance::InstallGMIEffect(GMIEffect* effect)
{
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
    int const id = retired->GetId();
    m_retiredEffects.push_back(std::move(retired));
    if (listener != nullptr)
        listener->OnEffectFinished(id);
}

void GraphicsMeshInstance::RetireGMIEffect(GMIEffect* effect)
{
    if (effect == nullptr || effect != m_effect.get())
        return;
    effect->CleanParent();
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
        if (rootBone != Name::noName) {
            int const bone = m_mesh->GetBoneIndex(rootBone);
            if (bone >= 0)
                rootMotion = m_mesh->GetBone(static_cast<uint32_t>(bone)).bind.TransformVector(rootMotion);
        }
        rootMotion = MultiplyComponents(rootMotion, m_scale);
    } else {
        rootMotion = Vec3();
    }

    m_retiredEffects.clear();
    if (m_meshObjectsPending && IsMeshReady())
        CacheMeshObjects();
}

void GraphicsMeshInstance::PreLoad(bool withDependents)
{
    EnqueueHigh(m_mesh, withDependents);
    if (!withDependents)
        return;
    for (TextureOverrides const& overrides : m_textures)
        EnqueueHigh(overrides.all, true);
    for (TextureOverrides const& overrides : m_textures) {
        for (GraphicsTexture const* texture : overrides.perMaterial)
            EnqueueHigh(texture, true);
    }
    EnqueueHigh(m_overrideShader, true);
    EnqueueHigh(m_dissolveShader, true);
    EnqueueHigh(m_dbrOverrideShader, true);
    EnqueueHigh(m_dbrShader, true);
    EnqueueHigh(m_transparentDbrShader, true);
}

// ---- Drawing queries ----

GraphicsMesh::FaceSet const* GraphicsMeshInstance::GetPassFaceSet(int pass) const
{
    if (m_mesh == nullptr || pass < 0)
        return nullptr;
    uint32_t const faceSets = m_mesh->GetNumFaceSets();
    if (faceSets == 0)
        return nullptr;
    return &m_mesh->GetFaceSet(static_cast<uint32_t>(pass) % faceSets);
}

float GraphicsMeshInstance::GetFaceSetOpacity(GraphicsMesh::FaceSet const& faceSet) const
{
    static Name const fadeIn = Name::Create("FadeIn");
    uint32_t const s = faceSet.sectionIndex;
    bool const inList = s < m_sectionOpacities.size();
    if (s < m_mesh->GetNumSections() && m_mesh->GetSection(s) == fadeIn)
        return inList ? 1.0f - m_sectionOpacities[s] : 0.0f;
    return inList ? m_sectionOpacities[s] : 1.0f;
}

bool GraphicsMeshInstance::PassLooksTransparent(GraphicsMesh::FaceSet const& faceSet) const
{
    return GetFaceSetOpacity(faceSet) < 1.0f || m_fade.fadingOut || m_fade.faded;
}

int GraphicsMeshInstance::GetNumRenderPasses(Name const& style, RenderGenerationId) const
{
    static Name const stencilStyle = Name::Create("stencilStyle");
    static Name const outlineStyle = Name::Create("outlineStyle");
    static Name const shadow = Name::Create("shadow");
    static Name const fogStyle = Name::Create("fogStyle");
    int const faceSets = m_mesh != nullptr ? static_cast<int>(m_mesh->GetNumFaceSets()) : 0;
    if ((style == stencilStyle || style == outlineStyle) && !m_outlined)
        return 0;
    if (m_boneTransparencies.empty() || style == shadow || style == fogStyle)
        return faceSets;
    return 2 * faceSets;
}

int GraphicsMeshInstance::GetRenderPassSortOrder(int pass, Name const& style, unsigned, RenderGenerationId) const
{
    if (m_mesh == nullptr)
        return -1;
    int order = -1;
    GraphicsShader2 const* shader = GetShader2(pass, style);
    if (shader != nullptr && pass >= 0 && static_cast<uint32_t>(pass) < m_mesh->GetNumFaceSets()) {
        unsigned const found = shader->FindStyleByName(style);
        if (found != GraphicsShader2::kNoStyle)
            order = shader->GetSortOrder(found);
    }
    if (!m_boneTransparencies.empty())
        order += 500;
    return order;
}

GraphicsShader2 const* GraphicsMeshInstance::GetShader2(int pass, Name const&) const
{
    if (m_overrideShader != nullptr) {
        m_overrideShader->EnsureAvailable();
        return m_overrideShader;
    }
    if (m_dbrOverrideShader != nullptr) {
        m_dbrOverrideShader->EnsureAvailable();
        return m_dbrOverrideShader;
    }
    GraphicsMesh::FaceSet const* faceSet = GetPassFaceSet(pass);
    bool const transparent = faceSet != nullptr && PassLooksTransparent(*faceSet);
    if (m_dbrShader != nullptr && m_dbrShaderEnabled)
        return transparent && m_transparentDbrShader != nullptr ? m_transparentDbrShader : m_dbrShader;
    if (faceSet == nullptr || faceSet->materialIndex >= m_mesh->GetNumMaterials())
        return nullptr;
    GraphicsMesh::Material const& material = m_mesh->GetMaterial(faceSet->materialIndex);
    return transparent && material.transparentShader != nullptr ? material.transparentShader : material.shader;
}

Name const& GraphicsMeshInstance::GetShaderStyle(int, Name const& style, RenderGenerationId, GraphicsLight const*) const
{
    return style;
}

GraphicsTexture const* GraphicsMeshInstance::GetTexture(int pass, Name const&) const
{
    static Name const baseTexture = Name::Create("baseTexture");
    if (m_textures[TEXTURE_BASE].all != nullptr)
        return m_textures[TEXTURE_BASE].all;
    GraphicsMesh::FaceSet const* faceSet = GetPassFaceSet(pass);
    if (faceSet == nullptr)
        return nullptr;
    if (GraphicsTexture const* texture = GetTextureOverride(TEXTURE_BASE, faceSet->materialIndex))
        return texture;
    if (faceSet->materialIndex >= m_mesh->GetNumMaterials())
        return nullptr;
    for (GraphicsMesh::Parameter const& parameter : m_mesh->GetMaterial(faceSet->materialIndex).parameters) {
        if (parameter.type == GraphicsMesh::PARAMETER_TEXTURE && parameter.name == baseTexture)
            return parameter.texture;
    }
    return nullptr;
}

float GraphicsMeshInstance::GetOpacity(int pass, Name const&) const
{
    GraphicsMesh::FaceSet const* faceSet = GetPassFaceSet(pass);
    return faceSet != nullptr ? GetFaceSetOpacity(*faceSet) : 1.0f;
}

bool GraphicsMeshInstance::GetCastsShadows(unsigned lightId) const
{
    return m_castsShadows && (lightId == 0 || lightId != m_ignoredLight);
}

namespace {

Color const kDebugBoxColor(1.0f, 0.75f, 0.35f, 1.0f);
// log2 255 in single precision: t = 0.5 gives 1/255.
constexpr float kTransparencyExponent = 7.9943533f;
constexpr uint32_t kMeshRenderFlag = 0x400;

// A posed hit box with its centre and half extents scaled; axes unchanged.
OBBox ScaledHitBox(GraphicsMesh::HitBox const& hit, Vec3 const& scale)
{
    OBBox box;
    box.X = hit.frame.X;
    box.Y = hit.frame.Y;
    box.Z = hit.frame.Z;
    box.center = MultiplyComponents(hit.frame.origin, scale);
    box.half = MultiplyComponents(hit.half, scale);
    return box;
}

bool StyleIsOneOf(Name const& style, std::initializer_list<Name const*> names)
{
    for (Name const* name : names)
        if (style == *name)
            return true;
    return false;
}

} // namespace

void GraphicsMeshInstance::RenderPass(RenderablePass const& pass, Name const& style, GraphicsCanvas& canvas,
                                      GraphicsScene const& scene) const
{
    static Name const pLightShadowStyle = Name::Create("pLightShadowStyle");
    static Name const shadow = Name::Create("shadow");
    Name const& reflectionStyle = RenderStyleNames::Get().reflectionStyle;
    Name const& depthStyle = RenderStyleNames::Get().depthStyle;
    static Name const transparencyMaskStyle = Name::Create("transparencyMaskStyle");
    static Name const objectToWorldMatrix = Name::Create("objectToWorldMatrix");
    static Name const objectToScreenMatrix = Name::Create("objectToScreenMatrix");
    static Name const normalMatrix = Name::Create("normalMatrix");
    static Name const objectToCameraMatrix = Name::Create("objectToCameraMatrix");
    static Name const objectToRegionOffset = Name::Create("objectToRegionOffset");

    if (!scene.IsRenderFlagSet(kMeshRenderFlag) || m_mesh == nullptr || pass.shader == nullptr)
        return;
    m_mesh->EnsureAvailable();
    GraphicsMesh::MeshRenderInfo const& info = m_mesh->GetMeshRenderInfo();
    uint32_t const faceSets = m_mesh->GetNumFaceSets();
    if (faceSets == 0 || pass.passIndex < 0)
        return;
    if (!m_boneTransparencies.empty() && static_cast<uint32_t>(pass.passIndex) >= faceSets) {
        for (float transparency : m_boneTransparencies)
            if (transparency <= 0.0001f)
                return;
    }
    uint32_t const faceSetIndex = static_cast<uint32_t>(pass.passIndex) % faceSets;
    GraphicsMesh::FaceSet const& faceSet = m_mesh->GetFaceSet(faceSetIndex);

    if (faceSet.materialIndex < m_mesh->GetNumMaterials()) {
        GraphicsMesh::Material const& material = m_mesh->GetMaterial(faceSet.materialIndex);
        if (material.transparentShader != nullptr && material.transparentShader != material.shader) {
            float const opacity = GetFaceSetOpacity(faceSet);
            if (opacity == 0.0f) {
                if (!StyleIsOneOf(style, {&pLightShadowStyle, &shadow, &reflectionStyle}))
                    return;
            } else if (opacity != 1.0f && pass.sortOrder < 10000) {
                if (!StyleIsOneOf(style,
                                  {&pLightShadowStyle, &shadow, &reflectionStyle, &depthStyle, &transparencyMaskStyle}))
                    return;
            }
        }
    }
    if (info.vertexDeclaration == nullptr || info.indexBuffer == nullptr || info.vertexBuffer == nullptr)
        return;

    PassMatrices const matrices = GetPassMatrices(m_objectToRegion, m_scale, pass.regionToScene,
                                                  scene.GetWorldToScreenMatrix(), scene.GetWorldToCameraMatrix());

    RenderDevice* device = canvas.GetRenderDevice();
    if (device != nullptr) {
        device->SetIndexBuffer(info.indexBuffer);
        device->SetVertexBuffer(0, info.vertexBuffer, 0, info.vertexDeclaration->GetStride());
        device->SetVertexDeclaration(info.vertexDeclaration);
    }
    pass.shader->MarkAsTouched();

    GraphicsShader2 const* shader = pass.shader;
    // A nested level inside the renderer's Begin of the style: the End after
    // the draw drops this instance's parameters and keeps the style open for
    // the next pass.
    shader->Begin();
    shader->SetFloat4x4(objectToWorldMatrix, 0, matrices.objectToWorld);
    shader->SetFloat4x4(objectToScreenMatrix, 0, matrices.objectToScreen);
    shader->SetFloat4x4(normalMatrix, 0, matrices.normal);
    shader->SetFloat4x4(objectToCameraMatrix, 0, matrices.objectToCamera);
    shader->SetFloat3(objectToRegionOffset, 0, m_objectToRegion.origin);
    SetShaderParameters(shader, static_cast<int>(faceSet.materialIndex), pass.passIndex, info);

    int firstIndex = 0;
    int faceCount = 0;
    GetPassFaces(static_cast<int>(faceSetIndex), firstIndex, faceCount, info);
    shader->Render(m_mesh->GetFileName(), device, RPT_TRIANGLE_LIST, firstIndex, static_cast<int>(info.numVertices),
                   faceCount, 0, 0);
    shader->End();

    GraphicsEngine const* graphics = canvas.GetGraphicsEngine();
    if (graphics != nullptr && graphics->IsShowBoundingBoxesEnabled())
        Singleton<DebugRenderManager>::Get()->RenderBox(pass.region, pass.bounds, kDebugBoxColor);
}

GraphicsMeshInstance::PassMatrices GraphicsMeshInstance::GetPassMatrices(Coords const& objectToRegion,
                                                                         Vec3 const& scale, Coords const& regionToScene,
                                                                         Mat4 const& worldToScreen,
                                                                         Mat4 const& worldToCamera)
{
    Coords scaled = objectToRegion;
    scaled.X = scaled.X * scale.x;
    scaled.Y = scaled.Y * scale.y;
    scaled.Z = scaled.Z * scale.z;
    PassMatrices result;
    // The scaled object frame carried into the region's scene frame.
    result.objectToWorld = Mat4::FromCoords(regionToScene * scaled);
    result.objectToScreen = result.objectToWorld.FollowedBy(worldToScreen);
    result.objectToCamera = result.objectToWorld.FollowedBy(worldToCamera);
    // Transpose of the rigid inverse: rotation transposed back, translation
    // carried through it and negated.
    Mat4 rigidInverse;
    Mat4 const& camera = result.objectToCamera;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            rigidInverse(r, c) = camera(c, r);
    for (int r = 0; r < 3; ++r)
        rigidInverse(r, 3) = -(rigidInverse(r, 0) * camera(0, 3) + rigidInverse(r, 1) * camera(1, 3) +
                               rigidInverse(r, 2) * camera(2, 3));
    result.normal = rigidInverse.Transpose();
    return result;
}

void GraphicsMeshInstance::GetPassFaces(int faceSet, int& firstIndex, int& faceCount,
                                        GraphicsMesh::MeshRenderInfo const& info) const
{
    GraphicsMesh::FaceSet const& set = info.faceSets[static_cast<size_t>(faceSet)];
    firstIndex = static_cast<int>(set.firstFace * 3);
    faceCount = static_cast<int>(set.faceCount);
}

void GraphicsMeshInstance::SetShaderParameters(GraphicsShader2 const* shader, int material, int pass,
                                               GraphicsMesh::MeshRenderInfo const& info) const
{
    static Name const outlineColor = Name::Create("outlineColor");
    static Name const diffuseColor = Name::Create("diffuseColor");
    static Name const shadowBias = Name::Create("shadowBias");
    static Name const blendedGlobalFadeFactor = Name::Create("blendedGlobalFadeFactor");
    static Name const dissolveColor = Name::Create("dissolveColor");
    static Name const dissolveValue = Name::Create("dissolveValue");
    static Name const dissolveTexture = Name::Create("dissolveTexture");
    static Name const transparencyValue = Name::Create("transparencyValue");
    static Name const textureNames[kNumTextureKinds] = {Name::Create("baseTexture"), Name::Create("bumpTexture"),
                                                        Name::Create("specTexture"), Name::Create("glowTexture")};
    static Name const boneMatrix = Name::Create("boneMatrix");
    static Name const boneFadeFactor = Name::Create("boneFadeFactor");

    if (shader == nullptr || m_mesh == nullptr || info.faceSets.empty() || pass < 0)
        return;
    uint32_t const faceSets = static_cast<uint32_t>(info.faceSets.size());
    GraphicsMesh::FaceSet const& faceSet = info.faceSets[static_cast<uint32_t>(pass) % faceSets];
    if (material >= 0)
        m_mesh->SetShaderParameters(shader, static_cast<uint32_t>(material));

    if (m_outlined)
        shader->SetFloat4(outlineColor, 0, m_outlineColor.r, m_outlineColor.g, m_outlineColor.b, m_outlineColor.a);
    shader->SetFloat4(diffuseColor, 0, m_diffuseColor.r * 0.5f, m_diffuseColor.g * 0.5f, m_diffuseColor.b * 0.5f,
                      m_highlight);
    shader->SetFloat(shadowBias, 0, m_shadowBias);

    float fade = 0.0f;
    float t = 0.0f;
    if (m_fade.fadingOut || m_fade.fadingIn || m_fade.faded) {
        fade = std::min(m_fade.value * m_globalBlendAlphaMultiplier, m_maxGlobalBlendAlphaMultiplier);
        t = fade;
    } else {
        fade = std::min(m_maxGlobalBlendAlphaMultiplier, m_globalBlendAlphaMultiplier);
        t = GetFaceSetOpacity(faceSet);
    }
    shader->SetFloat(blendedGlobalFadeFactor, 0, fade);

    if (m_dissolve.texture != nullptr) {
        shader->SetFloat3(dissolveColor, 0, m_dissolve.color.r, m_dissolve.color.g, m_dissolve.color.b);
        shader->SetFloat(dissolveValue, 0, m_dissolve.value);
        shader->SetTexture(dissolveTexture, 0, m_dissolve.texture->GetTexture());
    }

    float const te = std::pow(t, kTransparencyExponent);
    shader->SetFloat4(transparencyValue, 0, te, te, t, te);

    for (int kind = 0; kind < kNumTextureKinds; ++kind) {
        TextureOverrides const& overrides = m_textures[static_cast<size_t>(kind)];
        if (overrides.all != nullptr) {
            shader->SetTexture(textureNames[kind], 0, overrides.all->GetTexture());
        } else if (material >= 0 && static_cast<size_t>(material) < overrides.perMaterial.size() &&
                   overrides.perMaterial[static_cast<size_t>(material)] != nullptr) {
            shader->SetTexture(textureNames[kind], 0,
                               overrides.perMaterial[static_cast<size_t>(material)]->GetTexture());
        }
    }

    if (info.numBones > 0 && !m_skinningMatrices.empty()) {
        bool const secondSet = static_cast<uint32_t>(pass) >= faceSets;
        float const infinity = std::numeric_limits<float>::infinity();
        for (size_t i = 0; i < faceSet.bonePalette.size(); ++i) {
            int32_t const b = faceSet.bonePalette[i];
            if (b < 0 || static_cast<size_t>(b) >= m_skinningMatrices.size())
                continue;
            shader->SetFloat4x3(boneMatrix, static_cast<unsigned>(i), m_skinningMatrices[static_cast<size_t>(b)]);
            if (m_boneTransparencies.empty())
                continue;
            float const transparency = static_cast<size_t>(b) < m_boneTransparencies.size()
                                           ? m_boneTransparencies[static_cast<size_t>(b)]
                                           : infinity;
            float factor = 0.0f;
            if (!secondSet)
                factor = transparency < infinity ? 0.0f : 1.0f;
            else
                factor = transparency == infinity ? 0.0f : transparency;
            shader->SetFloat(boneFadeFactor, static_cast<unsigned>(i), factor);
        }
    }

    if (m_effect != nullptr)
        m_effect->SetShaderParameters(shader);
}

void GraphicsMeshInstance::PrepareForRendering()
{
    if (m_skinningMatrices.empty())
        UpdatePose(nullptr, true);
}

// ---- Pose and picking ----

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
            if (parent.parent < 0)
                frame = bone.local.GetInverse() * (parent.local.GetInverse() * (objectFrame * q));
            else
                frame = bone.local.GetInverse() * (pose.GetBoneCoords(parent.name).GetInverse() * q);
        }
        m_pose.SetBoneCoords(bone.name, frame);
    }
}

void GraphicsMeshInstance::GetIntersection(Ray const& ray, Intersection& result, PhysicsSurface surface) const
{
    result.distance = std::numeric_limits<float>::infinity();
    if (m_mesh == nullptr)
        return;
    m_mesh->EnsureAvailable();
    if (PhysicsMeshBase const* collision = m_mesh->GetPhysicsMesh()) {
        collision->GetIntersection(ray, result, surface, m_scale, std::numeric_limits<float>::infinity());
        return;
    }
    if (surface == 0 || surface == 8)
        return;
    uint32_t const hitBoxes = m_mesh->GetNumHitBoxes();
    if (hitBoxes > 0) {
        for (uint32_t i = 0; i < hitBoxes; ++i) {
            GraphicsMesh::HitBox const hit = m_mesh->GetHitBox(i, m_pose);
            OBBox const box = ScaledHitBox(hit, m_scale);
            result.distance = std::min(result.distance, box.GetRayIntersection(ray));
        }
    } else {
        result.distance = m_objectBox.IntersectRay(ray);
    }
    if (std::isfinite(result.distance)) {
        result.surface = Intersection::kNoSurface;
        result.point = ray.origin + ray.direction * result.distance;
    }
}

bool GraphicsMeshInstance::CheckLOS(Ray const& ray, float distance) const
{
    static Name const blockLOS = Name::Create("BlockLOS");
    if (m_mesh == nullptr)
        return true;
    m_mesh->EnsureAvailable();
    uint32_t const hitBoxes = m_mesh->GetNumHitBoxes();
    for (uint32_t i = 0; i < hitBoxes; ++i) {
        m_mesh->MarkAsTouched();
        GraphicsMesh::HitBox const hit = m_mesh->GetHitBox(i, m_pose);
        if (hit.name != blockLOS)
            continue;
        OBBox box = ScaledHitBox(hit, m_scale);
        if (box.GetRayIntersection(ray) < distance)
            return false;
    }
    return true;
}

void GraphicsMeshInstance::GetNormal(Ray const& ray, Vec3& normal) const
{
    if (m_mesh != nullptr)
        m_mesh->GetNormal(ray, m_scale, normal);
}

void GraphicsMeshInstance::GetAllAttachedPoints(std::vector<Name>& names) const
{
    if (m_mesh != nullptr)
        m_mesh->GetAllAttachedPoints(names);
}

void GraphicsMeshInstance::RenderHitBoxes(Region* region, Vec3 const& offset) const
{
    if (m_mesh == nullptr)
        return;
    m_mesh->EnsureAvailable();
    DebugRenderManager* debug = Singleton<DebugRenderManager>::Get();
    uint32_t const hitBoxes = m_mesh->GetNumHitBoxes();
    for (uint32_t i = 0; i < hitBoxes; ++i) {
        GraphicsMesh::HitBox const hit = m_mesh->GetHitBox(i, m_pose);
        OBBox box = ScaledHitBox(hit, m_scale);
        box.center = box.center + offset;
        debug->RenderBox(region, box, kDebugBoxColor);
    }
}

void GraphicsMeshInstance::RenderBoundingBox(Region* region, Vec3 const& offset) const
{
    if (m_mesh != nullptr)
        m_mesh->EnsureAvailable();
    OBBox box = m_regionOBBox;
    box.center = box.center + offset;
    Singleton<DebugRenderManager>::Get()->RenderBox(region, box, kDebugBoxColor);
}

// ---- Saved state and replication ----

void GraphicsMeshInstance::SaveState(BinaryWriter& writer) const
{
    m_pose.WriteData(writer, false);
    writer.WriteVec3(m_objectBox.center);
    writer.WriteVec3(m_objectBox.half);
}

bool GraphicsMeshInstance::RestoreState(BinaryReader& reader)
{
    // Read into a copy so that a record cut short leaves the pose as it was.
    SkeletalPose pose = m_pose;
    if (!pose.ReadData(reader) || reader.GetRemaining() < 24) {
        Log(LOG_ERROR, "GraphicsMeshInstance: saved state runs past its data");
        return false;
    }
    m_pose = pose;
    reader.ReadVec3(m_objectBox.center);
    reader.ReadVec3(m_objectBox.half);
    m_boxRestored = true;
    UpdateRegionSpaceBoundingBox();
    return true;
}

void GraphicsMeshInstance::WriteReplicationData(NetPacketOutBuffer& out) const
{
    m_pose.WriteReplicationData(out);
    out.Add(&m_objectBox.center);
    out.Add(&m_objectBox.half);
}

bool GraphicsMeshInstance::ReadReplicationData(NetPacketInBuffer& in)
{
    SkeletalPose pose = m_pose;
    if (!pose.ReadReplicationData(in))
        return false;
    if (in.GetRemaining() < 24) {
        Log(LOG_ERROR, "GraphicsMeshInstance: replicated box cut short");
        in.MarkMalformed();
        return false;
    }
    m_pose = pose;
    in.Remove(m_objectBox.center);
    in.Remove(m_objectBox.half);
    m_boxRestored = true;
    UpdateRegionSpaceBoundingBox();
    return true;
}

void GraphicsMeshInstance::LogInfo() const
{
    Log(LOG_NORMAL, "GraphicsMeshInstance:");
    if (m_mesh != nullptr)
        m_mesh->LogInfo();
    else
        Log(LOG_NORMAL, "   mesh: NULL");
    Log(LOG_NORMAL, "   object space bounding box:");
    Log(LOG_NORMAL, "       origin: (%f, %f, %f)", m_objectBox.center.x, m_objectBox.center.y, m_objectBox.center.z);
    Log(LOG_NORMAL, "       extents: (%f, %f, %f)", m_objectBox.half.x, m_objectBox.half.y, m_objectBox.half.z);
    Log(LOG_NORMAL, "   region space bounding box:");
    Log(LOG_NORMAL, "       origin: (%f, %f, %f)", m_regionOBBox.center.x, m_regionOBBox.center.y,
        m_regionOBBox.center.z);
    Log(LOG_NORMAL, "       extents: (%f, %f, %f)", m_regionOBBox.half.x, m_regionOBBox.half.y, m_regionOBBox.half.z);
}

} // namespace GAME
