/*
 * Sends and receives compressed datagrams on a non-blocking UDP socket and limits how much work
 * incoming traffic can cause. Receive reads until a datagram yields packets, then hands them out
 * one per call. Bytes read and inflated add up in m_drainedBytes over a round of calls, which ends
 * when a call returns null, so callers should keep calling until then. Datagrams from sources
 * other than the peer have an allowance of their own, and m_refusals decides which refusals are
 * logged.
 */
#include "network/UdpSocket.h"

#include "core/Log.h"
#include "network/NetworkConnectionSettings.h"
#include "network/NetworkUtils.h"

#include <algorithm>

namespace GAME {

namespace {
constexpr int kSystemBufferSize = 131072;
constexpr int kWouldBlock = 10035;
// Datagrams one Receive reads at most while none yields a packet, so a
// flood of bad ones cannot hold the frame.
constexpr int kMaxDatagramsPerReceive = 64;

int LastSocketError()
{
    return GetSocketErrorFromSystemError(GetLastSocketErrorNumber());
}
} // namespace

UdpSocket::UdpSocket(int addressKind, unsigned mtu)
    : NetworkSocket(TYPE_UDP), m_receiveBudget(GetNetworkConnectionSettings().maxReceiveBytesPerUpdate),
      m_inflationRatio(GetNetworkConnectionSettings().maxInflationRatio)
{
    // Kind 2 opens an IPv6 socket, any other value an IPv4 one. A failed open is only logged and
    // leaves the handle invalid.
    m_handle = OpenUdpSocket(addressKind == 2 ? IP_FAMILY_V6 : IP_FAMILY_V4);
    if (m_handle == kInvalidSocket) {
        Log(LOG_ERROR, "UDP socket creation failed: %s", FormatNetworkErrorMessage(LastSocketError()).c_str());
    } else {
        if (!SetSocketNonBlocking(m_handle))
            Log(LOG_ERROR, "Error setting existing socket into non-blocking mode: %s",
                FormatNetworkErrorMessage(LastSocketError()).c_str());
        SetSocketBufferSize(m_handle, true, kSystemBufferSize);
        SetSocketBufferSize(m_handle, false, kSystemBufferSize);
        // The system may grant another size than the one asked for, so the real sizes are read
        // back.
        if (!GetSocketBufferSize(m_handle, true, m_systemReceiveBuffer))
            Log(LOG_ERROR, "Getsockopt() failed during socket creation.");
        if (!GetSocketBufferSize(m_handle, false, m_systemSendBuffer))
            Log(LOG_ERROR, "Getsockopt() failed during socket creation.");
    }
    SetMTU(mtu);
}

UdpSocket::~UdpSocket()
{
    UdpSocket::Disconnect();
}

void UdpSocket::Disconnect()
{
    m_bound = false;
    CloseSocket(m_handle);
    m_handle = kInvalidSocket;
    DeleteReceivedPackets();
}

int UdpSocket::SendDatagram(uint8_t const* bytes, int length, int flags)
{
    if (length < 0)
        return 0;
    unsigned compressedLength = static_cast<unsigned>(length);
    uint8_t const* const compressed = Compress(bytes, compressedLength);
    if (compressed == nullptr) {
        Log(LOG_ERROR, "UdpSocket::Compress() failed!");
        return 0;
    }
    // The qualified name is needed because the member function of the same name hides the free
    // one.
    int const sent = ::GAME::SendDatagram(m_handle, m_remoteAddress.ToEndpoint(), compressed, compressedLength, flags);
    if (sent < 0) {
        // The code is fetched before anything else runs, since another system call could replace
        // it.
        int const code = LastSocketError();
        if (IsWithoutPeer()) {
            // One address it could not reach says nothing of the socket.
            if (m_refusals.Count(REFUSED_SEND))
                Log(LOG_ERROR, "UDP Send Error to %s: %s", m_remoteAddress.ToString().c_str(),
                    FormatNetworkErrorMessage(code).c_str());
            return -1;
        }
        Log(LOG_ERROR, "UDP Send Error: %s", FormatNetworkErrorMessage(code).c_str());
        LogError(code);
        return -1;
    }
    // Only a complete send reaches the counters below. The result is the compressed size, unlike
    // the plain length taken as argument.
    if (static_cast<unsigned>(sent) != compressedLength) {
        Log(LOG_ERROR, "UDP Send Error: send length mismatch.");
        return sent;
    }
    m_bytesSentUncompressed += static_cast<unsigned>(length);
    m_bytesSentCompressed += static_cast<unsigned>(sent);
    return sent;
}

unsigned UdpSocket::InflateLimit(unsigned length) const
{
    // The product is taken in 64 bits so it cannot overflow. With an MTU of 1400 and a ratio of
    // 10, 100 bytes may inflate to 1400 and 500 bytes to 5000, unless kCompressionBufferSize is
    // lower.
    uint64_t const byRatio = uint64_t(length) * m_inflationRatio;
    return static_cast<unsigned>(std::min<uint64_t>(std::max<uint64_t>(GetMTU(), byRatio), kCompressionBufferSize));
}

NetPacket* UdpSocket::Receive()
{
    // The budget is checked before each read, so the last datagram may overshoot it. Once it is
    // spent nothing more is read, but packets already queued are still handed out.
    for (int i = 0; m_bound && i < kMaxDatagramsPerReceive && !HasReceivedPackets() && m_drainedBytes < m_receiveBudget;
         ++i) {
        IpEndpoint from;
        int const received = ReceiveDatagram(m_handle, m_receiveBuffer, kReceiveBufferSize, &from);
        if (received < 0) {
            int const code = LastSocketError();
            if (code != kWouldBlock) {
                Log(LOG_ERROR, "UDP Thread Recv Error: %s", FormatNetworkErrorMessage(code).c_str());
                LogError(code);
            }
            break;
        }
        // An empty datagram is legal in UDP and does not mean the peer has closed; it only uses up
        // one of the tries.
        if (received == 0)
            continue;
        unsigned const read = static_cast<unsigned>(received);
        m_bytesRecvCompressed += read;
        m_drainedBytes += read;
        IPVNetworkAddress const source = IPVNetworkAddress::FromEndpoint(from);
        if (source.GetPort() == 0) {
            m_bytesRecvUncompressed += read;
            if (m_refusals.Count(REFUSED_PORT_ZERO))
                Log(LOG_WARNING, "UDP datagram of %u bytes from %s dropped unread: no answer reaches port 0", read,
                    source.ToString().c_str());
            continue;
        }
        // Without a valid remote address there is no peer to compare with, so nobody counts as a
        // stranger.
        bool const stranger =
            m_otherSources != OTHER_SOURCES_TAKEN && m_remoteAddress.IsValid() && source != m_remoteAddress;
        if (stranger && (m_otherSources == OTHER_SOURCES_REFUSED || m_otherSourceBytes >= kOtherSourceBytesPerRound)) {
            m_bytesRecvUncompressed += read;
            if (m_refusals.Count(REFUSED_OTHER_SOURCE))
                Log(LOG_WARNING, "UDP datagram of %u bytes from %s dropped unread: the socket's peer is %s", read,
                    source.ToString().c_str(), m_remoteAddress.ToString().c_str());
            continue;
        }
        // A datagram longer than the buffer arrived cut: it cannot be whole.
        unsigned const kept = std::min(read, kReceiveBufferSize);
        unsigned length = read;
        unsigned produced = 0;
        uint8_t const* const datagram = read <= kReceiveBufferSize
                                            ? DecompressAtMost(m_receiveBuffer, length, InflateLimit(length), &produced)
                                            : nullptr;
        m_bytesRecvUncompressed += datagram != nullptr ? length : read;
        // An inflate costs what it produced; a refused one at least what it
        // read, as the counters count it.
        unsigned const cost = datagram != nullptr ? length : std::max(produced, kept);
        // Take 200 bytes that inflate to 900. From the peer they add 1100 to m_drainedBytes in
        // all; from a stranger only the 200 read land there, and 1100 go to m_otherSourceBytes.
        // Strangers' inflating thus does not eat into the peer's budget.
        if (stranger)
            m_otherSourceBytes += read + cost;
        else
            m_drainedBytes += cost;
        if (datagram == nullptr) {
            if (m_refusals.Count(REFUSED_UNDECODABLE))
                Log(LOG_WARNING, "UDP datagram of %u bytes dropped: it does not inflate within its bounds", read);
            continue;
        }
        SplitDatagram(datagram, length, &source, false);
    }
    NetPacket* const packet = PopReceivedPacket();
    // A null result ends the round, and both allowances start afresh with the next call.
    if (packet == nullptr) {
        m_drainedBytes = 0;
        m_otherSourceBytes = 0;
    }
    return packet;
}

} // namespace GAME
