#include "network/StubConnectionManager.h"

namespace GAME {

StubConnectionManager::StubConnectionManager()
{
    // Offline play is always ready to load.
    m_networkEnabled = true;
}

} // namespace GAME
