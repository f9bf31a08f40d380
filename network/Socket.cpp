/*
 * Batches outgoing packets into datagrams, compresses and inflates data, and cuts received
 * datagrams back into packets. Send either appends to m_sendQueue or passes straight to
 * SendDatagram; the queue goes out when the next packet would exceed the MTU or when Update runs.
 * On the way in, SplitDatagram checks and reads the packets and adds them to m_receivedPackets,
 * from which PopReceivedPacket hands them out in order. Both zlib directions write to the one
 * m_compressionBuffer, so a result is valid only until the next call of either.
 */
#include "network/Socket.h"

#include "core/Log.h"
#include "engine/EngineAccess.h"
#include "engine/Options.h"
#include "network/LinkPackets.h"
#include "network/NetworkAddress.h"
#include "network/NetworkConnectionSettings.h"
#include "network/NetworkPacketCreatorBase.h"
#include "network/NetworkUtils.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace GAME {

namespace {
// The option's own default, for sockets made without an engine.
constexpr int kDefaultNetworkMTU = 1400;
} // namespace

// One deflate and one inflate stream, each set up at its first use and reset
// for every datagram after. What they produce is what compress2 and
// uncompress produce: the same stream parameters, one call each.
struct Socket::ZlibStreams
{
    ZlibStreams() = default;
    // zlib's internal state points back at its z_stream, so a copied struct would not work, and
    // both copies would end the same stream.
    ZlibStreams(ZlibStreams const&) = delete;
    ZlibStreams& operator=(ZlibStreams const&) = delete;
    ~ZlibStreams()
    {
        if (deflateReady)
            deflateEnd(&deflater);
        if (inflateReady)
            inflateEnd(&inflater);
    }

    z_stream deflater{};
    z_stream inflater{};
    bool deflateReady = false;
    bool inflateReady = false;
};

Socket::Socket(Type type)
    : m_refusals("Socket",
                 {"invalid packets", "datagrams not inflating within bounds", "datagrams from other sources",
                  "datagrams from port 0", "datagrams that could not be sent to one address"},
                 GetNetworkConnectionSettings().refusalLogInterval),
      m_type(type), m_receiveLines("Socket", {"packets"}, GetNetworkConnectionSettings().refusalLogInterval, "received")
{
    Options const* options = CurrentOptions();
    int const option = options != nullptr ? options->GetInt(Options::networkMTU) : kDefaultNetworkMTU;
    m_mtu = static_cast<unsigned>(std::clamp<int>(option, kMinimumMTU, kMaximumMTU));
}

// Defined here, where ZlibStreams is a complete type, as deleting m_zlib needs.
Socket::~Socket() = default;

// Returns the shared buffer and sets `length` to the compressed size, or returns null and leaves
// `length` alone. The ready flag is set only after a successful init, so a failed one is tried
// again on the next call.
uint8_t* Socket::Compress(uint8_t const* bytes, unsigned& length)
{
    if (m_zlib == nullptr)
        m_zlib = std::make_unique<ZlibStreams>();
    z_stream& stream = m_zlib->deflater;
    if (!m_zlib->deflateReady) {
        if (deflateInit(&stream, Z_DEFAULT_COMPRESSION) != Z_OK)
            return nullptr;
        m_zlib->deflateReady = true;
    } else if (deflateReset(&stream) != Z_OK) {
        return nullptr;
    }
    stream.next_in = const_cast<Bytef*>(bytes);
    stream.avail_in = length;
    stream.next_out = m_compressionBuffer;
    stream.avail_out = kCompressionBufferSize;
    // Anything short of the stream's end means it did not fit.
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END)
        return nullptr;
    length = static_cast<unsigned>(stream.total_out);
    return m_compressionBuffer;
}

uint8_t* Socket::Decompress(uint8_t const* bytes, unsigned& length)
{
    return DecompressAtMost(bytes, length, kCompressionBufferSize);
}

