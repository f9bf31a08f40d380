/*
 * Checks how a socket packs outgoing packets into datagrams, splits incoming datagrams back into
 * packets, compresses them and logs what arrives. The fixture hands a packet creator to a
 * recording engine, sets the MTU option and then builds a RecordingSocket. Bytes go in through
 * Send or Split; what comes out is read from the socket's datagrams, from TakeAll or Receive, and
 * from the engine's recorded messages. Table rows share the engine, so its messages are cleared
 * before a row that looks at them.
 */
#include "network/Socket.h"

#include "core/TestClock.h"
#include "engine/Options.h"
#include "network/LinkPackets.h"
#include "network/NetworkConnectionSettings.h"
#include "network/LoopbackSocket.h"
#include "tests/support/AllFieldsPacket.h"
#include "tests/support/RecordingEngine.h"
#include "tests/support/RecordingSocket.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace GAME {
namespace {

using GAME::Test::Concatenated;
using GAME::Test::MtuTestPacketBytes;
using GAME::Test::RecordingSocket;

constexpr char kInvalid[] = "Invalid Packet Received";

class SocketTest : public ::testing::Test
{
protected:
    // The engine is given a plain pointer to the creator. Members are destroyed in reverse order,
    // so m_creator goes before m_engine, and the destructor must clear the pointer while both
    // still stand.
    SocketTest() { m_engine.SetNetPacketCreator(&m_creator); }
    ~SocketTest() override { m_engine.SetNetPacketCreator(nullptr); }

    std::unique_ptr<RecordingSocket> MakeSocket(int mtuOption = 1400)
    {
        m_engine.GetOptions()->SetInt(Options::networkMTU, mtuOption);
        return std::make_unique<RecordingSocket>();
    }

