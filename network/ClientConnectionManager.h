#pragma once

#include "network/ConnectionManager.h"

namespace GAME {

// The joining side of a session: one connection, to the server. Main thread.
class ClientConnectionManager : public ConnectionManager
{
public:
    ClientConnectionManager();
    bool Shutdown() override;
    void DisconnectFromServer() override;
    void DumpHostTable() override;
};

} // namespace GAME
