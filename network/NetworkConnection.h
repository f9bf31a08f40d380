#pragma once

#include "core/SHA1.h"
#include "core/Timer.h"
#include "network/ConnectionManager.h"
#include "network/NetworkAddress.h"
#include "network/NetworkConnectionSettings.h"
#include "network/NetworkLinkStats.h"
#include "network/RefusalLog.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace GAME {

class FragmentPacket;
class NetPacket;
class NetworkPacketCreatorBase;
class Socket;

// One peer's link over an unreliable datagram socket: every in-band packet
// is numbered, signed, kept until acknowledged and delivered to the other
// side once and in order; gaps are asked for again, large packets travel as
// fragments, heartbeats measure the ping and notice a lost peer, and a small
// out-of-band control channel has its own acknowledgements. The subclasses
// bring the socket (UDP, loopback, Steam). A link connected to an IP peer
// takes packets only from that address and port, checked before anything
// else, and only the peer's authentic packets move it: strangers and
// forgeries are counted and dropped. There is no thread: the owner
// calls Update once a frame, and Send and GetNextPacket between updates, all
// on the frame thread.
class NetworkConnection
{
public:
    static constexpr unsigned kDefaultMaxPingSamples = 12;
    static constexpr unsigned kReadyMaxPingSamples = 6;
    // The ping sample of a heartbeat not yet answered.
    static constexpr int kUnansweredPing = 9999;
    static constexpr unsigned kMaxKeyLength = 16;
    // What a received packet may be refused for, each counted apart.
    enum Refusal : unsigned
    {
        // Sent from an address other than the peer's.
        REFUSED_OTHER_SOURCE,
        REFUSED_BAD_SIGNATURE,
        // Numbered too far past the last packet delivered in order.
        REFUSED_BEYOND_WINDOW,
        // A fragment whose count, number or size cannot be a real sender's.
        REFUSED_BAD_FRAGMENT,
        // A fragment, or an incomplete packet, that assembly memory had no
        // room for.
        REFUSED_ASSEMBLY_FULL,
        // A resend request the link has answered already.
        REFUSED_ANSWERED_REQUEST,
        REFUSED_DUPLICATE,
    };
    // A link asks for an acknowledgement of a crowded transmit store at most
    // this often.
    static constexpr int kStoreHeartbeatInterval = 1000;
    // Gaps asked for again in one update at most; the rest wait for the next.
    static constexpr unsigned kMaxReRequestsPerUpdate = 8;
    // How long a gap waits to be asked for again before the link has
    // measured a round trip (within the settings' floor and timeout).
    static constexpr int kUnmeasuredReRequestWait = 1000;

    NetworkConnection(NetworkMode mode, NetworkInfrastructureType type);
    NetworkConnection(NetworkConnection const&) = delete;
    NetworkConnection& operator=(NetworkConnection const&) = delete;

    // The address a subclass stands for while it has no socket.
    virtual NetworkAddress& GetDefaultAddress() = 0;
    virtual ~NetworkConnection();
    virtual bool Bind(NetworkAddress const& address);
    // The bound port in host byte order, or -1. Only the UDP connection
    // searches a range.
    virtual int BindPortRange(IPVNetworkAddress const& localAddress, bool useUPnP, uint16_t startPort,
                              uint16_t lowestPort, uint16_t highestPort);
    virtual bool Connect(NetworkAddress const& address);
    virtual void CancelSteamTicket(ConnectionManager* manager);
    virtual void EndSteamAuthSession(ConnectionManager* manager);

    bool Disconnect();
    NetworkAddress& GetLocalAddress();
    NetworkAddress& GetRemoteAddress();
    unsigned GetMTU();

    // The bytes the last socket call took; 0 on any refusal. The caller
    // keeps the packet.
    int Send(NetPacket& packet);
    // An out-of-band packet on the control channel, kept for one resend when
    // reliable.
    int SendControl(NetPacket& packet, bool reliable);
    void Update();
    // The oldest packet received for the connection manager, or null.
    std::unique_ptr<NetPacket> GetNextPacket();

    // The oldest answered sample in the window (not an average); 9999 when
    // none is answered.
    int GetPing() const;
    void AddPingSample(int milliseconds);
    // Also true once the peer has left the transmit store to fill to its
    // hard limit.
    bool IsLinkLost() const;
    // Heartbeats answered since construction, and the round trip of the
    // latest answer in milliseconds (0 before one).
    uint64_t GetAnsweredHeartbeatCount() const { return m_answeredHeartbeats; }
    int GetLastRoundTrip() const { return m_lastRoundTrip; }
    // How long a gap in what the link received waits before it is asked for
    // again, in milliseconds: twice the smoothed round trip and four times
    // its variation (answered resend requests and heartbeats measure it),
    // within the settings' floor and timeout. A gap the peer has said nothing
    // since waits twice as long each time, up to that timeout.
    int GetReRequestWait() const;

