#pragma once

#include "core/Log.h"
#include "network/NetworkConnectionSettings.h"
#include "network/PublicAddressQuery.h"
#include "platform/IpSockets.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace GAME::Test {

// A matchmaking service and its public-address echo on 127.0.0.1, at ports
// the system chose; the service settings point at it (and the local address
// at 127.0.0.1) while it exists. It answers nothing by itself: a test reads
// what arrived, then answers. Test thread.
class FakeMatchmakingService
{
public:
    // One message that reached the list port, as both message sets lay it
    // out: the words at 11 and 15, and the strings after them when the kind
    // has any (the filter of a list request, key and value of a field update).
    struct Message
    {
        std::vector<uint8_t> bytes;
        uint8_t kind = 0xff;
        uint16_t length = 0;
        uint32_t marker = 0;
        uint32_t applicationId = 0;
        uint32_t word11 = 0;
        uint32_t word15 = 0;
        std::string filter;
        std::string key;
        std::string value;
    };

    // `echoWaitMicroseconds`: how long an echo query waits (the tests keep
    // it short, so that a silent echo costs little).
    explicit FakeMatchmakingService(int64_t echoWaitMicroseconds = 20000);
    ~FakeMatchmakingService();
    FakeMatchmakingService(FakeMatchmakingService const&) = delete;
    FakeMatchmakingService& operator=(FakeMatchmakingService const&) = delete;

    // Every message waiting at the list port, in order; each is also kept in
    // Received. Datagrams sent on the loopback are queued before the send
    // returns, so a test collects right after the call that sent.
    std::vector<Message> Collect();
    std::vector<Message> const& Received() const { return m_received; }
    // The echo queries received so far (each a datagram at the echo port).
    int CollectEchoQueries();
    // Plants the echo's answer naming `address` (dotted) at `to` before the
    // query is made; the query finds it waiting.
    void PlantEchoAnswer(IpEndpoint const& to, char const* address);

    // Sends `bytes` from the list port to whoever sent the last message.
    void Answer(std::vector<uint8_t> const& bytes);
    // Sends from another socket, as a stranger would.
    void AnswerAsStranger(std::vector<uint8_t> const& bytes);

    // A list reply, deflated as the service sends it.
    static std::vector<uint8_t> ListReply(uint32_t token, uint32_t entryPresent,
                                          std::vector<std::pair<std::string, std::string>> const& pairs,
                                          uint32_t marker = GetPublicAddressEchoSettings().protocolMarker);
    static std::vector<uint8_t> Deflate(std::vector<uint8_t> const& bytes);
    // The inflated form of ListReply.
    static std::vector<uint8_t> ListReplyBytes(uint32_t token, uint32_t entryPresent,
                                               std::vector<std::pair<std::string, std::string>> const& pairs,
                                               uint32_t marker);
    // An answer to an advertiser: kind, length, marker, then the three words
    // at bytes 7, 11 and 15.
    static std::vector<uint8_t> AdvertiserReply(uint8_t kind, uint32_t word7, uint32_t word11, uint32_t word15);
    static Message Parse(std::vector<uint8_t> const& bytes);

private:
    PublicAddressEchoSettings m_savedEcho;
    NetworkConnectionSettings m_savedConnection;
    SocketHandle m_list = kInvalidSocket;
    SocketHandle m_echo = kInvalidSocket;
    SocketHandle m_stranger = kInvalidSocket;
    IpEndpoint m_lastSender;
    std::vector<Message> m_received;
};

// Keeps every logged line, with or without a category, while it exists.
class MatchmakingLogLines
{
public:
    MatchmakingLogLines();
    ~MatchmakingLogLines();
    MatchmakingLogLines(MatchmakingLogLines const&) = delete;
    MatchmakingLogLines& operator=(MatchmakingLogLines const&) = delete;

    size_t Count(std::string const& fragment) const;

private:
    LogSink m_previous;
};

} // namespace GAME::Test
