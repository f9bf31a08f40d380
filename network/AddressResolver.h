#pragma once

#include "core/Timer.h"
#include "network/NetworkAddress.h"

#include <cstdint>
#include <memory>
#include <string>

namespace GAME {

class ClientConnectionManager;
class NetPacket;
class NetworkKeyHolder;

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

} // namespace GAME
