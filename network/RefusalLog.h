#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace GAME {

// Counts what a socket or a connection refuses, by kind, and keeps the log
// bounded however much arrives: the first few refusals of each kind in an
// interval get their own line (the caller writes it when Count says so), the
// rest are counted and reported in one line when the interval has passed.
// Frame thread only.
class RefusalLog
{
public:
    static constexpr unsigned kMaxKinds = 12;
    // Refusals of one kind that get their own line per interval.
    static constexpr unsigned kDetailedPerInterval = 5;

    // `owner` starts the summary line; `kinds` names each kind as the line
    // lists it ("with bad signatures"), texts that outlive the log. `verb`
    // says what happened to them: lines that are not refusals ("received")
    // are kept bounded the same way.
    RefusalLog(std::string owner, std::array<char const*, kMaxKinds> const& kinds, int interval,
               char const* verb = "refused");

    // Counts one refusal; true when it is to be logged on its own line.
    bool Count(unsigned kind);
    // Writes the summary of the refusals not logged on their own once the
    // interval has passed.
    void Flush();
    uint64_t GetTotal(unsigned kind) const { return kind < kMaxKinds ? m_totals[kind] : 0; }
    void SetInterval(int interval) { m_interval = interval; }

private:
    void StartInterval(int64_t now);

    std::string m_owner;
    std::array<char const*, kMaxKinds> m_kinds;
    char const* m_verb;
    int m_interval;
    // Wide machine time: a count from weeks ago never reads as this
    // interval's.
    int64_t m_intervalStart = 0;
    bool m_started = false;
    std::array<uint64_t, kMaxKinds> m_totals{};
    std::array<uint32_t, kMaxKinds> m_inInterval{};
    std::array<uint64_t, kMaxKinds> m_unlogged{};
};

} // namespace GAME
