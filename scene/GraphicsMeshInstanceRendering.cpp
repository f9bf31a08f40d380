/*
 * Tells the renderer how many passes an instance needs, with their order, shader, texture and
 * opacity, and draws one face set for each pass. A pass number maps to a face set by remainder,
 * and when bones have transparencies a second round of passes draws the same face sets again for
 * the fading bones. Drawing filters the pass by style and opacity, derives the matrices, binds the
 * mesh's buffers, then sets parameters and renders between the shader's Begin and End. Skinning
 * matrices must exist by then, which the preparation step at the end sees to.
 */
#include "scene/GraphicsMeshInstance.h"

#include "graphics/DebugRenderManager.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsShader2.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/RenderDevice.h"
#include "graphics/RenderVertexDeclaration.h"
#include "scene/GMIEffect.h"
#include "scene/GraphicsMeshInstanceResources.h"
#include "scene/GraphicsScene.h"
#include "scene/RenderStyleNames.h"
#include "scene/RenderablePass.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>

namespace GAME {

// ---- Drawing queries ----

GraphicsMesh::FaceSet const* GraphicsMeshInstance::GetPassFaceSet(int pass) const
{
    // Pass numbers beyond the face set count wrap around: with 3 face sets, pass 4 gives face set
    // 1. A negative pass or a mesh without face sets gives null.
    if (m_mesh == nullptr || pass < 0)
        return nullptr;
    uint32_t const faceSets = m_mesh->GetNumFaceSets();
    if (faceSets == 0)
        return nullptr;
    return &m_mesh->GetFaceSet(static_cast<uint32_t>(pass) % faceSets);
}

// Needs a mesh; callers get the face set from one first. A section named FadeIn runs the opposite
// way to the rest: a stored 0.3 gives 0.7 there and 0.3 elsewhere. A section outside the list is
// invisible if it is FadeIn and opaque otherwise.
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
    // Fading in does not count by itself; a section opacity below 1 does, with or without a fade.
    return GetFaceSetOpacity(faceSet) < 1.0f || m_fade.fadingOut || m_fade.faded;
}

int GraphicsMeshInstance::GetNumRenderPasses(Name const& style, RenderGenerationId) const
{
    static Name const stencilStyle = Name::Create("stencilStyle");
    static Name const outlineStyle = Name::Create("outlineStyle");
    static Name const shadow = Name::Create("shadow");
    static Name const fogStyle = Name::Create("fogStyle");
    int const faceSets = m_mesh != nullptr ? static_cast<int>(m_mesh->GetNumFaceSets()) : 0;
    // The outline styles draw nothing unless the instance is outlined.
    if ((style == stencilStyle || style == outlineStyle) && !m_outlined)
        return 0;
    if (m_boneTransparencies.empty() || style == shadow || style == fogStyle)
        return faceSets;
    // With 3 face sets this gives 6 passes: 0 to 2 for the bones at full strength, 3 to 5 for the
    // fading ones. Shadow and fog styles stay with the single round.
    return 2 * faceSets;
}

int GraphicsMeshInstance::GetRenderPassSortOrder(int pass, Name const& style, unsigned, RenderGenerationId) const
{
    if (m_mesh == nullptr)
        return -1;
    int order = -1;
    GraphicsShader2 const* shader = GetShader2(pass, style);
    // Only first-round passes look up the style's order. A second-round pass keeps -1 and so ends
    // at 499 once the 500 below is added, while a first-round style of order 20 ends at 520.
    if (shader != nullptr && pass >= 0 && static_cast<uint32_t>(pass) < m_mesh->GetNumFaceSets()) {
        unsigned const found = shader->FindStyleByName(style);
        if (found != GraphicsShader2::kNoStyle)
            order = shader->GetSortOrder(found);
    }
    if (!m_boneTransparencies.empty())
        order += 500;
    return order;
}

