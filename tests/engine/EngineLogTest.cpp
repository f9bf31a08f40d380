/*
 * Checks the engine's log down to the exact bytes of its HTML and XML files and of what it prints
 * on standard error. The fixture creates the categories, points the engine at a base path in a
 * temporary folder and fixes the date and time, so whole files can be compared. Tests then open
 * the pair, log, and read the files back, some while they are still open. Others make one or both
 * files fail or write from several threads, and the last follows the library-wide Log call to the
 * current engine without files.
 */
#include "engine/Engine.h"

#include "core/Log.h"
#include "tests/support/RecordingEngine.h"

#include "tests/support/FileContents.h"
#include "tests/support/FileNotices.h"
#include "tests/support/StrangersFolder.h"
#include "tests/support/TempDir.h"
#include "tests/support/TimeOut.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace GAME {
namespace {

// An engine whose log files carry a fixed date and time.
class FixedDateEngine : public Engine
{
protected:
    // Each array takes eight characters and the terminator, which is exactly what both strings
    // need. With a real clock the header could differ from run to run.
    void GetLogDateTime(char (&date)[9], char (&time)[9]) const override
    {
        std::snprintf(date, sizeof(date), "%s", "12/13/26");
        std::snprintf(time, sizeof(time), "%s", "07:31:19");
    }
};

// An array, not a pointer: the thread test takes sizeof minus one as the header's length.
char const kHtmlHeader[] = "<html>\n"
                           "<font size=1 face=\"Arial, Helvetica\">\n"
                           "<b>\"Morvane\" Log</b><br>\n"
                           "Date: 12/13/26<br>\n"
                           "Time: 07:31:19<br>\n"
                           "Version: v1.1.9.3<br>\n"
                           "<hr><p>\n";
char const kXmlHeader[] = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
                          "<log date=\"12/13/26\" time=\"07:31:19\" version=\"v1.1.9.3\">\n";

class EngineLog : public testing::Test
{
protected:
    void SetUp() override
    {
        // The order matters: ids count up from 1, so Release becomes 4, and the first test relies
        // on that. The ids go into globals that the tests pass to Log.
        gLogNoCategory = engine.CreateLogCategory("NoCategory");
        gLogEngine = engine.CreateLogCategory("Engine");
        gLogGraphics = engine.CreateLogCategory("Graphics");
        gLogRelease = engine.CreateLogCategory("Release");
        engine.SetLogPath(dir.File("log"));
    }

    // The ids belong to this test's engine, so the globals go back to 0, which is no category.
    void TearDown() override { gLogNoCategory = gLogEngine = gLogGraphics = gLogRelease = 0; }

    // A file that cannot be read gives an empty string, so it shows up as a failed comparison.
    std::string Html() const { return GAME::Test::ReadFileContents(dir.File("log.html")).value_or(""); }
    std::string Xml() const { return GAME::Test::ReadFileContents(dir.File("log.xml")).value_or(""); }

