#include "core/CriticalSection.h"

namespace GAME {

void CriticalSection::Enter(char const*)
{
    m_mutex.lock();
}

void CriticalSection::EnterNoProfile(char const*)
{
    m_mutex.lock();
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
