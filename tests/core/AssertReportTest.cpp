/*
 * Makes assertions fail on purpose and checks the report line, the answer given back to the
 * failing site, and whether that site reports again. Two process-wide outlets carry the results: a
 * handler that collects report lines in s_reports, and a dialog callback that records each request
 * and returns a chosen answer. A test installs them first and fails assertions afterwards; the
 * second argument of SetAssertHandler decides whether the dialog is asked. The fixture resets both
 * outlets after each test.
 */
#include "core/AssertReport.h"

#include "platform/Clipboard.h"
#include "platform/Dialogs.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace GAME {
namespace {

std::vector<std::string> s_reports;

void RecordReport(char const* text)
{
    s_reports.push_back(text);
    // Spoils errno on purpose, so that LastErrorIsKept can tell a restored value from one that was
    // merely never touched.
    errno = EBADF;
}

class AssertReportTest : public ::testing::Test
{
protected:
    void SetUp() override { s_reports.clear(); }
    void TearDown() override
    {
        SetAssertHandler(nullptr, true);
        // The callback captures the fixture, so it must not stay installed once the fixture is
        // destroyed.
        SetDialogCallback(nullptr);
    }

    // Answers every dialog with `result` and keeps the requests' captions, texts and fields.
    void AnswerDialogs(int result)
    {
        // Each new answer starts the recordings afresh, so their sizes count only the dialogs
        // shown since then, while s_reports keeps growing through the whole test.
        m_captions.clear();
        m_texts.clear();
        m_fields.clear();
        SetDialogCallback([this, result](DialogRequest const& request) {
            m_captions.push_back(request.caption);
            m_texts.push_back(request.text);
            std::string fields;
            for (DialogField const& field : request.fields)
                fields += std::string(field.label) + field.value + "|";
            m_fields.push_back(fields);
            return result;
        });
    }

    // One assertion site that fails `count` times; the number of breaks.
    static int FailingSite(int count)
    {
        int breaks = 0;
        for (int i = 0; i < count; ++i) {
            // The flag is static, so all calls of FailingSite share it for the life of the
            // process. An "Ignore Always" answer therefore silences later calls too, which is why
            // DialogAnswers tries that answer last.
            static std::atomic<bool> ignore{false};
            if (!ignore && ReportAssert("value > 0", "site", "C:\\src\\crowd\\Agent.cpp", 77, ignore))
                ++breaks;
        }
        return breaks;
    }

