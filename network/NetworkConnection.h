#pragma once

#include "core/SHA1.h"
#include "core/Timer.h"
#include "network/ConnectionManager.h"
#include "network/NetworkAddress.h"
#include "network/NetworkConnectionSettings.h"
#include "network/NetworkLinkStats.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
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
// bring the socket (UDP, loopback, Steam). There is no thread: the owner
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
    bool IsLinkLost() const;

    // Keys are at most 16 bytes (longer ones are cut); the newest signs.
    void SetKey(uint8_t const* key, size_t length);
    void CleanKeyList();
    // Leaves no key: nothing is signed and every packet is refused.
    void RemoveAllKeys() { m_keys.clear(); }
    size_t GetKeyCount() const { return m_keys.size(); }
    std::vector<uint8_t> const& GetNewestKey() const;
    // Writes the signature of the `length` bytes into their `size` bytes at
    // `offset`; nothing without a key.
    void SignPacket(uint8_t* bytes, unsigned length, unsigned offset, unsigned size) const;
    // Whether some listed key, newest first, signed the bytes. The signature
    // field is left zeroed.
    bool AuthenticatePacket(uint8_t* bytes, unsigned length, unsigned offset, unsigned size) const;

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
    };
    struct ReceiveEntry
    {
        std::unique_ptr<NetPacket> packet;
        int gapTime = 0;
    };
    // A key and its HMAC state, made ready when the key is set.
    struct Key
    {
        std::vector<uint8_t> bytes;
        HMACSHA1Key hmac;
    };
    struct FragmentAssembly
    {
        uint32_t sequence = 0;
        uint32_t fragmentCount = 0;
        uint32_t heldBytes = 0;
        int createdTime = 0;
        std::vector<std::unique_ptr<FragmentPacket>> fragments;
    };

    std::unique_ptr<NetPacket> JoinFragment(std::unique_ptr<NetPacket> packet);
    bool IsFragmentAcceptable(FragmentPacket const& fragment) const;
    std::unique_ptr<NetPacket> JoinAssembly(FragmentAssembly& assembly);
    void ExpireAssemblies();
    std::unique_ptr<NetPacket> ReceivePacket(std::unique_ptr<NetPacket> packet);
    bool PassesAuthentication(NetPacket const& packet);
    void ProcessPacket(std::unique_ptr<NetPacket> packet);
    void DeliverInOrder();
    void RequestMissingOnTimeout();
    void RequestResend(uint32_t first, uint32_t last);
    void ResendRange(uint32_t first, uint32_t last);
    void ReleaseAcknowledged(uint32_t sequence);
    void ResendControl();
    void AcknowledgeControl(uint32_t sequence);
    void SendHeartbeat();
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
    int m_reRequestTimeout = 8000;
    std::deque<FragmentAssembly> m_fragmentAssemblies;
    std::vector<TransmitRecord> m_controlStore;
    int m_controlResendTimeout = 1600;
    uint32_t m_nextControlSequence = 0;
    uint32_t m_controlRetryLimit = 1;
    std::vector<Key> m_keys;
    std::deque<int> m_pingSamples;
    unsigned m_maxPingSamples = kDefaultMaxPingSamples;
    SystemTimer m_heartbeatTimer;
    int m_heartbeatInterval = 10000;
    NetworkLinkStats m_stats;
    uint32_t m_authFailures = 0;
    NetworkConnectionSettings m_settings;
    NetworkPacketCreatorBase* m_creator = nullptr;
    uint64_t m_resentPackets = 0;
    // Byte buffers of acknowledged records, reused for new ones so that a
    // busy link does not allocate a buffer per packet.
    std::vector<std::vector<uint8_t>> m_spareBuffers;
    size_t m_spareBytes = 0;
    // The received bytes under test, so authentication never writes into a
    // packet's own receive buffer.
    mutable std::vector<uint8_t> m_scratch;
};

} // namespace GAME
