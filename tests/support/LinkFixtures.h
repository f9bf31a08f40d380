#pragma once

#include "network/ConnectAdmission.h"
#include "network/NetworkConnection.h"
#include "network/NetworkConnectionSettings.h"
#include "network/NetworkKeyExchange.h"
#include "network/Socket.h"
#include "tests/support/LossDraw.h"
#include "tests/support/RecordingSocket.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace GAME::Test {

// A connection over a RecordingSocket, bound and connected: what it sends
// collects as datagrams, and a test feeds it datagrams of its choice.
class RecordingConnection final : public NetworkConnection
{
public:
    explicit RecordingConnection(unsigned mtu = 1400);

    NetworkAddress& GetDefaultAddress() override { return m_address; }
    RecordingSocket& GetRecordingSocket() { return *static_cast<RecordingSocket*>(GetSocket()); }

    // Sends the queued bytes out and takes every datagram sent so far.
    std::vector<std::vector<uint8_t>> TakeDatagrams();
    // A datagram as if it had come from the peer (or from `source`); read at
    // the next update.
    void Deliver(std::vector<uint8_t> const& datagram, IPVNetworkAddress const& source = IPVNetworkAddress());
    // Every packet the connection handed to its manager so far.
    std::vector<std::unique_ptr<NetPacket>> TakeInbound();

private:
    LoopbackNetworkAddress m_address;
};

// The packets a datagram holds, in order (split as a socket would, with the
// engine's packet creator).
std::vector<std::unique_ptr<NetPacket>> PacketsOf(std::vector<uint8_t> const& datagram);
// A packet for the manager: an MTU test packet of `size` bytes whose payload
// starts with `tag` (little-endian), so a test can tell the packets apart.
std::unique_ptr<NetPacket> TaggedPacket(uint32_t tag, unsigned size = 40);
// The tag TaggedPacket put in, or UINT32_MAX for another packet.
uint32_t TagOf(NetPacket const& packet);

// Wraps the socket of a connection and spoils its datagrams on their way
// out, from a seeded generator so a failure repeats: some are dropped, some
// sent twice, some held back behind the next. Everything else passes to the
// wrapped socket. Frame thread only.
class LossySocket final : public Socket
{
public:
    LossySocket(std::unique_ptr<Socket> inner, uint32_t seed, LossProfile profile);
    ~LossySocket() override;

    int SendDatagram(uint8_t const* bytes, int length, int flags) override;
    // Also sends a datagram still held back.
    void Update() override;
    bool Connect(NetworkAddress const& address) override { return m_inner->Connect(address); }
    bool Bind(NetworkAddress const& address) override { return m_inner->Bind(address); }
    NetworkAddress& GetLocalAddress() override { return m_inner->GetLocalAddress(); }
    NetworkAddress& GetRemoteAddress() override { return m_inner->GetRemoteAddress(); }
    NetPacket* Receive() override { return m_inner->Receive(); }
    void Disconnect() override { m_inner->Disconnect(); }

    Socket& GetInner() { return *m_inner; }
    // A socket error as a failed send would record it.
    void InjectError(int code) { LogError(code); }
    int GetDropped() const { return m_dropped; }
    int GetDuplicated() const { return m_duplicated; }
    int GetReordered() const { return m_reordered; }

private:
    std::unique_ptr<Socket> m_inner;
    LossDraw m_draw;
    std::vector<uint8_t> m_held;
    bool m_holding = false;
    int m_heldUpdates = 0;
    int m_dropped = 0;
    int m_duplicated = 0;
    int m_reordered = 0;
};

// Puts a LossySocket around the connection's socket.
void MakeLossy(NetworkConnection& connection, uint32_t seed, LossProfile profile = {});

// Settings in force while it lives; the earlier ones come back after.
template <typename Settings, Settings const& (*Get)(), void (*Set)(Settings const&)> class ScopedSettings
{
public:
    explicit ScopedSettings(Settings const& settings) : m_previous(Get()) { Set(settings); }
    ~ScopedSettings() { Set(m_previous); }
    ScopedSettings(ScopedSettings const&) = delete;
    ScopedSettings& operator=(ScopedSettings const&) = delete;

private:
    Settings m_previous;
};
using ScopedConnectionSettings =
    ScopedSettings<NetworkConnectionSettings, GetNetworkConnectionSettings, SetNetworkConnectionSettings>;
using ScopedKeySettings = ScopedSettings<NetworkKeySettings, GetNetworkKeySettings, SetNetworkKeySettings>;

// The settings in force with the managers' own address and the LAN
// broadcast both on 127.0.0.1, where the tests' servers and clients meet.
NetworkConnectionSettings LoopbackLanSettings();

// Lets a socket of the test bind the manager's UDP control ports too, as a
// stranger on the machine who can send from them would: the managers bind
// theirs without address reuse, and only sockets that both allow it share a
// port. The latest socket bound hears what comes to the port while it lives.
void ShareControlPorts(ConnectionManager const& manager);

// The machine time the join fixtures start their clock at. A client's tag is
// the machine time it is made at: a fixture that took the clock as the
// process left it would join under 0 when it runs first in its own process,
// and under whatever the tests before it left otherwise.
constexpr int kJoinStartTime = 5000;

// A LAN game of one player out of four, level 10 within 15: what the tests'
// clients, sending no password, level or mod of their own, are admitted to.
SessionDescription AdmittingLanGame();

} // namespace GAME::Test
