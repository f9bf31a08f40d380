#pragma once

#include "network/NetworkAddress.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>

namespace GAME {

// Grants each source address a few actions a second: a burst at once, then
// more as time refills it. Sources are told apart by their IP address alone,
// since a sender picks its port freely, and at most a fixed number of them
// are remembered, the one seen least lately giving way: a flood from many
// addresses costs bounded memory (and the forgotten start afresh). Time is
// the machine time, so the test clock drives it. Frame thread only.
class SourceRateLimiter
{
public:
    // `perSecond` actions a second after the first `burst`; `maxSources`
    // remembered at once.
    SourceRateLimiter(unsigned perSecond, unsigned burst, size_t maxSources);

    // Whether `source` may act once more now; the action is counted when it
    // may. An address of neither family is one source.
    bool Allow(IPVNetworkAddress const& source);
    size_t GetSourceCount() const { return m_sources.size(); }

private:
    // The family and the address bytes, port and flow label left out.
    using Key = std::array<uint8_t, 24>;
    struct Source
    {
        Key key;
        // Thousandths of an action.
        uint64_t credit = 0;
        // Wide machine time: a source last seen weeks ago refills whole.
        int64_t lastTime = 0;
    };

    static Key KeyOf(IPVNetworkAddress const& source);

    uint64_t m_perSecond;
    uint64_t m_maxCredit;
    size_t m_maxSources;
    // Most lately seen first.
    std::list<Source> m_recent;
    std::map<Key, std::list<Source>::iterator> m_sources;
};

} // namespace GAME
