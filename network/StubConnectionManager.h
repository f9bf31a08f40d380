#pragma once

#include "network/ConnectionManager.h"

namespace GAME {

// Play without network: never opens a socket and sends nothing. Main thread.
class StubConnectionManager : public ConnectionManager
{
public:
    StubConnectionManager();
    // Offline, whatever mode is asked.
    void Initialize(NetworkMode) override { m_mode = NETWORK_MODE_NONE; }
    bool Shutdown() override { return true; }
};

} // namespace GAME
