#pragma once

namespace GAME {

// The current connection manager's local host id, as levels read it; -1
// without an engine or a connection manager. Main thread only.
int GetLocalHostId();

} // namespace GAME
