/*
 * Checks QueryPublicIPAddress over real UDP sockets bound to 127.0.0.1. The query sends a
 * four-byte marker to the echo socket and takes a ten-byte answer, marker first and address next.
 * Each test that expects an answer to be weighed queues it at the asking socket and then runs the
 * query. The echo settings are shared by the process, so the fixture changes them in SetUp and
 * puts them back in TearDown.
 */
#include "network/PublicAddressQuery.h"

#include "platform/IpSockets.h"
#include "tests/support/TimeOut.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace GAME {
namespace {

// A loopback echo endpoint and the socket that asks it. Answers are sent
// before the query runs: the query finds them waiting, so nothing here
// depends on timing.
class QueryPublicIPAddressTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Saved before the first assertion: TearDown runs even when SetUp fails, and it writes
        // m_saved back.
        m_saved = GetPublicAddressEchoSettings();
        PublicAddressEchoSettings settings = m_saved;
        settings.marker = 0x0BADF00Du;
        settings.waitMicroseconds = 2000000;
        SetPublicAddressEchoSettings(settings);
        for (SocketHandle* socket : {&m_echo, &m_asker, &m_stranger}) {
            *socket = OpenUdpSocket(IP_FAMILY_V4);
            ASSERT_NE(*socket, kInvalidSocket);
            IpEndpoint local;
            ASSERT_TRUE(ParseNumericIpAddress(IP_FAMILY_V4, "127.0.0.1", local));
            ASSERT_TRUE(BindSocket(*socket, local));
        }
        // No port is named when binding, so the endpoints are read back to learn where to send.
        ASSERT_TRUE(GetSocketEndpoint(m_echo, m_echoEndpoint));
        ASSERT_TRUE(GetSocketEndpoint(m_asker, m_askerEndpoint));
    }
    void TearDown() override
    {
        SetPublicAddressEchoSettings(m_saved);
        for (SocketHandle socket : {m_echo, m_asker, m_stranger})
            CloseSocket(socket);
    }

    void Answer(SocketHandle from, std::vector<uint8_t> const& bytes)
    {
        ASSERT_EQ(SendDatagram(from, m_askerEndpoint, bytes.data(), bytes.size()), static_cast<int>(bytes.size()));
        ASSERT_EQ(WaitUntilReadable(m_asker, GAME::Test::kWaitLimitMicroseconds), 1);
    }
    uint32_t Query()
    {
        uint32_t echoAddress;
        // The address bytes are copied as they lie in memory, without a byte swap; Expected() does
        // the same, so the two compare on any machine.
        std::memcpy(&echoAddress, m_echoEndpoint.address, 4);
        return QueryPublicIPAddress(m_asker, echoAddress, m_echoEndpoint.port);
    }
    static std::vector<uint8_t> Reply(uint32_t marker, size_t size)
    {
        std::vector<uint8_t> bytes(size, 0);
        for (size_t i = 0; i < 4 && i < size; ++i)
            bytes[i] = static_cast<uint8_t>(marker >> (8 * i));
        uint8_t const address[4] = {203, 0, 113, 9};
        for (size_t i = 0; i < 4 && 4 + i < size; ++i)
            bytes[4 + i] = address[i];
        return bytes;
    }
    static uint32_t Expected()
    {
        uint8_t const address[4] = {203, 0, 113, 9};
        uint32_t value;
        std::memcpy(&value, address, 4);
        return value;
    }

    PublicAddressEchoSettings m_saved;
    SocketHandle m_echo = kInvalidSocket;
    SocketHandle m_asker = kInvalidSocket;
    SocketHandle m_stranger = kInvalidSocket;
    IpEndpoint m_echoEndpoint;
    IpEndpoint m_askerEndpoint;
};

TEST_F(QueryPublicIPAddressTest, ProperAnswerGivesTheAddressAndTheRequestCarriesTheMarker)
{
    Answer(m_echo, Reply(0x0BADF00Du, 10));
    EXPECT_EQ(Query(), Expected());

    uint8_t request[8] = {};
    IpEndpoint from;
    ASSERT_EQ(WaitUntilReadable(m_echo, GAME::Test::kWaitLimitMicroseconds), 1);
    // The buffer is larger than the four bytes expected, so a longer request would show in the
    // count.
    ASSERT_EQ(ReceiveDatagram(m_echo, request, sizeof(request), &from), 4);
    EXPECT_EQ(request[0], 0x0D);
    EXPECT_EQ(request[3], 0x0B);
    EXPECT_EQ(from.port, m_askerEndpoint.port);
}

TEST_F(QueryPublicIPAddressTest, WrongSizeOrMarkerGivesZero)
{
    struct Case
    {
        char const* what;
        std::vector<uint8_t> reply;
    };
    // Each reply has one fault: the first two carry the right marker, the third has the right
    // size.
    Case const cases[] = {
        {"9 bytes", Reply(0x0BADF00Du, 9)},
        {"11 bytes", Reply(0x0BADF00Du, 11)},
        {"another marker", Reply(0x0BADF00Eu, 10)},
    };
    for (Case const& c : cases) {
        Answer(m_echo, c.reply);
        EXPECT_EQ(Query(), 0u) << c.what;
    }
}

TEST_F(QueryPublicIPAddressTest, AnswersFromAnotherSenderAreSetAside)
{
    // Size and marker are right here, so only the sender can disqualify this answer.
    Answer(m_stranger, Reply(0x0BADF00Du, 10));
    PublicAddressEchoSettings settings = GetPublicAddressEchoSettings();
    // No echo answer is coming, so the query must not wait two seconds for one.
    settings.waitMicroseconds = 0;
    SetPublicAddressEchoSettings(settings);
    EXPECT_EQ(Query(), 0u);

    // The echo's own answer behind a stranger's is still taken.
    settings.waitMicroseconds = 2000000;
    SetPublicAddressEchoSettings(settings);
    Answer(m_stranger, Reply(0x0BADF00Du, 10));
    ASSERT_EQ(SendDatagram(m_echo, m_askerEndpoint, Reply(0x0BADF00Du, 10).data(), 10), 10);
    EXPECT_EQ(Query(), Expected());
}

TEST_F(QueryPublicIPAddressTest, SendFailureGivesZero)
{
    EXPECT_EQ(QueryPublicIPAddress(kInvalidSocket, 0x0100007Fu, m_echoEndpoint.port), 0u);
}

TEST(PublicAddressEchoSettings, DefaultsAreThePortAndTheThreeSecondWait)
{
    // A fresh object, so settings changed elsewhere do not matter; 3000000 microseconds are three
    // seconds.
    PublicAddressEchoSettings const defaults;
    EXPECT_EQ(defaults.port, 9997);
    EXPECT_EQ(defaults.waitMicroseconds, 3000000);
}

} // namespace
} // namespace GAME
