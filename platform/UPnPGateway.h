#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace GAME {

// One port mapping as a gateway lists it, in the protocol's text form.
struct UPnPGatewayMapping
{
    std::string externalPort;
    std::string internalClient;
    std::string internalPort;
    std::string protocol;
    std::string description;
    // "1" enabled, "0" not.
    std::string enabled;
};

// The home gateway's UPnP control, as the router services use it: one
// Internet Gateway Device found on the local network, its external address
// and its port mappings. The calls block while the gateway answers. Every
// operation but discovery returns the protocol library's code, 0 on
// success, and asks nothing of a gateway when none was found. One thread at
// a time.
class UPnPGateway
{
public:
    virtual ~UPnPGateway() = default;

    // Forgets the gateway kept so far and looks for one, each wait up to
    // `waitMilliseconds`: 0 none, 1 a connected gateway, 2 a gateway not
    // connected, 3 another UPnP device (kept all the same).
    virtual int Discover(int waitMilliseconds) = 0;
    virtual bool HasGateway() const = 0;
    // The kept device's connection service type; empty without one.
    virtual std::string GetServiceType() const = 0;

    virtual int GetExternalIPAddress(std::string& address) = 0;
    virtual int AddPortMapping(std::string const& externalPort, std::string const& internalPort,
                               std::string const& internalClient, std::string const& description,
                               std::string const& protocol, std::string const& remoteHost,
                               std::string const& leaseDuration) = 0;
    virtual int DeletePortMapping(std::string const& externalPort, std::string const& protocol) = 0;
    virtual int GetGenericPortMappingEntry(int index, UPnPGatewayMapping& mapping) = 0;
    // Appends the mappings of one protocol in the port range, at most
    // `maxCount` of them (second-generation gateways only).
    virtual int GetListOfPortMappings(std::string const& protocol, std::string const& startPort,
                                      std::string const& endPort, std::string const& maxCount,
                                      std::vector<UPnPGatewayMapping>& mappings) = 0;
    virtual int GetStatusInfo(std::string& status, uint32_t& uptime, std::string& lastConnectionError) = 0;
    virtual int GetConnectionTypeInfo(std::string& type) = 0;
    // The library's text for an error code; empty when it has none.
    virtual std::string ErrorText(int code) const = 0;
};

// The gateway over the miniupnpc library. Its discovery multicasts on the
// local network, so nothing that runs in tests or CI makes one.
std::unique_ptr<UPnPGateway> CreateMiniUPnPGateway();

} // namespace GAME
