#include "scene/GraphicsMeshInstance.h"

#include "core/FloatToInt.h"
#include "core/Frustum.h"
#include "core/Log.h"
#include "core/ObjectManager.h"
#include "engine/Engine.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsShader2.h"
#include "graphics/GraphicsTexture.h"
#include "resources/BaseResourceManager.h"
#include "resources/ResourceLoader.h"
#include "scene/GMIEffect.h"

#include <algorithm>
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

void GraphicsMeshInstance::RenderPass(RenderablePass const&, Name const&, GraphicsCanvas&, GraphicsScene const&) const
{
    // Drawing a pass binds the mesh's buffers and sets the per-instance
    // parameters; it comes with the scene renderer's pass drawing.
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
