/*
 * Lets the first few events of each kind through to the log and folds the rest into one summary
 * line. An interval starts with the first counted event and ends in the first Flush after its
 * time. Count flushes too, but without regular calls from the owner the last summary would wait
 * for the next event.
 */
#include "network/RefusalLog.h"

#include "core/Clock.h"
#include "core/Log.h"

#include <string>
#include <utility>

namespace GAME {

RefusalLog::RefusalLog(std::string owner, std::array<char const*, kMaxKinds> const& kinds, int interval,
                       char const* verb)
    : m_owner(std::move(owner)), m_kinds(kinds), m_verb(verb), m_interval(interval)
{}

bool RefusalLog::Count(unsigned kind)
{
    if (kind >= kMaxKinds)
        return false;
    Flush();
    if (!m_started)
        StartInterval(GetWideMachineTime());
    ++m_totals[kind];
    // Of 8 refusals of one kind in an interval, the first 5 return true and the summary reports
    // the other 3.
    if (++m_inInterval[kind] <= kDetailedPerInterval)
        return true;
    ++m_unlogged[kind];
    return false;
}

void RefusalLog::Flush()
{
    if (!m_started)
        return;
    int64_t const elapsed = WideMachineTimeElapsed(m_intervalStart, GetWideMachineTime());
    if (elapsed < m_interval)
        return;
    std::string listed;
    for (unsigned kind = 0; kind < kMaxKinds; ++kind) {
        if (m_unlogged[kind] == 0)
            continue;
        if (!listed.empty())
            listed += ", ";
        listed += std::to_string(m_unlogged[kind]);
        listed += ' ';
        listed += m_kinds[kind] != nullptr ? m_kinds[kind] : "other";
    }
    if (!listed.empty())
        Log(LOG_WARNING, "%s: %s in the last %lld ms and not logged one by one: %s", m_owner.c_str(), m_verb,
            static_cast<long long>(elapsed), listed.c_str());
    // The next Count starts a new interval; m_totals runs on.
    m_started = false;
    m_inInterval.fill(0);
    m_unlogged.fill(0);
}

void RefusalLog::StartInterval(int64_t now)
{
    m_started = true;
    m_intervalStart = now;
}

} // namespace GAME