    // Whether an authentic packet came from the peer the link is pointed at
    // now (Connect starts afresh).
    bool HasHeardFromPeer() const { return m_heardFromPeer; }
    // Until the peer is heard from, the stored in-band packet `sequence` goes
    // again every resend interval: a packet that tells the peer where this
    // link is (the connection verify) must not be lost for good, and the
    // peer answers on this link only once it has arrived.
    void RepeatUntilHeard(uint32_t sequence);
    // Whether the peer acknowledged every in-band packet up to `sequence`.
    bool IsAcknowledged(uint32_t sequence) const { return m_acknowledgedThrough >= sequence; }
    // Asks the peer to acknowledge what it has now (a heartbeat outside the
    // period, which leaves the ping window alone).
    void RequestAcknowledgement();
    // Sends again the oldest stored packets the peer has not acknowledged, at
    // most `limit` of them, whenever asked: a link about to close cannot wait
    // for the peer to ask. How many went.
    unsigned ResendUnacknowledged(size_t limit);

    // Keys are at most 16 bytes (longer ones are cut); the newest signs.
    void SetKey(uint8_t const* key, size_t length);
    void CleanKeyList();
    // Leaves no key: nothing is signed and every packet is refused.
    void RemoveAllKeys() { m_keys.clear(); }
    // Whether a connection verify from `address` was taken here under an
    // agreed key: the one packet a link takes from outside its peer's
    // address, so the handshake may re-point the link there.
    bool IsVerifiedSource(IPVNetworkAddress const& address) const
    {
        return m_verifiedSource.IsValid() && m_verifiedSource == address;
    }
    size_t GetKeyCount() const { return m_keys.size(); }
    std::vector<uint8_t> const& GetNewestKey() const;
    // Writes the signature of the `length` bytes into their `size` bytes at
    // `offset`; nothing without a key.
    void SignPacket(uint8_t* bytes, unsigned length, unsigned offset, unsigned size) const;
    // Whether some listed key, newest first, signed the bytes. The signature
    // field is left zeroed.
    bool AuthenticatePacket(uint8_t* bytes, unsigned length, unsigned offset, unsigned size) const;
    // The same check without the log line: a flood of forgeries must not
    // flood the log.
    bool IsAuthentic(uint8_t* bytes, unsigned length, unsigned offset, unsigned size) const;

    // What the connection managers read and set.
    Socket* GetSocket() const { return m_socket.get(); }
    // Replaces the socket (tests put a wrapper around it); the old one is
    // returned.
    std::unique_ptr<Socket> ReplaceSocket(std::unique_ptr<Socket> socket);
    bool IsBound() const { return m_bound; }
    bool IsConnected() const { return m_connected; }
    bool GetHeartbeatsEnabled() const { return m_heartbeatsEnabled; }
    void SetHeartbeatsEnabled(bool enabled) { m_heartbeatsEnabled = enabled; }
    unsigned GetMaxPingSamples() const { return m_maxPingSamples; }
    void SetMaxPingSamples(unsigned samples) { m_maxPingSamples = samples; }
    bool GetStatisticsGathering() const { return m_statisticsGathering; }
    void SetStatisticsGathering(bool enabled) { m_statisticsGathering = enabled; }
    uint32_t GetAuthFailures() const { return m_authFailures; }
    void SetAuthFailures(uint32_t failures) { m_authFailures = failures; }
    // Machine time of the latest packet that passed authentication, or of
    // the construction before one did.
    int GetLastAuthenticTime() const { return m_lastAuthenticTime; }
    NetworkLinkStats& GetStats() { return m_stats; }
    void SetPacketTracing(bool enabled) { m_packetTracing = enabled; }
    void SetLinkLogging(bool enabled) { m_linkLogging = enabled; }
    void SetDropPercent(int percent) { m_dropPercent = percent; }
    NetworkInfrastructureType GetInfrastructureType() const { return m_infrastructureType; }
    NetworkMode GetNetworkMode() const { return m_networkMode; }

