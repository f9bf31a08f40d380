#pragma once

#include "network/ConnectionManager.h"

namespace GAME {

// The hosting side of a session: host 0 is its own player. Main thread.
class ServerConnectionManager : public ConnectionManager
{
public:
    ServerConnectionManager();
    bool Shutdown() override;
    void DisconnectFromServer() override;
    void DumpHostTable() override;
};

} // namespace GAME
