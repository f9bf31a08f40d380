/*
 * Checks the link statistics from the single burst counter up to the printed report. A
 * NetworkRateCounter is fed plain millisecond stamps, while the fixture's NetworkLinkStats is fed
 * packets whose headers carry a size and takes its time from the clock that m_clock advances,
 * without being handed that clock. Received and transmitted packets go into separate totals, which
 * the tests read back through getters, by merging into a caller's table, or as a dump. A dump
 * comes out as log lines, caught by m_engine, or as comma-separated text appended to a string.
 */
#include "network/NetworkLinkStats.h"

#include "core/Clock.h"
#include "core/TestClock.h"
#include "network/LinkPackets.h"
#include "network/NetworkUtils.h"
#include "tests/support/RecordingEngine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace GAME {
namespace {

// The rate is the depth times 1000 over the milliseconds from the first to the last stamp of a
// burst. Five stamps spanning 50 ms give 5 * 1000 / 50 = 100, so the five packets count and not
// the four gaps between them.
TEST(NetworkRateCounter, FastestBurstOfItsDepth)
{
    struct Case
    {
        char const* what;
        std::vector<uint32_t> times;
        uint32_t rate;
    };
    // The window slides by one packet: the fourth row's first five stamps span 400 ms and give
    // only 12, but its last five, 400 to 440, give 5 * 1000 / 40 = 125. The rate stays 0 until the
    // window is full, and a span of 0 ms also yields 0, not a division by zero.
    Case const cases[] = {
        {"fewer than depth", {0, 10, 20, 30}, 0},
        {"five in 50 ms", {0, 10, 20, 30, 50}, 100},
        {"a slower burst later keeps the fastest", {0, 10, 20, 30, 50, 500, 1000, 1500, 2000, 2500}, 100},
        {"a faster burst later raises it", {0, 100, 200, 300, 400, 410, 420, 430, 440}, 125},
        {"equal stamps", {7, 7, 7, 7, 7}, 0},
    };
    for (Case const& c : cases) {
        // A new counter for each row, because the fastest rate is kept once reached and would
        // carry over into the next row.
        NetworkRateCounter counter(5);
        for (uint32_t time : c.times)
            counter.ProcessPacket(time);
        EXPECT_EQ(counter.GetRate(), c.rate) << c.what;
        EXPECT_EQ(counter.GetDepth(), 5u);
    }
}

class NetworkLinkStatsTest : public ::testing::Test
{
protected:
    // A packet of the type and PacketSize, as a received one carries them.
    static LinkMTUTestPacket Sized(int size)
    {
        LinkMTUTestPacket packet;
        packet.GetHeader().PacketSize = size;
        return packet;
    }

