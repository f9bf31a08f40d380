#pragma once

#include "network/ConnectionManager.h"
#include "network/JoinAdmission.h"
#include "network/JoinMemory.h"
#include "network/RefusalLog.h"
#include "network/SourceRateLimiter.h"
#include "platform/IpSockets.h"
#include "platform/SteamAPI.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace GAME {

class NetworkAddressResolver;
class ServerAddressResolver;
class ServerAdvertiserList;
class ServerConnectRequestPacket;
class Socket;

// The hosting side of a session: host 0 is its own player, connected over
// loopback; clients join through the connect handshake at the control
// socket, which also answers LAN queries and pings. Main thread.
class ServerConnectionManager : public ConnectionManager
{
public:
    // Consecutive packets failing authentication after which a host is
    // dropped, when none of its packets passed for a while either.
    static constexpr uint32_t kMaxAuthFailures = 50;
    // Answers to LAN queries and pings one source address gets: a few at
    // once, then a few a second. Each answer is larger than what asked for
    // it, and a sender may write any address it likes as its source.
    static constexpr unsigned kControlAnswerBurst = 4;
    static constexpr unsigned kControlAnswersPerSecond = 2;
    static constexpr size_t kControlAnswerSources = 1024;
    // Answers to LAN queries all source addresses get together: a flood from
    // many addresses, each within its own share, still gets only a few dozen
    // a second. A LAN's browsers ask a few times each.
    static constexpr unsigned kQueryAnswerBurstInAll = 32;
    static constexpr unsigned kQueryAnswersPerSecondInAll = 32;
    // Answers to repeated connect requests one source address gets: a
    // client repeats every few seconds while its answers are lost.
    static constexpr unsigned kRepeatAnswerBurst = 4;
    static constexpr unsigned kRepeatAnswersPerSecond = 1;
    // New key pairs all source addresses get together a second: a request
    // from a new address costs two long exponentiations, and many addresses
    // can be written on datagrams. (The connections kept for them are the
    // settings' maxWaitingLinks.)
    static constexpr unsigned kNewKeyPairsPerSecondInAll = JoinAdmission::kNewKeyPairsPerSecondInAll;

    ServerConnectionManager();
    ~ServerConnectionManager() override;

    void Update(int milliseconds) override;
    // An admitted packet of a host; its header's host id is the delivering
    // host's (see Update).
    void HandlePacket(NetPacket* packet) override;
    void Initialize(NetworkMode mode) override;
    bool Shutdown() override;
    void DisconnectFromServer() override;
    bool SendPacketToHost(NetPacket& packet, int hostId) override;
    bool SendPacket(NetPacket& packet) override;
    bool SendPacketToServer(NetPacket& packet) override;
    bool SendPacketToGroup(NetPacket& packet, std::vector<uint32_t> const& objectIds) override;
    bool SendPacketExcluding(int hostId, NetPacket& packet) override;
    void DumpHostTable() override;
    void RemoveEntity(int hostId, uint32_t objectId) override;
    void InitializeControlSocket() override;
    // Internet mode: announces the server through its advertisers.
    bool StartInternet() override;
    // Opens the game and, in internet mode, starts advertising.
    void GlobalEnableNetwork() override;
    // A seat came free: the advertisers say so at once.
    void DisconnectHost(int hostId, char const* reason) override;
    // Null outside internet mode.
    ServerAdvertiserList* GetAdvertisers() const { return m_advertisers.get(); }
    void DumpStats() override;
    void DumpStatsToString(std::string& text) override;
    // Connects the server's own player as host 0 over loopback.
    bool ConnectToLoopback();
    // Connects the server's own player as host 0 over a UDP link to itself
    // instead; the arguments are not used.
    bool ConnectToLANServer(IPVNetworkAddress const& server, unsigned short port);

    // A packet that arrived at a control socket, from anyone: only the
    // discovery and handshake types are taken.
    void HandleControlSocketPacket(Socket& socket, NetPacket& packet);
    // The handshakes under way, one a joining client.
    size_t GetAddressResolverCount() const { return m_resolvers.size(); }
    // Links made for admitted requests that wait for their verify, and the
    // Key blocks kept to answer repeats with (each with its link, the seated
    // ones' with their joins): what strangers' requests hold.
    size_t GetWaitingLinkCount() const;
    size_t GetStoredTagKeyCount() const;

