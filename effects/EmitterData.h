#pragma once

#include "effects/CurveData.h"

#include <array>
#include <cstdint>
#include <string>

namespace GAME {

class BinaryReader;
class BinaryWriter;

// The definition of one particle emitter: three strings, fourteen switches,
// two integers, four floats and twenty-six curves, each addressed by index so
// that an effect editor reaches every parameter through the same accessors.
// An effect definition (EffectData) is a list of these; a running emitter
// reads one.
//
// No lock: the editor and the running effects use a definition on the main
// thread; the resource loader fills a new one on its own thread before anyone
// else sees it. Indexes are used as given: callers keep them in range.
class EmitterData
{
public:
    enum StringSlot
    {
        textureName = 0,
        shaderName = 1,
        dropDecalName = 2,
        kNumStrings = 3,
    };

    enum BooleanSlot
    {
        loop = 0,
        emitLocally = 1,
        alignToVelocity = 2,
        travelToTarget = 3,
        randomRotation = 4,
        flatEmission = 5,
        light = 6,
        lightShadows = 7,
        lightAtNight = 8,
        reservedSwitch9 = 9,
        orientVertically = 10,
        lightSimpleMode = 11,
        reservedSwitch12 = 12,
        lightAlways = 13,
        kNumBooleans = 14,
    };

    enum IntegerSlot
    {
        emissionShape = 0,
        frameRate = 1,
        kNumIntegers = 2,
    };

    enum FloatSlot
    {
        particleLife = 0,
        initialRotationX = 1,
        initialRotationY = 2,
        initialRotationZ = 3,
        kNumFloats = 4,
    };

    enum CurveSlot
    {
        alpha = 0,
        red = 1,
        green = 2,
        blue = 3,
        particleSpin = 4,
        size = 5,
        emissionRate = 6,
        speed = 7,
        gravity = 8,
        offsetX = 9,
        offsetY = 10,
        offsetZ = 11,
        reservedCurve12 = 12,
        reservedCurve13 = 13,
        coneAngle = 14,
        emissionRadius = 15,
        orbitSpeed = 16,
        shaderFactor = 17,
        emitterSpinX = 18,
        emitterSpinY = 19,
        emitterSpinZ = 20,
        drag = 21,
        lightRed = 22,
        lightGreen = 23,
        lightBlue = 24,
        lightRadius = 25,
        kNumCurves = 26,
    };

    // The curves sampled over the emitter's running time; they loop with the
    // `loop` switch.
    static constexpr std::array<int, 14> kEmitterTimeCurves = {6, 7, 9, 10, 11, 14, 15, 18, 19, 20, 22, 23, 24, 25};

    static constexpr char const* kDefaultTextureName = "Effects/Default/particletest.tex";
    static constexpr char const* kAdditiveShader = "Shaders/Particle/ParticleAdditive.ssh";
    static constexpr char const* kCombineShader = "Shaders/Particle/ParticleCombine.ssh";
    static constexpr char const* kAdditiveSmoothShader = "Shaders/Particle/ParticleAdditiveSmooth.ssh";

    EmitterData();
    // A full copy; the copy's emitter-time curves take its `loop` switch.
    // Null gives the defaults.
    explicit EmitterData(EmitterData const* other);
    EmitterData(EmitterData const& other);
    EmitterData& operator=(EmitterData const& other);

    std::string const& GetString(int index) const { return m_strings[index]; }
    void SetString(int index, std::string const& value) { m_strings[index] = value; }
    std::string const& GetTextureName() const { return m_strings[textureName]; }
    void SetTextureName(std::string const& name) { m_strings[textureName] = name; }
    std::string const& GetShaderName() const { return m_strings[shaderName]; }
    void SetShaderName(std::string const& name) { m_strings[shaderName] = name; }
    std::string const& GetDropDecalName() const { return m_strings[dropDecalName]; }
    void SetDropDecalName(std::string const& name) { m_strings[dropDecalName] = name; }

    bool GetBoolean(int index) const { return m_booleans[index]; }
    // Index 0 is the `loop` switch; setting it through here leaves the
    // curves' loop flags alone (SetLoop sets both).
    void SetBoolean(int index, bool value) { m_booleans[index] = value; }
    int32_t GetInteger(int index) const { return m_integers[index]; }
    void SetInteger(int index, int32_t value) { m_integers[index] = value; }
    float GetFloat(int index) const { return m_floats[index]; }
    void SetFloat(int index, float value) { m_floats[index] = value; }
    CurveData& GetCurve(int index) { return m_curves[index]; }
    CurveData const& GetCurve(int index) const { return m_curves[index]; }

    bool GetLoop() const { return m_booleans[loop]; }
    // The switch and the loop flag of the fourteen emitter-time curves.
    void SetLoop(bool value);
    bool GetEnabled() const { return m_enabled; }
    void SetEnabled(bool enabled) { m_enabled = enabled; }
    bool GetDebugLines() const { return m_debugLines; }
    void SetDebugLines(bool debugLines) { m_debugLines = debugLines; }

    // The emitter block ("PFX1", a chunk of counted arrays).
    void BinaryWrite(BinaryWriter& writer) const;
    // An emitter block, or the old untagged block when the tag is missing.
    // All or nothing: a block cut short, or one whose strings or curves do
    // not fit in the data, leaves the definition and the reader's position
    // as they were and gives false. Never touches the debug-lines and enabled
    // flags.
    bool BinaryRead(BinaryReader& reader);

    // The shader of an old block's blend factors (RenderBlendFactor values):
    // additive, combine or additive-smooth; any other pair keeps the name.
    void UpdateShader(uint32_t sourceBlend, uint32_t destinationBlend);

    uint32_t GetAllocatedSize() const;

private:
    bool InternalBinaryRead(BinaryReader& reader);
    bool OldBinaryRead(BinaryReader& reader);
    void ApplyLoopToCurves();

    bool m_debugLines = true;
    bool m_enabled = true;
    std::array<std::string, kNumStrings> m_strings;
    std::array<bool, kNumBooleans> m_booleans{};
    std::array<int32_t, kNumIntegers> m_integers{};
    std::array<float, kNumFloats> m_floats{};
    std::array<CurveData, kNumCurves> m_curves;
};

} // namespace GAME