// Stops at `limit` bytes or the buffer's size, whichever is smaller. `produced` tells how far it
// got even on failure: a stream of 250 bytes with a limit of 100 gives null, `produced` 100 and an
// unchanged `length`.
uint8_t* Socket::DecompressAtMost(uint8_t const* bytes, unsigned& length, unsigned limit, unsigned* produced)
{
    if (produced != nullptr)
        *produced = 0;
    if (m_zlib == nullptr)
        m_zlib = std::make_unique<ZlibStreams>();
    z_stream& stream = m_zlib->inflater;
    if (!m_zlib->inflateReady) {
        if (inflateInit(&stream) != Z_OK)
            return nullptr;
        m_zlib->inflateReady = true;
    } else if (inflateReset(&stream) != Z_OK) {
        return nullptr;
    }
    stream.next_in = const_cast<Bytef*>(bytes);
    stream.avail_in = length;
    stream.next_out = m_compressionBuffer;
    stream.avail_out = std::min(limit, kCompressionBufferSize);
    // A stream cut short, corrupt, or expanding beyond the buffer ends
    // before its end: the datagram is lost, never half used.
    int const result = inflate(&stream, Z_FINISH);
    if (produced != nullptr)
        *produced = static_cast<unsigned>(stream.total_out);
    if (result != Z_STREAM_END)
        return nullptr;
    length = static_cast<unsigned>(stream.total_out);
    return m_compressionBuffer;
}

void Socket::Update()
{
    FlushSendQueue();
}

void Socket::DumpInterfaceInfo(char const*) {}

// Returns the bytes accepted, 0 when refused; for a queued packet that means stored, not yet sent.
// Bit 0 of `flags` bypasses the queue, and such a packet does not flush it, so it can overtake
// packets queued earlier.
int Socket::Send(uint8_t const* bytes, int length, int flags, bool queue)
{
    // The length is the caller's int; a negative one would run the queue
    // arithmetic backwards.
    if (length < 0 || (bytes == nullptr && length > 0)) {
        Log(LOG_ERROR, "Socket::Send() - invalid packet (%d bytes).", length);
        return 0;
    }
    unsigned const size = static_cast<unsigned>(length);
    if (queue && (flags & 1) == 0) {
        // With an MTU of 1400 and 1000 bytes queued, a 600-byte packet sends the 1000 first and
        // then starts a new batch. The second condition keeps an empty queue from being sent as an
        // empty datagram.
        if (m_queuedBytes + size > m_mtu && m_queuedBytes > 0) {
            SendDatagram(m_sendQueue, static_cast<int>(m_queuedBytes), 0);
            m_queuedBytes = 0;
        }
        if (m_queuedBytes + size > kSendQueueSize) {
            Log(LOG_WARNING, "Socket::Send() - send buffer was full.");
            return 0;
        }
        if (size > m_mtu) {
            Log(LOG_ERROR,
                "Socket::Send() - attempt to queue a packet for send that is larger (%d) than the mtu of this link "
                "(%d).",
                length, static_cast<int>(m_mtu));
            return 0;
        }
        std::memcpy(m_sendQueue + m_queuedBytes, bytes, size);
        m_queuedBytes += size;
        return length;
    }
    if (size > kSendQueueSize) {
        Log(LOG_ERROR, "Socket::Send() - tried to send more than SEND_QUEUE_SIZE.");
        return 0;
    }
    if (size > m_mtu) {
        Log(LOG_ERROR, "Socket::Send() - attempt to send a packet larger (%d) than the mtu of this link (%d).", length,
            static_cast<int>(m_mtu));
        return 0;
    }
    return SendDatagram(bytes, length, flags);
}

void Socket::ClearErrors()
{
    m_errors.clear();
    m_errorCount.store(0, std::memory_order_relaxed);
}

void Socket::LogError(int code)
{
    m_errors.push_back(code);
    m_errorCount.fetch_add(1, std::memory_order_relaxed);
}

bool Socket::CountBindFailure()
{
    m_bindFailureLogged = m_bindFailureLines == nullptr || m_bindFailureLines->Count(m_bindFailureKind);
    return m_bindFailureLogged;
}

void Socket::FlushSendQueue()
{
    if (m_queuedBytes == 0)
        return;
    SendDatagram(m_sendQueue, static_cast<int>(m_queuedBytes), 0);
    // Emptied whatever SendDatagram returned, so these bytes are not tried again.
    m_queuedBytes = 0;
}

// Too small a value leaves the MTU as it was, too large a one is lowered to kMaximumMTU. Unlike in
// the constructor, the floor here is the fragment overhead, not kMinimumMTU.
void Socket::SetMTU(unsigned mtu)
{
    if (mtu <= FragmentPacket::kOverhead) {
        Log(LOG_ERROR, "Socket: an MTU of %u bytes leaves no room for a fragment's payload; keeping %u.", mtu, m_mtu);
        return;
    }
    m_mtu = std::min(mtu, kMaximumMTU);
}

NetPacket* Socket::CreatePacket(PACKET_TYPE type)
{
    return CreatePacketFrom(m_creator, type);
}