    // The resolver of a joining client over the infrastructure; null for one
    // this server cannot take joins over.
    std::unique_ptr<NetworkAddressResolver> CreateAddressResolver(NetworkInfrastructureType type, NetworkMode mode);
    // Binds the connection (to `bindAddress`, or from the next connection
    // port), points it at `peer` when given and enters it as a connecting
    // host with the tag. The host id, or -1 when it could not be bound or
    // the table is full; the connection is gone then.
    int CreateNewConnection(std::unique_ptr<NetworkConnection> connection, NetworkAddress const* bindAddress,
                            NetworkAddress const* peer, uint32_t clientTag);
    // A Key block this server acknowledged the client tag with, kept with
    // the link it keyed (a repeat of the request from the link's source is
    // answered with it); false when no running join holds one.
    bool GetClientTagHasAuthKey(uint32_t clientTag, std::vector<uint8_t>& key) const;
    // Makes the validation of the Steam players' tickets (internet mode's
    // Initialize does); a Steam player then enters the game only once Steam
    // authorised the user its link reaches.
    void EnableSteamAuthentication();
    // Steam authorised the user: its host is told so, and enters the game
    // if it said it was ready before.
    void CompleteSteamAuth(SteamId user);
    // The live host whose Steam link reaches the user, or -1.
    int FindSteamHost(SteamId user);

    // Whether a new attempt from the source could have a key pair made for
    // it now: its address's turn is due and the budget holds one for it (see
    // JoinAdmission). Counts nothing but the address as asking; a refusal is
    // logged within the request lines, and counts as load.
    bool MayHaveNewKeyPair(IPVNetworkAddress const& source);
    // The same, within the setting's number a second per address too, and
    // the key pair counted when so.
    bool AllowNewKeyPair(IPVNetworkAddress const& source);
    // Whether a repeated connect request from the source's IP address may be
    // answered now; counts it when so.
    bool MayAnswerRepeat(IPVNetworkAddress const& source);
    // Binds a client's connection from the next connection port (its
    // failures counted, not logged one by one) and points it at `peer`.
    bool BindClientConnection(NetworkConnection& connection, IPVNetworkAddress const& peer);
    // The address an acknowledgement names for a client's link bound at
    // `link`: on the internet the public address, on a LAN the settings'
    // reachable address when one is set, with the link's port; else the
    // link's own.
    IPVNetworkAddress AddressForClients(IPVNetworkAddress const& link) const;
    // Whether clients reach this server at an address other than its own,
    // through a router's or a relay's forwarded ports: its clients' links
    // then take only ports of the connection range (42852-42872), the ones
    // forwarded, and never one the system chooses. The range holds as many
    // links as it has ports, seated players' included: once it runs short,
    // a new link has a port only as a waiting one makes room (see
    // HasRoomForWaitingLink).
    bool KeepsLinksInForwardedRange() const;
    // The host id an acknowledgement promises a new client: the lowest one a
    // seat could take that no waiting link was promised, else the free one
    // promised to the fewest links, longest ago; -1 when the table has no
    // seat.
    int PromiseHostId();
    // Whether a link for a new attempt from the source could have room now
    // (see JoinAdmission::FindRoom); a shortage counts as load. With links
    // kept in the forwarded range, whose 21 ports are short of the table's
    // room from the start, an address keeps one waiting link (a new attempt
    // of its own takes that one's place), and once no port is free the
    // address holding the most gives one; each link only past its minimum
    // life.
    bool HasRoomForWaitingLink(IPVNetworkAddress const& source);
    // Makes that room, closing a link when it takes one (and logging it);
    // false when there is none. A closed link's port is free at once, for
    // the new link to bind.
    bool MakeRoomForWaitingLink(IPVNetworkAddress const& source);
    // Whether a waiting link may have something to read this frame: its
    // socket was readable at the frame's look, or it was not looked at.
    bool MayHaveArrived(NetworkConnection const& link) const;
    // Enters a verified client's connection as the connecting host of the
    // promised id; -1 when that id is taken or no seat is left (the client
    // is told so, and the connection goes).
    int SeatClient(std::unique_ptr<NetworkConnection> connection, int hostId, uint32_t clientTag);

    // The handshake's lines that anyone's request may cause, one kind each.
    enum RequestLine : unsigned
    {
        REQUEST_LINE_KEY_PAIR_RATE,
        REQUEST_LINE_REJECTED,
        REQUEST_LINE_NO_CONNECTION,
        REQUEST_LINE_BIND_FAILURE,
        REQUEST_LINE_LAPSED,
        REQUEST_LINE_KEY_REFUSED,
        REQUEST_LINE_REPEAT_RATE,
        REQUEST_LINE_FULL_AT_VERIFY,
        REQUEST_LINE_UNTAGGED,
        REQUEST_LINE_COOKIE,
        REQUEST_LINE_NO_ROOM,
        REQUEST_LINE_ROOM_MADE,
    };
    // Counts one line of the kind; true when it is to be written. A few of
    // each kind are written an interval and the rest summed up in one line,
    // however many requests come.
    bool CountRequestLine(RequestLine kind) { return m_requestLines.Count(kind); }
    uint64_t GetRequestLineCount(RequestLine kind) const { return m_requestLines.GetTotal(kind); }
    // Counts an acknowledgement's line, bounded the same way.
    bool CountAckLine() { return m_answerLines.Count(0); }

