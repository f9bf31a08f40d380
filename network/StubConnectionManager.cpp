#include "network/StubConnectionManager.h"

#include "network/NetworkEntityList.h"

namespace GAME {

StubConnectionManager::StubConnectionManager()
{
    // Offline play is always ready to load.
    m_networkEnabled = true;
    m_entityList = std::make_unique<NetworkEntityList>();
}

} // namespace GAME
