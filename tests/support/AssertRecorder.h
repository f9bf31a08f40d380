#pragma once

#include <string>
#include <vector>

namespace GAME::Test {

// Records every assertion report while it exists, answering the assertion
// dialog with "Ignore" so that no site is switched off for later tests; on
// destruction the report has no callback and the dialog no answerer again.
// One at a time; the reports may come from any thread.
class AssertRecorder
{
public:
    AssertRecorder();
    ~AssertRecorder();
    AssertRecorder(AssertRecorder const&) = delete;
    AssertRecorder& operator=(AssertRecorder const&) = delete;

    std::vector<std::string> Reports() const;
    // The number of reports containing `text`.
    int Count(std::string const& text) const;
    void Clear();
};

} // namespace GAME::Test
