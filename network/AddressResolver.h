#pragma once

#include "core/Timer.h"
#include "network/JoinAdmission.h"
#include "network/HostTable.h"
#include "network/NetworkAddress.h"
#include "platform/IpSockets.h"
#include "platform/SteamAPI.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace GAME {

class ClientConnectionManager;
class ConnectionVerifyPacket;
class NetPacket;
class ServerConnectRejectPacket;
class NetworkKeyHolder;
class NetworkConnection;
class ServerConnectAckPacket;
class ServerAddressResolver;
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
    // Whether the resolver serves the Steam user (the peer of a Steam join).
    virtual bool IsForSteamUser(SteamId) const { return false; }
    virtual bool Matches(NetPacket const&) { return false; }
    // The resolver as a server's, or null: asked of every resolver for
    // every request a flood sends, so no cast is made of each.
    virtual ServerAddressResolver* AsServerResolver() { return nullptr; }
    ServerAddressResolver const* AsServerResolver() const
    {
        return const_cast<NetworkAddressResolver*>(this)->AsServerResolver();
    }

    bool IsDone() const { return m_done; }
    bool IsStarted() const { return m_started; }

protected:
    bool m_done = false;
    bool m_keyExchangeStarted = false;
    std::unique_ptr<NetworkKeyHolder> m_keyHolder;
    bool m_started = false;
};

// The joining side of a connect attempt: asks the server until it answers
// or the attempt times out, then keys the manager's server connection and
// verifies it. The subclasses say where the server is and how it is reached.
//
// Only the server being joined moves the attempt: its answers count only
// once a request has gone, and only under the attempt's tag (a refusal also
// under tag 0, as an older server answers a first request). Over UDP the
// attempt counts itself in the game only once the server answers on the
// link its acknowledgement named: until then it repeats its verify, asks for
// an answer, and asks to join again while none comes, and its time-out
// keeps running. A loaded server answers a first request with a cookie,
// under which the attempt asks again. Main thread.
class ClientAddressResolver : public NetworkAddressResolver
{
public:
    // A request leaves after this long, and again after as long each time;
    // a verify the server has not answered for as long has the request go
    // again too.
    static constexpr int kResendInterval = 4000;
    // The attempt gives up this long after its first request.
    static constexpr int kAbortTime = 40000;
    // The reasons an attempt that ends without the server's refusal gives
    // the game, as a refusal's reason is given: no answer to any request in
    // time; an acknowledgement, but no answer on the link it named in time
    // (the path to that port is closed, or the link was); and no key pair,
    // tag or link of its own to be had on this machine.
    static constexpr char const kNoAnswer[] = "ServerDidNotAnswer";
    static constexpr char const kNoAnswerOnConnection[] = "ServerDidNotAnswerOnConnection";
    static constexpr char const kLocalProblem[] = "NetworkProblem";

    ClientAddressResolver(ClientConnectionManager& manager, std::wstring password);

    void Update() override;
    // Answers at the control socket: acknowledgements and refusals.
    void HandlePacket(NetPacket& packet) override;
    // A packet the server connection delivered before the game took the
    // link. While the attempt waits for the server to answer there, a
    // goodbye ends it with its reason (a seat the game no longer had:
    // "GameFull", as a refused request is told), and anything else is that
    // answer; before, it is handled as any packet (a Steam server refuses
    // over the link).
    void HandleLinkPacket(NetPacket& packet);
    // Sends nothing yet: the first request leaves on the first update after
    // the resend interval.
    void Start(NetworkAddress const& server, uint32_t tag) override;
    void Complete() override;

