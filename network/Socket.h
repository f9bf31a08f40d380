#pragma once

#include "network/NetPacket.h"
#include "network/RefusalLog.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace GAME {

class NetworkAddress;
class NetworkPacketCreatorBase;

// The datagram layer under every connection. Outgoing packets collect in a
// send queue and leave as one datagram when the next one would pass the
// link's MTU or when the socket is updated; received datagrams are split
// back into packets, which Receive hands out one at a time, oldest first.
// The three buffers are fixed arrays inside the object: nothing is allocated
// per queued packet. Frame thread only, except that the error count is
// incremented atomically.
class Socket
{
public:
    enum Type
    {
        TYPE_UDP = 1,
        TYPE_STEAM = 2,
        TYPE_RESERVED3 = 3,
        TYPE_RESERVED4 = 4,
        TYPE_LOOPBACK = 5,
    };

    static constexpr unsigned kSendQueueSize = 65536;
    static constexpr unsigned kReceiveBufferSize = 65536;
    static constexpr unsigned kCompressionBufferSize = 65536;
    // The range the engine option networkMTU is clamped to.
    static constexpr unsigned kMinimumMTU = 128;
    static constexpr unsigned kMaximumMTU = 65535;

    // What a socket aimed at one peer does with datagrams from anyone else.
    // A link takes nothing from strangers but the verify of the handshake,
    // so reading theirs whole only lets a flood crowd the peer's out. Only
    // the UDP socket tells sources apart; the others take all datagrams.
    enum OtherSources
    {
        // Read like the peer's: a socket aimed nowhere in particular.
        OTHER_SOURCES_TAKEN,
        // Inflated within a small allowance a round, charged apart from the
        // peer's budget: a link that may yet take a verify from elsewhere.
        OTHER_SOURCES_FEW,
        // Dropped unread, costing only their reading.
        OTHER_SOURCES_REFUSED,
    };

    // Reads the engine option networkMTU (its default without an engine).
    explicit Socket(Type type);
    Socket(Socket const&) = delete;
    Socket& operator=(Socket const&) = delete;

    // zlib's default level into the compression buffer; the length in and
    // out. Null when the bytes do not fit or zlib fails.
    virtual uint8_t* Compress(uint8_t const* bytes, unsigned& length);
    // At most kCompressionBufferSize bytes out; null when the bytes are not
    // a whole zlib stream or expand beyond that.
    virtual uint8_t* Decompress(uint8_t const* bytes, unsigned& length);
    virtual ~Socket();
    // Sends out the queued bytes.
    virtual void Update();
    virtual void DumpInterfaceInfo(char const* prefix);
    // One datagram as it is; the bytes sent, 0 or -1 when it could not go.
    virtual int SendDatagram(uint8_t const* bytes, int length, int flags) = 0;
    virtual bool Connect(NetworkAddress const& address) = 0;
    virtual bool Bind(NetworkAddress const& address) = 0;
    virtual NetworkAddress& GetLocalAddress() = 0;
    virtual NetworkAddress& GetRemoteAddress() = 0;
    // The oldest received packet, owned by the caller, or null.
    virtual NetPacket* Receive() = 0;
    virtual void Disconnect() = 0;

    // Queues the packet bytes (queue set and flags bit 0 clear) or sends them
    // at once; the length taken, 0 when refused (with a message).
    int Send(uint8_t const* bytes, int length, int flags, bool queue);

    void SetNetworkLogging(bool enabled) { m_networkLogging = enabled; }
    bool GetNetworkLogging() const { return m_networkLogging; }
    // The network logging's line for a received packet once its reader has
    // checked that the peer sent it: anyone can write the peer's address on
    // a datagram, so the split leaves the peer's lines to the reader. The
    // packets of others got theirs, within bounds, from the split; this
    // writes none for them.
    void LogPeerPacket(NetPacketHeader const& header);
    unsigned GetMTU() const { return m_mtu; }
    bool IsShutdown() const { return m_shutdown; }
    Type GetSocketType() const { return m_type; }
    uint64_t GetBytesSentCompressed() const { return m_bytesSentCompressed; }
    uint64_t GetBytesSentUncompressed() const { return m_bytesSentUncompressed; }
    uint64_t GetBytesRecvCompressed() const { return m_bytesRecvCompressed; }
    uint64_t GetBytesRecvUncompressed() const { return m_bytesRecvUncompressed; }
    long GetErrorCount() const { return m_errorCount.load(std::memory_order_relaxed); }
    // The socket error numbers in the order they happened.
    std::vector<int> GetErrors() const { return m_errors; }
    void ClearErrors();
    unsigned GetQueuedBytes() const { return m_queuedBytes; }
    // Packets the split refused and datagrams that did not inflate within
    // their bounds, since construction.
    uint64_t GetInvalidPacketCount() const { return m_refusals.GetTotal(REFUSED_INVALID_PACKET); }
    uint64_t GetUndecodableDatagramCount() const { return m_refusals.GetTotal(REFUSED_UNDECODABLE); }
    // Datagrams from other than the remote address dropped unread.
    uint64_t GetOtherSourceDatagramCount() const { return m_refusals.GetTotal(REFUSED_OTHER_SOURCE); }
    // Datagrams from port 0 dropped as they came, and a socket without a
    // peer's sends that failed.
    uint64_t GetPortZeroDatagramCount() const { return m_refusals.GetTotal(REFUSED_PORT_ZERO); }
    uint64_t GetFailedSendCount() const { return m_refusals.GetTotal(REFUSED_SEND); }
    void SetOtherSources(OtherSources otherSources) { m_otherSources = otherSources; }
    OtherSources GetOtherSources() const { return m_otherSources; }

