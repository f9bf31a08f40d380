/*
 * Gathers the traffic figures of one link and writes them out as log lines or comma-separated
 * text. A packet goes from ProcessReceive or ProcessTransmit into that direction's Process, which
 * reads the clock once, adds to the running totals, feeds the burst counters and updates the entry
 * of the packet's type. The dump methods work out link averages and rates from those figures when
 * called and change nothing.
 */
#include "network/NetworkLinkStats.h"

#include "core/Clock.h"
#include "core/Log.h"
#include "network/NetworkUtils.h"

#include <algorithm>

namespace GAME {

namespace {

// The order matters: Direction's constructor takes these by index, and InsertRows writes its "5
// pkt" to "100 pkt" labels by hand, so a change here needs one there. DumpDirection asks each
// counter for its depth instead.
constexpr uint32_t kBurstDepths[NetworkLinkStats::kRateCounters] = {5, 10, 50, 100};
char const kRule[] = "+----------------------------------------------------------------------------";
char const kBar[] = "|";

// The log lines use %d, which takes an int, so a count above 2147483647 prints as a negative
// number. InsertField writes the unsigned value.
int AsInt(uint32_t value)
{
    return static_cast<int>(value);
}

} // namespace

// Keeps a sliding window of the latest m_depth stamps and remembers the shortest span a full
// window has covered. With depth 5 and stamps 0, 10, 20, 30, 40 the span is 40; a stamp at 100
// then drops the 0 and gives 90, so the minimum stays 40.
void NetworkRateCounter::ProcessPacket(uint32_t time)
{
    // Room is made before the push, so the window never exceeds m_depth. At depth 0 the size test
    // always holds, and the empty test is what ends the loop.
    while (!m_times.empty() && m_times.size() >= m_depth)
        m_times.pop_front();
    m_times.push_back(time);
    if (m_depth != 0 && m_times.size() == m_depth) {
        // Unsigned subtraction keeps the span right when the 32-bit clock wraps between the two
        // stamps: from 0xFFFFFFF0 to 0x10 is 32 ms.
        uint32_t const span = m_times.back() - m_times.front();
        m_minSpan = std::min(m_minSpan, span);
    }
}

uint32_t NetworkRateCounter::GetRate() const
{
    // 0xFFFFFFFF means that no full window has been measured yet, and a span of 0 would divide by
    // zero.
    if (m_depth == 0 || m_times.size() != m_depth || m_minSpan == 0xFFFFFFFFu || m_minSpan == 0)
        return 0;
    // Counts the packets of the burst, not the gaps between them, and rounds down: 5 packets over
    // 40 ms give 125, 100 over 300 ms give 333.
    return static_cast<uint32_t>(uint64_t{m_depth} * 1000 / m_minSpan);
}

// NetworkRateCounter has no default constructor, so each array element is spelled out; raising
// kRateCounters needs another entry here.
NetworkLinkStats::Direction::Direction()
    : rates{NetworkRateCounter(kBurstDepths[0]), NetworkRateCounter(kBurstDepths[1]),
            NetworkRateCounter(kBurstDepths[2]), NetworkRateCounter(kBurstDepths[3])}
{}

void NetworkLinkStats::Direction::Process(NetPacket const& packet)
{
    uint32_t const now = static_cast<uint32_t>(GetMachineTime());
    // The first packet has no predecessor and adds no gap; without the flag, the initial lastStamp
    // of 0 would add the whole clock value to the time.
    if (started)
        time += now - lastStamp;
    started = true;
    lastStamp = now;

    uint32_t const size = static_cast<uint32_t>(packet.GetHeader().PacketSize);
    ++packetCount;
    byteCount += size;
    for (NetworkRateCounter& rate : rates)
        rate.ProcessPacket(now);

    PACKET_TYPE const type = packet.GetPacketType();
    auto found = counts.find(type);
    if (found == counts.end()) {
        // The values follow the field order of NetPacketCounterEntry: count 1, then average,
        // minimum, maximum and total, all equal to this size. Starting from the default minimum of
        // 0 instead would keep the minimum at 0 for good.
        counts.emplace(type, NetPacketCounterEntry{GetPacketTypeAsText(type), 1, size, size, size, size});
        return;
    }
    NetPacketCounterEntry& entry = found->second;
    // Must run before the count goes up, as it weights the old average by the old count: average
    // 100 over 3 packets and a new size of 200 give (300 + 200) / 4 = 125.
    entry.average = static_cast<uint32_t>((uint64_t{entry.average} * entry.count + size) / (entry.count + 1ull));
    ++entry.count;
    entry.minimum = std::min(entry.minimum, size);
    entry.maximum = std::max(entry.maximum, size);
    entry.total += size;
}

// Packets at 1000, 1250 and 2000 ms make a time of 1000 and a rate of 3. A single packet leaves
// the time at 0 and so gives 0.
uint32_t NetworkLinkStats::Direction::AverageRate() const
{
    // In 64 bits: a long link's packet count times 1000 passes 32 bits.
    return time == 0 ? 0 : static_cast<uint32_t>(uint64_t{packetCount} * 1000 / time);
}

NetworkLinkStats::NetworkLinkStats() = default;

void NetworkLinkStats::ProcessReceive(NetPacket const& packet)
{
    m_receive.Process(packet);
}

void NetworkLinkStats::ProcessTransmit(NetPacket const& packet)
{
    m_transmit.Process(packet);
}

void NetworkLinkStats::LogSocketError(int code)
{
    ++m_errorCounts[code];
    ++m_numberOfErrors;
}

void NetworkLinkStats::AddPacketCounts(NetPacketCounts& target, NetPacketCounts const& source)
{
    for (auto const& [type, entry] : source) {
        auto found = target.find(type);
        if (found == target.end()) {
            target.emplace(type, entry);
            continue;
        }
        NetPacketCounterEntry& merged = found->second;
        merged.count += entry.count;
        merged.total += entry.total;
        merged.minimum = std::min(merged.minimum, entry.minimum);
        merged.maximum = std::max(merged.maximum, entry.maximum);
        // Taken from the merged sums, so both must be added first: 2 packets of 100 bytes in total
        // and 3 of 500 give 600 / 5 = 120.
        merged.average = SafeDivide(merged.total, merged.count);
    }
}

// The flag picks the wording and which resend counters are printed, while the figures come from
// the direction, so the caller must pass a matching pair.
void NetworkLinkStats::DumpDirection(Direction const& direction, bool receive) const
{
    // The two directions' rows differ only in their words.
    char const* const done = receive ? "Received" : "Transmitted";
    char const* const doing = receive ? "Receive" : "Transmit";
    Log(LOG_NORMAL, "| %s Stats:", doing);
    Log(LOG_NORMAL, "%s", kBar);
    Log(LOG_NORMAL, "| Packets %s: %d", done, AsInt(direction.packetCount));
    Log(LOG_NORMAL, "| Bytes %s: %d", done, AsInt(direction.byteCount));
    Log(LOG_NORMAL, "| Average Packet Size: %d", AsInt(SafeDivide(direction.byteCount, direction.packetCount)));
    Log(LOG_NORMAL, "| Average Packet %s Rate: %d pps", doing, AsInt(direction.AverageRate()));
    Log(LOG_NORMAL, "%s", kBar);
    for (NetworkRateCounter const& rate : direction.rates)
        Log(LOG_NORMAL, "| Max. Packet %s Rate over %d packets: %d pps", doing, AsInt(rate.GetDepth()),
            AsInt(rate.GetRate()));
    Log(LOG_NORMAL, "%s", kBar);
    if (receive) {
        Log(LOG_NORMAL, "| Retransmit Requests: %d", AsInt(m_retransmitRequests));
        Log(LOG_NORMAL, "| Duplicate Packets Received: %d", AsInt(m_duplicates));
    } else {
        Log(LOG_NORMAL, "| Retransmitted Packets: %d", AsInt(m_retransmits));
    }
    Log(LOG_NORMAL, "%s", kBar);
    Log(LOG_NORMAL, "| Packet %s by type:", receive ? "Reception" : "Transmission");
    for (auto const& [type, entry] : direction.counts)
        Log(LOG_NORMAL, "| Type %s: %s: %d", entry.name.c_str(), done, AsInt(entry.count));
    Log(LOG_NORMAL, "%s", kBar);
}

void NetworkLinkStats::DumpStats(std::string const& name) const
{
    Log(LOG_NORMAL, "%s", kRule);
    Log(LOG_NORMAL, "| Link Stats for link \"%s\"", name.c_str());
    Log(LOG_NORMAL, "%s", kRule);
    Log(LOG_NORMAL, "%s", kBar);
    Log(LOG_NORMAL, "| Ping: %d", AsInt(m_ping));
    Log(LOG_NORMAL, "%s", kBar);
    DumpDirection(m_receive, true);
    Log(LOG_NORMAL, "%s", kRule);
    DumpDirection(m_transmit, false);
    Log(LOG_NORMAL, "%s", kRule);
    Log(LOG_NORMAL, "| Errors:");
    Log(LOG_NORMAL, "%s", kBar);
    for (auto const& [code, count] : m_errorCounts)
        Log(LOG_NORMAL, "| Error %s: Count: %d", FormatNetworkErrorMessage(code).c_str(), AsInt(count));
    Log(LOG_NORMAL, "%s", kBar);
    Log(LOG_NORMAL, "%s", kRule);
    Log(LOG_NORMAL, "%s", "");
}

// The comma follows every field, the last one too, so a ping of 40 becomes the row "Ping,40,".
void NetworkLinkStats::InsertField(std::string& out, uint32_t value)
{
    out += std::to_string(value);
    out += ',';
}

void NetworkLinkStats::InsertField(std::string& out, std::string const& value)
{
    out += value;
    out += ',';
}

void NetworkLinkStats::InsertRows(std::string& out, Direction const& direction) const
{
    auto row = [&out](char const* heading, uint32_t value) {
        InsertField(out, heading);
        InsertField(out, value);
        out += '\n';
    };
    row("Ping", m_ping);
    row("Packet Count", direction.packetCount);
    row("Byte Count", direction.byteCount);
    row("Avg. pkt size", SafeDivide(direction.byteCount, direction.packetCount));
    row("Avg. pkt rate", direction.AverageRate());
    row("Max rate (5 pkt burst)", direction.rates[0].GetRate());
    row("Max rate (10 pkt burst)", direction.rates[1].GetRate());
    row("Max rate (50 pkt burst)", direction.rates[2].GetRate());
    row("Max rate (100 pkt burst)", direction.rates[3].GetRate());
    // The direction is recognised by its address, so callers must pass the member itself; a copy
    // of m_receive would get the transmit rows.
    if (&direction == &m_receive) {
        row("Retransmit requests", m_retransmitRequests);
        row("Duplicate packets", m_duplicates);
    } else {
        row("Retransmit requests", m_retransmits);
    }
    out += '\n';
    out += "Packet Type,Count,Size(min),Size(avg),Size(max)\n";
    for (auto const& [type, entry] : direction.counts) {
        InsertField(out, entry.name);
        InsertField(out, entry.count);
        InsertField(out, entry.minimum);
        InsertField(out, entry.average);
        InsertField(out, entry.maximum);
        out += '\n';
    }
    out += '\n';
}

// Appends without clearing the string, so the text of several links can be gathered in one.
void NetworkLinkStats::DumpStatsToString(std::string const& name, std::string& out) const
{
    InsertField(out, "ReceiveStats");
    InsertField(out, name);
    out += "\n\n";
    InsertRows(out, m_receive);
    InsertField(out, "Transmit Stats");
    InsertField(out, name);
    out += "\n\n";
    InsertRows(out, m_transmit);
}

} // namespace GAME