    uint32_t GetClientTag() const { return m_clientTag; }
    bool IsRequesting() const { return m_requesting; }
    // Acknowledged, the verify sent, and the server not heard on the link
    // yet.
    bool IsVerifying() const { return m_verifying; }

protected:
    virtual void SetServer(NetworkAddress const& server) = 0;
    // Says where the server answers this client, sends the request there
    // and logs it.
    virtual void SendRequest(ServerConnectRequestPacket& request) = 0;
    // Whether the packet came from the server being joined: over UDP from
    // the very address and port the requests go to.
    virtual bool IsFromServer(NetPacket const& packet) const = 0;
    // Logs the acknowledgement and points the connection where it says;
    // false (nothing done) for one this side does not take.
    virtual bool Acknowledged(ServerConnectAckPacket const& ack, NetPacket const& packet,
                              NetworkConnection& connection) = 0;
    // Sends what the server still needs once the link is verified; false
    // when the attempt ended there instead.
    virtual bool Verified() { return true; }
    // Whether the attempt is in at its acknowledgement: Steam names every
    // packet's sender, and the server answers on the link only once the
    // client proved its user.
    virtual bool JoinsAtAcknowledgement() const { return false; }
    void Abort(std::string const& reason);

    ClientConnectionManager& m_manager;
    std::wstring m_password;

private:
    void SendConnectRequest();
    void HandleReject(ServerConnectRejectPacket const& reject, NetPacket const& packet);
    void HandleAck(ServerConnectAckPacket const& ack, NetPacket const& packet);
    // The server answered on the link: the attempt is in.
    void Join();

    SystemTimer m_resendTimer;
    SystemTimer m_abortTimer;
    // While verifying: since the request went or was answered last, and
    // since the server was last asked to answer on the link.
    SystemTimer m_verifyTimer;
    SystemTimer m_answerRequestTimer;
    bool m_requesting = false;
    bool m_verifying = false;
    uint32_t m_clientTag;
    // The link the latest acknowledgement named, and its key.
    IPVNetworkAddress m_linkAddress;
    int m_linkHostId = -1;
    std::vector<uint8_t> m_linkKey;
};

// The joining side over UDP: the server's control socket answers, and the
// acknowledgement names the address its connection for this client has.
class DirectClientAddressResolver final : public ClientAddressResolver
{
public:
    using ClientAddressResolver::ClientAddressResolver;

private:
    void SetServer(NetworkAddress const& server) override;
    void SendRequest(ServerConnectRequestPacket& request) override;
    bool IsFromServer(NetPacket const& packet) const override;
    bool Acknowledged(ServerConnectAckPacket const& ack, NetPacket const& packet,
                      NetworkConnection& connection) override;

    IPVNetworkAddress m_serverAddress;
};

// The joining side over Steam peer-to-peer: the request goes to the server
// user's control channel, the link stays on this client's own channel, and
// once verified the client proves its Steam user with its ticket.
class SteamClientAddressResolver final : public ClientAddressResolver
{
public:
    using ClientAddressResolver::ClientAddressResolver;

    bool IsForSteamUser(SteamId user) const override { return user != 0 && user == m_server.GetSteamId(); }

private:
    void SetServer(NetworkAddress const& server) override;
    void SendRequest(ServerConnectRequestPacket& request) override;
    bool IsFromServer(NetPacket const& packet) const override;
    bool Acknowledged(ServerConnectAckPacket const& ack, NetPacket const& packet,
                      NetworkConnection& connection) override;
    bool Verified() override;
    bool JoinsAtAcknowledgement() const override { return true; }

    SteamNetworkAddress m_server;
};

// The hosting side of one client's join: admits or rejects its request,
// opens and keys a connection for it, answers repeats with the same
// connection and key, and lets the client's verify re-point that connection
// at the socket the client really sends from. Over UDP a request proves
// nothing about its sender, so it costs no seat: its connection waits
// outside the host table, with the host id the acknowledgement promised,
// and takes a seat only when a verify under the agreed key comes over it.
// Lives until its lifetime runs out; its manager then calls Complete and
// deletes it. Main thread.
class ServerAddressResolver : public NetworkAddressResolver
{
public:
    ServerAddressResolver* AsServerResolver() override { return this; }
    // How long the resolver answers the client's repeats.
    static constexpr int kLifetime = 160000;
    // Tags of given-up connections remembered; a late packet of an attempt
    // comes within seconds.
    static constexpr size_t kMaxDeadTags = 16;
    // Links waiting for their verify per client address: the current
    // attempt's and the one before, so that a request under another tag
    // written with the client's address cannot take the client's own link
    // away (see JoinAdmission).
    static constexpr size_t kMaxWaitingLinks = JoinAdmission::kMaxWaitingLinksPerSource;

