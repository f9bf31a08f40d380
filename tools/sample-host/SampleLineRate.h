#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// Keeps the printing of repeated kinds of lines bounded however fast they
// come, and keeps counters only, never the lines: each kind gets the first
// few lines of each second of its own printed; the rest of that second are
// counted and told in one line once the second is over. Not locked: one
// thread at a time.
class SampleLineRate
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr uint32_t kLinesPerSecond = 10;

    // `kinds` names each kind in the lines that tell what was held back.
    explicit SampleLineRate(std::vector<std::string> kinds);

    // Whether a line of the kind may be printed at `now`; counted when not.
    // `told` gets the lines that tell what a second now over held back.
    bool Admit(size_t kind, Clock::time_point now, std::vector<std::string>& told);
    // The lines that tell what the seconds over by `now` held back; with
    // `all`, what the current seconds held back too (the run ends).
    void Flush(Clock::time_point now, bool all, std::vector<std::string>& told);

private:
    struct Kind
    {
        std::string name;
        Clock::time_point start;
        uint32_t printed = 0;
        uint64_t heldBack = 0;
    };
    void Tell(Kind& kind, std::vector<std::string>& told);

    std::vector<Kind> m_kinds;
};
