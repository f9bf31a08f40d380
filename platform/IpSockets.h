#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace GAME {

// The few IP socket calls the networking code needs, over the system's
// datagram sockets. Endpoints travel in a system-independent form; only this
// layer knows the system's socket address structures. Any thread may call
// these on sockets it owns.

enum IpFamily : uint32_t
{
    IP_FAMILY_NONE = 0,
    IP_FAMILY_V4 = 1,
    IP_FAMILY_V6 = 2,
};

// An IPv4 address uses the first 4 bytes of `address`. The port and the
// address bytes are in network byte order; the flow label and the scope are
// host values (IPv6 only).
struct IpEndpoint
{
    IpFamily family = IP_FAMILY_NONE;
    uint16_t port = 0;
    uint8_t address[16] = {};
    uint32_t flowInfo = 0;
    uint32_t scopeId = 0;
};

// Parses a numeric address of the family (no name look-up: text that is not
// an address fails). On success fills the family, the address and, for IPv6,
// the scope; the port is left alone.
bool ParseNumericIpAddress(IpFamily family, char const* text, IpEndpoint& endpoint);
// The address in the system's text form, without the port; a non-zero IPv6
// scope follows as "%<scope>". Empty when the family is neither.
std::string FormatIpAddress(IpEndpoint const& endpoint);

using SocketHandle = int;
constexpr SocketHandle kInvalidSocket = -1;

// A datagram socket of the family, or kInvalidSocket.
SocketHandle OpenUdpSocket(IpFamily family);
// Makes calls on the socket return at once instead of waiting.
bool SetSocketNonBlocking(SocketHandle socket);
// The system's receive or send buffer of the socket, in bytes.
bool SetSocketBufferSize(SocketHandle socket, bool receive, int bytes);
bool GetSocketBufferSize(SocketHandle socket, bool receive, int& bytes);
// Lets another socket bind the same address (SO_REUSEADDR).
bool SetSocketReuseAddress(SocketHandle socket);
// Lets the socket send to broadcast addresses (SO_BROADCAST).
bool SetSocketBroadcast(SocketHandle socket);
void CloseSocket(SocketHandle socket);
bool BindSocket(SocketHandle socket, IpEndpoint const& local);
// Aims a datagram socket at one peer: it then hears only that peer, and a
// peer with no socket listening shows as a refused receive (ECONNREFUSED).
bool ConnectSocket(SocketHandle socket, IpEndpoint const& peer);
// Where the socket is bound; false when the system cannot say.
bool GetSocketEndpoint(SocketHandle socket, IpEndpoint& local);
// The bytes sent, or -1. `flags` go to the system as they are (the values
// that exist on both systems mean the same there).
int SendDatagram(SocketHandle socket, IpEndpoint const& to, void const* data, size_t size, int flags = 0);
// Waits at most `microseconds` for the socket to become readable: 1 when it
// is, 0 on a time-out, -1 on an error.
int WaitUntilReadable(SocketHandle socket, int64_t microseconds);
// Whether each of `count` sockets has something to read (a datagram, or an
// error to take) now, without waiting: one call for many sockets that are
// mostly idle. False when the system could not say; `readable` is then all
// ones, so that each is read as if it had.
bool FindReadableSockets(SocketHandle const* sockets, size_t count, uint8_t* readable);
// Takes the next waiting datagram without blocking: at most `size` bytes are
// stored, and the result is the datagram's whole length (larger than `size`
// when it was cut), or -1 when none waits or on an error.
int ReceiveDatagram(SocketHandle socket, void* buffer, size_t size, IpEndpoint* from);

// The system's error number of the calling thread's last failed socket
// call above; read it before anything else can fail.
int GetLastSocketErrorNumber();

// An IPv4 interface of the machine that is up.
struct IpInterface
{
    IpEndpoint address;
    IpEndpoint netmask;
    // The system's name of the interface ("eth0").
    std::string name;
};
// The machine's IPv4 interfaces, at most `limit`, in the system's order;
// false when the system cannot list them. Built anew on each call.
bool ListIpInterfaces(std::vector<IpInterface>& interfaces, size_t limit);

// The machine's host name, at most 255 bytes; false (with the error number
// for GetLastSocketErrorNumber) when the system cannot say.
bool GetLocalHostName(std::string& name);

// Host values in network byte order, as endpoints and socket addresses hold
// them.
uint16_t HostToNetwork16(uint16_t value);
uint32_t HostToNetwork32(uint32_t value);

// The system's message for an error number; empty when it has none.
std::string GetSystemErrorText(int errorNumber);

} // namespace GAME