    explicit ServerAddressResolver(ServerConnectionManager& manager);

    void Update() override;
    // Requests and verifies; every other packet is left alone.
    void HandlePacket(NetPacket& packet) override;
    void Complete() override;
    // A request from the client this resolver serves (by IP, ports aside);
    // once the client verified, under its tag only.
    bool Matches(NetPacket const& packet) override;
    // The live host of the client the packet comes from: over UDP, the one
    // still waiting for its verify whose connection is pointed at exactly the
    // packet's source.
    virtual HostTable::HostEntry* FindConnection(NetPacket const& packet);
    // Opens a connection to the client for the stored tag; the host id, or
    // -1.
    virtual int CreateConnection();

    uint32_t GetClientTag() const { return m_clientTag; }
    std::vector<uint32_t> const& GetDeadTags() const { return m_deadTags; }

    // A host id an acknowledgement promised, and the machine time it did.
    struct HostIdPromise
    {
        int hostId = -1;
        int time = 0;
    };
    // Over UDP: the links that wait for their verify, how many, what their
    // acknowledgements promised, and where and when each was first answered.
    size_t GetWaitingLinkCount() const { return m_waiting.size(); }
    void CollectPromises(std::vector<HostIdPromise>& promises) const;
    void CollectWaitingLinks(std::vector<JoinAdmission::WaitingLinkView>& links) const;
    // The system sockets of its waiting links.
    void CollectWaitingSockets(std::vector<SocketHandle>& sockets) const;
    // Lets the waiting link at `index` (in CollectWaitingLinks's order) go:
    // another client's needs the room. Its tag.
    uint32_t CloseWaitingLink(size_t index);
    // A waiting link of the tag, or null.
    NetworkConnection* FindWaitingLink(uint32_t tag);
    // Whether the resolver holds a link or a seat for the attempt the source
    // (address and port) makes under the tag.
    bool HoldsAttempt(IPVNetworkAddress const& source, uint32_t tag) const;
    // The Key blocks the resolver holds to answer repeats with, and one of
    // them for the tag.
    size_t GetKeyCount() const;
    bool GetTagKey(uint32_t tag, std::vector<uint8_t>& key) const;

protected:
    virtual void HandleRequest(ServerConnectRequestPacket const& request);
    virtual void HandleVerify(ConnectionVerifyPacket const& verify);
    // The live host of a verify with this resolver's tag; null (logged for
    // a dead or unknown tag) otherwise.
    HostTable::HostEntry* VerifiedHost(ConnectionVerifyPacket const& verify);
    // The host entry of an admitted request, made on its first arrival;
    // null while none can be made.
    HostTable::HostEntry* ConnectionFor(ServerConnectRequestPacket const& request);
    bool IsDeadTag(uint32_t tag) const;
    // Whether the client of the packet gave the tag up by starting over,
    // with this resolver or with one that has ended.
    bool IsGivenUp(uint32_t tag, NetPacket const& packet);
    // The client a packet is from, as the server keeps the tags it gave up:
    // over UDP the address it came from.
    virtual NetworkAddress const& ClientOf(NetPacket const& packet) const;
    // Answers the request with the reason, under the request's tag. A
    // refusal of the tag the resolver serves ends it, and a host still in
    // the handshake at the request's source goes; one of another tag leaves
    // the join as it is.
    void Reject(ServerConnectRequestPacket const& request, std::string const& reason);
    // The live host made for the current tag, or null.
    HostTable::HostEntry* HostOfTag();
    // The text the lifetime's end names the client by.
    virtual std::string DescribeClient() const { return m_clientAddress.ToString(); }
    // A connection bound for a client at `peer` and pointed there, outside
    // the host table; null when no port could be had.
    virtual std::unique_ptr<NetworkConnection> OpenWaitingConnection(IPVNetworkAddress const& peer);

