/*
 * Wraps the system's datagram socket calls so that callers deal only in IpEndpoint. ToSystem
 * converts an endpoint on its way into bind, connect or send, and FromSystem converts what the
 * system hands back. A socket is opened, given its options, bound or connected, then used for
 * sending, waiting and receiving until CloseSocket. The socket calls report failure in their
 * result and leave the reason in errno, so GetLastSocketErrorNumber has to be called before
 * anything else overwrites it.
 */
#include "platform/IpSockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace GAME {

namespace {

int ToSystemFamily(IpFamily family)
{
    switch (family) {
    case IP_FAMILY_V4:
        return AF_INET;
    case IP_FAMILY_V6:
        return AF_INET6;
    default:
        // AF_UNSPEC marks a family this layer does not handle; callers test for it before using
        // the result.
        return AF_UNSPEC;
    }
}

socklen_t ToSystem(IpEndpoint const& endpoint, sockaddr_storage& storage)
{
    // Clearing everything first keeps stale stack bytes out of the padding and the fields not set
    // below.
    std::memset(&storage, 0, sizeof(storage));
    if (endpoint.family == IP_FAMILY_V4) {
        auto& in = reinterpret_cast<sockaddr_in&>(storage);
        in.sin_family = AF_INET;
        // The port is already in network byte order, so it is copied without swapping.
        in.sin_port = endpoint.port;
        std::memcpy(&in.sin_addr, endpoint.address, 4);
        return sizeof(sockaddr_in);
    }
    if (endpoint.family == IP_FAMILY_V6) {
        auto& in6 = reinterpret_cast<sockaddr_in6&>(storage);
        in6.sin6_family = AF_INET6;
        in6.sin6_port = endpoint.port;
        in6.sin6_flowinfo = endpoint.flowInfo;
        std::memcpy(&in6.sin6_addr, endpoint.address, 16);
        in6.sin6_scope_id = endpoint.scopeId;
        return sizeof(sockaddr_in6);
    }
    // A length of 0 tells the caller that the endpoint has no usable family.
    return 0;
}

void FromSystem(sockaddr_storage const& storage, IpEndpoint& endpoint)
{
    // The reset clears the 12 address bytes IPv4 leaves unused, and leaves IP_FAMILY_NONE when the
    // system's family is neither of the two.
    endpoint = IpEndpoint{};
    if (storage.ss_family == AF_INET) {
        auto const& in = reinterpret_cast<sockaddr_in const&>(storage);
        endpoint.family = IP_FAMILY_V4;
        endpoint.port = in.sin_port;
        std::memcpy(endpoint.address, &in.sin_addr, 4);
    } else if (storage.ss_family == AF_INET6) {
        auto const& in6 = reinterpret_cast<sockaddr_in6 const&>(storage);
        endpoint.family = IP_FAMILY_V6;
        endpoint.port = in6.sin6_port;
        endpoint.flowInfo = in6.sin6_flowinfo;
        std::memcpy(endpoint.address, &in6.sin6_addr, 16);
        endpoint.scopeId = in6.sin6_scope_id;
    }
}

} // namespace

bool ParseNumericIpAddress(IpFamily family, char const* text, IpEndpoint& endpoint)
{
    int const systemFamily = ToSystemFamily(family);
    if (systemFamily == AF_UNSPEC || text == nullptr)
        return false;
    addrinfo hints{};
    hints.ai_family = systemFamily;
    hints.ai_socktype = SOCK_DGRAM;
    // AI_NUMERICHOST keeps getaddrinfo from asking a name server, so the call does not wait on the
    // network.
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* found = nullptr;
    if (getaddrinfo(text, nullptr, &hints, &found) != 0 || found == nullptr)
        return false;
    bool parsed = false;
    if (found->ai_family == systemFamily && found->ai_addrlen <= sizeof(sockaddr_storage)) {
        sockaddr_storage storage{};
        std::memcpy(&storage, found->ai_addr, found->ai_addrlen);
        // FromSystem resets the whole endpoint, so the caller's port is saved and put back. On
        // failure the endpoint is not touched at all.
        uint16_t const port = endpoint.port;
        FromSystem(storage, endpoint);
        endpoint.port = port;
        parsed = true;
    }
    freeaddrinfo(found);
    return parsed;
}

std::string FormatIpAddress(IpEndpoint const& endpoint)
{
    int const systemFamily = ToSystemFamily(endpoint.family);
    if (systemFamily == AF_UNSPEC)
        return {};
    // INET6_ADDRSTRLEN has room for the longest text of either family, with its terminator.
    char text[INET6_ADDRSTRLEN] = {};
    if (inet_ntop(systemFamily, endpoint.address, text, sizeof(text)) == nullptr)
        return {};
    std::string result(text);
    if (endpoint.family == IP_FAMILY_V6 && endpoint.scopeId != 0)
        result += "%" + std::to_string(endpoint.scopeId);
    return result;
}