    std::vector<std::string> m_captions;
    std::vector<std::string> m_texts;
    std::vector<std::string> m_fields;
};

TEST_F(AssertReportTest, ReportLineFormatAndCut)
{
    SetAssertHandler(RecordReport, false);
    // The three direct calls share one flag and still report three times, because testing the flag
    // is left to the calling site, as FailingSite does.
    std::atomic<bool> ignore{false};
    EXPECT_FALSE(ReportAssert("a == b", "values differ", "src/core/Thing.cpp", 42, ignore));
    EXPECT_FALSE(ReportAssert("p", nullptr, "x.cpp", 7, ignore));
    std::string const longMessage(2000, 'm');
    EXPECT_FALSE(ReportAssert("q", longMessage.c_str(), "y.cpp", 9, ignore));

    ASSERT_EQ(s_reports.size(), 3u);
    EXPECT_EQ(s_reports[0], "src/core/Thing.cpp(42) : [Assert] (a == b) values differ\n");
    EXPECT_EQ(s_reports[1], "x.cpp(7) : [Assert] (p) \n") << "a null message prints as empty text";
    EXPECT_EQ(s_reports[2].size(), size_t(kAssertReportSize - 1));
    // A reverse search limited to position 0 is a prefix test: the file, line and expression
    // survive the cut, and only the message loses its end.
    EXPECT_EQ(s_reports[2].rfind("y.cpp(9) : [Assert] (q) mmm", 0), 0u);
}

TEST_F(AssertReportTest, WithTheDialogOffEachSiteReportsOnce)
{
    SetAssertHandler(RecordReport, false);
    int value = 0;
    for (int i = 0; i < 3; ++i)
        GAME_ASSERT(value > 0, "counted once");
    EXPECT_EQ(s_reports.size(), 1u);
    EXPECT_NE(s_reports[0].find("(value > 0) counted once"), std::string::npos);

    // Another site has a flag of its own.
    GAME_ASSERT(value > 0, nullptr);
    EXPECT_EQ(s_reports.size(), 2u);
}

TEST_F(AssertReportTest, DialogAnswers)
{
    SetAssertHandler(RecordReport, true);

    // No dialog callback: the answer is "Ignore", so the site reports again.
    EXPECT_EQ(FailingSite(2), 0);
    EXPECT_EQ(s_reports.size(), 2u);

    AnswerDialogs(kAssertDebug);
    EXPECT_EQ(FailingSite(2), 2);

    AnswerDialogs(-1);
    EXPECT_EQ(FailingSite(1), 1) << "a dialog that was not shown breaks";

    AnswerDialogs(kAssertIgnore);
    EXPECT_EQ(FailingSite(2), 0);
    EXPECT_EQ(m_captions.size(), 2u);

    AnswerDialogs(kAssertIgnoreAlways);
    EXPECT_EQ(FailingSite(3), 0);
    EXPECT_EQ(FailingSite(3), 0);
    EXPECT_EQ(m_captions.size(), 1u) << "Ignore Always silences the site";
    // Eight in all: two without a callback, two for Debug, one for the dialog not shown, two for
    // Ignore, and one for the six failures under Ignore Always.
    EXPECT_EQ(s_reports.size(), 2u + 2u + 1u + 2u + 1u);
}

TEST_F(AssertReportTest, DialogTextFieldsAndClipboard)
{
    SetAssertHandler(nullptr, true);
    AnswerDialogs(kAssertIgnore);
    std::atomic<bool> ignore{false};
    // The path mixes both kinds of slash; the name shown is what follows the last separator of
    // either kind.
    ReportAssert("ptr != nullptr", nullptr, "C:\\game\\src/Mesh.cpp", 310, ignore);

    std::string const program = program_invocation_short_name;
    std::string const report =
        "Application: " + program + "\r\nFilename: Mesh.cpp (310)\r\nExpression: ptr != nullptr\r\nMessage: \r\n";
    ASSERT_EQ(m_texts.size(), 1u);
    EXPECT_EQ(m_captions[0], "Assert Failed: " + program);
    EXPECT_EQ(m_texts[0], report);
    EXPECT_EQ(m_fields[0], "Filename:Mesh.cpp|Line:310|Expression:ptr != nullptr|Message:|");
    EXPECT_EQ(GetClipboardText(), report);
}

TEST_F(AssertReportTest, LastErrorIsKept)
{
    SetAssertHandler(RecordReport, true);
    AnswerDialogs(kAssertIgnore);
    std::atomic<bool> ignore{false};
    // Set right before the call, since the handler then stores EBADF and the callback allocates
    // memory.
    errno = ERANGE;
    ReportAssert("x", "y", "z.cpp", 1, ignore);
    EXPECT_EQ(errno, ERANGE);
}

TEST_F(AssertReportTest, ExitEndsTheProcessWithAFailureStatus)
{
    // The threadsafe style starts the test binary anew for the child instead of continuing from a
    // bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statement runs in a child process. Its closing exit with status 0 is reached only if
    // ReportAssert returns, and then the expected failure status does not match.
    EXPECT_EXIT(
        {
            AnswerDialogs(kAssertExit);
            std::atomic<bool> ignore{false};
            ReportAssert("fatal", "bye", "exit.cpp", 3, ignore);
            std::exit(0);
        },
        ::testing::ExitedWithCode(EXIT_FAILURE), "");
}

} // namespace
} // namespace GAME
