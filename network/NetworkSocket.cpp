/*
 * Adds address handling, binding and an interface listing to the base socket. Connect and Bind
 * convert the given address and keep it as the remote or local one, and Bind then replaces an
 * open-ended local address with the one the system reports.
 */
#include "network/NetworkSocket.h"

#include "core/Log.h"
#include "network/NetworkUtils.h"

#include <vector>

namespace GAME {

namespace {
// What the interface list of the system the engine came from held: 20
// entries of 76 bytes in its 1520-byte buffer.
constexpr size_t kMaxInterfaces = 20;
constexpr int kInterfaceEntrySize = 76;

// Drops one trailing newline so that the message does not break the log line; the empty test must
// come first, as back() needs a character.
std::string SystemErrorMessage(int code)
{
    std::string text = FormatNetworkErrorMessage(code);
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}
} // namespace

NetworkSocket::NetworkSocket(Type type) : Socket(type) {}

NetworkSocket::~NetworkSocket()
{
    m_bound = false;
}

// True means only that the address converted to a valid one, not that the far end answered.
bool NetworkSocket::Connect(NetworkAddress const& address)
{
    Update();
    m_remoteAddress = IPVNetworkAddress::FromNetworkAddress(address);
    return m_remoteAddress.IsValid();
}

bool NetworkSocket::Bind(NetworkAddress const& address)
{
    if (m_handle == kInvalidSocket) {
        if (CountBindFailure())
            Log(LOG_ERROR, "Attempt to bind uninitialized socket.  Initialization failed, aborting.");
        return false;
    }
    m_localAddress = IPVNetworkAddress::FromNetworkAddress(address);
    if (!BindSocket(m_handle, m_localAddress.ToEndpoint())) {
        // Read straight after the failed call, before other work can replace the system's last
        // error.
        int const code = GetSocketErrorFromSystemError(GetLastSocketErrorNumber());
        if (CountBindFailure())
            Log(LOG_ERROR, "Socket Bind Error (%s) : %s", m_localAddress.ToString().c_str(),
                SystemErrorMessage(code).c_str());
        return false;
    }
    m_bound = true;
    NetworkAddressType const type = m_localAddress.GetAddressType();
    // Binding to port 0 lets the system choose a port, so the real endpoint is read back. If that
    // fails, the requested address stays and the bind still counts as a success.
    if ((type != NETWORK_ADDRESS_IPV4 && type != NETWORK_ADDRESS_IPV6) || m_localAddress.GetPort() == 0) {
        IpEndpoint bound;
        if (GetSocketEndpoint(m_handle, bound))
            m_localAddress = IPVNetworkAddress::FromEndpoint(bound);
    }
    return true;
}

void NetworkSocket::DumpInterfaceInfo(char const* prefix)
{
    std::vector<IpInterface> interfaces;
    if (!ListIpInterfaces(interfaces, kMaxInterfaces)) {
        int const code = GetSocketErrorFromSystemError(GetLastSocketErrorNumber());
        Log(LOG_ERROR, "%sWSAIoctl returned error: %s", prefix, SystemErrorMessage(code).c_str());
        return;
    }
    // The byte count is worked out from the number of entries, not returned by a call: 3
    // interfaces are logged as 228 bytes.
    Log(LOG_NORMAL, "%sWSAIoctl returned %d bytes.", prefix, static_cast<int>(interfaces.size()) * kInterfaceEntrySize);
    for (IpInterface const& entry : interfaces) {
        Log(LOG_NORMAL, "%sInterface:", prefix);
        Log(LOG_NORMAL, "%s    Address: %s", prefix, FormatIpAddress(entry.address).c_str());
        Log(LOG_NORMAL, "%s    Netmask: %s", prefix, FormatIpAddress(entry.netmask).c_str());
    }
}

} // namespace GAME
