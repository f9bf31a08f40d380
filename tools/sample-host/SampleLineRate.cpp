/*
 * Bounds each kind of line by itself: Admit opens a kind's second with the first line to come
 * after the previous one ended, and Admit and Flush both report counts through Tell.
 */
#include "tools/sample-host/SampleLineRate.h"

#include <utility>

namespace {

constexpr auto kSecond = std::chrono::seconds(1);

} // namespace

SampleLineRate::SampleLineRate(std::vector<std::string> kinds)
{
    m_kinds.resize(kinds.size());
    for (size_t i = 0; i < kinds.size(); ++i)
        m_kinds[i].name = std::move(kinds[i]);
}

bool SampleLineRate::Admit(size_t index, Clock::time_point now, std::vector<std::string>& told)
{
    if (index >= m_kinds.size())
        return false;
    Kind& kind = m_kinds[index];
    // A count of 0 marks a kind not yet used, as a reset is followed at once by an increment. Of
    // 11 lines in one second, 10 print and heldBack ends at 1.
    if (kind.printed == 0 || now - kind.start >= kSecond) {
        Tell(kind, told);
        kind.start = now;
        kind.printed = 0;
    }
    if (kind.printed < kLinesPerSecond) {
        ++kind.printed;
        return true;
    }
    ++kind.heldBack;
    return false;
}

void SampleLineRate::Flush(Clock::time_point now, bool all, std::vector<std::string>& told)
{
    for (Kind& kind : m_kinds) {
        if (all || now - kind.start >= kSecond)
            Tell(kind, told);
    }
}

void SampleLineRate::Tell(Kind& kind, std::vector<std::string>& told)
{
    if (kind.heldBack == 0)
        return;
    told.push_back(std::to_string(kind.heldBack) + " more \"" + kind.name +
                   "\" lines within a second, not printed one by one");
    // Zeroed so that a later Admit or Flush doesn't tell the same lines again.
    kind.heldBack = 0;
}
