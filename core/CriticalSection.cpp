#include "core/CriticalSection.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace GAME {

namespace {

// Most locks are held for well under a microsecond. A thread that finds one
// taken tries again for a few microseconds before it sleeps: a sleeper is
// woken on its waker's processor and preempts it, and on a busy machine the
// two then take turns there instead of running side by side.
constexpr int kSpinsBeforeSleeping = 100;

inline void PauseProcessor()
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}

void EnterSpinning(std::recursive_mutex& mutex)
{
    for (int spin = 0; spin < kSpinsBeforeSleeping; ++spin) {
        if (mutex.try_lock())
            return;
        PauseProcessor();
    }
    mutex.lock();
}

} // namespace

void SpinPause()
{
    PauseProcessor();
}

void CriticalSection::Enter(char const*)
{
    EnterSpinning(m_mutex);
}

void CriticalSection::EnterNoProfile(char const*)
{
    EnterSpinning(m_mutex);
}

void CriticalSection::Exit()
{
    m_mutex.unlock();
}

bool CriticalSection::TryToEnter()
{
    return m_mutex.try_lock();
}

} // namespace GAME
