#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace GAME::Test {

// For the object's life, the lines the file calls say about what another
// account put beside a file (SetFileNoticeSink) are kept here instead of
// going to the sink before, which is put back at the end. One at a time,
// on the thread the file calls run on.
class RecordedFileNotices
{
public:
    RecordedFileNotices();
    ~RecordedFileNotices();
    RecordedFileNotices(RecordedFileNotices const&) = delete;
    RecordedFileNotices& operator=(RecordedFileNotices const&) = delete;

    std::vector<std::string> const& Lines() const { return m_lines; }
    void Clear() { m_lines.clear(); }

private:
    static void Record(char const* line);

    std::vector<std::string> m_lines;
    void (*m_before)(char const*) = nullptr;
};

} // namespace GAME::Test
