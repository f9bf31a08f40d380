#pragma once

#include "network/NetPacket.h"

#include <cstdint>
#include <deque>
#include <map>
#include <string>

namespace GAME {

// The fastest packet rate seen over any burst of `depth` consecutive packets
// (not the current rate). One thread at a time.
class NetworkRateCounter
{
public:
    explicit NetworkRateCounter(uint32_t depth) : m_depth(depth) {}
    virtual ~NetworkRateCounter() = default;

    // A packet at `time` (machine milliseconds).
    void ProcessPacket(uint32_t time);
    // Packets a second over the fastest burst; 0 until `depth` packets were
    // seen or while every burst took no time at all.
    uint32_t GetRate() const;
    uint32_t GetDepth() const { return m_depth; }

private:
    std::deque<uint32_t> m_times;
    uint32_t m_minSpan = 0xFFFFFFFFu;
    uint32_t m_depth;
};

// One packet type's counts and PacketSize figures.
struct NetPacketCounterEntry
{
    std::string name;
    uint32_t count = 0;
    uint32_t average = 0;
    uint32_t minimum = 0;
    uint32_t maximum = 0;
    uint32_t total = 0;
};

using NetPacketCounts = std::map<PACKET_TYPE, NetPacketCounterEntry>;

// A link's statistics: packets and bytes each way, per type with sizes, the
// fastest rates over bursts of 5, 10, 50 and 100 packets, ping, resends,
// duplicates and socket errors. Samples are stamped with the machine clock,
// so a test clock drives them. Used on the thread that updates the
// connections; nothing is locked.
class NetworkLinkStats
{
public:
    static constexpr int kRateCounters = 4;

    NetworkLinkStats();
    virtual ~NetworkLinkStats() = default;

    void ProcessReceive(NetPacket const& packet);
    void ProcessTransmit(NetPacket const& packet);
    void LogPing(unsigned milliseconds) { m_ping = milliseconds; }
    void LogRetransmitRequest(int count) { m_retransmitRequests += static_cast<uint32_t>(count); }
    void LogDuplicatePacketReceived(int count) { m_duplicates += static_cast<uint32_t>(count); }
    void LogRetransmit(int count) { m_retransmits += static_cast<uint32_t>(count); }
    void LogSocketError(int code);

    uint32_t GetPing() const { return m_ping; }
    uint32_t GetReceivePacketCount() const { return m_receive.packetCount; }
    uint32_t GetReceiveByteCount() const { return m_receive.byteCount; }
    uint32_t GetTransmitPacketCount() const { return m_transmit.packetCount; }
    uint32_t GetTransmitByteCount() const { return m_transmit.byteCount; }
    uint32_t GetNumberOfErrors() const { return m_numberOfErrors; }
    uint32_t GetRetransmitRequests() const { return m_retransmitRequests; }
    uint32_t GetDuplicates() const { return m_duplicates; }
    uint32_t GetRetransmits() const { return m_retransmits; }
    NetworkRateCounter const& GetReceiveRate(int index) const { return m_receive.rates[index]; }
    NetworkRateCounter const& GetTransmitRate(int index) const { return m_transmit.rates[index]; }
    std::map<int, uint32_t> const& GetErrorCounts() const { return m_errorCounts; }

    // Merge this link's per-type counts into `target`.
    void AddTransmitPacketCounts(NetPacketCounts& target) const { AddPacketCounts(target, m_transmit.counts); }
    void AddReceivePacketCounts(NetPacketCounts& target) const { AddPacketCounts(target, m_receive.counts); }

    // The statistics as log lines under the link's name.
    void DumpStats(std::string const& name) const;
    // The statistics as comma-separated rows, appended to `out`.
    void DumpStatsToString(std::string const& name, std::string& out) const;

    static uint32_t SafeDivide(uint32_t a, uint32_t b) { return b == 0 ? 0 : a / b; }

private:
    // One direction's figures.
    struct Direction
    {
        Direction();

        uint32_t packetCount = 0;
        uint32_t byteCount = 0;
        // Sum of the gaps between the first and the latest packet, ms.
        uint32_t time = 0;
        uint32_t lastStamp = 0;
        bool started = false;
        NetPacketCounts counts;
        NetworkRateCounter rates[kRateCounters];

        void Process(NetPacket const& packet);
        // Packets a second over the whole time.
        uint32_t AverageRate() const;
    };

    static void AddPacketCounts(NetPacketCounts& target, NetPacketCounts const& source);
    static void InsertField(std::string& out, uint32_t value);
    static void InsertField(std::string& out, std::string const& value);
    void InsertRows(std::string& out, Direction const& direction) const;
    void DumpDirection(Direction const& direction, bool receive) const;

    uint32_t m_ping = 0;
    uint32_t m_retransmitRequests = 0;
    uint32_t m_duplicates = 0;
    uint32_t m_numberOfErrors = 0;
    uint32_t m_retransmits = 0;
    Direction m_receive;
    Direction m_transmit;
    std::map<int, uint32_t> m_errorCounts;
};

} // namespace GAME
