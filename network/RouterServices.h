#pragma once

#include "core/RandomUniform.h"
#include "core/Singleton.h"
#include "network/NetworkAddress.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace GAME {

class UPnPGateway;

namespace UPnP {

enum Protocol : int
{
    TCP = 1,
    UDP = 2,
    BOTH = 3,
};

// One mapping as the router reports it.
struct PortMapping
{
    std::wstring externalIP;
    uint16_t externalPort = 0;
    std::wstring internalIP;
    uint16_t internalPort = 0;
    // "TCP" or "UDP".
    std::wstring protocol;
    bool enabled = false;
    std::wstring description;
};

struct RouterStatus
{
    bool ok = false;
    std::string status;
    std::string lastConnectionError;
    // Seconds, as the router reports them.
    uint32_t uptime = 0;
};

} // namespace UPnP

// Which gateway the router services talk to. Discovery multicasts on the
// local network, so tests and tools that must stay on this machine put a
// fake in or none. Main thread.
struct RouterServicesSettings
{
    // Makes the gateway when the services are created; empty: none, so
    // nothing is looked for and UPnP is unavailable.
    std::function<std::unique_ptr<UPnPGateway>()> makeGateway;

    RouterServicesSettings();
};

RouterServicesSettings const& GetRouterServicesSettings();
// Taken by the router services made from now on.
void SetRouterServicesSettings(RouterServicesSettings const& settings);

// UPnP port mapping on the player's internet gateway, so that a server behind
// a home router can be reached: finds the gateway, learns its public IPv4
// address, maps and unmaps ports to this machine under the description
// "MORVANE", and removes every mapping of its own when it goes. A process-wide
// singleton (Singleton<RouterServices>); the engine makes it at start-up and
// destroys it at shut-down. Every operation blocks while the router answers;
// frame thread only.
class RouterServices
{
public:
    // Looks for the gateway once: not before the option UPnPEnable is on
    // (unless forced), never again after it has looked.
    void Initialize(bool force);
    void ForceInitialize() { Initialize(true); }
    bool HasBeenInitialized() const { return m_initialized; }
    bool ServicesAvailable() const { return m_available; }
    // Available and the option UPnPEnable on.
    bool ServicesEnabled() const;

    // Ports in host byte order. True when every mapping of the protocol was
    // added; a port 0 or a protocol other than 1 to 3 asks nothing.
    bool MapPort(UPnP::Protocol protocol, uint16_t port);
    // A port from 5001 to 65535 mapped for the protocol, after at most four
    // tries; 0 when none could be.
    uint16_t MapRandomPort(UPnP::Protocol protocol);
    bool UnmapPort(UPnP::Protocol protocol, uint16_t port);
    // Removes every mapping on the router that is this program's own (the
    // description and this machine as the internal client).
    void UnmapAllMVMappings();
    void LogMappingsToConsole();

    // The router's external address, port 0.
    IPVNetworkAddress GetPublicIP() const { return m_publicIP; }
    // Without a gateway both answer an error without asking anything.
    UPnP::RouterStatus GetRouterStatus();
    std::string GetRouterConnectionType();

    // The router's mappings as UnmapAllMVMappings last listed them.
    std::vector<UPnP::PortMapping> const& GetMappings() const { return m_mappings; }
    IPVNetworkAddress const& GetLocalAddress() const { return m_localAddress; }

private:
    friend class Singleton<RouterServices>;

    RouterServices();
    ~RouterServices();
    RouterServices(RouterServices const&) = delete;
    RouterServices& operator=(RouterServices const&) = delete;

    bool IsMine(UPnP::PortMapping const& mapping) const;
    bool OptionEnabled() const;
    bool CanMap() const;
    bool HasGateway() const;
    // How many of the protocol's mappings (TCP, then UDP) were added.
    int AddMappings(UPnP::Protocol protocol, uint16_t port);
    // Deletes the protocol's mappings in the given order; true when every
    // deletion succeeded.
    bool DeleteMappings(UPnP::Protocol protocol, uint16_t port, bool udpFirst);
    void ListMappings(std::vector<UPnP::PortMapping>& mappings);
    void StartTiming();
    void LogCompleted(char const* operation) const;

    std::unique_ptr<UPnPGateway> m_gateway;
    IPVNetworkAddress m_publicIP;
    IPVNetworkAddress m_localAddress;
    std::vector<UPnP::PortMapping> m_mappings;
    bool m_available = false;
    bool m_initialized = false;
    bool m_timing = true;
    int m_timingStart = 0;
    std::wstring m_description = L"MORVANE";
    // The random ports' own generator: reseeding the program's shared one
    // would repeat every other user's sequence.
    RandomUniform m_portRandom;
};

} // namespace GAME
