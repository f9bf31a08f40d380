#include "network/ConnectionManager.h"

namespace GAME {

ConnectionManager::ConnectionManager() = default;

ConnectionManager::~ConnectionManager() = default;

void ConnectionManager::Update(int) {}

bool ConnectionManager::Shutdown()
{
    m_networkEnabled = false;
    m_mode = NETWORK_MODE_NONE;
    m_localHostId.store(-1, std::memory_order_relaxed);
    return true;
}

} // namespace GAME