    // The state behind the reliability, for tests and the statistics.
    uint32_t GetNextSequence() const { return m_nextSequence; }
    uint32_t GetLastInOrder() const { return m_lastInOrder; }
    size_t GetTransmitStoreSize() const { return m_transmitStore.size(); }
    uint32_t GetOldestStoredSequence() const;
    size_t GetReceiveStoreSize() const { return m_receiveStore.size(); }
    size_t GetControlStoreSize() const { return m_controlStore.size(); }
    size_t GetOpenAssemblyCount() const { return m_fragmentAssemblies.size(); }
    // Packets resent on request since construction.
    uint64_t GetResentPacketCount() const { return m_resentPackets; }
    // Received packets refused for the reason since construction; other
    // sources' datagrams the socket dropped unread count as one each.
    uint64_t GetRefusedCount(Refusal reason) const;
    // Bytes the incomplete fragmented packets hold, with their bookkeeping.
    size_t GetAssemblyBytes() const { return m_assemblyBytes; }

    // Where packets rebuilt from fragments come from while there is no
    // engine (the engine's creator serves otherwise). Not owned.
    void SetNetPacketCreator(NetworkPacketCreatorBase* creator) { m_creator = creator; }

protected:
    std::unique_ptr<Socket> m_socket;
    bool m_bound = false;
    bool m_connected = false;
    bool m_heartbeatsEnabled = false;

private:
    struct TransmitRecord
    {
        std::vector<uint8_t> data;
        std::vector<std::vector<uint8_t>> fragments;
        uint32_t sequence = 0;
        int sentTime = 0;
        uint32_t resends = 0;
        // In-band records: when the record was last resent, if ever.
        int resentTime = 0;
        bool resent = false;
    };
    struct ReceiveEntry
    {
        std::unique_ptr<NetPacket> packet;
        // For a packet after a gap: when the gap was last asked for, and how
        // many times in a row the peer had said nothing since the ask before.
        bool asked = false;
        int askedTime = 0;
        unsigned silentAsks = 0;
    };
    // A key and its HMAC state, made ready when the key is set.
    struct Key
    {
        std::vector<uint8_t> bytes;
        HMACSHA1Key hmac;
    };
    using Fragments = std::vector<std::unique_ptr<FragmentPacket>>;
    struct FragmentAssembly
    {
        uint32_t sequence = 0;
        uint32_t fragmentCount = 0;
        uint32_t heldBytes = 0;
        // heldBytes and what each fragment costs besides.
        size_t cost = 0;
        int createdTime = 0;
        Fragments fragments;
    };

    // The packet itself, or the packet its fragment completes, whose
    // fragments are then handed over in `fragments`; null while a packet
    // waits for more fragments or a fragment is refused.
    std::unique_ptr<NetPacket> JoinFragment(std::unique_ptr<NetPacket> packet, Fragments& fragments);
    bool IsFragmentAcceptable(FragmentPacket const& fragment) const;
    std::unique_ptr<NetPacket> JoinAssembly(FragmentAssembly& assembly);
    void ExpireAssemblies();
    // Makes room for `cost` more bytes of fragments by dropping the oldest
    // assemblies other than the one of `keepSequence`; false when even that
    // leaves too little.
    bool MakeAssemblyRoom(size_t cost, uint32_t keepSequence);
    void DropAssembly(std::deque<FragmentAssembly>::iterator assembly);
    bool IsFromPeer(NetPacket const& packet) const;
    // A packet from where an authentic verify came, itself signed with the
    // agreed key: the peer's until the handshake re-points the link there
    // (the verify's datagram carries the packets sent after it).
    bool IsFromVerifiedSource(NetPacket const& packet);
    // Signed with the newest key when that key is an agreed one, not the
    // built-in key every engine knows. Fragments carry no signature of their
    // own and never pass.
    bool IsSignedByAgreedKey(NetPacket const& packet);
    // A link aimed at its peer takes from elsewhere only a verify under an
    // agreed key, and only until it has taken one (then, until it is
    // re-pointed there, what the verified address sends under that key):
    // otherwise its socket drops other sources' datagrams unread.
    bool MayTakeVerifyFromElsewhere() const;
    // A connection verify signed with the newest key when that key is an
    // agreed one, not the built-in key every engine knows.
    bool IsVerifyUnderAgreedKey(NetPacket const& packet);
    // IsAuthentic over the `keys` newest keys only.
    bool IsSignedByNewestKeys(size_t keys, uint8_t* bytes, unsigned length, unsigned offset, unsigned size) const;
    // Counts the refusal; true when it is to be logged on its own line.
    bool Refuse(Refusal reason) { return m_refusals.Count(reason); }
    bool IsAnsweredRequest(uint32_t controlSequence) const;
    void RememberAnsweredRequest(uint32_t controlSequence);
    // `fragments`: what the packet was joined from, if it was.
    std::unique_ptr<NetPacket> ReceivePacket(std::unique_ptr<NetPacket> packet, Fragments const& fragments);
    bool PassesAuthentication(NetPacket const& packet);
    // The network logging's lines of a packet that passed the signature
    // check: the packet's own, or its fragments' as they arrived.
    void LogAuthenticPacket(NetPacket const& packet, Fragments const& fragments);
    // `held`: the packet waited in the receive store for a gap to fill, so
    // its arrival measures no round trip.
    void ProcessPacket(std::unique_ptr<NetPacket> packet, bool held = false);
    void DeliverInOrder();
    void RequestMissingOnTimeout();
    void RequestResend(uint32_t first, uint32_t last);
    void AddRoundTrip(int milliseconds);
    void ResendRange(uint32_t first, uint32_t last);
    // Resends at most `limit` stored packets numbered above `first` and below
    // `last`, oldest first, each at most once in half the re-request floor
    // when `throttled`; how many went.
    unsigned ResendStored(uint32_t first, uint32_t last, bool throttled = true, size_t limit = SIZE_MAX);
    void RepeatUnheard();
    void ReleaseAcknowledged(uint32_t sequence);
    void ResendControl();
    void AcknowledgeControl(uint32_t sequence);
    // A heartbeat of the period marks the ping window and restarts the
    // period; one asking for acknowledgements of a crowded store does
    // neither.
    void SendHeartbeat(bool periodic);
    void CheckTransmitStore();
    void CheckSocketErrors();
    std::vector<uint8_t> TakeBuffer(uint8_t const* bytes, unsigned length);
    void RecycleRecord(TransmitRecord& record);
    NetPacket* CreatePacket(PACKET_TYPE type) const;
    int Id() const;

