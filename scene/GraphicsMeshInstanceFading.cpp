/*
 * Runs the timed looks of a mesh instance: fades, dissolves and the see-through sections that keep
 * the viewer visible. The Begin methods set a direction, a start value and a period, and Update
 * then calls AdvanceDissolve and AdvanceFade to move the values by elapsed time over period.
 * Transparency works in two steps each frame: SetTransparency only marks sections, and
 * UpdateSectionOpacities moves the opacities and clears the marks. A section therefore has to be
 * marked again before each step to stay see-through.
 */
#include "scene/GraphicsMeshInstance.h"

#include "core/FloatToInt.h"
#include "core/Frustum.h"
#include "graphics/GraphicsShader2.h"
#include "graphics/GraphicsTexture.h"
#include "scene/GraphicsMeshInstanceResources.h"

#include <algorithm>

namespace GAME {
namespace {

// A period in milliseconds. Below a millisecond it would truncate to 0 and
// every step would divide by it: such a fade or dissolve takes one.
int PeriodOf(float seconds)
{
    // 1.5 seconds give 1500, while 0.0004 seconds give 0.4, which ends up as 1. Zero and negative
    // times also come out as 1.
    return std::max(SaturateToInt(seconds * 1000.0f), 1);
}

} // namespace

// ---- Fades and dissolves ----

void GraphicsMeshInstance::BeginFade(int, int, int, float seconds)
{
    // At most one direction flag is set at a time. AdvanceFade looks at fadingOut first, so a
    // leftover flag would hide a fade in.
    m_fade.fadingOut = true;
    m_fade.fadingIn = false;
    m_fade.value = 1.0f;
    m_fade.period = PeriodOf(seconds);
}

void GraphicsMeshInstance::BeginUnFade(int, int, int, float seconds)
{
    // Cleared at the start, so GetIsFaded is already false while the mesh is still fading in.
    m_fade.faded = false;
    m_fade.fadingOut = false;
    m_fade.fadingIn = true;
    m_fade.value = 0.0f;
    m_fade.period = PeriodOf(seconds);
}

// Sets the direction and start value, then leaves colour, period, texture and shader to
// BeginDissolving, which both directions share. The value runs from 0 for whole to 1 for
// dissolved.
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
    // About 1/255, which maps colour channels of 0 to 255 onto 0 to 1: 128 becomes about 0.502.
    float const toUnit = 0.00392157f;
    m_dissolve.color =
        Color(static_cast<float>(r) * toUnit, static_cast<float>(g) * toUnit, static_cast<float>(b) * toUnit, 1.0f);
    m_dissolve.period = PeriodOf(seconds);
    m_dissolve.usesDissolveShader = useShader;
    // The instance holds one dissolve texture at a time, so the previous reference is given back
    // before the new one is stored.
    ReleaseResourceReference(m_dissolve.texture);
    m_dissolve.texture = LoadResourceByName<GraphicsTexture>(MeshInstanceTextureManager(), textureName.c_str());
    // m_dissolveShader stays null until Update has seen a ready mesh. A dissolve begun earlier
    // still runs its value, but installs no shader.
    if (useShader && m_dissolveShader != nullptr) {
        m_dissolveShader->EnsureAvailable();
        m_dissolve.installedShader = SetOverrideShader(m_dissolveShader->GetFileName());
    }
}

void GraphicsMeshInstance::AdvanceDissolve(int elapsed)
{
    bool ended = false;
    // The period is at least 1, so the division is defined. At 16 ms steps and a period of 1000
    // each update adds 0.016, and the 63rd passes 1 and is clamped.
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
        // UnloadOverrideShader removes any override when given null, which is why the pointer is
        // tested first. If another override has since replaced this one, the call leaves that in
        // place.
        UnloadOverrideShader(m_dissolve.installedShader);
        m_dissolve.installedShader = nullptr;
    }
}