    // A connection made for an admitted request, keyed, waiting for the
    // verify that seats its client. The request's source and tag name it,
    // and its Key block answers their repeats: never another source's
    // attempt under the same tag.
    struct WaitingLink
    {
        IPVNetworkAddress source;
        uint32_t tag = 0;
        std::unique_ptr<NetworkConnection> connection;
        std::vector<uint8_t> key;
        int promisedHostId = -1;
        int firstAnswered = 0;
        int latestAnswered = 0;
        std::vector<uint32_t> playerIds;
    };
    // The waiting link of the source's attempt under the tag, or null.
    WaitingLink* FindWaiting(IPVNetworkAddress const& source, uint32_t tag);
    WaitingLink const* FindWaiting(IPVNetworkAddress const& source, uint32_t tag) const;
    // Keys and opens a link for a new attempt and answers it; false when
    // nothing was made.
    bool OpenWaitingLink(ServerConnectRequestPacket const& request);
    // Answers a repeat of an attempt this resolver answered: its link, key
    // and host id again, within the source's rate.
    void AnswerRepeat(ServerConnectRequestPacket const& request);
    // Tells the source of a refused verify why, as a refused request is
    // told: under its tag, from the control socket.
    void RefuseAtVerify(WaitingLink const& link, char const* reason);
    void SendAck(ServerConnectRequestPacket const& request, NetworkConnection& connection, int hostId,
                 std::vector<uint8_t> const& key);
    // Reads the waiting links, seats the client whose verify came and lets
    // the links whose verify is overdue go.
    void UpdateWaitingLinks();
    // The verify came over the waiting link: it takes its seat, or is told
    // the game filled meanwhile.
    void SeatClient(WaitingLink& link, IPVNetworkAddress const& source);
    void DropWaiting(size_t index);
    // Ends the resolver when it holds nothing for anyone.
    void EndIfEmpty();

    ServerConnectionManager& m_manager;
    SystemTimer m_lifetimeTimer;
    // Where the client says it is, and where its request came from.
    IPVNetworkAddress m_clientAddress;
    IPVNetworkAddress m_sourceAddress;
    uint32_t m_clientTag = 0;
    // Tags of connections this resolver gave up when the client started over.
    std::vector<uint32_t> m_deadTags;
    // The host made for the current tag, and the Key block that keyed its
    // link and answers the repeats of its request, from where it came.
    int m_hostId = -1;
    std::vector<uint8_t> m_seatedKey;
    IPVNetworkAddress m_seatedSource;
    // Oldest first.
    std::vector<WaitingLink> m_waiting;
};

// The server's resolver for requests over UDP.
class DirectServerAddressResolver final : public ServerAddressResolver
{
public:
    using ServerAddressResolver::ServerAddressResolver;
};

// The server's resolver of one Steam user's join under one tag: the link is
// a Steam connection on the client's channel, keyed anew by every request,
// and the join ends with the client's ticket.
class SteamServerAddressResolver final : public ServerAddressResolver
{
public:
    using ServerAddressResolver::ServerAddressResolver;

    // The client's Steam address (user and channel) and its tag.
    void Start(NetworkAddress const& client, uint32_t tag) override;
    void HandlePacket(NetPacket& packet) override;
    // A request of the same user under the same tag.
    bool Matches(NetPacket const& packet) override;
    bool IsForSteamUser(SteamId user) const override { return user != 0 && user == m_client.GetSteamId(); }
    // The live host whose Steam link reaches the request's user.
    HostTable::HostEntry* FindConnection(NetPacket const& packet) override;
    int CreateConnection() override;

    SteamNetworkAddress const& GetClientAddress() const { return m_client; }

private:
    void HandleRequest(ServerConnectRequestPacket const& request) override;
    void HandleVerify(ConnectionVerifyPacket const& verify) override;
    std::string DescribeClient() const override { return m_client.ToString(); }
    // The Steam user this resolver serves: Steam says who sent what.
    NetworkAddress const& ClientOf(NetPacket const&) const override { return m_client; }

    SteamNetworkAddress m_client;
};

} // namespace GAME