    // Declared before the engine, so the folder is still there while the engine is destroyed.
    GAME::Test::TempDir dir;
    FixedDateEngine engine;
};

TEST_F(EngineLog, CategoriesAreCreatedOnce)
{
    EXPECT_EQ(gLogRelease, 4u);
    // Asking again for a known name gives its id back. Names are case sensitive, so the lower-case
    // one is new and gets the next id, 5.
    EXPECT_EQ(engine.CreateLogCategory("Engine"), gLogEngine);
    EXPECT_EQ(engine.CreateLogCategory("engine"), 5u);
    EXPECT_EQ(engine.GetLogCategoryName(gLogGraphics), "Graphics");
    EXPECT_EQ(engine.GetLogCategoryName(0), "");
    EXPECT_EQ(engine.GetLogCategoryName(99), "");
    uint32_t category = gLogEngine;
    // Only the caller's variable is set to 0; the name stays registered under its id.
    engine.RemoveLogCategory(category);
    EXPECT_EQ(category, 0u);
    EXPECT_EQ(engine.GetLogCategoryName(gLogEngine), "Engine");
}

TEST_F(EngineLog, FixedSequenceGivesTheExpectedFiles)
{
    engine.OpenLogFiles();
    engine.Log(LOG_NORMAL, gLogRelease, "normal %d", 1);
    engine.Log(LOG_ERROR, gLogRelease, "error %s", "two");
    engine.Log(LOG_WARNING, gLogRelease, "warning");
    engine.Log(LOG_SCRIPT, gLogRelease, "script");
    engine.Log(LOG_SCRIPT_ERROR, gLogRelease, "script error");
    // Has its own colour in HTML but is a plain warning in XML.
    engine.Log(LOG_WARNING_HIGHLIGHT, gLogRelease, "highlighted");
    engine.Log(LOG_DEBUG, gLogRelease, "debug is never written");
    // Release is the one category here that reaches the files, so this message and the next two
    // leave no trace.
    engine.Log(LOG_ERROR, gLogEngine, "other categories are dropped");
    engine.Log(LOG_NORMAL, gLogNoCategory, "dropped");
    engine.Log(LOG_NORMAL, 0, "no category");
    // HTML shows the tab as four non-breaking spaces and the line break as a br tag; XML keeps
    // both characters as they are.
    engine.Log(LOG_NORMAL, gLogRelease, "one\ttwo\nthree");
    engine.DisableLog();
    engine.Log(LOG_NORMAL, gLogRelease, "while disabled");
    engine.EnableLog();
    // The 2000 characters are cut to 1023, not counting the "0: " in front. The closing markup
    // still follows, so the cut applies to the text and not to the whole line.
    std::string const longMessage(2000, 'x');
    engine.Log(LOG_NORMAL, gLogRelease, "%s", longMessage.c_str());
    engine.CloseLogFiles();
    engine.Log(LOG_NORMAL, gLogRelease, "after closing");

    std::string const cut(1023, 'x');
    std::string const expectedHtml = std::string(kHtmlHeader) +
                                     "<font color=\"#000000\">0: normal 1</font><br>\n"
                                     "<b><font color=\"#FF0000\">0: error two</font></b><br>\n"
                                     "<font color=\"#000000\">0: warning</font><br>\n"
                                     "<font color=\"#0000FF\">0: script</font><br>\n"
                                     "<font color=\"#4400CC\">0: script error</font><br>\n"
                                     "<font color=\"#00FFFF\">0: highlighted</font><br>\n"
                                     "<font color=\"#000000\">0: one&nbsp;&nbsp;&nbsp;&nbsp;two<br>three</font><br>\n"
                                     "<font color=\"#000000\">0: " +
                                     cut + "</font><br>\n";
    std::string const expectedXml = std::string(kXmlHeader) +
                                    "<Release priority=\"normal\">0: normal 1</Release>\n"
                                    "<Release priority=\"error\">0: error two</Release>\n"
                                    "<Release priority=\"warning\">0: warning</Release>\n"
                                    "<Release priority=\"script\">0: script</Release>\n"
                                    "<Release priority=\"scripterr\">0: script error</Release>\n"
                                    "<Release priority=\"warning\">0: highlighted</Release>\n"
                                    "<Release priority=\"normal\">0: one\ttwo\nthree</Release>\n"
                                    "<Release priority=\"normal\">0: " +
                                    cut + "</Release>\n</log>\n";
    EXPECT_EQ(Html(), expectedHtml);
    EXPECT_EQ(Xml(), expectedXml);
}

TEST_F(EngineLog, FreshFilesEndClosed)
{
    // Nothing is logged and the files are not closed, yet the XML already has its end tag. New
    // elements therefore have to go in front of it, so that the file is complete when it is read
    // between messages.
    engine.OpenLogFiles();
    EXPECT_EQ(Html(), kHtmlHeader);
    EXPECT_EQ(Xml(), std::string(kXmlHeader) + "</log>\n");
}

TEST_F(EngineLog, ReopeningTruncatesAReadOnlyLeftover)
{
    engine.OpenLogFiles();
    engine.Log(LOG_NORMAL, gLogRelease, "first run");
    engine.CloseLogFiles();
    // Owner read alone replaces the mode, so simply opening the file for writing would be refused
    // to an ordinary user. The missing "first run" below shows that the file was emptied and not
    // appended to.
    std::filesystem::permissions(dir.File("log.xml"), std::filesystem::perms::owner_read);
    engine.OpenLogFiles();
    engine.CloseLogFiles();
    EXPECT_EQ(Xml(), std::string(kXmlHeader) + "</log>\n");
}

TEST_F(EngineLog, OneFileFailingLeavesTheOtherWritten)
{
    std::filesystem::create_directory(dir.File("log.html"));
    engine.OpenLogFiles();
    engine.Log(LOG_NORMAL, gLogRelease, "still here");
    EXPECT_EQ(Xml(), std::string(kXmlHeader) + "<Release priority=\"normal\">0: still here</Release>\n</log>\n");
}

// Text from a peer or a file can hold markup: it stays text in both logs.
TEST_F(EngineLog, MessageTextCannotInjectMarkup)
{
    engine.OpenLogFiles();
    engine.Log(LOG_NORMAL, gLogRelease, "%s", "</font><script>x</script> & \"q\"");
    // Imitates the end of its element and of the log, followed by a false entry. The control
    // character 0x01 is not allowed in XML 1.0 and becomes a question mark there, while HTML keeps
    // it.
    engine.Log(LOG_ERROR, gLogRelease, "%s", "</Release></log><Release priority=\"error\">forged\x01");
    engine.CloseLogFiles();
    EXPECT_EQ(Html(), std::string(kHtmlHeader) +
                          "<font color=\"#000000\">0: &lt;/font&gt;&lt;script&gt;x&lt;/script&gt; &amp; "
                          "&quot;q&quot;</font><br>\n"
                          "<b><font color=\"#FF0000\">0: &lt;/Release&gt;&lt;/log&gt;&lt;Release "
                          "priority=&quot;error&quot;&gt;forged\x01</font></b><br>\n");
    EXPECT_EQ(Xml(), std::string(kXmlHeader) +
                         "<Release priority=\"normal\">0: &lt;/font&gt;&lt;script&gt;x&lt;/script&gt; &amp; "
                         "&quot;q&quot;</Release>\n"
                         "<Release priority=\"error\">0: &lt;/Release&gt;&lt;/log&gt;&lt;Release "
                         "priority=&quot;error&quot;&gt;forged?</Release>\n</log>\n");
}

TEST_F(EngineLog, LogFilesThatCannotBeOpenedAreReportedOnStandardError)
{
    engine.SetLogPath(dir.File("missing/log"));
    testing::internal::CaptureStderr();
    engine.OpenLogFiles();
    std::string const reported = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(engine.HasLogFiles());
    EXPECT_NE(reported.find("could not open the log file " + dir.File("missing/log.html") + " (file not found)\n"),
              std::string::npos)
        << reported;
    EXPECT_NE(reported.find("could not open the log file " + dir.File("missing/log.xml")), std::string::npos)
        << reported;
    // A failed opening is not final: a usable path and a second call are enough.
    engine.SetLogPath(dir.File("log"));
    engine.OpenLogFiles();
    EXPECT_TRUE(engine.HasLogFiles());
}

// In a folder with the sticky bit that every account may write, another
// account's link at one log's name, leading to a file of the player's, and
// its pipe at the other's: neither is followed, written or waited on. The
// logs open at once without them, one line each says why, the player's file
// is as it was and the game goes on logging.
TEST_F(EngineLog, AnotherAccountsLinkOrPipeAtALogsNameIsNeitherFollowedNorWaitedOn)
{
    GAME::Test::StrangersFolder folder(dir.Path().string());
    ASSERT_TRUE(folder.LinkToPlayersFile(folder.File("log.html")));
    ASSERT_TRUE(folder.MakePipe(folder.File("log.xml")));
    engine.SetLogPath(folder.File("log"));
    GAME::Test::RecordedFileNotices const notices;
    testing::internal::CaptureStderr();
    // Opening a pipe for writing can block until someone reads from it; the time limit turns such
    // a hang into a failure.
    GAME::Test::RunWithTimeOut("opening the logs", [&] { engine.OpenLogFiles(); });
    engine.Log(LOG_NORMAL, gLogRelease, "the game goes on");
    std::string const reported = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(engine.HasLogFiles());
    EXPECT_TRUE(folder.PlayersFilesAreAsTheyWere());
    EXPECT_FALSE(folder.PipeGotBytes());
    EXPECT_TRUE(std::filesystem::is_symlink(folder.File("log.html")));
    for (char const* log : {"log.html", "log.xml"}) {
        // Stops at "is", because the reason after it differs between the link and the pipe.
        std::string const line = "could not open the log file " + folder.File(log) + " ('" + folder.File(log) + "' is";
        EXPECT_NE(reported.find(line), std::string::npos) << reported;
        // First and last occurrence coincide, so the line was printed exactly once.
        EXPECT_EQ(reported.find(line), reported.rfind(line)) << reported;
    }
    ASSERT_EQ(notices.Lines().size(), 2u);
    EXPECT_NE(notices.Lines()[0].find("'" + folder.File("log.html") + "' is not followed"), std::string::npos);
    EXPECT_NE(notices.Lines()[1].find("'" + folder.File("log.xml") + "' is not used"), std::string::npos);
}

// A full disk cuts the logs short: one line on standard error says which,
// each cut file its own line, however many messages follow, and files that
// open anew are watched anew.
TEST_F(EngineLog, AFailedWriteIsReportedOnceOnStandardError)
{
    struct Case
    {
        bool htmlFull;
        bool xmlFull;
    };
    Case const cases[] = {{true, true}, {false, true}, {true, false}};
    int folder = 0;
    for (Case const& c : cases) {
        std::string const base = dir.File("full" + std::to_string(folder++));
        std::filesystem::create_directories(base);
        // On Linux /dev/full can be opened for writing but fails each write with "no space left on
        // device", just as a full disk would.
        if (c.htmlFull)
            std::filesystem::create_symlink("/dev/full", base + "/log.html");
        if (c.xmlFull)
            std::filesystem::create_symlink("/dev/full", base + "/log.xml");
        engine.SetLogPath(base + "/log");
        testing::internal::CaptureStderr();
        engine.OpenLogFiles();
        for (int i = 0; i < 5; ++i)
            engine.Log(LOG_NORMAL, gLogRelease, "message %d", i);
        std::string const reported = testing::internal::GetCapturedStderr();
        std::string expected;
        // A null name means that this log is not full, and it adds nothing to the expected text.
        // HTML comes first, as in the engine's output.
        for (char const* named : {c.htmlFull ? "log.html" : nullptr, c.xmlFull ? "log.xml" : nullptr}) {
            if (named != nullptr)
                expected += "Engine: could not write the log file " + base + "/" + named +
                            " (No space left on device); it ends there\n";
        }
        EXPECT_EQ(reported, expected);
        if (!c.htmlFull || !c.xmlFull) {
            std::string const other = base + (c.htmlFull ? "/log.xml" : "/log.html");
            EXPECT_NE(GAME::Test::ReadFileContents(other).value_or("").find("message 4"), std::string::npos)
                << "the other log goes on";
        }
    }
    engine.SetLogPath(dir.File("log"));
    testing::internal::CaptureStderr();
    engine.OpenLogFiles();
    engine.Log(LOG_NORMAL, gLogRelease, "fine");
    engine.CloseLogFiles();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(EngineLog, ThreadsNeverInterleaveLines)
{
    engine.OpenLogFiles();
    constexpr int kThreads = 8;
    constexpr int kMessages = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value, since the loop changes it while earlier threads
        // may still be running.
        threads.emplace_back([this, t] {
            for (int i = 0; i < kMessages; ++i)
                engine.Log(LOG_NORMAL, gLogRelease, "thread %d message %d %s", t, i, "padding padding padding");
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    engine.CloseLogFiles();

    std::istringstream html(Html().substr(sizeof(kHtmlHeader) - 1));
    std::vector<int> seen(kThreads, 0);
    std::string line;
    while (std::getline(html, line)) {
        int t = -1;
        int i = -1;
        char tail[64] = {};
        // All three conversions must succeed. A line broken into by another thread fails here or
        // at the tail check, and the width of 63 leaves room for the terminator in tail.
        ASSERT_EQ(std::sscanf(line.c_str(), "<font color=\"#000000\">0: thread %d message %d %63[^\n]", &t, &i, tail),
                  3)
            << line;
        ASSERT_EQ(std::string(tail), "padding padding padding</font><br>") << line;
        ASSERT_GE(t, 0);
        ASSERT_LT(t, kThreads);
        // The entry in seen is both the count so far and the number expected next: 0 first, then
        // 1, up to 199.
        EXPECT_EQ(i, seen[t]++) << "messages of one thread stay in order";
    }
    for (int count : seen)
        EXPECT_EQ(count, kMessages);

    std::istringstream xml(Xml().substr(sizeof(kXmlHeader) - 1));
    int elements = 0;
    // Stops at the first closing tag. A tag left behind between messages would therefore fail the
    // count of 1600 or the check that nothing follows.
    while (std::getline(xml, line) && line != "</log>") {
        ASSERT_EQ(line.rfind("<Release priority=\"normal\">0: thread ", 0), 0u) << line;
        ASSERT_NE(line.find("padding padding padding</Release>"), std::string::npos) << line;
        ++elements;
    }
    EXPECT_EQ(elements, kThreads * kMessages);
    EXPECT_FALSE(std::getline(xml, line)) << "one closing element, at the end";
}

// Code below the engine logs through the one call; the current engine's
// virtual Log sees the whole formatted text, categorised or not.
TEST(LibraryLog, ReachesTheCurrentEngineWhole)
{
    // Longer than the 1023 characters kept in the files, to show that the text is not cut on its
    // way to the virtual Log.
    std::string const longText(3000, 'y');
    {
        // Lives in its own block, so it is gone before the part without an engine. Constructing it
        // is enough to make it the one GAME::Log reaches.
        GAME::Test::RecordingEngine engine;
        GAME::Log(LOG_WARNING, "value %d of %s", 7, "seven");
        GAME::Log(LOG_ERROR, "%s", longText.c_str());
        // Category 0 is no category: the engine drops it rather than taking
        // it for an uncategorised message.
        GAME::Log(LOG_ERROR, uint32_t{0}, "dropped");
        auto const messages = engine.Messages();
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_EQ(messages[0].priority, LOG_WARNING);
        EXPECT_EQ(messages[0].text, "value 7 of seven");
        EXPECT_EQ(messages[1].text, longText);

        AddStatisticLine("%u objects", 3u);
        ASSERT_EQ(engine.StatisticLines().size(), 1u);
        EXPECT_EQ(engine.StatisticLines()[0], "3 objects");
    }
    // With no engine, messages are dropped.
    Engine* const previous = gEngine;
    // Both calls below must return without using the pointer. It is put back afterwards, so later
    // tests find it as it was.
    gEngine = nullptr;
    GAME::Log(LOG_ERROR, "nobody hears this");
    AddStatisticLine("nor this");
    gEngine = previous;
}

} // namespace
} // namespace GAME