// Walks packets lying back to back. Of 50 bytes holding packets that claim 16 and 40, the first is
// kept and the second refused, as only 34 remain.
void Socket::SplitDatagram(uint8_t const* data, unsigned length, IPVNetworkAddress const* source,
                           bool reportTrailingBytes, uint64_t senderSteamId)
{
    unsigned offset = 0;
    while (length - offset >= static_cast<unsigned>(NetPacketHeader::kSize)) {
        uint8_t const* const bytes = data + offset;
        unsigned const remaining = length - offset;
        NetPacketHeader header;
        header.Deserialize(bytes);
        unsigned const size = static_cast<unsigned>(header.PacketSize);
        std::unique_ptr<NetPacket> packet;
        // The lower bound also keeps the loop moving, since a size of 0 would never advance the
        // offset; the upper one keeps `length - offset` from wrapping.
        if (size >= static_cast<unsigned>(NetPacketHeader::kSize) && size <= remaining)
            packet.reset(CreatePacket(header.PacketType));
        if (packet == nullptr) {
            if (m_refusals.Count(REFUSED_INVALID_PACKET))
                Log(LOG_WARNING, "Invalid Packet Received");
            // With a bad size the next packet's start is unknown, so the rest is dropped, and an
            // unknown type is treated alike. A malformed packet below is only skipped, as the
            // offset already points past it.
            return;
        }
        offset += size;
        packet->GetHeader().Deserialize(bytes);
        packet->CopyInbound(bytes, static_cast<int>(size));
        if (packet->IsMalformed()) {
            if (m_refusals.Count(REFUSED_INVALID_PACKET))
                Log(LOG_WARNING, "Invalid Packet Received");
            continue;
        }
        auto copy = std::make_unique_for_overwrite<uint8_t[]>(size);
        std::memcpy(copy.get(), bytes, size);
        packet->SetReceiveBuffer(std::move(copy), size);
        if (source != nullptr)
            packet->GetHeader().Address = *source;
        packet->GetHeader().SenderSteamId = senderSteamId;
        // The peer's packets are named once their reader has checked them,
        // for anyone can write the peer's address; nothing checks anyone
        // else's, and only a few of theirs are named.
        if (IsLoggedOnReceipt(header.PacketType) && !IsFromPeer(packet->GetHeader()) &&
            m_receiveLines.Count(LOGGED_RECEIVED_PACKET))
            LogReceived(header);
        m_receivedPackets.push_back(std::move(packet));
    }
    if (offset < length && reportTrailingBytes && m_refusals.Count(REFUSED_INVALID_PACKET))
        Log(LOG_WARNING, "Invalid Packet Received");
}

// Counterpart of the naming in SplitDatagram, for the peer's packets; no counter limits these
// lines.
void Socket::LogPeerPacket(NetPacketHeader const& header)
{
    if (IsLoggedOnReceipt(header.PacketType) && IsFromPeer(header))
        LogReceived(header);
}

bool Socket::IsLoggedOnReceipt(PACKET_TYPE type) const
{
    return m_networkLogging && !GetPacketTypeIsExcludedFromLog(type);
}

void Socket::LogReceived(NetPacketHeader const& header)
{
    Log(LOG_NORMAL, "^g[%u] Received Packet of Type: %s from host %d, %d bytes", header.SequenceNumber,
        GetPacketTypeAsText(header.PacketType).c_str(), header.HostID, header.PacketSize);
}

bool Socket::IsFromPeer(NetPacketHeader const& header)
{
    if (m_withoutPeer)
        return false;
    NetworkAddress& remote = GetRemoteAddress();
    // The address kind is tested before the cast, since the remote address may be of another kind
    // than the socket's type.
    switch (m_type) {
    case TYPE_UDP:
        return remote.GetNetworkIT() == NETWORK_IT_UDP && static_cast<IPVNetworkAddress&>(remote) == header.Address;
    case TYPE_STEAM:
        return remote.GetNetworkIT() == NETWORK_IT_STEAM &&
               static_cast<SteamNetworkAddress&>(remote).GetSteamId() == header.SenderSteamId;
    default:
        return true;
    }
}

// The caller owns the result. The counters are flushed only when the queue is found empty, so
// callers should keep popping until null.
NetPacket* Socket::PopReceivedPacket()
{
    if (m_receivedPackets.empty()) {
        m_refusals.Flush();
        m_receiveLines.Flush();
        return nullptr;
    }
    NetPacket* const packet = m_receivedPackets.front().release();
    m_receivedPackets.pop_front();
    return packet;
}

} // namespace GAME
