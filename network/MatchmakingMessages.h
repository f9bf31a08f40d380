#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace GAME {

// The matchmaking service's datagrams: server lists asked for by clients and
// entries advertised by servers. Integers are little-endian; a string is a
// u32 byte count and the bytes. Byte 0 is the kind, bytes 1-2 the total
// length, bytes 3-6 the protocol marker and, towards the service, bytes 7-10
// the application id (the settings of PublicAddressQuery.h). Plain functions;
// any thread.
enum MatchmakingMessageKind : uint8_t
{
    MATCHMAKING_ADD = 0,
    MATCHMAKING_REMOVE = 1,
    MATCHMAKING_ACTIVATION = 2,
    MATCHMAKING_ADD_REFUSED = 3,
    MATCHMAKING_ADDED = 4,
    MATCHMAKING_PUBLISH_AGAIN = 5,
    MATCHMAKING_FIELD_UPDATE = 6,
    MATCHMAKING_FIELD_RESULT = 7,
    MATCHMAKING_REFRESH = 8,
    MATCHMAKING_LIST_REQUEST = 9,
    MATCHMAKING_LIST_REPLY = 10,
};

// The seed of the hash that names an entry's fields on the wire.
constexpr uint32_t kMatchmakingFieldHashSeed = 0x9747b28cu;
uint32_t HashMatchmakingField(std::string const& key);

// A request token over the whole 32-bit range from the engine's 15-bit
// generator, never `previous` and never 0.
uint32_t DrawMatchmakingToken(uint32_t previous);

// The largest message: its length must fit the u16 length field.
constexpr size_t kMaxMatchmakingMessage = 0xffff;
// The largest list reply once inflated.
constexpr size_t kMaxMatchmakingReplyInflated = 0x40000;

std::vector<uint8_t> WriteServerListRequest(uint32_t token, std::string const& filter);
// Kinds 0, 1, 2 and 8: the add request carries `first` only (15 bytes), the
// others both words (19 bytes).
std::vector<uint8_t> WriteAdvertiserMessage(MatchmakingMessageKind kind, uint32_t first, uint32_t second = 0);
// Empty when the key and value do not fit the length field.
std::vector<uint8_t> WriteFieldUpdate(uint32_t serverId, uint32_t token, std::string const& key,
                                      std::string const& value);

// One inflated list reply.
struct ServerListReply
{
    uint32_t token = 0;
    bool entryPresent = false;
    std::vector<std::pair<std::string, std::string>> pairs;
};

// Inflates a list reply into `inflated` (at most kMaxMatchmakingReplyInflated
// bytes; its size is kept) and reads it. False, with `reply` partly filled,
// when it does not inflate, its kind or marker differ, or a count or string
// runs past the inflated bytes: the whole reply is then bad. Pairs are not
// read when no entry is present.
bool ReadServerListReply(uint8_t const* datagram, size_t size, std::vector<uint8_t>& inflated, uint32_t marker,
                         ServerListReply& reply);

// One answer to an advertiser: the words at bytes 7, 11 and 15 and the byte
// at 15, as far as the kind reads them.
struct AdvertiserReply
{
    uint8_t kind = 0;
    uint32_t word7 = 0;
    uint32_t word11 = 0;
    uint32_t word15 = 0;
    uint8_t byte15 = 0;
};

// False when the datagram is empty or shorter than its kind's fields.
bool ReadAdvertiserReply(uint8_t const* datagram, size_t size, AdvertiserReply& reply);

} // namespace GAME
