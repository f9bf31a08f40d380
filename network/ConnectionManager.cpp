#include "network/ConnectionManager.h"

#include "network/NetworkEntityList.h"

#include <algorithm>
#include <iterator>

namespace GAME {

ConnectionManager::ConnectionManager()
{
    m_hostTable.SetMaxHosts(static_cast<unsigned>(m_maxHosts));
}

ConnectionManager::~ConnectionManager() = default;

void ConnectionManager::Update(int milliseconds)
{
    if (m_entityList != nullptr)
        m_entityList->Update(milliseconds);
}

bool ConnectionManager::IsSocketErrorFatal(std::vector<int> const& errors)
{
    static constexpr int kTransient[] = {10035, 10036, 10037, 10047, 10055, 11002};
    return std::any_of(errors.begin(), errors.end(), [](int code) {
        return std::find(std::begin(kTransient), std::end(kTransient), code) == std::end(kTransient);
    });
}

bool ConnectionManager::Shutdown()
{
    m_networkEnabled = false;
    m_mode = NETWORK_MODE_NONE;
    m_localHostId.store(-1, std::memory_order_relaxed);
    return true;
}

} // namespace GAME
