/*
 * Carries the socket's datagrams over Steam's peer-to-peer packets. Bind sets the channel to read
 * from and Connect the user and channel to send to; neither opens anything at Steam. SendDatagram
 * compresses and sends one datagram, while Receive empties the channel, decompresses what it
 * accepts and queues the packets split from it. Steam's session callbacks reach the socket through
 * two SessionCallback members, and they judge a request by the same two addresses, so Bind has to
 * come before a peer's request can be accepted.
 */
#include "network/SteamSocket.h"

#include "core/Log.h"

namespace GAME {

namespace {
// Keeps the low half of the id so that it fits the %d in the logs: 0x0110000100000007 gives 7. A
// low half of 0x80000000 or more prints as a negative number.
int Low32(SteamId id)
{
    return static_cast<int>(static_cast<uint32_t>(id));
}
} // namespace

SteamSocket::SteamSocket() : Socket(TYPE_STEAM)
{
    SteamAPI_RegisterCallback(&m_requestCallback, kSteamCallbackP2PSessionRequest);
    SteamAPI_RegisterCallback(&m_failureCallback, kSteamCallbackP2PSessionConnectFail);
}

SteamSocket::~SteamSocket()
{
    SteamSocket::Disconnect();
    // Both callback objects refer to this socket, so they are unregistered before the members are
    // destroyed.
    SteamAPI_UnregisterCallback(&m_requestCallback);
    SteamAPI_UnregisterCallback(&m_failureCallback);
    DeleteReceivedPackets();
}

bool SteamSocket::Bind(NetworkAddress const& address)
{
    if (address.GetNetworkIT() != NETWORK_IT_STEAM)
        return false;
    m_localAddress = static_cast<SteamNetworkAddress const&>(address);
    m_bound = true;
    return true;
}

bool SteamSocket::Connect(NetworkAddress const& address)
{
    // Queued bytes belong to the old peer, so they go out before the remote address changes.
    Update();
    if (address.GetNetworkIT() != NETWORK_IT_STEAM)
        return false;
    m_remoteAddress = static_cast<SteamNetworkAddress const&>(address);
    // An id of 0 is stored all the same, and SendDatagram then refuses to send until another
    // Connect.
    return m_remoteAddress.GetSteamId() != 0;
}

void SteamSocket::Disconnect()
{
    m_localAddress = SteamNetworkAddress();
    m_remoteAddress = SteamNetworkAddress();
    m_bound = false;
}

int SteamSocket::SendDatagram(uint8_t const* bytes, int length, int)
{
    if (length < 0)
        return 0;
    // Compress takes the plain length in this variable and leaves the compressed length in it.
    unsigned compressedLength = static_cast<unsigned>(length);
    uint8_t const* const compressed = Compress(bytes, compressedLength);
    if (compressed == nullptr) {
        Log(LOG_ERROR, "SteamSocket::Compress() failed!");
        Log(LOG_ERROR, "SteamSocket: Packet send failed (%d bytes).", length);
        return 0;
    }
    if (m_remoteAddress.GetSteamId() == 0 || m_remoteAddress.GetChannel() == -1) {
        Log(LOG_ERROR, "SteamSocket: Attempt to send data on an uninitialized socket.");
        Log(LOG_ERROR, "SteamSocket: Packet send failed (%d bytes).", length);
        return 0;
    }
    ISteamNetworking* const networking = SteamNetworking();
    if (networking == nullptr || !networking->SendP2PPacket(m_remoteAddress.GetSteamId(), compressed, compressedLength,
                                                            kSteamP2PSendUnreliable, m_remoteAddress.GetChannel())) {
        Log(LOG_ERROR, "SteamSocket: Packet send failed (%d bytes).", length);
        return 0;
    }
    // The caller gets the uncompressed length back, not the number of bytes that went to Steam; 0
    // stands for failure.
    return length;
}

NetPacket* SteamSocket::Receive()
{
    int const channel = m_localAddress.GetChannel();
    ISteamNetworking* const networking = SteamNetworking();
    if (m_bound && channel != -1 && networking != nullptr) {
        uint32_t waiting = 0;
        while (networking->IsP2PPacketAvailable(&waiting, channel)) {
            uint32_t size = 0;
            SteamId sender = 0;
            if (!networking->ReadP2PPacket(m_receiveBuffer, kReceiveBufferSize, &size, &sender, channel))
                break;
            // Channel 0 takes packets from any user. On another channel only the connected user is
            // heard, and the check comes before any decompression is spent on the packet.
            if (channel != 0 && sender != m_remoteAddress.GetSteamId()) {
                Log(LOG_WARNING, "SteamSocket:  Dropped receive packet because of ID or port mismatch.");
                continue;
            }
            if (size == 0)
                continue;
            m_bytesRecvCompressed += size;
            // A packet longer than the buffer arrived cut: it cannot be whole.
            unsigned length = size;
            // The size Steam announced is compared, since the read itself stores no more than the
            // buffer holds. Decompress then replaces length with the decompressed size.
            uint8_t const* const datagram =
                waiting <= kReceiveBufferSize ? Decompress(m_receiveBuffer, length) : nullptr;
            if (datagram == nullptr)
                continue;
            m_bytesRecvUncompressed += length;
            SplitDatagram(datagram, length, nullptr, false, sender);
        }
    }
    return PopReceivedPacket();
}

void SteamSocket::SessionCallback::Run(int callbackId, void const* data)
{
    if (callbackId == kSteamCallbackP2PSessionRequest)
        m_socket.OnSessionRequest(*static_cast<SteamP2PSessionRequest const*>(data));
    else if (callbackId == kSteamCallbackP2PSessionConnectFail)
        m_socket.OnSessionConnectFail(*static_cast<SteamP2PSessionConnectFail const*>(data));
}

void SteamSocket::OnSessionRequest(SteamP2PSessionRequest const& request)
{
    int const remoteChannel = m_remoteAddress.GetChannel();
    if (!m_bound) {
        Log(LOG_ERROR, "Steam session request received on unbound socket on port %d.", remoteChannel);
        Log(LOG_ERROR, "User: %d.", Low32(request.remote));
        return;
    }
    // As in Receive, a socket on local channel 0 answers any user, and one on another channel only
    // the user it is connected to.
    if (m_localAddress.GetChannel() != 0 && request.remote != m_remoteAddress.GetSteamId()) {
        Log(LOG_WARNING, "Steam session request received from non-matching user %d on port %d (wanted user %d).",
            Low32(request.remote), remoteChannel, Low32(m_remoteAddress.GetSteamId()));
        return;
    }
    ISteamNetworking* const networking = SteamNetworking();
    // Steam delivers a new user's packets only once the session is accepted or something has been
    // sent to that user.
    bool const accepted = networking != nullptr && networking->AcceptP2PSessionWithUser(request.remote);
    if (accepted)
        Log(LOG_NORMAL, "Accepted Steam connect request on port %d.", remoteChannel);
    else
        Log(LOG_NORMAL, "Failed to accept Steam connect request on port %d.", remoteChannel);
    Log(LOG_NORMAL, "User: %d.", Low32(request.remote));
}

void SteamSocket::OnSessionConnectFail(SteamP2PSessionConnectFail const& failure)
{
    // The failure is only logged: the addresses and the bound state stay, so later sends still go
    // to the same user.
    Log(LOG_WARNING, "Session connect to steam on port %d failed with error %d", m_remoteAddress.GetChannel(),
        static_cast<int>(failure.error));
    Log(LOG_WARNING, "User: %d.", Low32(failure.remote));
}

} // namespace GAME
