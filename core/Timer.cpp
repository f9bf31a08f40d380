/*
 * Turns readings of an engine clock, supplied by the derived class, into frame times, either raw
 * or averaged over a small ring of recent frames.
 */
#include "core/Timer.h"

#include "core/Clock.h"

namespace GAME {

void Timer::Reset()
{
    m_start = m_previous = m_current = GetInternalTime();
    m_delta = 0;
    m_fill = 0;
    m_ringIndex = 0;
}

void Timer::Update(bool smooth)
{
    m_previous = m_current;
    m_current = GetInternalTime();
    unsigned const frame = static_cast<unsigned>(MachineTimeElapsed(m_previous, m_current));
    if (!smooth) {
        m_delta = frame;
        m_fill = 0;
        m_ringIndex = 0;
        return;
    }
    // Wrapping before the write leaves the index between 1 and 10 afterwards, so the fill count is
    // at least 1 and the division below is defined. Frames of 16 and 17 average to 16, as the
    // division truncates.
    if (m_ringIndex >= kRingSize)
        m_ringIndex = 0;
    m_ring[m_ringIndex++] = static_cast<int>(frame);
    if (m_fill < m_ringIndex)
        m_fill = m_ringIndex;
    unsigned sum = 0;
    for (unsigned i = 0; i < m_fill; ++i)
        sum += static_cast<unsigned>(m_ring[i]);
    m_delta = sum / m_fill;
}

int Timer::GetTotalElapsedTime() const
{
    // System time wraps with machine time; game time never does, so the
    // modular difference is exact for both.
    return MachineTimeElapsed(m_start, GetInternalTime());
}

unsigned Timer::GetTime()
{
    return static_cast<unsigned>(GetPerformanceCounter() / (kMachineTicksPerSecond / 1000));
}

int SystemTimer::GetInternalTime() const
{
    return GetSystemTime();
}

int GameTimer::GetInternalTime() const
{
    return GetGameTime();
}

} // namespace GAME
