#include "world/LevelNetwork.h"

#include "engine/Engine.h"
#include "network/ConnectionManager.h"

namespace GAME {

bool IsEngineInEditorMode()
{
    return gEngine != nullptr && gEngine->IsEditorMode();
}

bool IsNetworkClientRole()
{
    return gEngine != nullptr && gEngine->IsNetworkClient();
}

bool IsNetworkServerRole()
{
    return gEngine != nullptr && gEngine->IsNetworkServer();
}

int GetLocalHostId()
{
    ConnectionManager* const manager = gEngine != nullptr ? gEngine->GetNetworkConnectionManager() : nullptr;
    return manager != nullptr ? manager->GetLocalHostID() : -1;
}

NetworkEntityList* GetCurrentNetworkEntityList()
{
    return gEngine != nullptr ? gEngine->GetNetworkEntityList() : nullptr;
}

NetworkControllerBase* GetCurrentNetworkController()
{
    return gEngine != nullptr ? gEngine->GetNetworkController() : nullptr;
}

} // namespace GAME