    GAME::Test::RecordingEngine m_engine;
    GAME::Test::AllFieldsPacketCreator m_creator;
    IPVNetworkAddress const m_source{NETWORK_ADDRESS_IPV4, "127.0.0.1", 0x3930};
};

TEST_F(SocketTest, MtuComesFromTheOptionClamped)
{
    struct Case
    {
        int option;
        unsigned mtu;
    };
    // 127 is raised to 128 and 70000 lowered to 65535, while 65535 itself passes. The -5 row needs
    // the limits applied to the signed value: turned into an unsigned one first, it would be huge
    // and end at 65535.
    for (Case const c : {Case{1400, 1400}, Case{127, 128}, Case{-5, 128}, Case{65535, 65535}, Case{70000, 65535}})
        EXPECT_EQ(MakeSocket(c.option)->GetMTU(), c.mtu) << c.option;
}

TEST_F(SocketTest, SubclassMtuTooSmallForAFragmentIsRefused)
{
    auto socket = MakeSocket(1400);
    // An MTU that is refused leaves the former one in force. A fragment without payload takes 28
    // bytes, as in the split test, so 29 is the smallest MTU that carries a payload byte. SetMTU
    // may go below the 128 that bounds the option.
    socket->SetMTU(28);
    EXPECT_EQ(socket->GetMTU(), 1400u);
    EXPECT_TRUE(m_engine.Logged("leaves no room"));
    socket->SetMTU(29);
    EXPECT_EQ(socket->GetMTU(), 29u);
}

TEST_F(SocketTest, QueueTakesExactlyTheMtuAndRefusesOneByteMore)
{
    auto socket = MakeSocket(200);
    std::vector<uint8_t> const exact = MtuTestPacketBytes(200);
    std::vector<uint8_t> const over = MtuTestPacketBytes(201);
    // Send takes the bytes, their count, the out-of-band flag and whether to queue, and returns
    // the count it accepted or 0 on refusal. A packet as large as the MTU still waits in the
    // queue: being full does not send it.
    EXPECT_EQ(socket->Send(exact.data(), 200, 0, true), 200);
    EXPECT_EQ(socket->GetQueuedBytes(), 200u);
    // The one over flushes the full queue first, then is refused.
    EXPECT_EQ(socket->Send(over.data(), 201, 0, true), 0);
    EXPECT_TRUE(m_engine.Logged("attempt to queue a packet for send that is larger (201) than the mtu of this link "
                                "(200)."));
    ASSERT_EQ(socket->datagrams.size(), 1u);
    EXPECT_EQ(socket->datagrams[0], exact);
    EXPECT_EQ(socket->GetQueuedBytes(), 0u);

    // Sent directly, the same limits hold.
    EXPECT_EQ(socket->Send(over.data(), 201, 0, false), 0);
    EXPECT_TRUE(m_engine.Logged("attempt to send a packet larger (201) than the mtu of this link (200)."));
    EXPECT_EQ(socket->Send(exact.data(), 200, 0, false), 200);
    EXPECT_EQ(socket->datagrams.size(), 2u);
}

TEST_F(SocketTest, SmallPacketsCoalesceUntilTheNextWouldPassTheMtu)
{
    auto socket = MakeSocket(128);
    std::vector<uint8_t> const a = MtuTestPacketBytes(40, 1), b = MtuTestPacketBytes(40, 2),
                               c = MtuTestPacketBytes(40, 3), d = MtuTestPacketBytes(40, 4);
    // Three packets make 120 bytes, which fits in 128. The fourth would make 160, so the first
    // three leave as one datagram in the order they were sent and the fourth starts a new queue,
    // which Update sends.
    for (std::vector<uint8_t> const* packet : {&a, &b, &c})
        EXPECT_EQ(socket->Send(packet->data(), 40, 0, true), 40);
    EXPECT_TRUE(socket->datagrams.empty());
    EXPECT_EQ(socket->Send(d.data(), 40, 0, true), 40);
    ASSERT_EQ(socket->datagrams.size(), 1u);
    EXPECT_EQ(socket->datagrams[0], Concatenated({a, b, c}));
    socket->Update();
    ASSERT_EQ(socket->datagrams.size(), 2u);
    EXPECT_EQ(socket->datagrams[1], d);
    socket->Update();
    EXPECT_EQ(socket->datagrams.size(), 2u) << "an empty queue sends nothing";
}

TEST_F(SocketTest, OutOfBandFlagOrNoQueueSendsAtOnce)
{
    auto socket = MakeSocket(1400);
    std::vector<uint8_t> const packet = MtuTestPacketBytes(40);
    EXPECT_EQ(socket->Send(packet.data(), 40, 1, true), 40);
    EXPECT_EQ(socket->Send(packet.data(), 40, 0, false), 40);
    EXPECT_EQ(socket->datagrams.size(), 2u);
    EXPECT_EQ(socket->GetQueuedBytes(), 0u);
}

TEST_F(SocketTest, NegativeOrMissingBytesAreRefused)
{
    auto socket = MakeSocket(1400);
    std::vector<uint8_t> const packet = MtuTestPacketBytes(40);
    // One good packet is queued first so that the test can see a refused call neither adding to
    // the queue nor flushing it, unlike an oversized packet, which flushes before it is refused.
    ASSERT_EQ(socket->Send(packet.data(), 40, 0, true), 40);
    for (bool queue : {true, false}) {
        EXPECT_EQ(socket->Send(packet.data(), -1, 0, queue), 0);
        EXPECT_EQ(socket->Send(nullptr, 10, 0, queue), 0);
    }
    EXPECT_EQ(socket->GetQueuedBytes(), 40u);
    EXPECT_TRUE(socket->datagrams.empty());
}

// Describes one datagram and what its split must give.
struct SplitCase
{
    char const* name;
    std::vector<std::vector<uint8_t>> pieces;
    // MTU test packet sizes expected out, in order.
    std::vector<int> sizes;
    bool invalidForUdp;
    bool invalidForLoopback;
};

// Writes the size into the first two bytes, low byte first: 300 becomes 0x2C, 0x01. The length of
// the vector stays as it is, so the claimed size can disagree with the bytes present. Needs at
// least two bytes.
std::vector<uint8_t> WithSize(std::vector<uint8_t> bytes, uint16_t size)
{
    bytes[0] = static_cast<uint8_t>(size);
    bytes[1] = static_cast<uint8_t>(size >> 8);
    return bytes;
}

std::vector<uint8_t> Header(PACKET_TYPE type, uint16_t size)
{
    std::vector<uint8_t> bytes(16, 0);
    bytes[2] = static_cast<uint8_t>(type);
    return WithSize(bytes, size);
}

TEST_F(SocketTest, SplitChecksEveryHeaderAgainstTheBytesLeft)
{
    std::vector<uint8_t> const p40 = MtuTestPacketBytes(40), p24 = MtuTestPacketBytes(24);
    // A header-only packet: a class that reads no payload.
    std::vector<uint8_t> const ready = Header(PACKET_TYPE_CLIENT_READY, 16);
    std::vector<uint8_t> const fragmentCut =
        WithSize(GAME::Test::SerializedPacket(*std::make_unique<FragmentPacket>()), 28);
    std::vector<uint8_t> fragmentOverrun = fragmentCut;
    // The header still claims 28 bytes and they are present, so the header passes and the packet
    // fails when its payload is read. Its end is known, which is why the packet after it can still
    // be found.
    fragmentOverrun[24] = 5; // a payload count past the packet's end
    // A bad size or an unknown type ends the split, and the packets after it are lost even if they
    // are sound. With p24 claiming 25 bytes, 24 remain, so just the 40 before it comes out.
    // Exactly 16 bytes left are enough for a header-only packet.
    SplitCase const cases[] = {
        {"three packets", {p40, p24, p40}, {40, 24, 40}, false, false},
        {"header-only packet first", {ready, p40}, {16, 40}, false, false},
        {"header-only packet last", {p40, ready}, {40, 16}, false, false},
        {"trailing bytes fewer than 16", {p40, std::vector<uint8_t>(15, 7)}, {40}, false, true},
        {"second header claims more than remains", {p40, WithSize(p24, 25)}, {40}, true, true},
        {"size below the header", {WithSize(p24, 15), p40}, {}, true, true},
        {"type without a class", {p40, Header(static_cast<PACKET_TYPE>(200), 16), p40}, {40}, true, true},
        {"payload count past the end is dropped alone", {fragmentCut, fragmentOverrun, p40}, {28, 40}, true, true},
    };
    for (SplitCase const& c : cases) {
        for (bool loopback : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (loopback ? " (loopback)" : " (udp)"));
            m_engine.ClearMessages();
            auto socket = MakeSocket();
            socket->Split(Concatenated(c.pieces), m_source, loopback);
            auto const packets = socket->TakeAll();
            ASSERT_EQ(packets.size(), c.sizes.size());
            for (size_t i = 0; i < packets.size(); ++i) {
                EXPECT_EQ(packets[i]->GetHeader().PacketSize, c.sizes[i]);
                EXPECT_EQ(static_cast<int>(packets[i]->GetReceiveBufferSize()), c.sizes[i]);
                EXPECT_EQ(packets[i]->GetHeader().Address, m_source);
            }
            EXPECT_EQ(m_engine.Logged(kInvalid), loopback ? c.invalidForLoopback : c.invalidForUdp);
        }
    }
}

