#pragma once

#include "network/NetworkAddress.h"

#include <cstddef>
#include <cstdint>
#include <deque>

namespace GAME {

// What a server keeps of joins that ended without a player, so that what
// is left of them cannot undo the joins under way: the sources whose
// half-open seat lapsed without a verify, each resting a while, and the tags
// clients gave up by starting over. Each list keeps a fixed number of
// entries, the oldest giving way: requests from ever more addresses cost
// bounded memory, and the forgotten start afresh. Time is the machine time,
// so the test clock drives it. Main thread.
class JoinMemory
{
public:
    static constexpr size_t kMaxRestingSources = 256;
    static constexpr size_t kMaxGivenUpTags = 256;

    // A seat made for a request from `source` (address and port) lapsed
    // without a verify: the source rests for the connection settings'
    // halfOpenSourceCoolDown. An address of neither IP family is ignored.
    void Rest(IPVNetworkAddress const& source);
    bool IsResting(IPVNetworkAddress const& source);
    size_t GetRestingCount() const { return m_resting.size(); }

    // The client gave the tag up by starting over under another. `client`
    // says whose it was: an IP address (ports aside) or a Steam user.
    void GiveUp(NetworkAddress const& client, uint32_t tag);
    bool IsGivenUp(NetworkAddress const& client, uint32_t tag) const;
    size_t GetGivenUpCount() const { return m_givenUp.size(); }

    void Clear();

private:
    struct RestingSource
    {
        IPVNetworkAddress source;
        int since = 0;
    };
    // Whose a tag was: a Steam user when nonzero, else an IP address.
    struct GivenUpTag
    {
        IPVNetworkAddress address;
        uint64_t steamUser = 0;
        uint32_t tag = 0;

        bool IsSameClient(GivenUpTag const& other) const;
    };

    // Drops the sources whose rest is over.
    void EndRests();
    static GivenUpTag KeyOf(NetworkAddress const& client, uint32_t tag);
    // Whether the key names anyone: another transport's address names none.
    static bool IsSomeone(GivenUpTag const& key);

    // Oldest first.
    std::deque<RestingSource> m_resting;
    std::deque<GivenUpTag> m_givenUp;
};

} // namespace GAME