SocketHandle OpenUdpSocket(IpFamily family)
{
    int const systemFamily = ToSystemFamily(family);
    if (systemFamily == AF_UNSPEC)
        return kInvalidSocket;
    // SOCK_CLOEXEC keeps the descriptor from leaking into programs started by exec.
    int const fd = ::socket(systemFamily, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    return fd < 0 ? kInvalidSocket : fd;
}

bool SetSocketNonBlocking(SocketHandle socket)
{
    int const flags = ::fcntl(socket, F_GETFL, 0);
    // The flags already set are read and kept; writing O_NONBLOCK alone would clear the others.
    return flags >= 0 && ::fcntl(socket, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool SetSocketBufferSize(SocketHandle socket, bool receive, int bytes)
{
    // Linux doubles the requested size and caps it by a system limit, so GetSocketBufferSize can
    // report another number: 65536 may read back as 131072.
    return ::setsockopt(socket, SOL_SOCKET, receive ? SO_RCVBUF : SO_SNDBUF, &bytes, sizeof(bytes)) == 0;
}

// Call this before BindSocket, since the option is looked at when the address is bound.
bool SetSocketReuseAddress(SocketHandle socket)
{
    int const on = 1;
    return ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) == 0;
}

// Without this option the system refuses a send to a broadcast address with EACCES.
bool SetSocketBroadcast(SocketHandle socket)
{
    int const on = 1;
    return ::setsockopt(socket, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on)) == 0;
}

bool GetSocketBufferSize(SocketHandle socket, bool receive, int& bytes)
{
    int value = 0;
    socklen_t length = sizeof(value);
    if (::getsockopt(socket, SOL_SOCKET, receive ? SO_RCVBUF : SO_SNDBUF, &value, &length) != 0)
        return false;
    bytes = value;
    return true;
}

// The caller's handle keeps its value, so it must not be closed again: the system may have given
// the number to another file.
void CloseSocket(SocketHandle socket)
{
    if (socket != kInvalidSocket)
        ::close(socket);
}

namespace {

// bind or connect with the endpoint in the system's form.
bool WithSystemAddress(SocketHandle socket, IpEndpoint const& endpoint, int (*call)(int, sockaddr const*, socklen_t))
{
    sockaddr_storage storage;
    socklen_t const length = ToSystem(endpoint, storage);
    if (length == 0) {
        // No system call has run at this point, so errno is set by hand to give
        // GetLastSocketErrorNumber a reason to report.
        errno = EAFNOSUPPORT;
        return false;
    }
    return call(socket, reinterpret_cast<sockaddr const*>(&storage), length) == 0;
}

} // namespace

bool BindSocket(SocketHandle socket, IpEndpoint const& local)
{
    return WithSystemAddress(socket, local, ::bind);
}

bool ConnectSocket(SocketHandle socket, IpEndpoint const& peer)
{
    return WithSystemAddress(socket, peer, ::connect);
}

bool GetSocketEndpoint(SocketHandle socket, IpEndpoint& local)
{
    sockaddr_storage storage{};
    socklen_t length = sizeof(storage);
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&storage), &length) != 0)
        return false;
    FromSystem(storage, local);
    // An address of another family leaves IP_FAMILY_NONE and counts as a failure, although `local`
    // has then been reset.
    return local.family != IP_FAMILY_NONE;
}

int SendDatagram(SocketHandle socket, IpEndpoint const& to, void const* data, size_t size, int flags)
{
    sockaddr_storage storage;
    socklen_t const length = ToSystem(to, storage);
    if (length == 0) {
        errno = EAFNOSUPPORT;
        return -1;
    }
    // MSG_NOSIGNAL makes a broken connection an ordinary error instead of a SIGPIPE that could end
    // the process.
    ssize_t const sent =
        ::sendto(socket, data, size, flags | MSG_NOSIGNAL, reinterpret_cast<sockaddr const*>(&storage), length);
    return sent < 0 ? -1 : static_cast<int>(sent);
}