// The first match wins: m_overrideShader, then m_dbrOverrideShader, then m_dbrShader when enabled,
// then the face set's material. The two overrides ignore transparency. The later choices switch to
// their transparent variant only if one is set, and otherwise keep the normal shader.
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
    // The null test must come first: a missing mesh always yields a null face set, so it also
    // guards the use of m_mesh.
    if (faceSet == nullptr || faceSet->materialIndex >= m_mesh->GetNumMaterials())
        return nullptr;
    GraphicsMesh::Material const& material = m_mesh->GetMaterial(faceSet->materialIndex);
    return transparent && material.transparentShader != nullptr ? material.transparentShader : material.shader;
}

Name const& GraphicsMeshInstance::GetShaderStyle(int, Name const& style, RenderGenerationId, GraphicsLight const*) const
{
    return style;
}

// An override for the whole instance beats one for the material, which beats the material's own
// baseTexture parameter. Null means none of the three was found.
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
    // Light 0 skips the ignored-light test, so it asks only whether the instance casts shadows at
    // all.
    return m_castsShadows && (lightId == 0 || lightId != m_ignoredLight);
}

namespace {

// log2 255 in single precision: t = 0.5 gives 1/255.
constexpr float kTransparencyExponent = 7.9943533f;
constexpr uint32_t kMeshRenderFlag = 0x400;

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

    // The checks down to the buffer test all leave before any device or shader state is touched,
    // so a rejected pass needs no undoing.
    if (!scene.IsRenderFlagSet(kMeshRenderFlag) || m_mesh == nullptr || pass.shader == nullptr)
        return;
    m_mesh->EnsureAvailable();
    GraphicsMesh::MeshRenderInfo const& info = m_mesh->GetMeshRenderInfo();
    uint32_t const faceSets = m_mesh->GetNumFaceSets();
    if (faceSets == 0 || pass.passIndex < 0)
        return;
    // In the second round, one bone at or below 0.0001 is enough to skip the pass: transparencies
    // of 0.5 and 0 draw nothing here, while 0.5 and 0.2 go on.
    if (!m_boneTransparencies.empty() && static_cast<uint32_t>(pass.passIndex) >= faceSets) {
        for (float transparency : m_boneTransparencies)
            if (transparency <= 0.0001f)
                return;
    }
    uint32_t const faceSetIndex = static_cast<uint32_t>(pass.passIndex) % faceSets;
    GraphicsMesh::FaceSet const& faceSet = m_mesh->GetFaceSet(faceSetIndex);

    if (faceSet.materialIndex < m_mesh->GetNumMaterials()) {
        GraphicsMesh::Material const& material = m_mesh->GetMaterial(faceSet.materialIndex);
        // The style filter applies only to materials with a separate transparent shader. At
        // opacity 0 the face set still draws for shadows and reflections. Between 0 and 1, in
        // passes sorted below 10000, it also draws for depth and the transparency mask. At exactly
        // 1 no style is filtered out.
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
    // Takes the unwrapped pass number, because the bone factors differ between the first and
    // second round.
    SetShaderParameters(shader, static_cast<int>(faceSet.materialIndex), pass.passIndex, info);

    int firstIndex = 0;
    int faceCount = 0;
    // Takes the wrapped index instead, since GetPassFaces uses it directly to index the face sets.
    GetPassFaces(static_cast<int>(faceSetIndex), firstIndex, faceCount, info);
    shader->Render(m_mesh->GetFileName(), device, RPT_TRIANGLE_LIST, firstIndex, static_cast<int>(info.numVertices),
                   faceCount, 0, 0);
    shader->End();

    GraphicsEngine const* graphics = canvas.GetGraphicsEngine();
    if (graphics != nullptr && graphics->IsShowBoundingBoxesEnabled())
        Singleton<DebugRenderManager>::Get()->RenderBox(pass.region, pass.bounds, kMeshInstanceBoxColor);
}

GraphicsMeshInstance::PassMatrices GraphicsMeshInstance::GetPassMatrices(Coords const& objectToRegion,
                                                                         Vec3 const& scale, Coords const& regionToScene,
                                                                         Mat4 const& worldToScreen,
                                                                         Mat4 const& worldToCamera)
{
    // Scaling the axes and not the origin sizes the mesh about its own origin without moving it:
    // with scale 2, the X axis (1, 0, 0) becomes (2, 0, 0).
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
    // Reads the transposed rotation written by the loop above, so it must run second. With no
    // rotation and a camera translation of (0, 0, 5), the inverse translation is (0, 0, -5).
    for (int r = 0; r < 3; ++r)
        rigidInverse(r, 3) = -(rigidInverse(r, 0) * camera(0, 3) + rigidInverse(r, 1) * camera(1, 3) +
                               rigidInverse(r, 2) * camera(2, 3));
    // The upper 3x3 part ends up equal to that of objectToCamera, scale included; the inverse
    // translation moves to the bottom row.
    result.normal = rigidInverse.Transpose();
    return result;
}

void GraphicsMeshInstance::GetPassFaces(int faceSet, int& firstIndex, int& faceCount,
                                        GraphicsMesh::MeshRenderInfo const& info) const
{
    GraphicsMesh::FaceSet const& set = info.faceSets[static_cast<size_t>(faceSet)];
    // Three indices make a face, so a set starting at face 10 starts at index 30. The count stays
    // in faces, as the triangle list draw takes it.
    firstIndex = static_cast<int>(set.firstFace * 3);
    faceCount = static_cast<int>(set.faceCount);
}

// Values go from general to specific: the mesh's material first, then the instance, then the
// effect. A later value replaces an earlier one of the same name, so moving a step changes which
// source wins.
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
    // The order must match the texture kinds, because the loop below uses one index for this table
    // and for m_textures.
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
    // The colour is sent at half strength, so a stored 1.0 arrives as 0.5, and the fourth
    // component carries the highlight instead of an alpha.
    shader->SetFloat4(diffuseColor, 0, m_diffuseColor.r * 0.5f, m_diffuseColor.g * 0.5f, m_diffuseColor.b * 0.5f,
                      m_highlight);
    shader->SetFloat(shadowBias, 0, m_shadowBias);

