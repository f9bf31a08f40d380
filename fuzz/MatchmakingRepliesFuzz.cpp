// Datagrams of the matchmaking service: the input as it arrives (a server
// list reply to inflate, or an answer to an advertiser) and, deflated, as the
// bytes a list reply inflates to, so that mutations reach the pair reader.
// Every pair read goes through the list's key reader into one record.

#include "network/MatchmakingMessages.h"
#include "network/MatchmakingServerList.h"
#include "network/PublicAddressQuery.h"

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using namespace GAME;

void ReadReply(NetworkServerBrowserImpl& list, uint8_t const* datagram, size_t size, std::vector<uint8_t>& inflated)
{
    ServerListReply reply;
    if (!ReadServerListReply(datagram, size, inflated, GetPublicAddressEchoSettings().protocolMarker, reply))
        return;
    if (inflated.size() != kMaxMatchmakingReplyInflated)
        std::abort();
    ServerInfo server;
    for (auto const& [key, value] : reply.pairs)
        list.ParseServerKey(server, key, value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    static NetworkServerBrowser browser;
    static MatchmakingServerList list(browser);
    static std::vector<uint8_t> inflated;

    ReadReply(list, data, size, inflated);
    AdvertiserReply answer;
    ReadAdvertiserReply(data, size, answer);

    uLongf deflatedSize = compressBound(static_cast<uLong>(size));
    std::vector<uint8_t> deflated(deflatedSize);
    if (compress2(deflated.data(), &deflatedSize, data, static_cast<uLong>(size), 1) == Z_OK)
        ReadReply(list, deflated.data(), deflatedSize, inflated);
    return 0;
}
