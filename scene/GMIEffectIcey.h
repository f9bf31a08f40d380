#pragma once

#include "core/Vec3.h"
#include "scene/GMIEffect.h"

#include <string>

namespace GAME {

class GraphicsTexture;

// The frozen look: the instance swells by a small amount while an ice shader
// and texture blend in, holds, and shrinks back once told to finish; when it
// has shrunk and blended out it tells its listener and retires itself. Not
// copyable: it holds a texture reference of its own. Main thread.
class GMIEffectIcey : public GMIEffect
{
public:
    enum Phase
    {
        PHASE_GROWING = 0,
        PHASE_HOLDING = 1,
        PHASE_SHRINKING = 2,
        PHASE_DONE = 3,
    };
    enum Blend
    {
        BLEND_NONE = 0,
        BLEND_IN = 1,
        BLEND_OUT = 2,
    };

    // Milliseconds of each blend.
    static constexpr int kFadePeriod = 500;

    GMIEffectIcey(GraphicsMeshInstance* instance, GMIEffectListener* listener, int id, float maxAmount, float growRate,
                  float shrinkRate, std::string const& textureName);
    GMIEffectIcey(GMIEffectIcey const&) = delete;
    GMIEffectIcey& operator=(GMIEffectIcey const&) = delete;
    ~GMIEffectIcey() override;

    // An instance with a mesh.
    static bool IsCompatible(GraphicsMeshInstance* instance);

    void Update(int elapsed) override;
    void SetShaderParameters(GraphicsShader2 const* shader) const override;
    void CleanParent() override;
    void BeginFinishing() override;

    void SetDeflateRate(float rate) { m_shrinkRate = rate; }
    void SetUniformScaleFactor(float factor) { m_uniformScaleFactor = factor; }

    // The values SetShaderParameters sets: "iceyFactor" and
    // "iceyAlphaMultiplier".
    float GetIceyFactor() const;
    float GetIceyAlphaMultiplier() const;
    float GetAmount() const { return m_amount; }
    Phase GetPhase() const { return m_phase; }
    Blend GetBlend() const { return m_blend; }
    int GetBlendTimer() const { return m_blendTimer; }
    GraphicsTexture const* GetIceTexture() const { return m_iceTexture; }
    // The override shader the effect installed on its instance, or null.
    GraphicsShader2 const* GetInstalledShader() const { return m_installedShader; }

private:
    // How far the current blend has got, 0 to 1.
    float GetBlendProgress() const;

    float m_amount = 0.0f;
    float m_maxAmount;
    float m_growRate;
    float m_shrinkRate;
    float m_uniformScaleFactor = 1.0f;
    Vec3 m_baseScale;
    Phase m_phase = PHASE_GROWING;
    Blend m_blend = BLEND_IN;
    int m_blendTimer = kFadePeriod;
    GraphicsTexture const* m_iceTexture = nullptr;
    GraphicsShader2 const* m_installedShader = nullptr;
};

} // namespace GAME
