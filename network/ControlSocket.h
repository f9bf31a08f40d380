#pragma once

#include <cstdint>
#include <memory>

namespace GAME {

class IPVNetworkAddress;
class Socket;
class UdpSocket;

// The control sockets of a session's managers listen at fixed ports: a
// server's is where clients send queries and connect requests.
constexpr uint16_t kServerControlPort = 42805;
constexpr uint16_t kClientControlPort = 42804;
// Control sockets take datagrams as large as UDP carries.
constexpr unsigned kControlSocketMTU = 65507;

// The Steam control socket of internet mode: Steam's control channel 0,
// where connect requests and their answers travel.
std::unique_ptr<Socket> OpenSteamControlSocket();

// A UDP control socket at `address` (IPv4 or IPv6 by its family) bound to the
// preferred port unless another socket holds it, else to one the system
// chooses; `boundPort` receives the port in host order, 0 when neither bind
// worked (the socket is returned unbound, and the failure logged once).
std::unique_ptr<UdpSocket> OpenControlSocket(IPVNetworkAddress const& address, uint16_t preferredPort, bool broadcast,
                                             uint16_t& boundPort);

} // namespace GAME