TEST_F(SocketTest, CompressedDatagramsAreBoundedAndChecked)
{
    auto socket = MakeSocket();
    std::vector<uint8_t> const datagram = Concatenated({MtuTestPacketBytes(40), MtuTestPacketBytes(100)});
    ASSERT_TRUE(socket->SplitCompressed(GAME::Test::Compressed(datagram), m_source));
    EXPECT_EQ(socket->TakeAll().size(), 2u);
    // The socket's own compression is compress2's, datagram after datagram.
    for (int round = 0; round < 2; ++round) {
        // Compress takes the input length through this variable and leaves the compressed length
        // in it, so it is set anew for each round. The second round shows that nothing of the
        // first carries over.
        unsigned length = static_cast<unsigned>(datagram.size());
        uint8_t const* const compressed = socket->Compress(datagram.data(), length);
        ASSERT_NE(compressed, nullptr);
        EXPECT_EQ(std::vector<uint8_t>(compressed, compressed + length), GAME::Test::Compressed(datagram));
    }

    std::vector<uint8_t> corrupt = GAME::Test::Compressed(datagram);
    corrupt[corrupt.size() / 2] ^= 0xFF;
    std::vector<uint8_t> cut = GAME::Test::Compressed(datagram);
    // A zlib stream ends in a four-byte checksum; without the last three bytes the data may expand
    // in full, yet it must be refused.
    cut.resize(cut.size() - 3);
    // Expands beyond the receive buffer: never written past it.
    std::vector<uint8_t> const tooLarge =
        GAME::Test::Compressed(std::vector<uint8_t>(Socket::kCompressionBufferSize + 1, 0));
    for (std::vector<uint8_t> const* bad :
         std::initializer_list<std::vector<uint8_t> const*>{&corrupt, &cut, &tooLarge, &datagram}) {
        EXPECT_FALSE(socket->SplitCompressed(*bad, m_source));
        EXPECT_TRUE(socket->TakeAll().empty());
    }

    // Compression takes what fits the buffer and refuses more.
    std::vector<uint8_t> const incompressible = [] {
        std::vector<uint8_t> bytes(Socket::kCompressionBufferSize);
        uint32_t state = 12345;
        // A fixed seed gives the same bytes in each run. The unsigned arithmetic wraps, and the
        // top byte is taken because the low bits of such a generator repeat quickly.
        for (uint8_t& byte : bytes)
            byte = static_cast<uint8_t>((state = state * 1103515245u + 12345u) >> 24);
        return bytes;
    }();
    // Bytes without a pattern do not shrink and the stream's framing adds a few more, so an input
    // of the full buffer size gives an output larger than the buffer.
    unsigned length = static_cast<unsigned>(incompressible.size());
    EXPECT_EQ(socket->Compress(incompressible.data(), length), nullptr);
}

