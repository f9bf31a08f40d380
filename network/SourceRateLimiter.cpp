#include "network/SourceRateLimiter.h"

#include "core/Clock.h"

#include <algorithm>
#include <cstring>

namespace GAME {

namespace {
constexpr uint64_t kCreditPerAction = 1000;
} // namespace

SourceRateLimiter::SourceRateLimiter(unsigned perSecond, unsigned burst, size_t maxSources)
    : m_perSecond(perSecond), m_maxCredit(uint64_t(std::max(burst, 1u)) * kCreditPerAction),
      m_maxSources(std::max<size_t>(maxSources, 1))
{}

SourceRateLimiter::Key SourceRateLimiter::KeyOf(IPVNetworkAddress const& source)
{
    Key key{};
    NetworkAddressType const type = source.GetAddressType();
    if (type == NETWORK_ADDRESS_NONE)
        return key;
    uint8_t const* const bytes = source.GetStorage().bytes;
    // Bytes 0-1 the family; IPv4 keeps its address at 4-7, IPv6 at 8-23.
    std::memcpy(key.data(), bytes, 2);
    if (type == NETWORK_ADDRESS_IPV4)
        std::memcpy(key.data() + 4, bytes + 4, 4);
    else
        std::memcpy(key.data() + 8, bytes + 8, 16);
    return key;
}

bool SourceRateLimiter::Allow(IPVNetworkAddress const& source)
{
    int64_t const now = GetWideMachineTime();
    Key const key = KeyOf(source);
    auto found = m_sources.find(key);
    if (found == m_sources.end()) {
        if (m_sources.size() >= m_maxSources) {
            m_sources.erase(m_recent.back().key);
            m_recent.pop_back();
        }
        m_recent.push_front(Source{key, m_maxCredit, now});
        found = m_sources.emplace(key, m_recent.begin()).first;
    } else {
        m_recent.splice(m_recent.begin(), m_recent, found->second);
        Source& known = *found->second;
        // The credit refills with the time since the source was last seen
        // (whole past the burst's worth of milliseconds); a clock that went
        // back refills nothing.
        uint64_t const elapsed = std::min<uint64_t>(WideMachineTimeElapsed(known.lastTime, now), m_maxCredit);
        known.credit = std::min(m_maxCredit, known.credit + elapsed * m_perSecond);
        known.lastTime = now;
    }
    Source& entry = *found->second;
    if (entry.credit < kCreditPerAction)
        return false;
    entry.credit -= kCreditPerAction;
    return true;
}

} // namespace GAME
