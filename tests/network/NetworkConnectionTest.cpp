/*
 * Drives pairs of recording connections against each other in memory and checks the link's
 * signing, numbering, resending, heartbeat, fragment and refusal behaviour. A test sends on one
 * connection, takes the captured datagrams, then drops, reorders, damages or repeats them and
 * delivers the rest to the other connection. Delivered datagrams take effect at that connection's
 * next Update, so the usual order is Deliver, Update, then a look at the inbound packets, the
 * outgoing datagrams, the counters or the log. Time moves only where a test advances the shared
 * test clock, which makes each timer's edge testable to the millisecond. Settings such as the key
 * text must be in scope before the connection that needs them is constructed.
 */
#include "network/NetworkConnection.h"

#include "core/Clock.h"
#include "core/MD5.h"
#include "core/TestClock.h"
#include "network/ConnectHandshakePackets.h"
#include "network/LinkPackets.h"
#include "platform/IpSockets.h"
#include "tests/support/AllFieldsPacket.h"
#include "tests/support/CaseName.h"
#include "tests/support/LinkFixtures.h"
#include "tests/support/RecordingEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <memory>
#include <vector>

namespace GAME {
namespace {

using GAME::Test::PacketsOf;
using GAME::Test::RecordingConnection;
using GAME::Test::TaggedPacket;
using GAME::Test::TagOf;
using Datagrams = std::vector<std::vector<uint8_t>>;

// Two recording connections, a sender and a receiver, with the engine's
// packet creator and a test clock.
class NetworkConnectionTest : public ::testing::Test
{
protected:
    // The creator has to be registered before any datagram is parsed. It is a member of this
    // fixture, so the destructor withdraws the pointer while the creator still exists; the engine
    // member, declared earlier, outlives it.
    NetworkConnectionTest() { m_engine.SetNetPacketCreator(&m_creator); }
    ~NetworkConnectionTest() override { m_engine.SetNetPacketCreator(nullptr); }

    // Each packet sent on its own, one datagram each.
    static Datagrams SendTagged(RecordingConnection& from, uint32_t first, uint32_t count, unsigned size = 40)
    {
        // On a fresh connection, tags counted from 1 equal the sequence numbers, and tag n lies at
        // index n - 1. That holds while each packet fits one datagram; a fragmented one would add
        // several entries and shift the indexes.
        Datagrams datagrams;
        for (uint32_t tag = first; tag < first + count; ++tag) {
            std::unique_ptr<NetPacket> packet = TaggedPacket(tag, size);
            // An EXPECT, not an ASSERT: gtest's fatal assertions need a function returning void,
            // and this one returns the datagrams.
            EXPECT_GT(from.Send(*packet), 0);
            for (auto& datagram : from.TakeDatagrams())
                datagrams.push_back(std::move(datagram));
        }
        return datagrams;
    }

  public:
    // One packet's datagram.
    static std::vector<uint8_t> SendTaggedOne(RecordingConnection& from, uint32_t tag)
    {
        // Takes the connection's next sequence number, whatever the tag is. The call to at()
        // throws if the send captured nothing, so a refused send ends the test instead of reading
        // past the vector. Public because the parameter tables at namespace scope call it from
        // lambdas.
        return SendTagged(from, tag, 1).at(0);
    }

  protected:
    static void DeliverAll(RecordingConnection& to, Datagrams const& datagrams)
    {
        // Hands the datagrams over without an Update, so a caller can queue several batches and
        // have them handled in one pass.
        for (auto const& datagram : datagrams)
            to.Deliver(datagram);
    }

    static std::vector<uint32_t> TagsOf(std::vector<std::unique_ptr<NetPacket>> const& packets)
    {
        // Calls TagOf on each packet, so the list should hold tagged packets only; tests that
        // expect other kinds look at the packet type first.
        std::vector<uint32_t> tags;
        for (auto const& packet : packets)
            tags.push_back(TagOf(*packet));
        return tags;
    }

    // Every packet of the datagrams, in order.
    static std::vector<std::unique_ptr<NetPacket>> Unpack(Datagrams const& datagrams)
    {
        std::vector<std::unique_ptr<NetPacket>> packets;
        for (auto const& datagram : datagrams) {
            for (auto& packet : PacketsOf(datagram))
                packets.push_back(std::move(packet));
        }
        return packets;
    }

    // The resend requests among the datagrams, as (first, last).
    static std::vector<std::pair<uint32_t, uint32_t>> ResendRequests(Datagrams const& datagrams)
    {
        std::vector<std::pair<uint32_t, uint32_t>> requests;
        for (auto const& packet : Unpack(datagrams)) {
            // The cast filters out acknowledgements, heartbeats and payload, so tests can compare
            // requests without knowing what else was sent. Both ends are exclusive: a pair (2, 5)
            // asks for 3 and 4.
            if (auto const* request = dynamic_cast<RequestResendPacket const*>(packet.get()))
                requests.emplace_back(request->FirstSequenceNumberRequested, request->LastSequenceNumberRequested);
        }
        return requests;
    }

    static std::vector<uint32_t> SequencesOf(Datagrams const& datagrams, PACKET_TYPE type)
    {
        // In-band and control packets are numbered by separate counters, so sequence numbers are
        // comparable only within one type. The fragments of one packet each contribute the same
        // number.
        std::vector<uint32_t> sequences;
        for (auto const& packet : Unpack(datagrams)) {
            if (packet->GetPacketType() == type)
                sequences.push_back(packet->GetHeader().SequenceNumber);
        }
        return sequences;
    }

    // Packets 1 to 5 sent, and only 1, 2 and 5 received.
    void DeliverOneTwoFive()
    {
        // Leaves the receiver with 1 and 2 delivered in order, 5 held, and a request for the gap
        // waiting among its outgoing datagrams. The sender must be fresh, or index and sequence
        // number no longer match.
        Datagrams const sent = SendTagged(sender, 1, 5);
        receiver.Deliver(sent[0]);
        receiver.Deliver(sent[1]);
        receiver.Deliver(sent[4]);
        receiver.Update();
    }

