/*
 * Asks the local router over UPnP to forward ports to this machine, and takes those forwardings
 * back. The constructor makes a gateway and tries Initialize, which finds the router and stores
 * the local and public addresses; the mapping calls refuse until that has worked. They go through
 * AddMappings and DeleteMappings, which do not check that state themselves. The destructor picks
 * what to remove from the router's own list, by description and client address, and not from a
 * record of earlier calls.
 */
#include "network/RouterServices.h"

#include "core/Clock.h"
#include "core/Log.h"
#include "core/Rand.h"
#include "engine/EngineAccess.h"
#include "engine/Options.h"
#include "network/ConnectionManager.h"
#include "platform/IpSockets.h"
#include "platform/UPnPGateway.h"

#include <cstdlib>
#include <cstring>

namespace GAME {

namespace {

// Every gateway operation answers this on success.
constexpr int kGatewaySuccess = 0;
// A router that keeps answering the index walk is not followed past every
// port of both protocols.
constexpr int kMaxListedEntries = 2 * 65536;

RouterServicesSettings& CurrentRouterSettings()
{
    static RouterServicesSettings settings;
    return settings;
}

// The cast through unsigned char keeps bytes above 0x7F from being sign-extended where char is
// signed: 0xE9 becomes 0x00E9, which Narrowed turns back into the same byte.
std::wstring Widened(std::string const& text)
{
    std::wstring wide;
    wide.reserve(text.size());
    for (char c : text)
        wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    return wide;
}

std::string Narrowed(std::wstring const& text)
{
    std::string narrow;
    narrow.reserve(text.size());
    for (wchar_t c : text)
        narrow.push_back(static_cast<unsigned>(c) < 256 ? static_cast<char>(c) : '?');
    return narrow;
}

// Text that is not a port gives 0, which MapPort and UnmapPort refuse: "", "-1" and "70000" all
// do. Reading stops at the first character that is no digit, so "80x" gives 80.
uint16_t PortFromText(std::string const& text)
{
    long const value = std::strtol(text.c_str(), nullptr, 10);
    return value > 0 && value <= 65535 ? static_cast<uint16_t>(value) : 0;
}

// The IPv4 address a text names, as it stands in a socket address; false
// for anything else.
bool ParseIPv4(std::string const& text, uint32_t& address)
{
    IpEndpoint endpoint;
    if (!ParseNumericIpAddress(IP_FAMILY_V4, text.c_str(), endpoint))
        return false;
    std::memcpy(&address, endpoint.address, 4);
    return true;
}

// Skips the first 4 bytes, which in an IPv4 socket address hold the family and port, and copies
// the next 4 unchanged, so the result compares directly with one from ParseIPv4.
uint32_t IPv4Of(IPVNetworkAddress const& address)
{
    uint32_t value = 0;
    std::memcpy(&value, address.GetStorage().bytes + 4, 4);
    return value;
}

// The sizes are compared first because the subtraction would wrap around for a text shorter than
// the tail.
bool EndsWith(std::string const& text, char const* tail)
{
    size_t const length = std::strlen(tail);
    return text.size() >= length && text.compare(text.size() - length, length, tail) == 0;
}

UPnP::PortMapping MappingOf(UPnPGatewayMapping const& entry, std::wstring const& externalIP)
{
    UPnP::PortMapping mapping;
    mapping.externalIP = externalIP;
    mapping.externalPort = PortFromText(entry.externalPort);
    mapping.internalIP = Widened(entry.internalClient);
    mapping.internalPort = PortFromText(entry.internalPort);
    mapping.protocol = Widened(entry.protocol);
    mapping.enabled = entry.enabled != "0";
    mapping.description = Widened(entry.description);
    return mapping;
}

} // namespace

RouterServicesSettings::RouterServicesSettings() : makeGateway(&CreateMiniUPnPGateway) {}

RouterServicesSettings const& GetRouterServicesSettings()
{
    return CurrentRouterSettings();
}

// Reaches only the RouterServices objects built afterwards, because each makes its gateway once,
// in its constructor.
void SetRouterServicesSettings(RouterServicesSettings const& settings)
{
    CurrentRouterSettings() = settings;
}

RouterServices::RouterServices()
{
    RouterServicesSettings const& settings = GetRouterServicesSettings();
    if (settings.makeGateway)
        m_gateway = settings.makeGateway();
    Initialize(false);
}

// Unmapping works here because members, m_gateway among them, are destroyed only after this body
// has run.
RouterServices::~RouterServices()
{
    UnmapAllMVMappings();
}

bool RouterServices::OptionEnabled() const
{
    Options const* options = CurrentOptions();
    return options != nullptr && options->GetBool(Options::UPnPEnable);
}

bool RouterServices::ServicesEnabled() const
{
    return m_available && OptionEnabled();
}

bool RouterServices::HasGateway() const
{
    return m_gateway != nullptr && m_gateway->HasGateway();
}

// Stricter than the test in UnmapPort: a new mapping must name the IPv4 address that receives the
// traffic, while a deletion names only port and protocol.
bool RouterServices::CanMap() const
{
    return m_available && OptionEnabled() && m_localAddress.GetAddressType() == NETWORK_ADDRESS_IPV4 && HasGateway();
}

void RouterServices::StartTiming()
{
    m_timingStart = GetSystemTime();
}

void RouterServices::LogCompleted(char const* operation) const
{
    if (m_timing)
        Log(LOG_NORMAL, "RouterServices::%s completed in %dms.", operation, GetSystemTime() - m_timingStart);
}

// With the option off and no force, this returns before m_initialized is set, so a later call can
// still do the work. Once discovery has run, its outcome stands and further calls do nothing.
void RouterServices::Initialize(bool force)
{
    bool const enabled = OptionEnabled();
    if (m_initialized || (!enabled && !force))
        return;
    StartTiming();
    m_available = m_gateway != nullptr && m_gateway->Discover(2000) > 0;
    m_initialized = true;
    if (!m_available || !enabled) {
        Log(LOG_WARNING, gLogRelease,
            "UPnP services unavailable or disabled in game options.  RouterServices initialization cancelled.");
        return;
    }
    ConnectionManager const* manager = CurrentConnectionManager();
    if (manager == nullptr) {
        Log(LOG_ERROR, "Attempt to initialize RouterServices before the NetworkConnectionManager is initialized.  "
                       "RouterServices disabled.");
        m_available = false;
        return;
    }
    m_localAddress = manager->GetLocalAddress();
    std::string external;
    // All bits set stands for no address, and a failed query or an unreadable answer leaves it so.
    // If IsValid rejects the address, the services are switched off.
    uint32_t publicAddress = 0xFFFFFFFFu;
    if (m_gateway->GetExternalIPAddress(external) != kGatewaySuccess || !ParseIPv4(external, publicAddress))
        publicAddress = 0xFFFFFFFFu;
    m_publicIP = IPVNetworkAddress(IPv4Address{publicAddress}, 0);
    if (!m_publicIP.IsValid())
        m_available = false;
    LogCompleted("Initialize");
}

// Returns how many protocols the router accepted, 0 to 2, for the caller to compare with the
// number it asked for.
int RouterServices::AddMappings(UPnP::Protocol protocol, uint16_t port)
{
    std::string const client = IPVNetworkAddress(m_localAddress, 0).ToString();
    std::string description = Narrowed(m_description);
    // Taking the smaller size means this can only cut; a plain resize to 80 would pad short
    // descriptions with null characters.
    description.resize(std::min<size_t>(description.size(), 80));
    std::string const portText = std::to_string(port);
    int added = 0;
    for (auto const& [bit, name] : {std::pair{UPnP::TCP, "TCP"}, std::pair{UPnP::UDP, "UDP"}}) {
        if ((protocol & bit) != 0 &&
            m_gateway->AddPortMapping(portText, portText, client, description, name, "0", "0") == kGatewaySuccess)
            ++added;
    }
    return added;
}

// A failure does not stop the loop, so the second protocol is still removed when the first could
// not be.
bool RouterServices::DeleteMappings(UPnP::Protocol protocol, uint16_t port, bool udpFirst)
{
    std::string const portText = std::to_string(port);
    auto const first = udpFirst ? std::pair{UPnP::UDP, "UDP"} : std::pair{UPnP::TCP, "TCP"};
    auto const second = udpFirst ? std::pair{UPnP::TCP, "TCP"} : std::pair{UPnP::UDP, "UDP"};
    bool all = true;
    for (auto const& [bit, name] : {first, second}) {
        if ((protocol & bit) != 0 && m_gateway->DeletePortMapping(portText, name) != kGatewaySuccess)
            all = false;
    }
    return all;
}

// With BOTH, one accepted protocol out of two gives false, and the accepted mapping stays on the
// router until it is removed.
bool RouterServices::MapPort(UPnP::Protocol protocol, uint16_t port)
{
    if (!CanMap() || port == 0)
        return false;
    int needed = 0;
    if (protocol == UPnP::TCP || protocol == UPnP::UDP)
        needed = 1;
    else if (protocol == UPnP::BOTH)
        needed = 2;
    else
        return false;
    StartTiming();
    int const added = AddMappings(protocol, port);
    LogCompleted("MapPort");
    return added == needed;
}

uint16_t RouterServices::MapRandomPort(UPnP::Protocol protocol)
{
    if (!CanMap())
        return 0;
    int const needed = protocol == UPnP::BOTH ? 2 : 1;
    // The seed must not be 0, which the generator never leaves.
    m_portRandom.Seed(static_cast<uint32_t>(GetSystemTime()) % 2147483646u + 1u);
    for (int attempt = 0; attempt < 4; ++attempt) {
        int const draw = m_portRandom.IGenerate(0, kRandMax);
        // Spreads the draw over the upper ports: 0 gives 5001 and 32767 gives 65535, the highest
        // port there is.
        auto const port = static_cast<uint16_t>(draw * 1.8474075 + 5001);
        if (AddMappings(protocol, port) == needed)
            return port;
        // One protocol of a pair may have been accepted, so it is taken back before the next draw
        // replaces the port.
        DeleteMappings(protocol, port, false);
    }
    return 0;
}

bool RouterServices::UnmapPort(UPnP::Protocol protocol, uint16_t port)
{
    if (!m_available || !OptionEnabled() || !HasGateway() || port == 0)
        return false;
    StartTiming();
    bool const removed = DeleteMappings(protocol, port, true);
    LogCompleted("UnmapPort");
    return removed;
}

// Appends to the list without clearing it, and uses m_gateway unchecked, so callers test
// HasGateway first.
void RouterServices::ListMappings(std::vector<UPnP::PortMapping>& mappings)
{
    std::string external;
    if (m_gateway->GetExternalIPAddress(external) != kGatewaySuccess)
        external.clear();
    std::wstring const externalIP = Widened(external);
    std::vector<UPnPGatewayMapping> entries;
    std::string const service = m_gateway->GetServiceType();
    // Version 2 services can list a whole port range for a protocol; others are walked by index
    // until the router refuses one. Only the tail is compared because the full service name has a
    // "urn:" in front.
    if (EndsWith(service, "schemas-upnp-org:service:WANPPPConnection:2") ||
        EndsWith(service, "schemas-upnp-org:service:WANIPConnection:2")) {
        m_gateway->GetListOfPortMappings("TCP", "0", "65535", "1000", entries);
        m_gateway->GetListOfPortMappings("UDP", "0", "65535", "1000", entries);
    } else {
        for (int index = 0; index < kMaxListedEntries; ++index) {
            UPnPGatewayMapping entry;
            if (m_gateway->GetGenericPortMappingEntry(index, entry) != kGatewaySuccess)
                break;
            entries.push_back(entry);
        }
    }
    for (UPnPGatewayMapping const& entry : entries)
        mappings.push_back(MappingOf(entry, externalIP));
}

// The description alone is not enough, since another machine behind the same router could use the
// same one; the mapping must also lead to this machine's address.
bool RouterServices::IsMine(UPnP::PortMapping const& mapping) const
{
    if (mapping.description != m_description || m_localAddress.GetAddressType() != NETWORK_ADDRESS_IPV4)
        return false;
    uint32_t client = 0;
    return ParseIPv4(Narrowed(mapping.internalIP), client) && client == IPv4Of(m_localAddress);
}

// The option is not asked for, so mappings can still be removed after it was turned off; UnmapPort
// would refuse then, hence the direct calls to DeleteMappings. The list is read in full before the
// first deletion, because removing entries during a walk by index could shift the ones still to
// come.
void RouterServices::UnmapAllMVMappings()
{
    if (!m_available || !HasGateway())
        return;
    StartTiming();
    m_mappings.clear();
    ListMappings(m_mappings);
    for (UPnP::PortMapping const& mapping : m_mappings) {
        if (!IsMine(mapping))
            continue;
        if (mapping.protocol == L"UDP")
            DeleteMappings(UPnP::UDP, mapping.externalPort, true);
        else if (mapping.protocol == L"TCP")
            DeleteMappings(UPnP::TCP, mapping.externalPort, true);
    }
    LogCompleted("UnmapAllMVMappings");
}

void RouterServices::LogMappingsToConsole()
{
    if (!m_available || !OptionEnabled() || !HasGateway())
        return;
    StartTiming();
    std::vector<UPnP::PortMapping> mappings;
    ListMappings(mappings);
    for (UPnP::PortMapping const& m : mappings)
        Log(LOG_WARNING, "Map: exIP %s, exPort %d. inIP %s, inPort %d, proto %s, enabled %d, descr '%s'",
            Narrowed(m.externalIP).c_str(), m.externalPort, Narrowed(m.internalIP).c_str(), m.internalPort,
            Narrowed(m.protocol).c_str(), m.enabled ? 1 : 0, Narrowed(m.description).c_str());
    LogCompleted("LogMappingsToConsole");
}

UPnP::RouterStatus RouterServices::GetRouterStatus()
{
    UPnP::RouterStatus status;
    if (!HasGateway()) {
        status.status = "Error: no router was found.";
        return status;
    }
    std::string text;
    std::string lastError;
    uint32_t uptime = 0;
    int const result = m_gateway->GetStatusInfo(text, uptime, lastError);
    if (result == kGatewaySuccess) {
        status.ok = true;
        status.status = text;
        status.lastConnectionError = lastError;
        status.uptime = uptime;
        return status;
    }
    // The result code follows the text without a space: an error text "Timeout" with result -5
    // reads "Error: Timeout(-5)".
    std::string const error = m_gateway->ErrorText(result);
    status.status = error.empty() ? "Unknown error received when attempting to get router status."
                                  : "Error: " + error + "(" + std::to_string(result) + ")";
    return status;
}

// The type and the error texts come back through the same string, so a caller that must tell them
// apart has just the wording to go by.
std::string RouterServices::GetRouterConnectionType()
{
    if (!HasGateway())
        return "Error getting router connection type.";
    std::string type;
    int const result = m_gateway->GetConnectionTypeInfo(type);
    if (result == kGatewaySuccess)
        return type;
    std::string const error = m_gateway->ErrorText(result);
    return error.empty() ? "Error getting router connection type." : error;
}

} // namespace GAME
