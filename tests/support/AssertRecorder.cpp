/*
 * Keeps assertion texts in one mutex-guarded list shared by the whole process, because Record, the
 * handler, is a free function with no recorder object to write to.
 */
#include "tests/support/AssertRecorder.h"

#include "core/AssertReport.h"
#include "platform/Dialogs.h"

#include <mutex>

namespace GAME::Test {

namespace {
std::mutex s_recordedLock;
std::vector<std::string> s_recorded;

void Record(char const* text)
{
    std::lock_guard<std::mutex> lock(s_recordedLock);
    // A null text is stored as an empty string, since a std::string must not be built from null;
    // the report still shows up in Reports().
    s_recorded.push_back(text != nullptr ? text : "");
}
} // namespace

AssertRecorder::AssertRecorder()
{
    Clear();
    SetDialogCallback([](DialogRequest const&) { return static_cast<int>(kAssertIgnore); });
    SetAssertHandler(Record, true);
}

AssertRecorder::~AssertRecorder()
{
    SetAssertHandler(nullptr, true);
    SetDialogCallback(nullptr);
    Clear();
}

std::vector<std::string> AssertRecorder::Reports() const
{
    std::lock_guard<std::mutex> lock(s_recordedLock);
    return s_recorded;
}

int AssertRecorder::Count(std::string const& text) const
{
    std::lock_guard<std::mutex> lock(s_recordedLock);
    int count = 0;
    // A report counts once however often it contains the text, and an empty text matches every
    // report.
    for (std::string const& report : s_recorded)
        count += report.find(text) != std::string::npos ? 1 : 0;
    return count;
}

void AssertRecorder::Clear()
{
    std::lock_guard<std::mutex> lock(s_recordedLock);
    s_recorded.clear();
}

} // namespace GAME::Test