    // Members are built in this order and destroyed in reverse: the engine, creator and clock
    // exist before either connection is constructed and until both are gone.
    GAME::Test::RecordingEngine m_engine;
    GAME::Test::AllFieldsPacketCreator m_creator;
    TestClock m_clock;
    RecordingConnection sender;
    RecordingConnection receiver;
};

// Keys and signatures

TEST_F(NetworkConnectionTest, ThePreHandshakeKeyIsTheDigestOfTheSettingText)
{
    // The length 10 covers the characters of the text without its terminating zero; including the
    // terminator would give another digest.
    uint8_t expected[16];
    ComputeMD5("EngineLink", 10).GetBytes(expected);
    EXPECT_EQ(sender.GetKeyCount(), 1u);
    EXPECT_EQ(sender.GetNewestKey(), std::vector<uint8_t>(expected, expected + 16));

    // A connection derives its first key from the settings in force when it is constructed. The
    // receiver was built with the fixture and keeps the default key, while the stranger, built
    // inside the scope, signs with another one.
    NetworkConnectionSettings other;
    other.preHandshakeKeyText = "OtherGame!";
    GAME::Test::ScopedConnectionSettings scoped(other);
    RecordingConnection stranger;
    receiver.Deliver(SendTagged(stranger, 1, 1)[0]);
    receiver.Update();
    EXPECT_TRUE(receiver.TakeInbound().empty());
    EXPECT_EQ(receiver.GetAuthFailures(), 1u);
}

TEST_F(NetworkConnectionTest, AKeyIsStoredAsItsFirstSixteenBytesOnceAndCleaningKeepsTheNewest)
{
    // 128 bytes, far more than a key needs. The bytes run 1, 8, 15 and so on, all different within
    // the first sixteen, so a key taken from the wrong offset would show.
    std::vector<uint8_t> shared(128);
    for (size_t i = 0; i < shared.size(); ++i)
        shared[i] = static_cast<uint8_t>(i * 7 + 1);
    // The list now holds the pre-handshake key and this one. Only the first 16 bytes of the longer
    // secret are kept.
    sender.SetKey(shared.data(), shared.size());
    ASSERT_EQ(sender.GetKeyCount(), 2u);
    EXPECT_EQ(sender.GetNewestKey(), std::vector<uint8_t>(shared.begin(), shared.begin() + 16));
    // The same sixteen bytes given at their bare length match the stored key, so the list stays at
    // two instead of growing to three.
    sender.SetKey(shared.data(), 16);
    EXPECT_EQ(sender.GetKeyCount(), 2u);
    sender.CleanKeyList();
    EXPECT_EQ(sender.GetKeyCount(), 1u);
    EXPECT_EQ(sender.GetNewestKey(), std::vector<uint8_t>(shared.begin(), shared.begin() + 16));
}

TEST_F(NetworkConnectionTest, FlippingAnySingleByteOfASignedPacketFailsIt)
{
    // A non-zero sequence number and host id put real values into the header fields, which the
    // signature covers as well as the payload.
    std::unique_ptr<NetPacket> packet = TaggedPacket(77, 48);
    packet->GetHeader().SequenceNumber = 5;
    packet->SetHostID(3);
    std::vector<uint8_t> signed_ = GAME::Test::SerializedPacket(*packet);
    // The two eights place the signature: it starts at offset 8 and is 8 bytes long.
    sender.SignPacket(signed_.data(), static_cast<unsigned>(signed_.size()), 8, 8);
    // Authentication runs on a copy, so the signed bytes stay untouched as the base for the
    // damaged versions whatever the call does to its buffer.
    std::vector<uint8_t> intact = signed_;
    ASSERT_TRUE(receiver.AuthenticatePacket(intact.data(), static_cast<unsigned>(intact.size()), 8, 8));
    // Every offset: PacketSize (0-1), type, host id and flags, sequence,
    // the signature itself and the payload.
    for (size_t offset = 0; offset < signed_.size(); ++offset) {
        // The lowest and the highest bit of the byte, so a check that masked off either end would
        // be caught.
        for (uint8_t flip : {uint8_t{0x01}, uint8_t{0x80}}) {
            std::vector<uint8_t> damaged = signed_;
            damaged[offset] ^= flip;
            EXPECT_FALSE(receiver.AuthenticatePacket(damaged.data(), static_cast<unsigned>(damaged.size()), 8, 8))
                << "offset " << offset;
        }
    }
    // Each failed call logs one line and the intact packet none: 48 bytes with two flips each make
    // 96 lines.
    EXPECT_EQ(m_engine.CountLogged("Packet Authentication failure!"), signed_.size() * 2);
}

TEST_F(NetworkConnectionTest, AnOlderListedKeyPassesUntilTheListIsCleaned)
{
    // Stands for the key both ends agree on. The receiver learns it first, as during a handshake,
    // and so has to accept packets signed with either key for a while.
    uint8_t const agreed[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
    receiver.SetKey(agreed, sizeof(agreed));
    // Signed before the sender has the agreed key, so under the pre-handshake one. The two packets
    // in the next batch are signed with the newer key, because a connection signs with its newest.
    Datagrams const early = SendTagged(sender, 1, 1);
    sender.SetKey(agreed, sizeof(agreed));
    Datagrams const late = SendTagged(sender, 2, 2);
    receiver.Deliver(early[0]);
    receiver.Deliver(late[0]);
    receiver.Update();
    EXPECT_EQ(TagsOf(receiver.TakeInbound()), (std::vector<uint32_t>{1, 2}));

    receiver.CleanKeyList();
    // A fresh connection knows only the pre-handshake key, which the receiver has just dropped.
    // Its packet is numbered 1, a number already delivered, yet it is tossed for its signature:
    // authentication comes before the duplicate check.
    GAME::Test::RecordingConnection stale;
    receiver.Deliver(SendTagged(stale, 9, 1)[0]);
    receiver.Deliver(late[1]);
    receiver.Update();
    EXPECT_EQ(TagsOf(receiver.TakeInbound()), (std::vector<uint32_t>{3}));
    EXPECT_TRUE(m_engine.Logged("Packet tossed due to bad authentication (sequence number: 1, pktType 13)"));
}

TEST_F(NetworkConnectionTest, AnEmptyKeyListSignsNothingAndRejectsEverything)
{
    // With no key the packet still goes out, and its signature field, bytes 8 to 15, stays zero.
    sender.RemoveAllKeys();
    std::unique_ptr<NetPacket> packet = TaggedPacket(1);
    sender.Send(*packet);
    Datagrams const datagrams = sender.TakeDatagrams();
    ASSERT_EQ(datagrams.size(), 1u);
    EXPECT_TRUE(std::all_of(datagrams[0].begin() + 8, datagrams[0].begin() + 16, [](uint8_t b) { return b == 0; }));

    // An empty list is not a pass for unsigned traffic: both the properly signed packet and the
    // one with the zero signature count as failures.
    receiver.RemoveAllKeys();
    RecordingConnection signer;
    receiver.Deliver(SendTagged(signer, 1, 1)[0]);
    receiver.Deliver(datagrams[0]);
    receiver.Update();
    EXPECT_TRUE(receiver.TakeInbound().empty());
    EXPECT_EQ(receiver.GetAuthFailures(), 2u);
}

// Numbering, ordering and resends

TEST_F(NetworkConnectionTest, InBandPacketsCountFromOneAndControlPacketsFromZero)
{
    Datagrams const datagrams = SendTagged(sender, 1, 3);
    EXPECT_EQ(SequencesOf(datagrams, PACKET_TYPE_LINK_MTU_TEST), (std::vector<uint32_t>{1, 2, 3}));
    for (int i = 0; i < 2; ++i) {
        // Control packets must be marked out of band. They draw on a counter of their own, which
        // starts at 0 and is not moved by the three in-band packets before.
        LinkControlAckPacket ack;
        ack.GetHeader().IsOutOfBand = true;
        EXPECT_GT(sender.SendControl(ack, false), 0);
    }
    EXPECT_EQ(SequencesOf(sender.TakeDatagrams(), PACKET_TYPE_LINK_CONTROL_ACK), (std::vector<uint32_t>{0, 1}));

    // The refusal happens before storing: although the second argument asks for the packet to be
    // kept for a resend, the control store stays empty.
    std::unique_ptr<NetPacket> inBand = TaggedPacket(4);
    EXPECT_EQ(sender.SendControl(*inBand, true), 0);
    EXPECT_TRUE(m_engine.Logged("Attempt to send a non-out of band packet on a control link.  Packet dropped"));
    EXPECT_EQ(sender.GetControlStoreSize(), 0u);
}

TEST_F(NetworkConnectionTest, ArrivalsOneTwoFiveRequestTwoToFiveAndOnlyThreeAndFourAreResent)
{
    // Statistics are switched on at both ends before any traffic, since the test later compares
    // the requests counted by the receiver with the retransmits counted by the sender.
    sender.SetStatisticsGathering(true);
    receiver.SetStatisticsGathering(true);
    DeliverOneTwoFive();
    EXPECT_EQ(TagsOf(receiver.TakeInbound()), (std::vector<uint32_t>{1, 2}));
    Datagrams const requests = receiver.TakeDatagrams();
    // The ends are the last packet received in order and the arrival beyond the gap. Both are
    // already here, so the sender should resend only what lies strictly between them.
    EXPECT_EQ(ResendRequests(requests), (std::vector<std::pair<uint32_t, uint32_t>>{{2, 5}}));

    DeliverAll(sender, requests);
    sender.Update();
    Datagrams const answer = sender.TakeDatagrams();
    EXPECT_EQ(SequencesOf(answer, PACKET_TYPE_LINK_MTU_TEST), (std::vector<uint32_t>{3, 4}));
    EXPECT_EQ(SequencesOf(answer, PACKET_TYPE_LINK_CONTROL_ACK).size(), 1u);
    EXPECT_EQ(sender.GetResentPacketCount(), 2u);
    // The statistics show 3, which is 5 - 2, the distance between the two ends, whereas the resent
    // packet count is 2. Tests must not mix the two figures.
    EXPECT_EQ(receiver.GetStats().GetRetransmitRequests(), 3u);
    EXPECT_EQ(sender.GetStats().GetRetransmits(), 3u);
    EXPECT_TRUE(m_engine.Logged("Resending transmit packets 2 to 5"));

    // The answer holds packets 3 and 4 and the acknowledgement. Packet 5 has waited in the receive
    // store since the first delivery, so it follows 4 without being sent again.
    DeliverAll(receiver, answer);
    receiver.Update();
    EXPECT_EQ(TagsOf(receiver.TakeInbound()), (std::vector<uint32_t>{3, 4, 5}));
    EXPECT_EQ(receiver.GetLastInOrder(), 5u);
    EXPECT_EQ(receiver.GetReceiveStoreSize(), 0u);
    // The acknowledgement clears the request from the control store.
    EXPECT_EQ(receiver.GetControlStoreSize(), 0u);
}

TEST_F(NetworkConnectionTest, ArrivalsOneFiveNineRequestOneToFiveThenFiveToNine)
{
    // Two separate gaps. When 9 arrives the receiver already holds 5, so the second request starts
    // at 5, not at the last delivered packet, and the first gap is not asked for twice.
    Datagrams const sent = SendTagged(sender, 1, 9);
    receiver.Deliver(sent[0]);
    receiver.Deliver(sent[4]);
    receiver.Deliver(sent[8]);
    receiver.Update();
    EXPECT_EQ(TagsOf(receiver.TakeInbound()), (std::vector<uint32_t>{1}));
    EXPECT_EQ(ResendRequests(receiver.TakeDatagrams()), (std::vector<std::pair<uint32_t, uint32_t>>{{1, 5}, {5, 9}}));
    // A packet that fills a hole asks for nothing.
    receiver.Deliver(sent[6]);
    receiver.Update();
    EXPECT_TRUE(ResendRequests(receiver.TakeDatagrams()).empty());
    // Packets 5, 7 and 9 are held: 7 splits the second gap but nothing can be delivered while 2 is
    // missing.
    EXPECT_EQ(receiver.GetReceiveStoreSize(), 3u);
}

TEST_F(NetworkConnectionTest, CopiesOfDeliveredOrHeldPacketsAreDropped)
{
    // The indexes below deliver packets 1, 1, 3, 3, 2, 2, 3, 1 before a single Update. Five of the
    // eight are copies. The two extra copies of 1 are counted as duplicates; those of 2 and 3 meet
    // an original still held in the store.
    Datagrams const sent = SendTagged(sender, 1, 3);
    for (int index : {0, 0, 2, 2, 1, 1, 2, 0})
        receiver.Deliver(sent[static_cast<size_t>(index)]);
    // Switching statistics on after the deliveries is early enough, because the datagrams are only
    // examined in the Update that follows.
    receiver.SetStatisticsGathering(true);
    receiver.Update();
    EXPECT_EQ(TagsOf(receiver.TakeInbound()), (std::vector<uint32_t>{1, 2, 3}));
    // Copies at or below the last delivered count as duplicates; copies of a
    // held packet fail their insertion uncounted.
    EXPECT_EQ(receiver.GetStats().GetDuplicates(), 2u);
    EXPECT_TRUE(m_engine.Logged("NetworkConnection: Duplicate packet received (seq num 1)"));
}

TEST_F(NetworkConnectionTest, AHeartbeatResponseAcknowledgingNFreesTheRecordsBelowNOnly)
{
    // Five records are stored, 1 to 5. An acknowledgement of 3 frees 1 and 2 and leaves 3, 4 and
    // 5, so the acknowledged record itself stays until a later response.
    SendTagged(sender, 1, 5);
    ASSERT_EQ(sender.GetTransmitStoreSize(), 5u);
    // Sent through the receiver's own link so that it is signed and numbered as the sender
    // expects; its own sequence number has nothing to do with the one it acknowledges.
    HeartbeatResponsePacket response;
    response.AckSequenceNumber = 3;
    receiver.Send(response);
    DeliverAll(sender, receiver.TakeDatagrams());
    sender.Update();
    EXPECT_EQ(sender.GetTransmitStoreSize(), 3u);
    EXPECT_EQ(sender.GetOldestStoredSequence(), 3u);
}

TEST_F(NetworkConnectionTest, APacketRepeatedUntilHeardGoesEveryResendIntervalUntilThePeerItselfAnswers)
{
    IPVNetworkAddress const peer(NETWORK_ADDRESS_IPV4, "127.0.0.1", HostToNetwork16(42860));
    // Differs from the peer in the host only, with the same port, so a comparison of ports alone
    // would not tell them apart.
    IPVNetworkAddress const stranger(NETWORK_ADDRESS_IPV4, "127.0.0.3", HostToNetwork16(42860));
    struct Case
    {
        // Each row changes one thing about the answer: where it comes from or whether its
        // signature holds. Only an authentic packet from the peer's own address may stop the
        // repeating.
        char const* name;
        bool fromStranger;
        bool forged;
        bool heard;
    };
    Case const cases[] = {
        {"the peer's packet", false, false, true},
        {"a stranger's packet", true, false, false},
        {"a forgery from the peer's address", false, true, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingConnection link;
        link.GetRecordingSocket().SetPeer(peer);
        ASSERT_TRUE(link.Connect(peer));
        RecordingConnection answering;
        // Takes sequence number 1 on this link, the number handed to RepeatUntilHeard next.
        std::vector<uint8_t> const verify = SendTaggedOne(link, 1);
        link.RepeatUntilHeard(1);
        // One millisecond short of the resend interval nothing may go out; at exactly 1000 ms the
        // packet does.
        m_clock.AdvanceMilliseconds(999);
        link.Update();
        EXPECT_TRUE(link.TakeDatagrams().empty());
        m_clock.AdvanceMilliseconds(1);
        link.Update();
        // The packet itself again, as first sent.
        EXPECT_EQ(link.TakeDatagrams(), Datagrams{verify});

        // The answering connection signs with the same pre-handshake key as the link, so the
        // stranger's packet is authentic and is ruled out by its address alone. Flipping the last
        // byte of the forgery breaks the signature instead.
        std::vector<uint8_t> answer = SendTaggedOne(answering, 1);
        if (c.forged)
            answer.back() ^= 0x01;
        link.Deliver(answer, c.fromStranger ? stranger : peer);
        link.Update();
        EXPECT_EQ(link.HasHeardFromPeer(), c.heard);
        // Another full interval passes. Silence means the repeating has stopped, which must
        // coincide with having heard from the peer; in the other two rows the packet goes out
        // again.
        m_clock.AdvanceMilliseconds(1000);
        link.Update();
        EXPECT_EQ(link.TakeDatagrams().empty(), c.heard);
        // Pointed at a peer anew, the link has heard nothing from it.
        link.Connect(stranger);
        // Without this reset, an answer from the former peer would keep the first packet to the
        // new one from being repeated.
        EXPECT_FALSE(link.HasHeardFromPeer());
    }
}

TEST_F(NetworkConnectionTest, WhatThePeerHasNotAcknowledgedGoesAgainOldestFirstWheneverAsked)
{
    SendTagged(sender, 1, 5);
    EXPECT_FALSE(sender.IsAcknowledged(1));
    // Plays the peer's part: a heartbeat response with any acknowledged number, sent on the
    // receiver's link and handled by the sender at once.
    auto acknowledge = [&](uint32_t sequence) {
        HeartbeatResponsePacket response;
        response.AckSequenceNumber = sequence;
        receiver.Send(response);
        DeliverAll(sender, receiver.TakeDatagrams());
        sender.Update();
    };
    // An acknowledgement of 2 includes 2, even though record 2 may still lie in the transmit
    // store. That is why the first round below starts at 3 and not at the oldest stored record.
    acknowledge(2);
    EXPECT_TRUE(sender.IsAcknowledged(2));
    EXPECT_FALSE(sender.IsAcknowledged(3));
    struct Round
    {
        // The most packets one call may resend. With 3, 4 and 5 outstanding, a limit of 2 gives 3
        // and 4, and a limit of 10 gives all three.
        size_t limit;
        std::vector<uint32_t> resent;
    };
    // Whatever a resend request did to them a moment ago.
    Round const rounds[] = {{2, {3, 4}}, {10, {3, 4, 5}}, {10, {3, 4, 5}}};
    // The clock stands still between rounds, so identical results in the second and third show
    // that this path has no minimum interval between two resends of a packet.
    for (Round const& round : rounds) {
        EXPECT_EQ(sender.ResendUnacknowledged(round.limit), round.resent.size());
        EXPECT_EQ(SequencesOf(sender.TakeDatagrams(), PACKET_TYPE_LINK_MTU_TEST), round.resent);
    }
    // Asking is a heartbeat of its own, numbered after them.
    sender.RequestAcknowledgement();
    EXPECT_EQ(SequencesOf(sender.TakeDatagrams(), PACKET_TYPE_HEARTBEAT), (std::vector<uint32_t>{6}));
    // An acknowledgement counts only up to what the link has sent.
    acknowledge(1000);
    // The sender has used numbers 1 to 5 for the tagged packets and 6 for its heartbeat. The
    // response names 1000, but 7 must not count as acknowledged before it has been sent.
    EXPECT_TRUE(sender.IsAcknowledged(6));
    EXPECT_FALSE(sender.IsAcknowledged(7));
    EXPECT_EQ(sender.ResendUnacknowledged(10), 0u);
    EXPECT_TRUE(sender.TakeDatagrams().empty());
}

// One gap (packet 2 lost, 1 and 3 received) and when it is asked for again.
struct GapWaitCase
{
    char const* name;
    // When the peer acknowledges the first request, or -1 when the
    // acknowledgement is lost too; the gap stays open either way.
    int acknowledgedAfter;
    // Milliseconds from each ask (the first on arrival) to the next.
    std::vector<int> waits;
    // Starting just before machine time wraps after 2^31 ms (24.8 days of
    // uptime), so the stamps lie before the wrap and the readings after.
    bool acrossTheWrap;
    // gtest finds this function by argument lookup and prints the row's name where it would
    // otherwise print the object's bytes.
    friend void PrintTo(GapWaitCase const& row, std::ostream* out) { *out << row.name; }
};

class NetworkConnectionGapTest : public NetworkConnectionTest, public testing::WithParamInterface<GapWaitCase>
{};

// A gap is asked for again after a few round trips as the answered request
// measured it (twice the round trip and four times its variation), within
// the floor of 100 ms and the timeout of 8 s; each ask the peer has not
// answered with anything at all doubles the next wait.
TEST_P(NetworkConnectionGapTest, AGapIsAskedForAgainAfterAFewRoundTripsAndLessOftenWhileThePeerIsSilent)
{
    GapWaitCase const& c = GetParam();
    // Set before any packet is sent, so that no stamp of the test lies on another time base. In
    // the wrap row the first ask falls 150 ms before the wrap and the second about 50 ms before
    // it; the third comes after.
    m_clock.SetMachineTime(c.acrossTheWrap ? INT32_MAX - 150 : 60000);
    Datagrams const sent = SendTagged(sender, 1, 3);
    receiver.Deliver(sent[0]);
    receiver.Deliver(sent[2]);
    receiver.Update();
    // The first request is the receiver's first control packet and therefore has control number 0,
    // the number acknowledged further down.
    std::vector<uint32_t> asked = SequencesOf(receiver.TakeDatagrams(), PACKET_TYPE_REQUEST_RESEND);
    ASSERT_EQ(asked, (std::vector<uint32_t>{0}));
    std::vector<int> askTimes{GetMachineTime()};
    // Millisecond by millisecond; a request asked anew has a new control
    // number (the control channel's one resend repeats the old one).
    for (int elapsed = 1; askTimes.size() <= c.waits.size(); ++elapsed) {
        // Ends the loop with a failure instead of running on when an ask never comes. The longest
        // row adds up to 23000 ms of waiting, well within this limit.
        ASSERT_LT(elapsed, 60000);
        m_clock.AdvanceMilliseconds(1);
        // Answering the request here gives the receiver its only round trip measurement. A value
        // of -1 never matches, since the count starts at 1. The acknowledgement does not bring
        // packet 2, so the gap remains.
        if (elapsed == c.acknowledgedAfter) {
            LinkControlAckPacket ack;
            ack.GetHeader().IsOutOfBand = true;
            ack.AckSequenceNumber = 0;
            sender.SendControl(ack, false);
            DeliverAll(receiver, sender.TakeDatagrams());
        }
        receiver.Update();
        for (uint32_t control : SequencesOf(receiver.TakeDatagrams(), PACKET_TYPE_REQUEST_RESEND)) {
            // A control number seen before is the control channel's own resend of a request and
            // not a new ask, so it must not enter the measured waits.
            if (std::find(asked.begin(), asked.end(), control) == asked.end()) {
                asked.push_back(control);
                askTimes.push_back(GetMachineTime());
            }
        }
    }
    // A request goes out once more than the wait has passed, so the measured distance is one
    // millisecond longer than the wait: an ask 101 ms after the last means a wait of 100.
    std::vector<int> waits;
    for (size_t i = 1; i < askTimes.size(); ++i)
        waits.push_back(MachineTimeElapsed(askTimes[i - 1], askTimes[i]) - 1);
    EXPECT_EQ(waits, c.waits);
    // Checks the row itself: the clock must have turned negative in the wrap row, or the test
    // would pass without having crossed the wrap.
    EXPECT_EQ(GetMachineTime() < 0, c.acrossTheWrap);
    EXPECT_TRUE(m_engine.Logged("Re-requesting packets 1 to 3 based on timeout"));
    // The packet held behind the gap goes on with the one that fills it.
    receiver.Deliver(sent[1]);
    receiver.Update();
    EXPECT_EQ(TagsOf(receiver.TakeInbound()), (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(receiver.GetReceiveStoreSize(), 0u);
}

// A first measurement counts with half of itself as variation. For 150 ms that is 2 * 150 + 4 * 75
// = 600; for 900 ms, 3600; for 20 ms, 80, raised to the floor of 100. The first wait repeats
// because the first ask was acknowledged; after that each silent ask doubles it, so 7200 becomes
// 8000 and not 14400. With no measurement the waits start at 1000.
INSTANTIATE_TEST_SUITE_P(RoundTrip, NetworkConnectionGapTest,
                         testing::Values(GapWaitCase{"Lan", 20, {100, 100, 200, 400, 800}, false},
                                         GapWaitCase{"LanAcrossTheWrap", 20, {100, 100, 200}, true},
                                         GapWaitCase{"Wan", 150, {600, 600, 1200, 2400}, false},
                                         GapWaitCase{"Slow", 900, {3600, 3600, 7200, 8000}, false},
                                         GapWaitCase{"Unmeasured", -1, {1000, 2000, 4000, 8000, 8000}, false}),
                         GAME::Test::CaseName());

// Every gap has a timer of its own; an update asks for a bounded number of
// them, oldest first, and the rest in the next updates.
TEST_F(NetworkConnectionTest, EveryGapIsAskedForAgainOnItsOwnAFewPerUpdate)
{
    // 41 packets are sent and the odd ones delivered, which leaves 20 gaps of one packet each: 2,
    // 4 and so on up to 40.
    constexpr uint32_t kGaps = 20;
    Datagrams const sent = SendTagged(sender, 1, 2 * kGaps + 1);
    for (uint32_t tag = 1; tag <= 2 * kGaps + 1; tag += 2)
        receiver.Deliver(sent[tag - 1]);
    receiver.Update();
    // The limit per update applies to the timed requests only; the first request for each gap goes
    // out on arrival, here twenty in one update.
    EXPECT_EQ(ResendRequests(receiver.TakeDatagrams()).size(), kGaps);
    // At exactly the wait nothing is due; the first update of the loop below, one millisecond
    // later, finds all twenty gaps due at once.
    m_clock.AdvanceMilliseconds(receiver.GetReRequestWait());
    receiver.Update();
    EXPECT_TRUE(receiver.TakeDatagrams().empty());
    std::vector<std::pair<uint32_t, uint32_t>> timed;
    std::vector<size_t> perUpdate;
    // These updates take place just after the unmeasured wait of 1000 ms, before the control
    // channel's resend at more than 1600 ms could add copies of the first requests to the count.
    for (int update = 0; update < 4; ++update) {
        m_clock.AdvanceMilliseconds(1);
        receiver.Update();
        auto const requests = ResendRequests(receiver.TakeDatagrams());
        perUpdate.push_back(requests.size());
        timed.insert(timed.end(), requests.begin(), requests.end());
    }
    // The expected row needs a limit from 7 to 10, so that two full updates and a third no larger
    // cover the twenty gaps. If the constant leaves that range, the number of gaps must change
    // with it.
    size_t const most = NetworkConnection::kMaxReRequestsPerUpdate;
    EXPECT_EQ(perUpdate, (std::vector<size_t>{most, most, kGaps - 2 * most, 0}));
    ASSERT_EQ(timed.size(), kGaps);
    // Oldest first: entry 0 is the pair (1, 3) asking for packet 2, and entry 19 is (39, 41)
    // asking for packet 40.
    for (uint32_t gap = 0; gap < kGaps; ++gap)
        EXPECT_EQ(timed[gap], std::make_pair(2 * gap + 1, 2 * gap + 3));
    // With the even packets the sequence is complete, and one update delivers all 41.
    for (uint32_t tag = 2; tag <= 2 * kGaps; tag += 2)
        receiver.Deliver(sent[tag - 1]);
    receiver.Update();
    EXPECT_EQ(receiver.TakeInbound().size(), 2 * kGaps + 1);
}

TEST_F(NetworkConnectionTest, AnAssemblyOpenedBeforeTheMachineTimeWrapExpiresOnTime)
{
    // The assembly is stamped 100 ms before machine time wraps, so its age must be computed as an
    // elapsed time. Comparing the stamp with a plain deadline would go wrong after the wrap.
    m_clock.SetMachineTime(INT32_MAX - 100);
    FragmentPacket fragment;
    fragment.GetHeader().SequenceNumber = 1;
    // One fragment of two, so the assembly stays open until it expires.
    fragment.FragmentCount = 2;
    fragment.Payload.assign(200, 0x44);
    receiver.Deliver(GAME::Test::SerializedPacket(fragment));
    receiver.Update();
    ASSERT_EQ(receiver.GetOpenAssemblyCount(), 1u);
    // An age equal to the timeout still keeps the assembly; one millisecond more removes it.
    m_clock.AdvanceMilliseconds(GetNetworkConnectionSettings().assemblyTimeout);
    receiver.Update();
    EXPECT_EQ(receiver.GetOpenAssemblyCount(), 1u);
    m_clock.AdvanceMilliseconds(1);
    receiver.Update();
    EXPECT_EQ(receiver.GetOpenAssemblyCount(), 0u);
}

TEST_F(NetworkConnectionTest, AnUnacknowledgedControlPacketIsResentOnceAfter1600Milliseconds)
{
    RequestResendPacket request;
    request.GetHeader().IsOutOfBand = true;
    request.FirstSequenceNumberRequested = 1;
    request.LastSequenceNumberRequested = 3;
    // The second argument puts the packet in the control store until it is acknowledged. Nobody
    // acknowledges it here.
    ASSERT_GT(receiver.SendControl(request, true), 0);
    Datagrams const first = receiver.TakeDatagrams();
    ASSERT_EQ(receiver.GetControlStoreSize(), 1u);
    // The boundary is exclusive: at 1600 ms nothing happens, at 1601 the packet goes out again.
    m_clock.AdvanceMilliseconds(1600);
    receiver.Update();
    EXPECT_TRUE(receiver.TakeDatagrams().empty());
    m_clock.AdvanceMilliseconds(1);
    receiver.Update();
    Datagrams const again = receiver.TakeDatagrams();
    // The resend is byte for byte the first datagram, control number included, which lets the peer
    // recognise it as a copy.
    EXPECT_EQ(again, first);
    // After its one resend the packet is given up, and the store lets go of it even without an
    // acknowledgement.
    m_clock.AdvanceMilliseconds(5000);
    receiver.Update();
    EXPECT_EQ(receiver.GetControlStoreSize(), 0u);
    m_clock.AdvanceMilliseconds(1601);
    receiver.Update();
    EXPECT_TRUE(ResendRequests(receiver.TakeDatagrams()).empty());
}

TEST_F(NetworkConnectionTest, ForgedOutOfBandPacketsAreTossedSoAForgedResendRequestResendsNothing)
{
    SendTagged(sender, 1, 3);
    // Builds the same request in one of two ways: left unsigned when there is no signer, otherwise
    // sent through that connection and signed with its key. The ends 0 and 4 are exclusive and so
    // name packets 1 to 3.
    auto requestBytes = [](RecordingConnection* signer) {
        RequestResendPacket request;
        request.GetHeader().IsOutOfBand = true;
        request.FirstSequenceNumberRequested = 0;
        request.LastSequenceNumberRequested = 4;
        if (signer == nullptr)
            return GAME::Test::SerializedPacket(request);
        signer->SendControl(request, false);
        return signer->TakeDatagrams().at(0);
    };
    NetworkConnectionSettings otherGame;
    otherGame.preHandshakeKeyText = "NotOurGame";
    // Constructed inside the settings scope and used after it. The connection keeps the key it was
    // built with, while the settings are back to normal for the rest of the test.
    std::unique_ptr<RecordingConnection> forger;
    {
        GAME::Test::ScopedConnectionSettings scoped(otherGame);
        forger = std::make_unique<RecordingConnection>();
    }
    // The cast is needed because a braced list in a range-based for must have elements of one
    // type; a bare nullptr next to the pointer would not compile.
    for (RecordingConnection* signer : {static_cast<RecordingConnection*>(nullptr), forger.get()}) {
        sender.Deliver(requestBytes(signer));
        sender.Update();
        EXPECT_TRUE(sender.TakeDatagrams().empty());
    }
    // Both forgeries are counted. The genuine request at the end sets the count back to 0, since
    // it counts failures since the last good packet.
    EXPECT_EQ(sender.GetAuthFailures(), 2u);
    EXPECT_EQ(m_engine.CountLogged("Packet tossed due to bad authentication (sequence number: 0, pktType 11)"), 2u);
    // The real peer's request is answered.
    sender.Deliver(requestBytes(&receiver));
    sender.Update();
    EXPECT_EQ(SequencesOf(sender.TakeDatagrams(), PACKET_TYPE_LINK_MTU_TEST), (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(sender.GetAuthFailures(), 0u);
}

TEST_F(NetworkConnectionTest, ABadSignatureIsCountedUntilAGoodPacketArrives)
{
    Datagrams const sent = SendTagged(sender, 1, 2);
    for (int copy = 0; copy < 3; ++copy) {
        std::vector<uint8_t> damaged = sent[0];
        // The changed byte lies in the payload, so the header is still readable and the log can
        // name sequence number 1. Using 1, 2 and 3 makes the three damaged copies differ from each
        // other.
        damaged.back() ^= static_cast<uint8_t>(copy + 1);
        receiver.Deliver(damaged);
    }
    receiver.Update();
    EXPECT_EQ(receiver.GetAuthFailures(), 3u);
    EXPECT_EQ(m_engine.CountLogged("Packet tossed due to bad authentication (sequence number: 1, pktType 13)"), 3u);
    // The damaged copies have not used up the sequence number: the intact packet 1 is still
    // accepted as new.
    receiver.Deliver(sent[0]);
    receiver.Update();
    EXPECT_EQ(receiver.GetAuthFailures(), 0u);
    EXPECT_EQ(TagsOf(receiver.TakeInbound()), (std::vector<uint32_t>{1}));
}

TEST_F(NetworkConnectionTest, PacketsBeyondTheReceiveWindowAreNotHeld)
{
    NetworkConnectionSettings narrow;
    narrow.receiveWindow = 8;
    GAME::Test::ScopedConnectionSettings scoped(narrow);
    // Built while the narrow window is in force. Nothing has been delivered yet, so the window
    // reaches from 1 to 8.
    RecordingConnection windowed;
    Datagrams const sent = SendTagged(sender, 1, 12);
    windowed.Deliver(sent[11]);
    windowed.Update();
    EXPECT_EQ(windowed.GetReceiveStoreSize(), 0u);
    // A packet beyond the window must not cause a resend request either, or a far-off number could
    // make the link ask for a huge range.
    EXPECT_TRUE(ResendRequests(windowed.TakeDatagrams()).empty());
    // Packet 8 is the last one inside the window. It is held, and the request runs from 0, since
    // nothing has arrived in order yet.
    windowed.Deliver(sent[7]);
    windowed.Update();
    EXPECT_EQ(windowed.GetReceiveStoreSize(), 1u);
    EXPECT_EQ(ResendRequests(windowed.TakeDatagrams()), (std::vector<std::pair<uint32_t, uint32_t>>{{0, 8}}));
}

// Heartbeats and the ping window

struct LossCase
{
    // Chooses between the sample window a new link starts with and the larger or smaller one it is
    // given when ready; the next field is the number of unanswered heartbeats until the link
    // counts as lost.
    bool ready;
    int window;
};

void PrintTo(LossCase const& value, std::ostream* out)
{
    *out << (value.ready ? "ready" : "joining") << " link window " << value.window;
}

class NetworkConnectionLossTest : public NetworkConnectionTest, public ::testing::WithParamInterface<LossCase>
{};

TEST_P(NetworkConnectionLossTest, TheLinkIsLostAfterAWindowOfUnansweredHeartbeats)
{
    sender.SetHeartbeatsEnabled(true);
    if (GetParam().ready) {
        // The ready link also starts with one answered sample. It remains in the window until the
        // last of the six heartbeats pushes it out, so the link cannot be lost earlier.
        sender.SetMaxPingSamples(NetworkConnection::kReadyMaxPingSamples);
        sender.AddPingSample(0);
    }
    for (int heartbeat = 1; heartbeat <= GetParam().window; ++heartbeat) {
        // Each step of 10000 ms makes one heartbeat due. UpdateTime is needed as well because
        // heartbeats run on the system clock, which has to be brought up to the test clock.
        m_clock.AdvanceMilliseconds(10000);
        UpdateTime();
        sender.Update();
        // Checked at every heartbeat, so losing the link one too early fails as well as one too
        // late: with a window of 12 the first eleven must leave it up.
        EXPECT_EQ(sender.IsLinkLost(), heartbeat == GetParam().window) << heartbeat;
    }
    Datagrams const heartbeats = sender.TakeDatagrams();
    EXPECT_EQ(SequencesOf(heartbeats, PACKET_TYPE_HEARTBEAT).size(), static_cast<size_t>(GetParam().window));
    EXPECT_EQ(sender.GetPing(), NetworkConnection::kUnansweredPing);

    // Answers bring it back.
    DeliverAll(receiver, heartbeats);
    // The receiver answers the late heartbeats, and one answered sample in the window is enough to
    // end the loss.
    receiver.Update();
    DeliverAll(sender, receiver.TakeDatagrams());
    sender.Update();
    EXPECT_FALSE(sender.IsLinkLost());
}

INSTANTIATE_TEST_SUITE_P(Windows, NetworkConnectionLossTest, ::testing::Values(LossCase{false, 12}, LossCase{true, 6}));

TEST_F(NetworkConnectionTest, ThePingIsTheOldestAnsweredSampleOfTheWindow)
{
    sender.SetHeartbeatsEnabled(true);
    sender.SetMaxPingSamples(3);
    // The clock moves by this value between the sending of the heartbeat and its answer. Samples
    // gather as 9999, 40, then 9999, 25, and the window of 3 drops the oldest 9999.
    for (int roundTrip : {40, 25}) {
        m_clock.AdvanceMilliseconds(10000);
        UpdateTime();
        sender.Update();
        receiver.Update();
        DeliverAll(receiver, sender.TakeDatagrams());
        m_clock.AdvanceMilliseconds(roundTrip);
        receiver.Update();
        DeliverAll(sender, receiver.TakeDatagrams());
        sender.Update();
    }
    // The window of 3 holds [40, 9999, 25]: each heartbeat added a 9999 and
    // each answer a sample of its own.
    EXPECT_EQ(sender.GetPing(), 40);
    sender.SetMaxPingSamples(4);
    // The window is now 40, 9999, 25, 60, and 40 is still the oldest answered sample.
    sender.AddPingSample(60);
    EXPECT_EQ(sender.GetPing(), 40);
    // Three unanswered samples push out 40, the old 9999 and 25, leaving 60 followed by three
    // times 9999. The ping is then 60, for unanswered samples are passed over while an answered
    // one remains.
    sender.AddPingSample(NetworkConnection::kUnansweredPing);
    sender.AddPingSample(NetworkConnection::kUnansweredPing);
    sender.AddPingSample(NetworkConnection::kUnansweredPing);
    EXPECT_EQ(sender.GetPing(), 60);
}

// Fragments

TEST_F(NetworkConnectionTest, ThreeThousandBytesAtMtu1400TravelAsThreeFragments)
{
    std::unique_ptr<NetPacket> large = TaggedPacket(42, 3000);
    EXPECT_GT(sender.Send(*large), 0);
    Datagrams const datagrams = sender.TakeDatagrams();
    auto const packets = Unpack(datagrams);
    ASSERT_EQ(packets.size(), 3u);
    for (uint32_t number = 0; number < 3; ++number) {
        auto const* fragment = dynamic_cast<FragmentPacket const*>(packets[number].get());
        ASSERT_NE(fragment, nullptr);
        EXPECT_EQ(fragment->FragmentCount, 3u);
        EXPECT_EQ(fragment->FragmentNumber, number);
        // All fragments share the sequence number of the packet they belong to, so a fragmented
        // packet takes one number, not three.
        EXPECT_EQ(fragment->GetHeader().SequenceNumber, 1u);
        // A fragment holds 1372 bytes, 28 fewer than the MTU of 1400. The last one takes the rest:
        // 3000 - 2744 = 256.
        EXPECT_EQ(fragment->Payload.size(), number < 2 ? 1372u : 3000u - 2 * 1372u);
    }
    EXPECT_TRUE(m_engine.Logged("Packet (LinkMTUTestPacket) exceeds MTU of 1400.  Fragmenting into 3 fragments."));
}

TEST_F(NetworkConnectionTest, FragmentsAreJoinedOnceWhateverTheOrderOrDoubling)
{
    std::unique_ptr<NetPacket> large = TaggedPacket(42, 3000);
    sender.Send(*large);
    Datagrams const fragments = sender.TakeDatagrams();
    ASSERT_EQ(fragments.size(), 3u);
    // The last order repeats all three fragments after the packet has been joined. Those late
    // copies must neither deliver it again nor leave a new assembly open.
    std::vector<std::vector<int>> const orders = {{0, 1, 2},       {2, 1, 0},       {1, 2, 0},
                                                  {0, 0, 1, 1, 2}, {2, 2, 0, 2, 1}, {0, 1, 2, 1, 0, 2}};
    for (auto const& order : orders) {
        // A new connection per order, because a joiner that has already delivered sequence number
        // 1 would refuse the fragments as duplicates.
        RecordingConnection joiner;
        for (int index : order) {
            // An update after each fragment makes the assembly survive between updates; delivering
            // them together would not test that.
            joiner.Deliver(fragments[static_cast<size_t>(index)]);
            joiner.Update();
        }
        auto const inbound = joiner.TakeInbound();
        ASSERT_EQ(inbound.size(), 1u);
        EXPECT_EQ(TagOf(*inbound[0]), 42u);
        EXPECT_EQ(inbound[0]->GetReceiveBufferSize(), 3000u);
        EXPECT_EQ(joiner.GetOpenAssemblyCount(), 0u);
    }
}

TEST_F(NetworkConnectionTest, AResentFragmentedPacketGoesOutAsItsStoredFragments)
{
    std::unique_ptr<NetPacket> large = TaggedPacket(42, 3000);
    sender.Send(*large);
    // Taking the datagrams out plays their loss and empties the sender's output, so that later
    // only the resent fragments are found there.
    Datagrams const first = sender.TakeDatagrams();
    SendTagged(sender, 2, 1);
    RequestResendPacket request;
    request.GetHeader().IsOutOfBand = true;
    // The ends are exclusive, so a request ending at 2 asks for packet 1. Packet 2 exists so that
    // the end names a number the sender has really used.
    request.LastSequenceNumberRequested = 2;
    receiver.SendControl(request, false);
    DeliverAll(sender, receiver.TakeDatagrams());
    sender.Update();
    Datagrams const resent = sender.TakeDatagrams();
    // Three datagrams with the same number: the stored fragments go out again as they were, and
    // the receiver joins them into one packet.
    EXPECT_EQ(SequencesOf(resent, PACKET_TYPE_FRAGMENT), (std::vector<uint32_t>{1, 1, 1}));
    DeliverAll(receiver, resent);
    receiver.Update();
    EXPECT_EQ(TagsOf(receiver.TakeInbound()), (std::vector<uint32_t>{42}));
}

struct HostileFragment
{
    char const* name;
    // The next two values are claims made by the fragment's sender. They have to be checked before
    // an assembly is sized or indexed by them.
    uint32_t count;
    uint32_t number;
    unsigned payload;
};

class NetworkConnectionFragmentTest : public NetworkConnectionTest,
                                      public ::testing::WithParamInterface<HostileFragment>
{};

TEST_P(NetworkConnectionFragmentTest, AHostileFragmentIsRefusedBeforeAnythingIsKept)
{
    // No assembly may be open afterwards, which shows that the fragment is turned away before
    // memory is set aside for it and not cleaned up later by the timeout.
    FragmentPacket fragment;
    fragment.GetHeader().SequenceNumber = 1;
    fragment.FragmentCount = GetParam().count;
    fragment.FragmentNumber = GetParam().number;
    fragment.Payload.assign(GetParam().payload, 0x33);
    receiver.Deliver(GAME::Test::SerializedPacket(fragment));
    receiver.Update();
    EXPECT_EQ(receiver.GetOpenAssemblyCount(), 0u);
    EXPECT_TRUE(receiver.TakeInbound().empty());
}

// Each row breaks one bound. A number of 3 with a count of 3 is one past the last valid index, 2.
// A count of 4000 at 1372 bytes each would join to 5488000 bytes.
INSTANTIATE_TEST_SUITE_P(Bounds, NetworkConnectionFragmentTest,
                         ::testing::Values(HostileFragment{"CountZero", 0, 0, 100},
                                           HostileFragment{"CountHundredThousand", 100000, 0, 100},
                                           HostileFragment{"NumberNotBelowCount", 3, 3, 100},
                                           HostileFragment{"JoinsPastTheLargestPacket", 4000, 0, 1372},
                                           HostileFragment{"EmptyPayload", 2, 0, 0}),
                         GAME::Test::CaseName());

TEST_F(NetworkConnectionTest, OpenAssembliesAreCappedAndExpire)
{
    uint32_t const cap = GetNetworkConnectionSettings().maxOpenAssemblies;
    // Ten thousand different sequence numbers, each with the first of two fragments, so none can
    // ever be completed. The clock stands still, so expiry cannot be what keeps the number down.
    for (uint32_t sequence = 1; sequence <= 10000; ++sequence) {
        FragmentPacket fragment;
        fragment.GetHeader().SequenceNumber = sequence;
        fragment.FragmentCount = 2;
        fragment.Payload.assign(200, 0x44);
        receiver.Deliver(GAME::Test::SerializedPacket(fragment));
        if (sequence % 500 == 0) {
            receiver.Update();
            EXPECT_LE(receiver.GetOpenAssemblyCount(), cap);
        }
    }
    // Equality, not merely a bound: the store is full at the end, so the cap was reached and it is
    // the cap that held.
    EXPECT_EQ(receiver.GetOpenAssemblyCount(), cap);
    m_clock.AdvanceMilliseconds(GetNetworkConnectionSettings().assemblyTimeout + 1);
    receiver.Update();
    EXPECT_EQ(receiver.GetOpenAssemblyCount(), 0u);
    EXPECT_TRUE(receiver.TakeInbound().empty());
}

TEST_F(NetworkConnectionTest, SocketErrorsAreCountedAndOnlyTransientOnesCleared)
{
    // Exchanges the sender's socket for one that accepts injected errors; the cast below relies on
    // that exchange having taken place.
    GAME::Test::MakeLossy(sender, 1, {0, 0, 0});
    auto& socket = *static_cast<GAME::Test::LossySocket*>(sender.GetSocket());
    socket.InjectError(10035);
    // A transient error is counted once and removed from the socket by the same update.
    sender.Update();
    EXPECT_EQ(socket.GetErrorCount(), 0);
    socket.InjectError(10054);
    sender.Update();
    sender.Update();
    // A fatal error stays for the manager, counted again at every update.
    EXPECT_EQ(socket.GetErrors(), std::vector<int>{10054});
    // One count for the transient error and two for the fatal one, which two updates found still
    // in place.
    EXPECT_EQ(sender.GetStats().GetNumberOfErrors(), 3u);
    EXPECT_EQ(sender.GetStats().GetErrorCounts().at(10054), 2u);
}

// Refusals

TEST_F(NetworkConnectionTest, OutOfBandPacketsAreSignedButNeitherNumberedNorStored)
{
    std::unique_ptr<NetPacket> packet = TaggedPacket(5);
    // Out of band, the sender leaves the number given by the caller alone, so 77 must arrive
    // unchanged.
    packet->GetHeader().IsOutOfBand = true;
    packet->GetHeader().SequenceNumber = 77;
    EXPECT_GT(sender.Send(*packet), 0);
    EXPECT_EQ(sender.GetNextSequence(), 1u);
    EXPECT_EQ(sender.GetTransmitStoreSize(), 0u);
    // The receiver hands the packet up, which it would not do without a valid signature, and its
    // in-order position stays at 0: the number 77 opens no gap.
    receiver.Deliver(sender.TakeDatagrams().at(0));
    receiver.Update();
    auto const inbound = receiver.TakeInbound();
    ASSERT_EQ(inbound.size(), 1u);
    EXPECT_EQ(inbound[0]->GetHeader().SequenceNumber, 77u);
    EXPECT_EQ(receiver.GetLastInOrder(), 0u);
}

TEST_F(NetworkConnectionTest, AControlPacketTooLargeForTheMtuIsRefusedStoredAndRefusedOnceMore)
{
    // A connection with an MTU of 200. A control packet of 300 bytes is refused and not split into
    // fragments as an in-band one would be.
    RecordingConnection narrow(200);
    std::unique_ptr<NetPacket> large = TaggedPacket(1, 300);
    large->GetHeader().IsOutOfBand = true;
    EXPECT_EQ(narrow.SendControl(*large, true), 0);
    // A return of 0 does not mean the packet was discarded: it was stored before the size check
    // failed, so the timer tries it once more and logs the second refusal.
    EXPECT_EQ(narrow.GetControlStoreSize(), 1u);
    m_clock.AdvanceMilliseconds(1601);
    narrow.Update();
    EXPECT_TRUE(narrow.TakeDatagrams().empty());
    EXPECT_EQ(m_engine.CountLogged("larger (300) than the mtu of this link (200)"), 2u);
}

TEST_F(NetworkConnectionTest, TheDropPercentWithholdsControlPacketsButStillStoresThem)
{
    // At 100 percent each control packet is withheld, so the outcome does not depend on chance.
    // Tracing is on because the test looks for the log line about the drop.
    sender.SetDropPercent(100);
    sender.SetPacketTracing(true);
    LinkControlAckPacket ack;
    ack.GetHeader().IsOutOfBand = true;
    EXPECT_EQ(sender.SendControl(ack, true), 0);
    EXPECT_TRUE(sender.TakeDatagrams().empty());
    // The withheld packet behaves like one lost on the way: it waits in the store for its resend,
    // although the send returned 0.
    EXPECT_EQ(sender.GetControlStoreSize(), 1u);
    EXPECT_TRUE(m_engine.Logged("Dropped control transmit packet (sequence number 0) for testing"));
    sender.SetDropPercent(0);
    EXPECT_GT(sender.SendControl(ack, false), 0);
    EXPECT_EQ(sender.TakeDatagrams().size(), 1u);
}

TEST_F(NetworkConnectionTest, SendsOnAnUnconnectedLinkAreRefused)
{
    // Both kinds of send are refused before they change any state: no sequence number is used and
    // nothing is stored, as the last checks show.
    sender.Disconnect();
    std::unique_ptr<NetPacket> packet = TaggedPacket(1);
    EXPECT_EQ(sender.Send(*packet), 0);
    LinkControlAckPacket ack;
    ack.GetHeader().IsOutOfBand = true;
    EXPECT_EQ(sender.SendControl(ack, true), 0);
    EXPECT_EQ(m_engine.CountLogged("Attempt to send packet on a connection that is unbound or unconnected"), 2u);
    EXPECT_EQ(sender.GetTransmitStoreSize(), 0u);
    EXPECT_EQ(sender.GetNextSequence(), 1u);
}

// Hostile traffic

TEST_F(NetworkConnectionTest, AReplayedResendRequestResendsEachPacketOnceAndIsNotAnsweredAgain)
{
    DeliverOneTwoFive();
    Datagrams const request = receiver.TakeDatagrams();
    ASSERT_EQ(ResendRequests(request), (std::vector<std::pair<uint32_t, uint32_t>>{{2, 5}}));
    // A capture replayed: a hundred copies now, more over the next seconds.
    for (int copy = 0; copy < 100; ++copy)
        DeliverAll(sender, request);
    sender.Update();
    Datagrams const answer = sender.TakeDatagrams();
    EXPECT_EQ(SequencesOf(answer, PACKET_TYPE_LINK_MTU_TEST), (std::vector<uint32_t>{3, 4}));
    EXPECT_EQ(SequencesOf(answer, PACKET_TYPE_LINK_CONTROL_ACK).size(), 1u);
    // Five more copies, one a second. The sender must remember the answered request for longer
    // than a few round trips, and sends not even another acknowledgement.
    for (int second = 0; second < 5; ++second) {
        m_clock.AdvanceMilliseconds(1000);
        DeliverAll(sender, request);
        sender.Update();
        EXPECT_TRUE(sender.TakeDatagrams().empty()) << second;
    }
    EXPECT_EQ(sender.GetResentPacketCount(), 2u);
    // 100 copies at once and 5 later make 105. The first is answered, the other 104 are refused.
    EXPECT_EQ(sender.GetRefusedCount(NetworkConnection::REFUSED_ANSWERED_REQUEST), 104u);

    // New requests for the same gap: answered, but the packets go again only
    // once half the re-request floor has passed since they last went.
    auto askAgain = [&] {
        // Sent through the receiver, so it gets a new control number and counts as a request of
        // its own, unlike the replayed copies.
        RequestResendPacket again;
        again.GetHeader().IsOutOfBand = true;
        again.FirstSequenceNumberRequested = 2;
        again.LastSequenceNumberRequested = 5;
        receiver.SendControl(again, false);
        DeliverAll(sender, receiver.TakeDatagrams());
        sender.Update();
        return SequencesOf(sender.TakeDatagrams(), PACKET_TYPE_LINK_MTU_TEST);
    };
    EXPECT_EQ(askAgain(), (std::vector<uint32_t>{3, 4}));
    // With a floor of 100 ms this is 49 ms after the last resend, one short of the half. The
    // request is accepted but no packet goes.
    m_clock.AdvanceMilliseconds(GetNetworkConnectionSettings().reRequestFloor / 2 - 1);
    EXPECT_TRUE(askAgain().empty());
    // At 50 ms the packets go again. The request that brought nothing has not restarted the
    // interval, which counts from the last actual resend.
    m_clock.AdvanceMilliseconds(1);
    EXPECT_EQ(askAgain(), (std::vector<uint32_t>{3, 4}));
}

TEST_F(NetworkConnectionTest, AssemblyMemoryStaysUnderItsBoundWhileAStrangerStreamsFragments)
{
    NetworkConnectionSettings bounded;
    // 65536 bytes hold 47 payloads of 1372 bytes, while the stream below offers 780 different
    // fragments, more than a million bytes.
    bounded.maxAssemblyBytes = 64 * 1024;
    GAME::Test::ScopedConnectionSettings scoped(bounded);
    RecordingConnection joiner;
    std::unique_ptr<NetPacket> genuine = TaggedPacket(42, 3000);
    sender.Send(*genuine);
    Datagrams const genuineFragments = sender.TakeDatagrams();
    ASSERT_EQ(genuineFragments.size(), 3u);
    joiner.Deliver(genuineFragments[0]);
    size_t largest = 0;
    for (uint32_t i = 0; i < 10000; ++i) {
        FragmentPacket fragment;
        // Sequence numbers 2 to 61 take turns, leaving 1 to the genuine packet. Fragment numbers
        // run from 0 to 38 of a count of 40, so number 39 never comes and no assembly completes.
        fragment.GetHeader().SequenceNumber = 2 + i % 60;
        fragment.FragmentCount = 40;
        fragment.FragmentNumber = i % 39;
        fragment.Payload.assign(1372, static_cast<uint8_t>(i));
        joiner.Deliver(GAME::Test::SerializedPacket(fragment));
        if (i % 100 == 99) {
            joiner.Update();
            largest = std::max(largest, joiner.GetAssemblyBytes());
        }
    }
    EXPECT_LE(largest, bounded.maxAssemblyBytes);
    // The lower bound shows that memory really filled up. Without it the test would also pass if
    // the fragments were refused for some other reason.
    EXPECT_GT(largest, bounded.maxAssemblyBytes / 2);
    EXPECT_GT(joiner.GetRefusedCount(NetworkConnection::REFUSED_ASSEMBLY_FULL), 0u);
    // The genuine packet's first fragment gave way; its resend joins.
    DeliverAll(joiner, genuineFragments);
    // No time has passed, so the stranger's assemblies have not expired; the genuine packet, next
    // in order, has to find room among them.
    joiner.Update();
    EXPECT_EQ(TagsOf(joiner.TakeInbound()), (std::vector<uint32_t>{42}));
}

// One kind of refused datagram, delivered again and again.
struct RefusedFlood
{
    char const* name;
    // Makes the datagram from the connection that sent the genuine packet or from one with another
    // key. It is called once per test and the result is delivered over and over.
    std::function<std::vector<uint8_t>(RecordingConnection& peer, RecordingConnection& stranger)> datagram;
    friend void PrintTo(RefusedFlood const& row, std::ostream* out) { *out << row.name; }
};

class NetworkConnectionRefusalLogTest : public NetworkConnectionTest, public ::testing::WithParamInterface<RefusedFlood>
{};

TEST_P(NetworkConnectionRefusalLogTest, TenThousandRefusedDatagramsAddABoundedNumberOfLogLines)
{
    NetworkConnectionSettings otherGame;
    otherGame.preHandshakeKeyText = "NotOurGame";
    std::unique_ptr<RecordingConnection> stranger;
    {
        GAME::Test::ScopedConnectionSettings scoped(otherGame);
        // Built under the other key text and kept past the scope, so that what it signs fails at
        // the receiver.
        stranger = std::make_unique<RecordingConnection>();
    }
    // One genuine packet first, so that its copies are duplicates.
    receiver.Deliver(SendTagged(sender, 1, 1)[0]);
    receiver.Update();
    ASSERT_EQ(receiver.TakeInbound().size(), 1u);
    std::vector<uint8_t> const datagram = GetParam().datagram(sender, *stranger);
    // Lines logged during the setup must not count against the bound.
    m_engine.ClearMessages();
    int const interval = GetNetworkConnectionSettings().refusalLogInterval;
    constexpr int kIntervals = 4;
    // 100 updates, each followed by 4 / 100 of the interval, so that the flood spans four
    // intervals. Multiplying before dividing keeps the integer step from rounding down to zero for
    // an interval of at least 25 ms.
    for (int i = 0; i < 10000; ++i) {
        receiver.Deliver(datagram);
        if (i % 100 == 99) {
            receiver.Update();
            m_clock.AdvanceMilliseconds(kIntervals * interval / 100);
        }
    }
    // One more interval closes the last one, so that its summary is written before the lines are
    // counted.
    m_clock.AdvanceMilliseconds(interval);
    receiver.Update();
    // Per interval: the first few on their own lines and one summary.
    size_t const bound = (kIntervals + 1) * (RefusalLog::kDetailedPerInterval * 2 + 1);
    EXPECT_LE(m_engine.Messages().size(), bound);
    EXPECT_TRUE(m_engine.Logged("refused in the last"));
    // The flood leaves no trace in the receiving state: packet 1 is still the last in order and
    // nothing is held or delivered.
    EXPECT_EQ(receiver.GetLastInOrder(), 1u);
    EXPECT_EQ(receiver.GetReceiveStoreSize(), 0u);
    EXPECT_TRUE(receiver.TakeInbound().empty());
}

std::vector<uint8_t> RefusalLogFragment(uint32_t count)
{
    FragmentPacket fragment;
    // Number 2 is the one the receiver expects next, so the fragment is refused for its count and
    // not as a duplicate or for lying beyond the window.
    fragment.GetHeader().SequenceNumber = 2;
    fragment.FragmentCount = count;
    fragment.Payload.assign(100, 0x11);
    return GAME::Test::SerializedPacket(fragment);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, NetworkConnectionRefusalLogTest,
    ::testing::Values(
        RefusedFlood{"BadSignature", [](RecordingConnection&, RecordingConnection& stranger) {
                         // The 2 is the tag; as the stranger's first packet it is numbered 1. It
                         // is still refused for its signature, which is checked first.
                         return NetworkConnectionTest::SendTaggedOne(stranger, 2);
                     }},
        RefusedFlood{"Duplicate",
                     [](RecordingConnection&, RecordingConnection&) {
                         // Packet 1 again, delivered already.
                         RecordingConnection copy;
                         // A fresh connection has the same built-in key and also numbers its first
                         // packet 1, so the receiver sees an authentic packet it has already
                         // delivered.
                         return NetworkConnectionTest::SendTaggedOne(copy, 1);
                     }},
        RefusedFlood{"BeyondTheWindow",
                     [](RecordingConnection&, RecordingConnection&) {
                         std::unique_ptr<NetPacket> packet = TaggedPacket(9);
                         // Send would replace this number with the connection's next one, so the
                         // packet is serialized and signed by hand. The signature has to be good,
                         // or the refusal would be for that instead of the window.
                         packet->GetHeader().SequenceNumber = 1u << 30;
                         RecordingConnection signer;
                         std::vector<uint8_t> bytes = GAME::Test::SerializedPacket(*packet);
                         signer.SignPacket(bytes.data(), static_cast<unsigned>(bytes.size()), 8, 8);
                         return bytes;
                     }},
        RefusedFlood{"ImpossibleFragment",
                     [](RecordingConnection&, RecordingConnection&) { return RefusalLogFragment(0); }},
        RefusedFlood{"Malformed",
                     [](RecordingConnection&, RecordingConnection&) {
                         std::vector<uint8_t> bytes = GAME::Test::MtuTestPacketBytes(40);
                         // PacketSize lies in the first two bytes, so the header now claims at
                         // least 200 bytes in a datagram of 40.
                         bytes[0] = 200; // a size past the datagram
                         return bytes;
                     }}),
    GAME::Test::CaseName());

// The transmit store

TEST_F(NetworkConnectionTest, WithoutHeartbeatsAnAnsweringPeerKeepsTheTransmitStoreUnderItsLimit)
{
    // Past the first limit the link begins to ask for acknowledgements by itself; at the second it
    // gives up. The test expects an answering peer to keep the store well away from the second.
    NetworkConnectionSettings limits;
    limits.transmitStoreHeartbeatLimit = 200;
    limits.transmitStoreHardLimit = 1000;
    GAME::Test::ScopedConnectionSettings scoped(limits);
    RecordingConnection busy;
    RecordingConnection peer;
    // A precondition: with regular heartbeats enabled, their answers would empty the store and the
    // limit would not be tested.
    ASSERT_FALSE(busy.GetHeartbeatsEnabled());
    size_t largest = 0;
    uint32_t tag = 0;
    // 10 packets a frame of 100 ms: 100 a second, a heartbeat a second.
    for (int frame = 0; frame < 1000; ++frame) {
        for (int i = 0; i < 10; ++i) {
            std::unique_ptr<NetPacket> packet = TaggedPacket(tag++);
            ASSERT_GT(busy.Send(*packet), 0);
        }
        m_clock.AdvanceMilliseconds(100);
        busy.Update();
        // The whole exchange takes place within the frame, so a heartbeat sent in this update is
        // already answered when the store is measured.
        DeliverAll(peer, busy.TakeDatagrams());
        peer.Update();
        DeliverAll(busy, peer.TakeDatagrams());
        largest = std::max(largest, busy.GetTransmitStoreSize());
        ASSERT_EQ(peer.TakeInbound().size(), 10u);
    }
    EXPECT_EQ(tag, 10000u);
    EXPECT_LT(largest, limits.transmitStoreHardLimit);
    // The limit, a second of packets and their heartbeats.
    EXPECT_LE(largest, limits.transmitStoreHeartbeatLimit + 120);
    EXPECT_FALSE(busy.IsLinkLost());
    // Confirms that the acknowledgements came from heartbeats the link sent of its own accord.
    EXPECT_GT(busy.GetAnsweredHeartbeatCount(), 0u);
}

TEST_F(NetworkConnectionTest, WithTheSilentPeerTheLinkIsLostAtTheHardLimitOnce)
{
    NetworkConnectionSettings limits;
    limits.transmitStoreHeartbeatLimit = 200;
    limits.transmitStoreHardLimit = 1000;
    GAME::Test::ScopedConnectionSettings scoped(limits);
    // No datagram of this connection is ever delivered, so its records are never acknowledged and
    // the store can only grow.
    RecordingConnection busy;
    size_t heartbeats = 0;
    int frames = 0;
    uint32_t tag = 0;
    for (; tag < 2000; ++tag) {
        // Lost exactly when the store is full, never before.
        ASSERT_EQ(busy.IsLinkLost(), busy.GetTransmitStoreSize() >= limits.transmitStoreHardLimit) << tag;
        std::unique_ptr<NetPacket> packet = TaggedPacket(tag);
        // Leaves the loop at the first refused send; the loop's own limit of 2000 only stops a
        // link that never refuses.
        if (busy.Send(*packet) == 0)
            break;
        if (tag % 10 == 9) {
            m_clock.AdvanceMilliseconds(100);
            ++frames;
            busy.Update();
            heartbeats += SequencesOf(busy.TakeDatagrams(), PACKET_TYPE_HEARTBEAT).size();
        }
    }
    EXPECT_TRUE(busy.IsLinkLost());
    EXPECT_EQ(busy.GetTransmitStoreSize(), limits.transmitStoreHardLimit);
    // Fewer than 1000 tagged packets fit, because the heartbeats are numbered and stored as well
    // and take some of the places.
    EXPECT_LT(tag, limits.transmitStoreHardLimit);
    // Three more seconds of updates and refused sends must neither let the store grow past its
    // limit nor report the loss a second time.
    for (int more = 0; more < 30; ++more) {
        m_clock.AdvanceMilliseconds(100);
        busy.Update();
        std::unique_ptr<NetPacket> packet = TaggedPacket(5000);
        EXPECT_EQ(busy.Send(*packet), 0);
    }
    EXPECT_EQ(busy.GetTransmitStoreSize(), limits.transmitStoreHardLimit);
    EXPECT_EQ(m_engine.CountLogged("packets sent are still unacknowledged"), 1u);
    // Past the first limit it asked for acknowledgements, a heartbeat a
    // second at most.
    EXPECT_GT(heartbeats, 0u);
    // A frame lasts 100 ms, so ten frames make a second; the 1 allows for the heartbeat at the
    // start.
    EXPECT_LE(heartbeats, static_cast<size_t>(frames / 10 + 1));
}

TEST_F(NetworkConnectionTest, TheHeartbeatIntervalIsASetting)
{
    NetworkConnectionSettings quick;
    quick.heartbeatInterval = 250;
    GAME::Test::ScopedConnectionSettings scoped(quick);
    // The period starts at construction, on the system clock brought up to
    // date.
    UpdateTime();
    RecordingConnection beating;
    beating.SetHeartbeatsEnabled(true);
    // Unlike the resend timers, which need one millisecond more than their limit, a heartbeat is
    // due at exactly its interval: none at 249 ms, one at 250.
    m_clock.AdvanceMilliseconds(249);
    UpdateTime();
    beating.Update();
    EXPECT_TRUE(SequencesOf(beating.TakeDatagrams(), PACKET_TYPE_HEARTBEAT).empty());
    m_clock.AdvanceMilliseconds(1);
    UpdateTime();
    beating.Update();
    EXPECT_EQ(SequencesOf(beating.TakeDatagrams(), PACKET_TYPE_HEARTBEAT).size(), 1u);
}

// The joining client's verify comes from its connection's socket, not from
// the control address the server's link is pointed at, and what the client
// sent after it (its ready, a view) shares its datagram or follows it before
// the handshake re-points the link there.
struct VerifiedSourceCase
{
    // The flags describe the two packets that follow the verify. The address and order flags have
    // an effect only when those packets travel in a datagram of their own.
    char const* name;
    // The packets after the verify signed with the built-in key, not the
    // agreed one.
    bool followersUnderBuiltInKey;
    // In a datagram of their own, from the verifying address or another.
    bool followersApart;
    bool followersElsewhere;
    // Arriving before the verify, from an address not verified yet.
    bool followersFirst;
    // The tags delivered after the verify.
    std::vector<uint32_t> delivered;
    // Prints the row by its name, for the same reason as in the table of gaps.
    friend void PrintTo(VerifiedSourceCase const& row, std::ostream* out) { *out << row.name; }
};

class NetworkConnectionVerifiedSourceTest : public NetworkConnectionTest,
                                            public ::testing::WithParamInterface<VerifiedSourceCase>
{};

TEST_P(NetworkConnectionVerifiedSourceTest, WhatTheVerifiedAddressSendsUnderTheAgreedKeyIsThePeers)
{
    VerifiedSourceCase const& c = GetParam();
    // The control and client addresses share a host and differ in the port; the third has the
    // client's port on another host. Both parts of an address therefore matter in the comparison.
    IPVNetworkAddress const control(NETWORK_ADDRESS_IPV4, "127.0.0.1", HostToNetwork16(42804));
    IPVNetworkAddress const client(NETWORK_ADDRESS_IPV4, "127.0.0.1", HostToNetwork16(42860));
    IPVNetworkAddress const elsewhere(NETWORK_ADDRESS_IPV4, "127.0.0.3", HostToNetwork16(42860));
    uint8_t const agreed[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
    // The server's link, pointed at the client's control socket, knows both
    // keys until the handshake ends; the client's link only the agreed one.
    RecordingConnection host;
    host.GetRecordingSocket().SetPeer(control);
    ASSERT_TRUE(host.Connect(control));
    // Holding both keys is what makes the built-in key row meaningful: its packets pass
    // authentication, so only the rule about their source can refuse them.
    host.SetKey(agreed, sizeof(agreed));
    RecordingConnection joining;
    joining.SetKey(agreed, sizeof(agreed));
    joining.CleanKeyList();
    // Numbered 2 and 3 after the verify, whichever key signs them.
    RecordingConnection builtIn;
    // Uses up number 1, so that the two followers are numbered 2 and 3 like those of the joining
    // link and no row fails because of its numbering.
    SendTaggedOne(builtIn, 0);
    RecordingConnection& signer = c.followersUnderBuiltInKey ? builtIn : joining;

    ConnectionVerifyPacket verify;
    verify.ClientTag = 7;
    ASSERT_GT(joining.Send(verify), 0);
    Datagrams const verifyDatagram = joining.TakeDatagrams();
    // Sent after the verify, which took number 1 on the joining link. The tags 1 and 2 therefore
    // belong to sequence numbers 2 and 3.
    Datagrams const followers = SendTagged(signer, 1, 2);
    std::vector<std::pair<std::vector<uint8_t>, IPVNetworkAddress>> arrivals;
    if (c.followersApart) {
        arrivals.emplace_back(GAME::Test::Concatenated(verifyDatagram), client);
        arrivals.emplace_back(GAME::Test::Concatenated(followers), c.followersElsewhere ? elsewhere : client);
        if (c.followersFirst)
            std::swap(arrivals[0], arrivals[1]);
    } else {
        // Joins the verify and its followers into one datagram, so the address becomes verified
        // halfway through reading it and the packets after the verify must already benefit.
        Datagrams together = verifyDatagram;
        together.insert(together.end(), followers.begin(), followers.end());
        arrivals.emplace_back(GAME::Test::Concatenated(together), client);
    }
    for (auto const& [datagram, source] : arrivals)
        host.Deliver(datagram, source);
    // A single update handles all arrivals, so nothing can re-point the link between the verify
    // and its followers.
    host.Update();

    std::vector<std::unique_ptr<NetPacket>> const delivered = host.TakeInbound();
    ASSERT_FALSE(delivered.empty());
    // The verify comes first even in the row where it arrives last, because the packets before it
    // were refused and not held for later.
    EXPECT_EQ(delivered[0]->GetPacketType(), PACKET_TYPE_CONNECTION_VERIFY);
    std::vector<uint32_t> tags;
    for (size_t i = 1; i < delivered.size(); ++i)
        tags.push_back(TagOf(*delivered[i]));
    EXPECT_EQ(tags, c.delivered);
    // Each follower is either delivered or counted under this one reason: 2 - 2 = 0 where both
    // arrive, 2 - 0 = 2 where neither does. A refusal for another reason would break the sum.
    EXPECT_EQ(host.GetRefusedCount(NetworkConnection::REFUSED_OTHER_SOURCE), 2 - c.delivered.size());
    EXPECT_TRUE(host.IsVerifiedSource(client));
    // Re-pointing the link is the handshake's to do.
    EXPECT_EQ(static_cast<IPVNetworkAddress&>(host.GetRemoteAddress()), control);
}

// The first two rows satisfy both conditions, the verified address and the agreed key. The other
// three each miss one: the key, the address, or the verify having come before.
INSTANTIATE_TEST_SUITE_P(
    Followers, NetworkConnectionVerifiedSourceTest,
    ::testing::Values(VerifiedSourceCase{"InTheVerifysDatagram", false, false, false, false, {1, 2}},
                      VerifiedSourceCase{"InALaterDatagram", false, true, false, false, {1, 2}},
                      VerifiedSourceCase{"UnderTheBuiltInKey", true, false, false, false, {}},
                      VerifiedSourceCase{"FromAnotherAddress", false, true, true, false, {}},
                      VerifiedSourceCase{"BeforeTheVerify", false, true, false, true, {}}),
    GAME::Test::CaseName());

} // namespace
} // namespace GAME