int WaitUntilReadable(SocketHandle socket, int64_t microseconds)
{
    // An fd_set has room only for descriptors below FD_SETSIZE; FD_SET on a larger one would write
    // outside it.
    if (socket < 0 || socket >= FD_SETSIZE)
        return -1;
    // A negative wait becomes a check that returns at once.
    if (microseconds < 0)
        microseconds = 0;
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(socket, &readable);
    timeval wait{};
    // The wait is split because tv_usec must stay below a million: 2500000 becomes 2 seconds and
    // 500000 microseconds.
    wait.tv_sec = static_cast<time_t>(microseconds / 1000000);
    wait.tv_usec = static_cast<suseconds_t>(microseconds % 1000000);
    int const ready = ::select(socket + 1, &readable, nullptr, nullptr, &wait);
    // With a single descriptor watched, select's count is 0 or 1. A signal during the wait also
    // gives -1, with EINTR.
    return ready < 0 ? -1 : ready;
}

bool FindReadableSockets(SocketHandle const* sockets, size_t count, uint8_t* readable)
{
    // poll takes a list, so FD_SETSIZE does not limit the descriptors here. It skips negative
    // ones, so a kInvalidSocket entry comes out as 0.
    std::vector<pollfd> polled(count);
    for (size_t i = 0; i < count; ++i) {
        polled[i].fd = sockets[i];
        polled[i].events = POLLIN;
    }
    // The zero time-out makes poll return at once; an empty list skips the call and succeeds.
    int const ready = count != 0 ? ::poll(polled.data(), static_cast<nfds_t>(count), 0) : 0;
    for (size_t i = 0; i < count; ++i)
        readable[i] = ready < 0 || (polled[i].revents & (POLLIN | POLLERR | POLLHUP | POLLNVAL)) != 0 ? 1 : 0;
    return ready >= 0;
}

int ReceiveDatagram(SocketHandle socket, void* buffer, size_t size, IpEndpoint* from)
{
    sockaddr_storage storage{};
    socklen_t length = sizeof(storage);
    // MSG_TRUNC gives the datagram's real length, so a cut one is seen.
    ssize_t const received =
        ::recvfrom(socket, buffer, size, MSG_DONTWAIT | MSG_TRUNC, reinterpret_cast<sockaddr*>(&storage), &length);
    // An empty queue also ends here; errno is then EAGAIN or EWOULDBLOCK, which tells it from a
    // real error.
    if (received < 0)
        return -1;
    if (from != nullptr)
        FromSystem(storage, *from);
    // The result can exceed what was stored: a 900-byte datagram read with a size of 512 returns
    // 900, so callers must compare it with `size` before using the buffer.
    return static_cast<int>(received);
}

int GetLastSocketErrorNumber()
{
    return errno;
}

bool ListIpInterfaces(std::vector<IpInterface>& interfaces, size_t limit)
{
    // Cleared first, so a failure leaves an empty list and not the previous one.
    interfaces.clear();
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return false;
    for (ifaddrs const* entry = list; entry != nullptr && interfaces.size() < limit; entry = entry->ifa_next) {
        // Entries without an address do occur and must be skipped before the family is read. An
        // interface with several IPv4 addresses appears once for each.
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET || (entry->ifa_flags & IFF_UP) == 0)
            continue;
        IpInterface found;
        if (entry->ifa_name != nullptr)
            found.name = entry->ifa_name;
        sockaddr_storage storage{};
        std::memcpy(&storage, entry->ifa_addr, sizeof(sockaddr_in));
        FromSystem(storage, found.address);
        if (entry->ifa_netmask != nullptr) {
            storage = sockaddr_storage{};
            std::memcpy(&storage, entry->ifa_netmask, sizeof(sockaddr_in));
            // The family is set by hand so that FromSystem takes the mask as IPv4 whatever the
            // system put in that field.
            storage.ss_family = AF_INET;
            FromSystem(storage, found.netmask);
        }
        interfaces.push_back(found);
    }
    ::freeifaddrs(list);
    return true;
}

uint16_t HostToNetwork16(uint16_t value)
{
    // On a little-endian machine 0x0050 becomes 0x5000; on a big-endian one the value is
    // unchanged.
    return htons(value);
}

uint32_t HostToNetwork32(uint32_t value)
{
    return htonl(value);
}

bool GetLocalHostName(std::string& name)
{
    char buffer[256] = {};
    // The last byte is held back and stays zero, so the text is terminated even if the system cuts
    // a long name.
    if (gethostname(buffer, sizeof(buffer) - 1) != 0) {
        name.clear();
        return false;
    }
    name = buffer;
    return true;
}

std::string GetSystemErrorText(int errorNumber)
{
    char text[256] = {};
    // The GNU form may return a static text instead of filling the buffer.
    char const* message = strerror_r(errorNumber, text, sizeof(text));
    // Copied into a string because the message may lie in `text`, which is gone after the return.
    return message != nullptr ? std::string(message) : std::string();
}

} // namespace GAME
