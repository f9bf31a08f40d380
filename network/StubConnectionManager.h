#pragma once

#include "network/ConnectionManager.h"

namespace GAME {

// Play without network: never opens a socket and sends nothing. Main thread.
class StubConnectionManager : public ConnectionManager
{
public:
    StubConnectionManager();
    bool Shutdown() override { return true; }
};

} // namespace GAME