TEST_F(SocketTest, NetworkLoggingNamesEachPacketUnlessItsTypeIsFrequent)
{
    auto socket = MakeSocket();
    HeartbeatPacket heartbeat;
    heartbeat.GetHeader().SequenceNumber = 9;
    LinkMTUTestPacket test;
    test.GetHeader().SequenceNumber = 7;
    test.SetHostID(3);
    std::vector<uint8_t> const datagram =
        Concatenated({GAME::Test::SerializedPacket(heartbeat), GAME::Test::SerializedPacket(test)});
    socket->Split(datagram, m_source, false);
    // Logging is off until it is switched on. Afterwards the same datagram gives one line for two
    // packets, since the heartbeat's type is left out.
    EXPECT_FALSE(m_engine.Logged("Received Packet"));
    socket->SetNetworkLogging(true);
    socket->Split(datagram, m_source, false);
    EXPECT_EQ(m_engine.CountLogged("Received Packet"), 1u);
    EXPECT_TRUE(m_engine.Logged("^g[7] Received Packet of Type: LinkMTUTestPacket from host 3, 20 bytes"));
}

// Anyone may send a socket datagrams: theirs get a few lines and a summary
// an interval, while what the socket's peer sends is named packet by packet
// once its reader has checked that the peer sent it (here every other
// datagram's packets).
TEST_F(SocketTest, NetworkLoggingOfAFloodBoundsOnlyTheLinesOfOthersThanThePeer)
{
    struct Case
    {
        char const* name;
        bool fromPeer;
        // A control socket's remote address is whoever it answered last.
        bool control;
    };
    Case const cases[] = {
        {"from another address", false, false},
        {"from the peer", true, false},
        {"at a control socket from the address it answered", true, true},
    };
    // Ten packets a datagram, two hundred datagrams over four intervals.
    std::vector<std::vector<uint8_t>> packets;
    for (uint8_t i = 0; i < 10; ++i)
        packets.push_back(MtuTestPacketBytes(40, i));
    std::vector<uint8_t> const datagram = Concatenated(packets);
    int const interval = GetNetworkConnectionSettings().refusalLogInterval;
    constexpr int kIntervals = 4;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        TestClock clock;
        m_engine.ClearMessages();
        auto socket = MakeSocket();
        socket->SetPeer(IPVNetworkAddress(NETWORK_ADDRESS_IPV4, "127.0.0.2", 0x3930));
        socket->SetNetworkLogging(true);
        if (c.control)
            socket->SetWithoutPeer();
        IPVNetworkAddress const source =
            c.fromPeer ? IPVNetworkAddress::FromNetworkAddress(socket->GetRemoteAddress()) : m_source;
        size_t received = 0;
        size_t checked = 0;
        for (int i = 0; i < 200; ++i) {
            socket->Split(datagram, source, false);
            while (std::unique_ptr<NetPacket> packet{socket->Receive()}) {
                ++received;
                if (i % 2 == 0) {
                    socket->LogPeerPacket(packet->GetHeader());
                    ++checked;
                }
            }
            // One fiftieth of an interval in whole milliseconds: for an interval of 5000 that is
            // 100, and 200 steps make 20000, or four intervals. An interval below 50 would give
            // steps of zero and the clock would stand still.
            clock.AdvanceMilliseconds(kIntervals * interval / 200);
        }
        // Lets a further interval pass and calls the socket once more, so that the flood's last
        // interval is over before lines and summaries are counted.
        clock.AdvanceMilliseconds(interval);
        EXPECT_EQ(socket->Receive(), nullptr);
        EXPECT_EQ(received, 2000u);
        size_t const lines = m_engine.CountLogged("Received Packet of Type");
        size_t const summaries = m_engine.CountLogged("Socket: received in the last");
        if (c.fromPeer && !c.control) {
            // Half of the 200 datagrams were passed to LogPeerPacket, ten packets each, so this is
            // 1000 lines: splitting adds none of its own for the peer.
            EXPECT_EQ(lines, checked);
            EXPECT_EQ(summaries, 0u);
        } else {
            EXPECT_GE(lines, RefusalLog::kDetailedPerInterval);
            EXPECT_LE(lines, (kIntervals + 1) * RefusalLog::kDetailedPerInterval);
            EXPECT_GE(summaries, 1u);
            EXPECT_LE(summaries, kIntervals + 1u);
        }
    }
}