    float fade = 0.0f;
    float t = 0.0f;
    // During or after a fade, the capped fade value replaces the section's opacity in
    // transparencyValue: value 0.5, multiplier 0.8 and maximum 1 give 0.4 for both fade and t.
    // Otherwise the fade factor is the capped multiplier alone and t is the section's opacity.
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

    // The power curve keeps 0 and 1 in place and pulls the middle down sharply: t = 0.5 gives
    // about 0.0039. The third component stays linear.
    float const te = std::pow(t, kTransparencyExponent);
    shader->SetFloat4(transparencyValue, 0, te, te, t, te);

    for (int kind = 0; kind < kNumTextureKinds; ++kind) {
        TextureOverrides const& overrides = m_textures[static_cast<size_t>(kind)];
        // The instance-wide override wins over the material's. With neither, nothing is set here
        // and the texture from the mesh's material stands.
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
        // Shader slots follow the face set's palette, while matrices follow the skeleton: palette
        // {7, 2} puts matrix 7 in slot 0 and matrix 2 in slot 1. An index outside the matrices is
        // skipped, but its slot number is still used up, so later bones keep their places.
        for (size_t i = 0; i < faceSet.bonePalette.size(); ++i) {
            int32_t const b = faceSet.bonePalette[i];
            if (b < 0 || static_cast<size_t>(b) >= m_skinningMatrices.size())
                continue;
            shader->SetFloat4x3(boneMatrix, static_cast<unsigned>(i), m_skinningMatrices[static_cast<size_t>(b)]);
            if (m_boneTransparencies.empty())
                continue;
            // Infinity marks a bone that is not fading, and bones past the end of the list count
            // as such.
            float const transparency = static_cast<size_t>(b) < m_boneTransparencies.size()
                                           ? m_boneTransparencies[static_cast<size_t>(b)]
                                           : infinity;
            // The two rounds share out the bones. For transparencies of infinity and 0.4, the
            // first round gets factors 1 and 0, the second 0 and 0.4, so each bone has weight in
            // just one round.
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
    // Builds the pose only if no skinning matrices exist yet; without them SetShaderParameters
    // would send no bones. Existing matrices are kept as they are.
    if (m_skinningMatrices.empty())
        UpdatePose(nullptr, true);
}

} // namespace GAME
