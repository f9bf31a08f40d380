/*
 * Plays a router in memory: each call appends a line to a shared state and answers from values the
 * test set there, while adds and deletes edit its list of mappings. ScopedRecordingGateway
 * installs a factory in the router services settings, and every gateway that factory makes works
 * on the same state. Its destructor leaves no factory rather than the one from before.
 */
#include "tests/support/RecordingGateway.h"

#include "network/RouterServices.h"

#include <algorithm>

namespace GAME::Test {

int RecordingGateway::Discover(int)
{
    m_state->calls.push_back("Discover");
    // Kept per gateway, not in the shared state, so a new gateway reports none until its own
    // Discover has run. A result of 0 or below leaves it false.
    m_found = m_state->discoverResult > 0;
    return m_state->discoverResult;
}

int RecordingGateway::GetExternalIPAddress(std::string& address)
{
    m_state->calls.push_back("External");
    // The address is filled in even when externalResult is a failure code.
    address = m_state->externalAddress;
    return m_state->externalResult;
}

int RecordingGateway::AddPortMapping(std::string const& externalPort, std::string const& internalPort,
                                     std::string const& internalClient, std::string const& description,
                                     std::string const& protocol, std::string const&, std::string const&)
{
    m_state->calls.push_back("Add " + protocol + " " + externalPort + " " + internalClient + " " + description);
    // Calling an empty std::function would throw, so it is tested first. Duplicates are not
    // refused: adding the same port and protocol twice keeps two entries, and one delete removes
    // both.
    int const result = m_state->addResult ? m_state->addResult(externalPort, protocol) : 0;
    // The client comes before the internal port here, the reverse of the parameter order.
    if (result == 0)
        m_state->mappings.push_back({externalPort, internalClient, internalPort, protocol, description, "1"});
    return result;
}

int RecordingGateway::DeletePortMapping(std::string const& externalPort, std::string const& protocol)
{
    m_state->calls.push_back("Delete " + protocol + " " + externalPort);
    auto& mappings = m_state->mappings;
    auto const removed = std::remove_if(mappings.begin(), mappings.end(), [&](UPnPGatewayMapping const& m) {
        return m.externalPort == externalPort && m.protocol == protocol;
    });
    // Must be worked out before the erase, which invalidates `removed` and the old end.
    bool const found = removed != mappings.end();
    mappings.erase(removed, mappings.end());
    // The protocol's NoSuchEntryInArray.
    return found ? 0 : 714;
}

int RecordingGateway::GetGenericPortMappingEntry(int index, UPnPGatewayMapping& mapping)
{
    m_state->calls.push_back("Entry " + std::to_string(index));
    // With two mappings, indices 0 and 1 are answered, while 2 or -1 gets 713 and leaves `mapping`
    // untouched.
    if (index < 0 || static_cast<size_t>(index) >= m_state->mappings.size())
        return 713;
    mapping = m_state->mappings[static_cast<size_t>(index)];
    return 0;
}

int RecordingGateway::GetListOfPortMappings(std::string const& protocol, std::string const&, std::string const&,
                                            std::string const&, std::vector<UPnPGatewayMapping>& mappings)
{
    m_state->calls.push_back("List " + protocol);
    // Matches are appended without clearing what the caller passed in, and finding none still
    // answers 0.
    for (UPnPGatewayMapping const& m : m_state->mappings)
        if (m.protocol == protocol)
            mappings.push_back(m);
    return 0;
}

int RecordingGateway::GetStatusInfo(std::string& status, uint32_t& uptime, std::string& lastConnectionError)
{
    m_state->calls.push_back("Status");
    status = "Connected";
    uptime = 3600;
    lastConnectionError = "ERROR_NONE";
    return m_state->statusResult;
}

int RecordingGateway::GetConnectionTypeInfo(std::string& type)
{
    m_state->calls.push_back("ConnectionType");
    type = "IP_Routed";
    return m_state->connectionTypeResult;
}

std::string RecordingGateway::ErrorText(int code) const
{
    return code == 501 ? "ActionFailed" : std::string();
}

ScopedRecordingGateway::ScopedRecordingGateway() : m_state(std::make_shared<RecordingGatewayState>())
{
    RouterServicesSettings settings;
    // The factory captures a copy of the pointer, not `this`, so gateways that outlive the scope
    // still have their state.
    std::shared_ptr<RecordingGatewayState> state = m_state;
    settings.makeGateway = [state] { return std::make_unique<RecordingGateway>(state); };
    SetRouterServicesSettings(settings);
}

ScopedRecordingGateway::~ScopedRecordingGateway()
{
    RouterServicesSettings none;
    none.makeGateway = nullptr;
    SetRouterServicesSettings(none);
}

void KeepRouterServicesOffTheNetwork()
{
    using Maker = std::unique_ptr<UPnPGateway> (*)();
    RouterServicesSettings settings = GetRouterServicesSettings();
    // target gives null unless the factory holds exactly this type of function pointer, so a
    // lambda such as ScopedRecordingGateway's, or an empty factory, leaves the settings unchanged.
    Maker const* maker = settings.makeGateway.target<Maker>();
    if (maker == nullptr || *maker != &CreateMiniUPnPGateway)
        return;
    // Only the factory is cleared; the other settings go back as they were read.
    settings.makeGateway = nullptr;
    SetRouterServicesSettings(settings);
}

} // namespace GAME::Test
