/*
 * Swells a mesh instance and blends an ice shader in, then reverses both when told to finish. Two
 * state machines run side by side in Update: the phase drives the scale, and the blend timer
 * drives the values SetShaderParameters sends. BeginFinishing turns both round, and the effect
 * retires only when both have ended. CleanParent takes the shader off the instance, while the
 * destructor gives back the texture.
 */
#include "scene/GMIEffectIcey.h"

#include "core/Name.h"
#include "engine/EngineAccess.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsShader2.h"
#include "graphics/GraphicsTexture.h"
#include "resources/BaseResourceManager.h"
#include "scene/GraphicsMesh.h"
#include "scene/GraphicsMeshInstance.h"

#include <algorithm>

namespace GAME {

// Does nothing, so an effect without shader values of its own need not override it.
void GMIEffect::SetShaderParameters(GraphicsShader2 const*) const {}

GMIEffectIcey::GMIEffectIcey(GraphicsMeshInstance* instance, GMIEffectListener* listener, int id, float maxAmount,
                             float growRate, float shrinkRate, std::string const& textureName)
    : GMIEffect(instance, listener, id), m_maxAmount(maxAmount), m_growRate(growRate), m_shrinkRate(shrinkRate)
{
    GraphicsEngine* graphics = CurrentGraphicsEngine();
    BaseResourceManager* textures = graphics != nullptr ? graphics->GetTextureManager() : nullptr;
    if (textures != nullptr && !textureName.empty())
        m_iceTexture = static_cast<GraphicsTexture const*>(textures->LoadResource(textureName));
    if (m_instance == nullptr)
        return;
    // Update rebuilds the scale from this value, so a scale set elsewhere during the effect is
    // overwritten unless `m_maxAmount` is 0.
    m_baseScale = m_instance->GetScale();
    GraphicsMesh const* mesh = m_instance->GetMesh();
    // In these cases `m_installedShader` stays null and CleanParent leaves the instance's shader
    // alone.
    if (mesh == nullptr || m_instance->GetIsDissolving())
        return;
    bool const bones = mesh->GetNumBones() > 0;
    bool const colors = mesh->HasVertexColors();
    // The shader must match the mesh's vertex layout: bones without vertex colours select
    // "iceyskinned".
    char const* shader = bones ? (colors ? "shaders/iceyunusedcolorskinned.ssh" : "shaders/iceyskinned.ssh")
                               : (colors ? "shaders/iceyunusedcolorstatic.ssh" : "shaders/iceystatic.ssh");
    m_installedShader = m_instance->SetOverrideShader(shader);
}

GMIEffectIcey::~GMIEffectIcey()
{
    // Gives back the constructor's LoadResource reference. Copying is deleted, so it is released
    // once.
    if (m_iceTexture != nullptr)
        m_iceTexture->GetResourceManager()->UnloadResource(m_iceTexture);
}

bool GMIEffectIcey::IsCompatible(GraphicsMeshInstance* instance)
{
    return instance != nullptr && instance->GetMesh() != nullptr;
}

void GMIEffectIcey::Update(int elapsed)
{
    float const seconds = static_cast<float>(elapsed) * 0.001f;
    if (m_phase == PHASE_GROWING) {
        // Rates are per second. With rate 0.2 and maximum 0.1, two updates of 300 ms give 0.06,
        // then 0.12, which is cut to 0.1.
        m_amount += m_growRate * seconds;
        if (m_amount >= m_maxAmount) {
            m_amount = m_maxAmount;
            m_phase = PHASE_HOLDING;
        }
    }
    if (m_phase == PHASE_SHRINKING) {
        m_amount -= m_shrinkRate * seconds;
        if (m_amount <= 0.0f) {
            m_amount = 0.0f;
            m_phase = PHASE_DONE;
        }
    }
    // The timer is lowered further down, so its end is noticed one update later: with steps of 250
    // ms, two use up the 500 and the third retires the effect.
    if (m_phase == PHASE_DONE && m_blendTimer <= 0) {
        // Retired first, so that a listener sees the instance without the
        // effect (and may install the next one). The instance deletes this
        // effect at the end of its update, after this call returns.
        GMIEffectListener* listener = m_listener;
        if (m_instance != nullptr)
            m_instance->RetireGMIEffect(this);
        // Members are still used after this call, so the listener must not delete the effect.
        if (listener != nullptr)
            listener->OnEffectFinished(m_id);
    }

    if (m_blend == BLEND_IN) {
        m_blendTimer -= elapsed;
        if (m_blendTimer <= 0)
            m_blend = BLEND_NONE;
    } else if (m_blend == BLEND_OUT && m_blendTimer > 0) {
        // The blend stays BLEND_OUT once the timer has run out, which holds the ice factor at 0;
        // BLEND_NONE would put it back to 1.
        m_blendTimer -= elapsed;
    }

    if (m_maxAmount != 0.0f && m_instance != nullptr) {
        // The amount is added per axis before the factor applies: base 1, amount 0.1 and factor 2
        // give 2.2.
        Vec3 const swollen = m_baseScale + Vec3(m_amount, m_amount, m_amount);
        m_instance->SetScale(swollen * m_uniformScaleFactor);
        m_instance->UpdateBoundingBox(false);
    }
}

void GMIEffectIcey::BeginFinishing()
{
    // An effect already shrinking or done keeps its phase, but each call restarts the blend out.
    if (m_phase == PHASE_GROWING || m_phase == PHASE_HOLDING)
        m_phase = PHASE_SHRINKING;
    m_blendTimer = kFadePeriod;
    m_blend = BLEND_OUT;
}

float GMIEffectIcey::GetBlendProgress() const
{
    // 0.002 is 1 / kFadePeriod, so the two must change together. A timer of 125 leaves 0.25, a
    // progress of 0.75; the maximum covers a timer that has run below 0.
    float const remaining = std::max(static_cast<float>(m_blendTimer) * 0.002f, 0.0f);
    return 1.0f - remaining;
}

float GMIEffectIcey::GetIceyFactor() const
{
    if (m_blend == BLEND_IN)
        return GetBlendProgress();
    if (m_blend == BLEND_OUT)
        return 1.0f - GetBlendProgress();
    return 1.0f;
}

// Falls from 1 to 0.8 while blending in and climbs back while blending out; halfway through either
// it is 0.9.
float GMIEffectIcey::GetIceyAlphaMultiplier() const
{
    if (m_blend == BLEND_IN)
        return 1.0f - GetBlendProgress() * 0.2f;
    if (m_blend == BLEND_OUT)
        return GetBlendProgress() * 0.2f + 0.8f;
    return 0.8f;
}

void GMIEffectIcey::SetShaderParameters(GraphicsShader2 const* shader) const
{
    if (shader == nullptr)
        return;
    static Name const iceyFactor = Name::Create("iceyFactor");
    static Name const iceyAlphaMultiplier = Name::Create("iceyAlphaMultiplier");
    static Name const iceyTexture = Name::Create("iceyTexture");
    shader->SetFloat(iceyAlphaMultiplier, 0, GetIceyAlphaMultiplier());
    shader->SetFloat(iceyFactor, 0, GetIceyFactor());
    shader->SetTexture(iceyTexture, 0, m_iceTexture != nullptr ? m_iceTexture->GetTexture() : nullptr);
}

void GMIEffectIcey::CleanParent()
{
    // Another override shader may have replaced this one since, and it must stay. Clearing the
    // pointer makes a second call harmless.
    if (m_installedShader != nullptr && m_instance != nullptr && m_instance->GetOverrideShader() == m_installedShader)
        m_instance->UnloadOverrideShader(m_installedShader);
    m_installedShader = nullptr;
}

} // namespace GAME