    // The engine and the clock are declared ahead of m_stats, so they exist before it is built and
    // are destroyed after it.
    GAME::Test::RecordingEngine m_engine;
    TestClock m_clock;
    NetworkLinkStats m_stats;
};

TEST_F(NetworkLinkStatsTest, CountsSizesAndRatesOnTheMachineClock)
{
    // Five packets within 50 ms, then a slower five.
    struct Step
    {
        int size;
        int64_t gapAfter;
        uint32_t rateAfter;
    };
    // Each gap is applied after its packet, so the stamps are 0, 10, 20, 30, 50, 150, 250, 350,
    // 450 and 550 ms. The fifth packet completes a burst of 50 ms and sets 100; later windows span
    // longer, so the maximum holds.
    Step const steps[] = {{20, 10, 0},    {40, 10, 0},    {30, 10, 0},    {50, 20, 0},    {60, 100, 100},
                          {20, 100, 100}, {20, 100, 100}, {20, 100, 100}, {20, 100, 100}, {20, 0, 100}};
    for (Step const& step : steps) {
        m_stats.ProcessReceive(Sized(step.size));
        EXPECT_EQ(m_stats.GetReceiveRate(0).GetRate(), step.rateAfter);
        m_clock.AdvanceMilliseconds(step.gapAfter);
    }
    EXPECT_EQ(m_stats.GetReceivePacketCount(), 10u);
    EXPECT_EQ(m_stats.GetReceiveByteCount(), 300u);
    // Index 0 is the 5-packet counter, index 1 the 10-packet one and index 2 the 50-packet one,
    // which ten packets cannot fill. Here 10000 / 550 truncates to 18.
    EXPECT_EQ(m_stats.GetReceiveRate(1).GetRate(), 10u * 1000 / 550) << "ten packets over 550 ms";
    EXPECT_EQ(m_stats.GetReceiveRate(2).GetRate(), 0u);
    EXPECT_EQ(m_stats.GetTransmitPacketCount(), 0u);

    NetPacketCounts counts;
    m_stats.AddReceivePacketCounts(counts);
    ASSERT_EQ(counts.size(), 1u);
    NetPacketCounterEntry const& entry = counts.at(PACKET_TYPE_LINK_MTU_TEST);
    EXPECT_EQ(entry.name, "LinkMTUTestPacket");
    EXPECT_EQ(entry.count, 10u);
    EXPECT_EQ(entry.minimum, 20u);
    EXPECT_EQ(entry.maximum, 60u);
    EXPECT_EQ(entry.total, 300u);
    // A running mean in whole bytes: each step truncates, so it ends below
    // the exact 30 (merging, which has the totals, recomputes it exactly).
    EXPECT_EQ(entry.average, 28u);

    std::string text;
    m_stats.DumpStatsToString("host", text);
    EXPECT_NE(text.find("Avg. pkt rate,18,\n"), std::string::npos) << "10 packets over 550 ms of gaps";
}

// Merging adds counts and totals per type, widens the minimum and maximum, and only then divides:
// (20 + 20 + 20 + 100) / 4 = 40.
TEST_F(NetworkLinkStatsTest, MergingRecomputesTheAverageFromTheTotals)
{
    auto heartbeat = [](int size) {
        HeartbeatPacket packet;
        packet.GetHeader().PacketSize = size;
        return packet;
    };
    NetworkLinkStats other;
    for (int size : {20, 20, 20})
        m_stats.ProcessTransmit(heartbeat(size));
    other.ProcessTransmit(heartbeat(100));
    other.ProcessTransmit(Sized(24));

    // Both calls fill the same table, so the second one has to combine its heartbeat entry with
    // the one already there and add a type that only other has seen.
    NetPacketCounts merged;
    m_stats.AddTransmitPacketCounts(merged);
    other.AddTransmitPacketCounts(merged);
    ASSERT_EQ(merged.size(), 2u);
    NetPacketCounterEntry const& entry = merged.at(PACKET_TYPE_HEARTBEAT);
    EXPECT_EQ(entry.count, 4u);
    EXPECT_EQ(entry.total, 160u);
    EXPECT_EQ(entry.average, 40u) << "from the totals, not the mean of the two averages (60)";
    EXPECT_EQ(entry.minimum, 20u);
    EXPECT_EQ(entry.maximum, 100u);
    EXPECT_EQ(merged.at(PACKET_TYPE_LINK_MTU_TEST).count, 1u);
}

TEST_F(NetworkLinkStatsTest, ErrorsAreCountedPerCode)
{
    for (int i = 0; i < 3; ++i)
        m_stats.LogSocketError(10054);
    EXPECT_EQ(m_stats.GetNumberOfErrors(), 3u);
    m_stats.DumpStats("peer");
    EXPECT_EQ(m_engine.CountLogged("| Error WSAECONNRESET"), 1u);
    // The system's part of the message differs between machines, so the expected line is built
    // with the formatter and not spelled out.
    EXPECT_TRUE(m_engine.Logged("| Error " + FormatNetworkErrorMessage(10054) + ": Count: 3"));
}

TEST_F(NetworkLinkStatsTest, DumpKeepsItsLayoutAndZeroDivisorsGiveZero)
{
    m_stats.LogPing(33);
    m_stats.LogRetransmitRequest(2);
    m_stats.LogDuplicatePacketReceived(1);
    m_stats.LogRetransmit(4);
    m_stats.ProcessReceive(Sized(24));
    m_stats.DumpStats("server");

    std::string const rule = "+" + std::string(76, '-');
    std::vector<std::string> lines;
    for (auto const& message : m_engine.Messages())
        lines.push_back(message.text);
    // The head is compared line by line, so its order and its bare spacer lines are fixed too.
    // With a single packet no time has passed, and the average rate is 0.
    std::vector<std::string> const head = {rule,
                                           "| Link Stats for link \"server\"",
                                           rule,
                                           "|",
                                           "| Ping: 33",
                                           "|",
                                           "| Receive Stats:",
                                           "|",
                                           "| Packets Received: 1",
                                           "| Bytes Received: 24",
                                           "| Average Packet Size: 24",
                                           "| Average Packet Receive Rate: 0 pps"};
    // The range taken below would run past the end of lines if the dump were shorter than the
    // head.
    ASSERT_GE(lines.size(), head.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + head.size()), head);
    // These are looked up without regard to order. The average size of 0 comes from the transmit
    // half, where the packet count it divides by is 0.
    for (char const* line :
         {"| Max. Packet Receive Rate over 100 packets: 0 pps", "| Retransmit Requests: 2",
          "| Duplicate Packets Received: 1", "| Type LinkMTUTestPacket: Received: 1", "| Average Packet Size: 0",
          "| Average Packet Transmit Rate: 0 pps", "| Retransmitted Packets: 4", "| Errors:"})
        EXPECT_TRUE(m_engine.Logged(line)) << line;
    EXPECT_EQ(lines.back(), "");
    EXPECT_EQ(lines[lines.size() - 2], rule);

    std::string text = "kept:";
    m_stats.DumpStatsToString("server", text);
    // The two retransmit rows have different sources: 2 on the receive side is from
    // LogRetransmitRequest, 4 on the transmit side from LogRetransmit. Only the receive half has a
    // row for duplicates, while the ping is printed in both.
    std::string const expected = "kept:ReceiveStats,server,\n\n"
                                 "Ping,33,\nPacket Count,1,\nByte Count,24,\nAvg. pkt size,24,\nAvg. pkt rate,0,\n"
                                 "Max rate (5 pkt burst),0,\nMax rate (10 pkt burst),0,\nMax rate (50 pkt burst),0,\n"
                                 "Max rate (100 pkt burst),0,\nRetransmit requests,2,\nDuplicate packets,1,\n\n"
                                 "Packet Type,Count,Size(min),Size(avg),Size(max)\n"
                                 "LinkMTUTestPacket,1,24,24,24,\n\n"
                                 "Transmit Stats,server,\n\n"
                                 "Ping,33,\nPacket Count,0,\nByte Count,0,\nAvg. pkt size,0,\nAvg. pkt rate,0,\n"
                                 "Max rate (5 pkt burst),0,\nMax rate (10 pkt burst),0,\nMax rate (50 pkt burst),0,\n"
                                 "Max rate (100 pkt burst),0,\nRetransmit requests,4,\n\n"
                                 "Packet Type,Count,Size(min),Size(avg),Size(max)\n\n";
    EXPECT_EQ(text, expected);
}

} // namespace
} // namespace GAME