TEST(LoopbackSocket, ReceivesWhatItSendsAtItsNextUpdate)
{
    GAME::Test::RecordingEngine engine;
    GAME::Test::AllFieldsPacketCreator creator;
    engine.SetNetPacketCreator(&creator);
    {
        auto socket = std::make_unique<LoopbackSocket>();
        EXPECT_EQ(socket->GetSocketType(), Socket::TYPE_LOOPBACK);
        EXPECT_EQ(socket->GetLocalAddress().GetNetworkIT(), NETWORK_IT_LOOPBACK);
        // Both getters return the same object, not just equal addresses: the socket is its own
        // peer.
        EXPECT_EQ(&socket->GetLocalAddress(), &socket->GetRemoteAddress());
        EXPECT_TRUE(socket->Bind(socket->GetLocalAddress()));

        HeartbeatPacket heartbeat;
        heartbeat.TimeStamp = 1234;
        std::vector<uint8_t> const bytes = GAME::Test::SerializedPacket(heartbeat);
        ASSERT_EQ(socket->Send(bytes.data(), static_cast<int>(bytes.size()), 0, true), 20);
        EXPECT_EQ(socket->Receive(), nullptr) << "queued until the update";
        EXPECT_TRUE(socket->Connect(socket->GetRemoteAddress())) << "connecting sends the queue out";
        std::unique_ptr<NetPacket> received(socket->Receive());
        ASSERT_NE(received, nullptr);
        EXPECT_EQ(static_cast<HeartbeatPacket&>(*received).TimeStamp, 1234u);
        EXPECT_EQ(socket->GetBytesSentCompressed() + socket->GetBytesRecvUncompressed(), 0u);

        // Sent without queueing, the packet waits to be received, and Disconnect must drop it.
        socket->Send(bytes.data(), 20, 0, false);
        socket->Disconnect();
        EXPECT_EQ(socket->Receive(), nullptr);
    }
    engine.SetNetPacketCreator(nullptr);
}

} // namespace
} // namespace GAME