void GraphicsMeshInstance::AdvanceFade(int elapsed)
{
    float const step = static_cast<float>(elapsed) / static_cast<float>(m_fade.period);
    if (m_fade.fadingOut) {
        // The end is noticed one update after the limit is reached. With a period of 1000 and
        // steps of 250 ms, four updates bring the value from 1 to 0 and the fifth sets faded.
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

// Needs a loaded mesh, which Update checks first: bones pick the skinned variant and vertex
// colours the one for coloured vertices. The reference is kept in m_dissolveShader, so the choice
// is not repeated each frame.
void GraphicsMeshInstance::ChooseDissolveShader()
{
    bool const colors = m_mesh->HasVertexColors();
    char const* name = nullptr;
    if (m_mesh->GetNumBones() > 0)
        name = colors ? "shaders/standarddissolveunusedcolorskinned.ssh" : "shaders/standarddissolveskinned.ssh";
    else
        name = colors ? "shaders/standarddissolveunusedcolorstatic.ssh" : "shaders/standarddissolvestatic.ssh";
    m_dissolveShader = LoadResourceByName<GraphicsShader2>(MeshInstanceShaderManager(), name);
}

// ---- Transparency toward the viewer ----

void GraphicsMeshInstance::SetTransparency(Frustum const& viewer, Region*, Color const&, bool testHitBoxes)
{
    if (!IsMeshReady())
        return;
    static Name const visibility = Name::Create("Visibility");
    static Name const noTransparency = Name::Create("NoTransparency");

    // With this test on, one hit box in the viewer's frustum is enough to mark the mesh, and a
    // mesh without hit boxes is not marked at all. With it off, sections are marked
    // unconditionally.
    if (testHitBoxes) {
        bool hidesViewer = false;
        uint32_t const hitBoxes = m_mesh->GetNumHitBoxes();
        for (uint32_t i = 0; i < hitBoxes && !hidesViewer; ++i) {
            GraphicsMesh::HitBox const hit = m_mesh->GetHitBox(i, m_pose);
            if (hit.name == visibility)
                continue;
            OBBox box;
            // Scale is applied here by hand, before placement: a half size of (1, 2, 1) at scale 2
            // becomes (2, 4, 2), and the centre is scaled in object space in the same way.
            box.half = MultiplyComponents(hit.half, m_scale);
            box.X = m_objectToRegion.TransformVector(hit.frame.X);
            box.Y = m_objectToRegion.TransformVector(hit.frame.Y);
            box.Z = m_objectToRegion.TransformVector(hit.frame.Z);
            box.center = m_objectToRegion.TransformPoint(MultiplyComponents(hit.frame.origin, m_scale));
            // The exact test runs only for boxes that pass the first one.
            hidesViewer = IsOBBoxInFrustum(box, viewer) && IsOBBoxInFrustumExact(box, viewer);
        }
        if (!hidesViewer)
            return;
    }

    uint32_t const sections = m_mesh->GetNumSections();
    if (m_sectionOpacities.size() != sections) {
        // New sections start opaque and existing ones keep their opacity, while the marks start
        // over.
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
            // The cap is applied last, so an opaque section drops to 0.75 on its first marked
            // step, and a minimum above 0.75 has no effect. At 16 ms the step is 0.064, so the
            // next value is 0.686.
            opacity = std::min(std::max(opacity - step, minimumOpacity), kTransparentOpacity);
        } else {
            // Opacity climbs back gradually, then jumps: with 50 ms steps of 0.2, a section at 0.3
            // goes to 0.5, 0.7 and then straight to 1.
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
    // Before the list has been sized for the mesh's sections, the call changes nothing.
    if (section < m_sectionOpacities.size())
        m_sectionOpacities[section] = opacity;
}

float GraphicsMeshInstance::GetSectionOpacity(unsigned section) const
{
    // A section without an entry counts as fully opaque.
    return section < m_sectionOpacities.size() ? m_sectionOpacities[section] : 1.0f;
}

bool GraphicsMeshInstance::IsTransparent() const
{
    // An empty list gives false, so a mesh whose sections were never marked is opaque.
    return std::any_of(m_sectionOpacities.begin(), m_sectionOpacities.end(), [](float o) { return o < 1.0f; });
}

} // namespace GAME
