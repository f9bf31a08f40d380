#pragma once

#include <cstdint>

namespace GAME {

// One step of a Park-Miller (Lehmer) generator over 2^31 - 1 by Schrage's
// method. Stored sequences depend on these exact steps, including for states
// at or above the modulus, which seeds may give.
template <uint32_t Multiplier> constexpr uint32_t ParkMillerStep(uint32_t state)
{
    constexpr uint32_t modulus = 2147483647u;
    constexpr uint32_t q = modulus / Multiplier;
    constexpr uint32_t r = modulus % Multiplier;
    // Both products stay below 2^31, so the difference is exact in 64 bits
    // and equals the 32-bit signed result.
    int64_t t = int64_t((state % q) * Multiplier) - int64_t((state / q) * r);
    if (t < 0)
        t += modulus;
    return static_cast<uint32_t>(t);
}

// The float in [min, max] a generator state stands for, in single precision.
// States from 2^31 - 64 up round to 2^31 and give max itself.
float UniformFloatFromState(uint32_t state, float min, float max);
// min + state mod (max - min + 1), with a range that wraps to 0 taken as 1, so
// (INT_MIN, INT_MAX) gives INT_MIN.
int UniformIntFromState(uint32_t state, int min, int max);

// Park-Miller generator with the multiplier 16807. A state of 0 stays 0: seed
// with 1 to 2^31 - 2. Belongs to one thread.
class RandomUniform
{
public:
    explicit RandomUniform(uint32_t state = 0) : m_state(state) {}

    // The seed is advanced once before use.
    void Seed(uint32_t seed) { m_state = ParkMillerStep<16807>(seed); }
    uint32_t GenerateSeed() { return m_state = ParkMillerStep<16807>(m_state); }
    float FGenerate(float min, float max) { return UniformFloatFromState(GenerateSeed(), min, max); }
    int IGenerate(int min, int max) { return UniformIntFromState(GenerateSeed(), min, max); }

    uint32_t GetState() const { return m_state; }

private:
    uint32_t m_state;
};

} // namespace GAME
