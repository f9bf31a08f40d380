// Writes the starting corpus of matchmaking_replies_fuzz into the folder
// given: list replies as the service sends them and as they inflate, the end
// of a list, and an advertiser's "added".

#include "fuzz/SeedWriterMain.h"
#include "tests/support/FakeMatchmakingService.h"
#include "tests/support/FileContents.h"

#include <string>
#include <vector>

namespace {

using GAME::Test::FakeMatchmakingService;

bool WriteSeeds(std::string const& folder)
{
    uint32_t const marker = GAME::GetPublicAddressEchoSettings().protocolMarker;
    std::vector<std::pair<std::string, std::string>> const pairs = {{"xn", "Hall"},  {"xq", "2"},
                                                                    {"xr", "4"},     {"gameaddr", "203.0.113.7:42801"},
                                                                    {"xs", "1"},     {"xm", "Map"},
                                                                    {"pv", "1"},     {"pn0", "Zo\xc3\xab"},
                                                                    {"pq0", "5:7:"}, {"si", "76561197960287930"}};
    std::vector<uint8_t> const entry = FakeMatchmakingService::ListReplyBytes(7, 1, pairs, marker);
    return GAME::Test::WriteFileContents(folder + "/entry", entry) &&
           GAME::Test::WriteFileContents(folder + "/entry-deflated", FakeMatchmakingService::Deflate(entry)) &&
           GAME::Test::WriteFileContents(folder + "/end", FakeMatchmakingService::ListReplyBytes(7, 0, {}, marker)) &&
           GAME::Test::WriteFileContents(folder + "/added", FakeMatchmakingService::AdvertiserReply(4, 7, 9, 30));
}

} // namespace

ENGINE_REGISTER_SEED_WRITER(&WriteSeeds)
