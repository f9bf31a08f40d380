/*
 * Logs the first warning of each kind and counts the others until ReportRepeats logs the counts
 * and starts afresh. One mutex guards the map, and it is released before anything is logged.
 */
#include "plugins/headless/HeadlessWarnings.h"

#include "core/Log.h"

#include <cstdarg>
#include <cstdio>

namespace GAME::Headless {

void HeadlessWarnings::Warn(char const* kind, char const* text)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        auto const [found, first] = m_warnings.try_emplace(kind);
        if (!first) {
            ++found->second.repeats;
            return;
        }
        // Kept because the report shows the first text beside the count.
        found->second.firstText = text;
    }
    Log(LOG_WARNING, "Headless render device: %s", text);
}

void HeadlessWarnings::WarnFormat(char const* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    // Text beyond 511 characters is cut off.
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    Warn(format, text);
}

void HeadlessWarnings::ReportRepeats()
{
    std::map<std::string, Repeat> warnings;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // The swap empties the shared map in one step, so warnings that arrive during the report
        // count towards the next one.
        warnings.swap(m_warnings);
    }
    for (auto const& [kind, repeat] : warnings) {
        if (repeat.repeats > 0)
            Log(LOG_WARNING, "Headless render device: %s (and %llu more like it)", repeat.firstText.c_str(),
                repeat.repeats);
    }
}

} // namespace GAME::Headless
