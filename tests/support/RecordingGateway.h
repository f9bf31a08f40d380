#pragma once

#include "platform/UPnPGateway.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace GAME::Test {

// What the recording gateway answers and what it was asked. The router's
// mappings live here: an accepted add appends one, an accepted delete removes
// the matching ones.
struct RecordingGatewayState
{
    int discoverResult = 1;
    std::string serviceType = "urn:schemas-upnp-org:service:WANIPConnection:1";
    int externalResult = 0;
    std::string externalAddress = "203.0.113.5";
    std::vector<UPnPGatewayMapping> mappings;
    // The code an add of (port, protocol) answers; 0 for all when empty.
    std::function<int(std::string const& port, std::string const& protocol)> addResult;
    int statusResult = 0;
    int connectionTypeResult = 0;

    // Every call, in order: "Discover", "External", "Add <proto> <port>
    // <client> <description>", "Delete <proto> <port>", "Entry <index>",
    // "List <proto>", "Status", "ConnectionType".
    std::vector<std::string> calls;
};

// A gateway over a state the test keeps; nothing leaves the process.
class RecordingGateway final : public UPnPGateway
{
public:
    explicit RecordingGateway(std::shared_ptr<RecordingGatewayState> state) : m_state(std::move(state)) {}

    int Discover(int waitMilliseconds) override;
    bool HasGateway() const override { return m_found; }
    std::string GetServiceType() const override { return m_state->serviceType; }
    int GetExternalIPAddress(std::string& address) override;
    int AddPortMapping(std::string const& externalPort, std::string const& internalPort,
                       std::string const& internalClient, std::string const& description, std::string const& protocol,
                       std::string const& remoteHost, std::string const& leaseDuration) override;
    int DeletePortMapping(std::string const& externalPort, std::string const& protocol) override;
    int GetGenericPortMappingEntry(int index, UPnPGatewayMapping& mapping) override;
    int GetListOfPortMappings(std::string const& protocol, std::string const& startPort, std::string const& endPort,
                              std::string const& maxCount, std::vector<UPnPGatewayMapping>& mappings) override;
    int GetStatusInfo(std::string& status, uint32_t& uptime, std::string& lastConnectionError) override;
    int GetConnectionTypeInfo(std::string& type) override;
    std::string ErrorText(int code) const override;

private:
    std::shared_ptr<RecordingGatewayState> m_state;
    bool m_found = false;
};

// While it lives, router services made from now on talk to a recording
// gateway over its state; afterwards to none.
class ScopedRecordingGateway
{
public:
    ScopedRecordingGateway();
    ~ScopedRecordingGateway();
    ScopedRecordingGateway(ScopedRecordingGateway const&) = delete;
    ScopedRecordingGateway& operator=(ScopedRecordingGateway const&) = delete;

    RecordingGatewayState& State() { return *m_state; }

private:
    std::shared_ptr<RecordingGatewayState> m_state;
};

// Replaces the real gateway, whose discovery multicasts on the local network,
// with none; a fake a test chose stays. The engines of the tests call it.
void KeepRouterServicesOffTheNetwork();

} // namespace GAME::Test