    NetworkInfrastructureType m_infrastructureType;
    NetworkMode m_networkMode;
    IPVNetworkAddress m_remoteAddress;
    std::deque<std::unique_ptr<NetPacket>> m_inbound;
    bool m_packetTracing = false;
    bool m_linkLogging = true;
    bool m_statisticsGathering = false;
    int m_dropPercent = 0;
    uint32_t m_nextSequence = 1;
    std::deque<TransmitRecord> m_transmitStore;
    uint32_t m_lastInOrder = 0;
    std::map<uint32_t, ReceiveEntry> m_receiveStore;
    std::deque<FragmentAssembly> m_fragmentAssemblies;
    std::vector<TransmitRecord> m_controlStore;
    int m_controlResendTimeout = 1600;
    uint32_t m_nextControlSequence = 0;
    uint32_t m_controlRetryLimit = 1;
    std::vector<Key> m_keys;
    std::vector<uint8_t> m_builtInKey;
    IPVNetworkAddress m_verifiedSource;
    std::deque<int> m_pingSamples;
    unsigned m_maxPingSamples = kDefaultMaxPingSamples;
    SystemTimer m_heartbeatTimer;
    int m_heartbeatInterval;
    NetworkLinkStats m_stats;
    uint32_t m_authFailures = 0;
    int m_lastAuthenticTime;
    NetworkConnectionSettings m_settings;
    NetworkPacketCreatorBase* m_creator = nullptr;
    uint64_t m_resentPackets = 0;
    uint64_t m_answeredHeartbeats = 0;
    bool m_heardFromPeer = false;
    // The packet repeated until the peer is heard from (0: none), and when
    // it last went.
    uint32_t m_repeatSequence = 0;
    int m_repeatTime = 0;
    // The highest in-band number the peer acknowledged having in order.
    uint32_t m_acknowledgedThrough = 0;
    int m_lastRoundTrip = 0;
    // The smoothed round trip and its mean deviation, in milliseconds, once
    // one is measured.
    bool m_roundTripMeasured = false;
    double m_smoothedRoundTrip = 0.0;
    double m_roundTripVariation = 0.0;
    int m_lastHeartbeatTime = 0;
    bool m_heartbeatSent = false;
    // The peer left the transmit store to fill: no more in-band sends.
    bool m_storeOverflowed = false;
    size_t m_assemblyBytes = 0;
    // Control sequence numbers of the resend requests answered lately; any
    // below the floor count as answered too.
    std::set<uint32_t> m_answeredRequests;
    uint32_t m_answeredFloor = 0;
    RefusalLog m_refusals;
    // Byte buffers of acknowledged records, reused for new ones so that a
    // busy link does not allocate a buffer per packet.
    std::vector<std::vector<uint8_t>> m_spareBuffers;
    size_t m_spareBytes = 0;
    // The received bytes under test, so authentication never writes into a
    // packet's own receive buffer.
    mutable std::vector<uint8_t> m_scratch;
};

} // namespace GAME
