/*
 * Collects file notices in the living recorder; the sink is a plain function without a context
 * argument, so a file-level pointer leads Record to the object.
 */
#include "tests/support/FileNotices.h"

#include "platform/FileIO.h"

namespace GAME::Test {
namespace {

RecordedFileNotices* s_recording = nullptr;

} // namespace

RecordedFileNotices::RecordedFileNotices()
{
    // Set before the sink, so the first notice already finds its object.
    s_recording = this;
    m_before = SetFileNoticeSink(&Record);
}

RecordedFileNotices::~RecordedFileNotices()
{
    SetFileNoticeSink(m_before);
    s_recording = nullptr;
}

void RecordedFileNotices::Record(char const* line)
{
    if (s_recording != nullptr)
        s_recording->m_lines.emplace_back(line);
}

} // namespace GAME::Test
