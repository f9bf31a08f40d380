#include "network/ConnectionManager.h"

namespace GAME {

ConnectionManager::ConnectionManager() = default;

ConnectionManager::~ConnectionManager() = default;

} // namespace GAME