    // What is kept of joins that ended without a player; emptied by
    // Initialize.
    JoinMemory& GetJoinMemory() { return m_joinMemory; }
    // What new attempts may cost: cookies, load, budgets and room; cleared
    // by Initialize.
    JoinAdmission& GetAdmission() { return m_admission; }

private:
    // Binds the connection (to `bindAddress`, or from the next connection
    // port) and points it at `peer` when given.
    bool BindConnection(NetworkConnection& connection, NetworkAddress const* bindAddress, NetworkAddress const* peer);
    // Binds the connection to the first free port of the connection range
    // from the next connection port, trying each once; the port, or -1.
    int BindInForwardedRange(NetworkConnection& connection);
    // Whether some port of the connection range is free now at the local
    // address: a throwaway socket tries them, so that no key pair is made
    // for a link without one.
    bool HasFreeForwardedPort() const;
    // Where a new link for the source has room among the waiting `links`
    // now, the forwarded range included; `rangeShort` tells whether the
    // range had no port free.
    JoinAdmission::Room FindWaitingRoom(std::vector<JoinAdmission::WaitingLinkView> const& links,
                                        IPVNetworkAddress const& source, bool& rangeShort);
    // Marks the host the table just entered under the id as connecting, the
    // connection now the table's, and republishes a game that filled up.
    void EnterConnectingHost(std::unique_ptr<NetworkConnection> connection, int hostId);
    // The resolvers of joins over UDP and Steam.
    std::vector<ServerAddressResolver*> ServerResolvers() const;
    // Whether the admission's verdict on a key pair for the source grants
    // it; a refusal is logged, and any but the address's own rate counts as
    // load.
    bool KeyPairGranted(IPVNetworkAddress const& source, JoinAdmission::KeyPairVerdict verdict);
    // Looks once at every waiting link's socket for something to read: a
    // flood's links are hundreds, each idle until its verify.
    void LookAtWaitingLinks();
    void DeliverHostPackets(HostTable::HostEntry& entry);
    void DropFailingHosts();
    void AnswerQuery(Socket& socket, NetPacket& query);
    // Whether the sender of a query or ping (`what`) is within its rate of
    // answers; the answer is counted when it is.
    bool MayAnswer(NetPacket const& packet, char const* what);
    // Whether a LAN query within its sender's share is within the share of
    // all senders together; the answer is counted when it is.
    bool MayAnswerAnyQuery(NetPacket const& query);
    // Disconnects the server's own player and deletes its link and entry.
    void DetachOwnPlayer();
    // Enters the server connection as host 0, connected, pointed at `peer`;
    // false (with the message logged) when there is no peer or host 0 is
    // not to be had.
    bool AttachOwnPlayer(NetworkAddress const* peer, char const* failure);
    // A Steam player's ticket, validated for the user its link reaches.
    void HandleSteamAuthRequest(int hostId, NetPacket& packet);
    // Removes the router's forwarding of the control socket's port.
    void UnmapControlPort();
    // Tells the host its user may not play, and disconnects it.
    void RefuseSteamUser(int hostId, SteamId user);
    // Whether the host may enter the game: a Steam player once authorised.
    bool IsAuthorisedToPlay(HostTable::HostEntry const& entry);
    // The host is ready and may play: its game packets flow from now on.
    void EnableHost(HostTable::HostEntry& entry);
    // A resolver for a connect request no running one serves.
    void StartResolverFor(NetPacket const& request);
    // Whether a request that reached the control socket goes on to the
    // resolvers: a repeat of an attempt under way always does; a new attempt
    // on a loaded server only with its source's cookie as its tag or as a
    // repeat of an answered request, the others answered with a cookie.
    bool AdmitNewAttempt(NetPacket const& request);
    // Whether a running join holds a link or a seat for the request's source
    // and tag.
    bool IsAttemptUnderWay(ServerConnectRequestPacket const& request) const;

    std::vector<std::unique_ptr<NetworkAddressResolver>> m_resolvers;
    JoinAdmission m_admission;
    // The waiting links' sockets at the frame's look, in order, and whether
    // each had something to read.
    std::vector<std::pair<SocketHandle, bool>> m_waitingReadiness;
    SourceRateLimiter m_repeatAnswers{kRepeatAnswersPerSecond, kRepeatAnswerBurst, kControlAnswerSources};
    RefusalLog m_requestLines;
    RefusalLog m_answerLines;
    JoinMemory m_joinMemory;
    std::unique_ptr<ServerAdvertiserList> m_advertisers;
    // The router forwards this UDP port (the control socket's) to us.
    uint16_t m_mappedPort = 0;
    SourceRateLimiter m_controlAnswers{kControlAnswersPerSecond, kControlAnswerBurst, kControlAnswerSources};
    // One source stands for all: every query is counted under the address of
    // no family.
    SourceRateLimiter m_allQueryAnswers{kQueryAnswersPerSecondInAll, kQueryAnswerBurstInAll, 1};
    // The control socket's lines per datagram, bounded like refusals.
    RefusalLog m_controlLines;
};

} // namespace GAME
