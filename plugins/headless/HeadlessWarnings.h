#pragma once

#include <map>
#include <mutex>
#include <string>

namespace GAME::Headless {

// A device's warnings. Each kind is logged the first time it happens; its
// repeats are only counted, because a fault the engine makes every frame
// would otherwise fill the log with a line a frame and bury the rest. The
// device reports the counts when it is destroyed. Any thread may call.
class HeadlessWarnings
{
public:
    // Logs `text` unless a warning of this `kind` came before it since the
    // last report; then counts it.
    void Warn(char const* kind, char const* text);
    // The same with printf-style arguments; the format text is the kind, so
    // the same fault with other numbers is a repeat.
    void WarnFormat(char const* format, ...) __attribute__((format(printf, 2, 3)));
    // Logs each warning repeated since the last report, once, with its
    // count, and forgets them all, so that their next occurrence is logged
    // again.
    void ReportRepeats();

private:
    struct Repeat
    {
        std::string firstText;
        unsigned long long repeats = 0;
    };

    std::mutex m_lock;
    // By kind, sorted, which keeps the report in a stable order.
    std::map<std::string, Repeat> m_warnings;
};

} // namespace GAME::Headless
