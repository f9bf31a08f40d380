#pragma once

#include "network/NetworkAddress.h"

#include <cstddef>
#include <cstdint>
#include <deque>

namespace GAME {

// What a server keeps of joins that ended without a player, so that what
// is left of them cannot undo the joins under way: the tags clients gave up
// by starting over. The list keeps a fixed number of entries, the oldest
// giving way: requests from ever more addresses cost bounded memory, and the
// forgotten start afresh. Main thread.
class JoinMemory
{
public:
    static constexpr size_t kMaxGivenUpTags = 256;

    // The client gave the tag up by starting over under another. `client`
    // says whose it was: an IP address (ports aside) or a Steam user.
    void GiveUp(NetworkAddress const& client, uint32_t tag);
    bool IsGivenUp(NetworkAddress const& client, uint32_t tag) const;
    size_t GetGivenUpCount() const { return m_givenUp.size(); }

    void Clear();

private:
    // Whose a tag was: a Steam user when nonzero, else an IP address.
    struct GivenUpTag
    {
        IPVNetworkAddress address;
        uint64_t steamUser = 0;
        uint32_t tag = 0;

        bool IsSameClient(GivenUpTag const& other) const;
    };

    static GivenUpTag KeyOf(NetworkAddress const& client, uint32_t tag);
    // Whether the key names anyone: another transport's address names none.
    static bool IsSomeone(GivenUpTag const& key);

    // Oldest first.
    std::deque<GivenUpTag> m_givenUp;
};

} // namespace GAME
