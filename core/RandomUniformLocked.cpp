/*
 * Maps one shared, locked random state to raw, float or integer draws; the range arithmetic runs
 * after the lock is released.
 */
#include "core/RandomUniformLocked.h"

#include "core/RandomUniform.h"

namespace GAME {

void RandomUniformLocked::Seed(unsigned seed)
{
    CriticalSectionLock lock(m_lock);
    m_state = ParkMillerStep<48271>(seed);
}

uint32_t RandomUniformLocked::Step()
{
    CriticalSectionLock lock(m_lock);
    m_state = ParkMillerStep<48271>(m_state);
    // Copied while still locked, so two threads cannot both return the later state.
    return m_state;
}

unsigned RandomUniformLocked::GenerateSeed()
{
    return Step();
}

float RandomUniformLocked::FGenerate(float min, float max)
{
    return UniformFloatFromState(Step(), min, max);
}

int RandomUniformLocked::IGenerate(int min, int max)
{
    return UniformIntFromState(Step(), min, max);
}

} // namespace GAME
