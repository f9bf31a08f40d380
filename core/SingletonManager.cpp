/*
 * Keeps a list of plain pointers and passes the frame time to each in turn.
 */
#include "core/SingletonManager.h"

#include <algorithm>

namespace GAME {

// Duplicates are kept, so an entry registered twice is updated twice per call.
void SingletonManager::Register(SingletonInterface* singleton)
{
    m_singletons.push_back(singleton);
}

void SingletonManager::UnRegister(SingletonInterface* singleton)
{
    auto const found = std::find(m_singletons.begin(), m_singletons.end(), singleton);
    if (found != m_singletons.end())
        m_singletons.erase(found);
}

void SingletonManager::Update(int frameTime)
{
    for (SingletonInterface* singleton : m_singletons)
        singleton->Update(frameTime);
}

} // namespace GAME