    // Where received packets come from while there is no engine (the
    // engine's creator serves otherwise, as for every packet). Not owned.
    void SetNetPacketCreator(NetworkPacketCreatorBase* creator) { m_creator = creator; }

    // While set, each failed bind is counted on `lines` under `kind`, and
    // its lines are written only when that says so: a port search that
    // anyone's request may start must not write a line per port in use.
    // Null (the default) writes them all. Not owned.
    void SetBindFailureLines(RefusalLog* lines, unsigned kind)
    {
        m_bindFailureLines = lines;
        m_bindFailureKind = kind;
    }
    // Whether the lines of the latest failed bind were written.
    bool WasBindFailureLogged() const { return m_bindFailureLogged; }
    // A control socket answers whoever asked: the address it sent to last is
    // no peer of it, and what it reads is all strangers'.
    void SetWithoutPeer() { m_withoutPeer = true; }

protected:
    enum SocketRefusal : unsigned
    {
        REFUSED_INVALID_PACKET,
        REFUSED_UNDECODABLE,
        REFUSED_OTHER_SOURCE,
        // No reply can reach port 0: such a datagram is dropped as it comes.
        REFUSED_PORT_ZERO,
        // A socket without a peer answers many addresses: a send that failed
        // to one of them is counted, not taken as the socket's error.
        REFUSED_SEND,
    };
    bool IsWithoutPeer() const { return m_withoutPeer; }

    // Inflates into the compression buffer, stopping at `limit` bytes out: a
    // stream that would give more is refused having cost no more than that.
    // `produced`, when given, receives the bytes inflated, a refused stream's
    // too: what the attempt cost.
    uint8_t* DecompressAtMost(uint8_t const* bytes, unsigned& length, unsigned limit, unsigned* produced = nullptr);
    void LogError(int code);
    // Counts a failed bind; true when its lines are to be written.
    bool CountBindFailure();
    void FlushSendQueue();
    // A subclass's own MTU, replacing the option. One that leaves no room
    // for a fragment's payload is refused (logged, the MTU kept), so that
    // fragmenting never divides by nothing.
    void SetMTU(unsigned mtu);

    // Cuts a datagram into packets, appended to the received packets. The
    // bytes come from anyone: every header is checked against the bytes
    // left, and a bad one logs "Invalid Packet Received" and ends the
    // datagram. A packet whose fields do not fit its size is dropped the same
    // way, the rest of the datagram still read. `source`, when given, is set
    // as every packet's sender; `reportTrailingBytes` logs the message for
    // fewer than 16 bytes left at the end too. `senderSteamId` is the Steam
    // user the datagram came from, when a Steam socket read it. The network
    // logging's lines of the peer's packets wait for LogPeerPacket.
    void SplitDatagram(uint8_t const* data, unsigned length, IPVNetworkAddress const* source, bool reportTrailingBytes,
                       uint64_t senderSteamId = 0);
    // Null ends a round of Receive calls: the summaries of the lines kept
    // back are written once their interval has passed.
    NetPacket* PopReceivedPacket();
    bool HasReceivedPackets() const { return !m_receivedPackets.empty(); }
    void DeleteReceivedPackets() { m_receivedPackets.clear(); }

    uint8_t m_receiveBuffer[kReceiveBufferSize];
    uint64_t m_bytesSentCompressed = 0;
    uint64_t m_bytesSentUncompressed = 0;
    uint64_t m_bytesRecvCompressed = 0;
    uint64_t m_bytesRecvUncompressed = 0;
    // Hostile traffic must not flood the log: refusals are counted, and only
    // the first few of an interval logged one by one.
    RefusalLog m_refusals;
    OtherSources m_otherSources = OTHER_SOURCES_TAKEN;

private:
    enum ReceiveLine : unsigned
    {
        LOGGED_RECEIVED_PACKET,
    };

    struct ZlibStreams;

    NetPacket* CreatePacket(PACKET_TYPE type);
    // Whether the packet came from the remote address: its sender's address
    // on a UDP socket, its Steam user on a Steam socket; a loopback socket
    // reads only what it sent itself.
    bool IsFromPeer(NetPacketHeader const& header);
    // Whether the network logging names packets of the type as they arrive.
    bool IsLoggedOnReceipt(PACKET_TYPE type) const;
    void LogReceived(NetPacketHeader const& header);

    uint8_t m_sendQueue[kSendQueueSize];
    unsigned m_queuedBytes = 0;
    unsigned m_mtu = 0;
    bool m_shutdown = false;
    bool m_networkLogging = false;
    Type m_type;
    uint8_t m_compressionBuffer[kCompressionBufferSize];
    std::atomic<long> m_errorCount{0};
    std::vector<int> m_errors;
    std::deque<std::unique_ptr<NetPacket>> m_receivedPackets;
    NetworkPacketCreatorBase* m_creator = nullptr;
    // The network logging's lines of packets from others than the peer,
    // written before anything has checked them: bounded like the refusals.
    RefusalLog m_receiveLines;
    RefusalLog* m_bindFailureLines = nullptr;
    unsigned m_bindFailureKind = 0;
    bool m_bindFailureLogged = true;
    bool m_withoutPeer = false;
    // Kept from datagram to datagram: setting a zlib stream up costs more
    // than compressing a datagram.
    std::unique_ptr<ZlibStreams> m_zlib;
};

} // namespace GAME
