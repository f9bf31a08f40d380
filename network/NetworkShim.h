#pragma once

#include <string>

namespace GAME {

// Where gameplay hands its character actions and actor commands for the
// network; the engine holds one shim per network role and selects the
// current one with the role. Keeps the per-object packet statistics while
// they are switched on. Main thread.
class NetworkShim
{
public:
    NetworkShim() = default;
    virtual ~NetworkShim() = default;
    NetworkShim(NetworkShim const&) = delete;
    NetworkShim& operator=(NetworkShim const&) = delete;

    void SetNetworkStats(bool enabled) { m_statsEnabled = enabled; }
    bool GetNetworkStats() const { return m_statsEnabled; }

    // Writes the current connection manager's link statistics and the packet
    // statistics as comma-separated text to `path`, replacing it; nothing
    // when it cannot be opened.
    void DumpPacketStatsToFile(std::string const& path) const;

private:
    bool m_statsEnabled = false;
};

// The shim of each network role.
class ClientNetworkShim : public NetworkShim
{};

class ServerNetworkShim : public NetworkShim
{};

class StubNetworkShim : public NetworkShim
{};

} // namespace GAME
