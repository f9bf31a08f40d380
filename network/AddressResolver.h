#pragma once

#include "core/Timer.h"
#include "network/HostTable.h"
#include "network/NetworkAddress.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace GAME {

class ClientConnectionManager;
class ConnectionVerifyPacket;
class NetPacket;
class NetworkKeyHolder;
class ServerConnectRequestPacket;
class ServerConnectionManager;

// One side's part in a connect handshake: sees every packet its manager
// receives, keeps what belongs to it, and reports when it is done; its
// manager then calls Complete and deletes it. Main thread.
class NetworkAddressResolver
{
public:
    NetworkAddressResolver();
    virtual ~NetworkAddressResolver();
    NetworkAddressResolver(NetworkAddressResolver const&) = delete;
    NetworkAddressResolver& operator=(NetworkAddressResolver const&) = delete;

    // Timers; once a frame.
    virtual void Update() {}
    virtual void HandlePacket(NetPacket&) {}
    // The peer's address and a client tag.
    virtual void Start(NetworkAddress const&, uint32_t) {}
    virtual void Complete() { m_done = false; }
    virtual bool Matches(NetPacket const&) { return false; }

    bool IsDone() const { return m_done; }
    bool IsStarted() const { return m_started; }

protected:
    bool m_done = false;
    bool m_keyExchangeStarted = false;
    std::unique_ptr<NetworkKeyHolder> m_keyHolder;
    bool m_started = false;
};

// The joining side over UDP: asks the server at its control socket until it
// answers or the attempt times out, then re-points and keys the manager's
// server connection and verifies it.
class DirectClientAddressResolver final : public NetworkAddressResolver
{
public:
    // A request leaves after this long, and again after as long each time.
    static constexpr int kResendInterval = 4000;
    // The attempt gives up this long after its first request.
    static constexpr int kAbortTime = 40000;

    DirectClientAddressResolver(ClientConnectionManager& manager, std::wstring password);

    void Update() override;
    void HandlePacket(NetPacket& packet) override;
    // Sends nothing yet: the first request leaves on the first update after
    // the resend interval.
    void Start(NetworkAddress const& server, uint32_t tag) override;
    void Complete() override;

    uint32_t GetClientTag() const { return m_clientTag; }
    bool IsRequesting() const { return m_requesting; }

private:
    void SendConnectRequest();
    void Abort(std::string const& reason);

    ClientConnectionManager& m_manager;
    SystemTimer m_resendTimer;
    SystemTimer m_abortTimer;
    bool m_requesting = false;
    uint32_t m_clientTag;
    IPVNetworkAddress m_serverAddress;
    std::wstring m_password;
};

// The hosting side of one client's join: admits or rejects its request,
// opens and keys a connection for it, answers repeats with the same
// connection and key, and lets the client's verify re-point that connection
// at the socket the client really sends from. Lives until its lifetime runs
// out; its manager then calls Complete and deletes it. Main thread.
class ServerAddressResolver : public NetworkAddressResolver
{
public:
    // How long the resolver answers the client's repeats.
    static constexpr int kLifetime = 160000;

    explicit ServerAddressResolver(ServerConnectionManager& manager);

    void Update() override;
    // Requests and verifies; every other packet is left alone.
    void HandlePacket(NetPacket& packet) override;
    void Complete() override;
    // A request from the client this resolver serves (by IP, ports aside).
    bool Matches(NetPacket const& packet) override;
    // The live host whose UDP connection is pointed at exactly the packet's
    // source.
    HostTable::HostEntry* FindConnection(NetPacket const& packet);
    // Opens a connection to the stored source for the stored tag; the host
    // id, or -1.
    int CreateConnection();

    uint32_t GetClientTag() const { return m_clientTag; }
    std::vector<uint32_t> const& GetDeadTags() const { return m_deadTags; }

private:
    void HandleRequest(ServerConnectRequestPacket const& request);
    void HandleVerify(ConnectionVerifyPacket const& verify);
    // The host entry of an admitted request, made on its first arrival;
    // null while none can be made.
    HostTable::HostEntry* ConnectionFor(ServerConnectRequestPacket const& request);
    bool IsDeadTag(uint32_t tag) const;

    ServerConnectionManager& m_manager;
    SystemTimer m_lifetimeTimer;
    // Where the client says it is, and where its request came from.
    IPVNetworkAddress m_clientAddress;
    IPVNetworkAddress m_sourceAddress;
    uint32_t m_clientTag = 0;
    // Tags of connections this resolver gave up when the client started over.
    std::vector<uint32_t> m_deadTags;
};

// The server's resolver for requests over UDP.
class DirectServerAddressResolver final : public ServerAddressResolver
{
public:
    using ServerAddressResolver::ServerAddressResolver;
};

} // namespace GAME
