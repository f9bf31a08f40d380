#pragma once

namespace GAME {

class NetworkControllerBase;
class NetworkEntityList;

// The engine's mode and network role as levels, regions and the world read
// them; all false, -1 or null without an engine.
bool IsEngineInEditorMode();
bool IsNetworkClientRole();
bool IsNetworkServerRole();
// The current connection manager's local host id.
int GetLocalHostId();
NetworkEntityList* GetCurrentNetworkEntityList();
NetworkControllerBase* GetCurrentNetworkController();

} // namespace GAME
