/*
 * Finds the connection manager anew on each call to read the local host id.
 */
#include "world/LevelNetwork.h"

#include "engine/EngineAccess.h"
#include "network/ConnectionManager.h"

namespace GAME {

int GetLocalHostId()
{
    ConnectionManager* const manager = CurrentConnectionManager();
    return manager != nullptr ? manager->GetLocalHostID() : -1;
}

} // namespace GAME
