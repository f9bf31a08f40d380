/*
 * Checks LocalizationManager from reading tag files to building the final text. The tests enter
 * "tag=text" lines directly or mount small archives and call Load, then look tags up with GetText
 * or fill in parameters with Localize. Two tables matter throughout: the language's own and an
 * override table, which is searched first and is emptied when LoadModStrings finds no mod archive.
 * Other tests cover the gender choices, the conversions between UTF-8 and wide text, and use from
 * two threads. Engine messages are recorded, so the tests can also check what was logged and how
 * often.
 */
#include "resources/LocalizationManager.h"

#include "resources/File.h"
#include "resources/FileSystem.h"
#include "resources/InternalParam.h"
#include "tests/support/ArchiveWriter.h"
#include "tests/support/FileContents.h"
#include "tests/support/RecordingEngine.h"
#include "tests/support/TagFileWriter.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace GAME {
namespace {

using Test::ArchiveWriter;
using Test::RecordingEngine;
using Test::TagFileWriter;
using Test::TempDir;

// A manager of the test's own and an engine that records what it logs.
class LocalizationManagerTest : public testing::Test
{
protected:
    // Enters "tag=text" lines as a tag file's would be.
    void AddTags(std::vector<std::pair<std::string, std::string>> const& tags)
    {
        // The last argument, false, enters the tags in the language's table, so they stay when a
        // test empties the override table.
        for (auto const& [tag, text] : tags)
            m_manager.AddTagToMap((tag + "=" + text).c_str(), "test.txt", false);
    }

    // Declared before the manager, so it is still there to record messages while the manager is
    // destroyed.
    RecordingEngine m_engine;
    LocalizationManager m_manager;
};

// The tag files come from the "Text_EN" archive the engine's file system has.
class LocalizationManagerFilesTest : public LocalizationManagerTest
{
protected:
    // The file system has no sources yet; each test mounts what it needs before it calls Load.
    void SetUp() override { m_engine.SetFileSystem(&m_fileSystem); }

    // Writes `archive` as `name` and mounts it in `partition`.
    void Mount(ArchiveWriter const& archive, std::string const& name, int partition = FileSystem::PARTITION_MAIN,
               ArchiveWriter::Layout* layout = nullptr)
    {
        // Build reports through `layout` where the entries' parts lie in the bytes. The damage
        // needs those positions, so it is done only when the caller passes a layout.
        std::vector<uint8_t> bytes = archive.Build(layout);
        if (m_damageLastPart && layout != nullptr && !layout->partPositions.empty()) {
            // The last entry's LZ4 block starts with a copy reaching back
            // before the start of its output, which no reader may follow.
            ArchiveWriter::PutUInt32(bytes, layout->partPositions.back(), 0xFFFF0F00u);
        }
        // The archive goes to disk first because it is mounted by its path. `name` may hold
        // folders, as "mods/Text_EN.arc" does.
        std::string const path = m_dir.File(name);
        ASSERT_TRUE(GAME::Test::WriteFileContents(path, bytes));
        ASSERT_TRUE(m_fileSystem.AddSourceArchive(partition, path.c_str(), nullptr, false));
    }

    TempDir m_dir;
    FileSystem m_fileSystem;
    // Has to be set before Mount, which reads it while it writes the archive.
    bool m_damageLastPart = false;
};

TEST_F(LocalizationManagerFilesTest, LoadReadsTheTagFilesOfTheLanguageArchive)
{
    // The console file's part is damaged: opening and reading it would log.
    m_damageLastPart = true;
    ArchiveWriter::Layout layout;
    Mount(GAME::Test::MakeSampleTextArchive(), "Text_EN.arc", FileSystem::PARTITION_MAIN, &layout);
    // Proves the precondition: the entry can be opened but its contents cannot be unpacked.
    // Otherwise the silence checked below would prove nothing.
    File* console = m_fileSystem.OpenFile("text_en/text/tags_console.txt", FILE_MODE_READ);
    ASSERT_NE(console, nullptr);
    EXPECT_EQ(console->Lock(), nullptr) << "the console file must be unreadable for this test";
    m_fileSystem.CloseFile(console);
    // Drops whatever the deliberate read above logged, so that the counts below belong to Load
    // alone.
    m_engine.ClearMessages();

    m_manager.Load("English");
    EXPECT_FALSE(m_manager.LanguageFailedToLoad());
    EXPECT_TRUE(m_manager.IsEnglish());
    EXPECT_EQ(m_manager.GetText("tagBraces"), L"xyz");
    EXPECT_EQ(m_manager.GetText("tagB"), L"B");
    EXPECT_EQ(m_manager.GetText("tagWord"), L"caf\u00e9");
    // The text is cut where the comment begins, and the space in front of it stays.
    EXPECT_EQ(m_manager.GetText("tagComment"), L"kept ");
    // Spaces before a tag are part of its name, so the tag is found only when they are given too.
    EXPECT_TRUE(m_manager.TagFoundInMap("  tagSpaced"));
    EXPECT_FALSE(m_manager.TagFoundInMap("tagSpaced"));
    EXPECT_FALSE(m_manager.TagFoundInMap("tagConsole"));
    EXPECT_EQ(m_manager.GetSecondText(), L"second");
    EXPECT_EQ(m_manager.GetSecondsText(), L"seconds");

    // The whole message is compared because it names the later file: "tags_b.txt" repeats a tag
    // that was already entered.
    EXPECT_EQ(m_engine.CountLogged("LocalizationManager::Load encountered a duplicate tag: (tagBraces) in file "
                                   "text_en/text/tags_b.txt."),
              1u);
    EXPECT_TRUE(m_engine.Logged("LocalizationManager::Load encountered a line (a line without its sign) '=' sign in "
                                "file text_en/text/tags_a.txt."));
    // Reading the damaged console file would log its name, so no message with "console" means that
    // Load left the file alone. The loop also checks that a duplicate is a warning and the line
    // without its sign an error.
    for (auto const& message : m_engine.Messages()) {
        EXPECT_EQ(message.text.find("console"), std::string::npos) << message.text;
        if (message.text.find("duplicate") != std::string::npos)
            EXPECT_EQ(message.priority, LOG_WARNING);
        else
            EXPECT_EQ(message.priority, LOG_ERROR) << message.text;
    }
    // One duplicate and one line without a sign, and nothing else.
    EXPECT_EQ(m_engine.Messages().size(), 2u);
}

TEST_F(LocalizationManagerFilesTest, OnlyTheArchiveNamedForTheLanguageIsRead)
{
    // A folder called "Text_EN" (mounted itself, or inside a mounted folder)
    // and an archive of another name hold tag files too.
    ASSERT_TRUE(GAME::Test::WriteFileContents(m_dir.File("Text_EN/text/folder.txt"), "tagFolder=folder\n"));
    ASSERT_TRUE(GAME::Test::WriteFileContents(m_dir.File("text_en/other.txt"), "tagFolder=folder\n"));
    // Mounts the folder itself, so its name matches the language while it is no archive; the next
    // source holds the same folder one level down.
    ASSERT_TRUE(m_fileSystem.AddSource(FileSystem::PARTITION_MAIN, m_dir.File("Text_EN").c_str(), nullptr, false, false,
                                       false));
    ASSERT_TRUE(m_fileSystem.AddSource(FileSystem::PARTITION_MAIN, m_dir.Path().c_str(), nullptr, false, false, false));
    ArchiveWriter other;
    other.AddRaw("tags.txt", TagFileWriter().Tag("tagOther", "other").Bytes());
    Mount(other, "Text_FR.arc");
    ArchiveWriter english;
    english.AddRaw("tags.txt", TagFileWriter().Tag("tagEnglish", "English").Bytes());
    // In the right archive but without the .txt ending, so its tag must not be entered.
    english.AddRaw("readme.doc", TagFileWriter().Tag("tagDoc", "doc").Bytes());
    // The odd capitals show that the archive's name is matched without regard to case.
    Mount(english, "TEXT_en.arc");

    m_manager.Load("English");
    EXPECT_TRUE(m_manager.TagFoundInMap("tagEnglish"));
    EXPECT_FALSE(m_manager.TagFoundInMap("tagFolder"));
    EXPECT_FALSE(m_manager.TagFoundInMap("tagOther"));
    EXPECT_FALSE(m_manager.TagFoundInMap("tagDoc"));
}

TEST_F(LocalizationManagerFilesTest, LanguageNamesAndTheFailedFlag)
{
    Mount(GAME::Test::MakeSampleTextArchive(), "Text_EN.arc");

    // The longer name still finds the English archive, but IsEnglish compares the name as it was
    // passed and says no.
    m_manager.Load("English (US)");
    EXPECT_FALSE(m_manager.LanguageFailedToLoad());
    EXPECT_EQ(m_manager.GetText("tagB"), L"B");
    EXPECT_FALSE(m_manager.IsEnglish()) << "the name stays as it was passed";
    EXPECT_EQ(m_manager.GetCurrentLanguage(), 0u);

    // An unknown language falls back to the English texts and raises the failed flag.
    m_manager.Load("Klingon");
    EXPECT_EQ(m_manager.GetText("tagB"), L"B");
    // Asking clears the flag: the first call gives true and the second false, so a caller has to
    // keep the answer.
    EXPECT_TRUE(m_manager.LanguageFailedToLoad());
    EXPECT_FALSE(m_manager.LanguageFailedToLoad());

    EXPECT_EQ(m_manager.GetNumLanguages(), 1u);
    EXPECT_TRUE(m_manager.IsLanguageSupported(0));
    EXPECT_FALSE(m_manager.IsLanguageSupported(1));
    // Starts at a value that is no valid index, so the 0 checked below must have been written by
    // the call.
    Language index = 7;
    EXPECT_TRUE(m_manager.IsLanguageAvailable("English", index));
    EXPECT_EQ(index, 0u);
    EXPECT_FALSE(m_manager.IsLanguageAvailable("english", index));
    // Unknown names fall back to language 0, here and in GetLanguageString, while an index out of
    // range gives an empty name.
    EXPECT_EQ(m_manager.GetSupportedLanguageNumber("Klingon"), 0u);
    EXPECT_EQ(m_manager.GetLanguageString(0), "English");
    EXPECT_EQ(m_manager.GetLanguageString(L"English"), "English");
    EXPECT_EQ(m_manager.GetLanguageString(L"Anglais"), "English");
    EXPECT_EQ(m_manager.GetLanguageTag(0), "tagLanguage01");
    EXPECT_EQ(m_manager.GetPortableLanguageName(0), "enUS");
    EXPECT_EQ(m_manager.GetLanguageName(1), "");
    EXPECT_EQ(m_manager.GetSentenceSeperators(), L".?!");
    EXPECT_TRUE(m_manager.GetWordMode());
    EXPECT_FALSE(m_manager.HasDialogForLanguage());
    EXPECT_EQ(m_manager.GetCommunityLocalizationFile(), "");
    EXPECT_EQ(m_manager.GetSpecialFontFile(), "");
}

TEST_F(LocalizationManagerFilesTest, ModStringsOverrideTheLanguageAndGoAgainWithTheMod)
{
    Mount(GAME::Test::MakeSampleTextArchive(), "Text_EN.arc");
    m_manager.Load("English");
    ArchiveWriter mod;
    // Holds only "tagB", so "tagBraces" must still come from the language's archive.
    mod.AddRaw("text/tags_b.txt", TagFileWriter().Tag("tagB", "mod B").Bytes());
    Mount(mod, "mods/Text_EN.arc", FileSystem::PARTITION_MOD);

    m_manager.LoadModStrings();
    EXPECT_EQ(m_manager.GetText("tagB"), L"mod B");
    EXPECT_EQ(m_manager.GetText("tagBraces"), L"xyz");

    // With the mod's source gone, the second LoadModStrings finds nothing to read and leaves the
    // override table empty, which uncovers the language's own text.
    m_fileSystem.RemoveSourcesFromPartition(FileSystem::PARTITION_MOD);
    m_manager.LoadModStrings();
    EXPECT_EQ(m_manager.GetText("tagB"), L"B");
}

TEST_F(LocalizationManagerFilesTest, NoFileSystemLoadsNoTags)
{
    // Takes back what SetUp installed, so Load runs without anything to read from.
    m_engine.SetFileSystem(nullptr);
    m_manager.Load("English");
    EXPECT_FALSE(m_manager.TagFoundInMap("tagB"));
    // The word for a second is itself looked up by tag, so it gives the same fallback text as
    // other missing tags.
    EXPECT_EQ(m_manager.GetSecondText(), L"Tag not found: tagSecond");
}

TEST_F(LocalizationManagerTest, MissingTagsNullAndTheShortenedFallback)
{
    EXPECT_EQ(m_manager.GetText("tagMissing"), L"Tag not found: tagMissing");
    EXPECT_EQ(m_manager.GetText(nullptr), L"");
    // Turns off the "Tag not found" prefix; the bare tag is then the result, and its length limit
    // can be seen directly.
    m_manager.ShowTagErrors(false);
    EXPECT_EQ(m_manager.GetText("tagMissing"), L"tagMissing");

    // 511 UTF-16 units at most; a character of two units that would cross
    // the limit goes whole.
    std::string const longTag(600, 'x');
    EXPECT_EQ(m_manager.GetText(longTag.c_str()), std::wstring(511, L'x'));
    // 510 units and a pair make 512, one over the limit, so the pair is dropped and 510 remain.
    // With 509 in front the sum is exactly 511 and the pair stays.
    std::string const pairAtEnd = std::string(510, 'x') + "\xF0\x9F\x98\x80";
    EXPECT_EQ(m_manager.GetText(pairAtEnd.c_str()), std::wstring(510, L'x'));
    std::string const pairInside = std::string(509, 'x') + "\xF0\x9F\x98\x80";
    EXPECT_EQ(m_manager.GetText(pairInside.c_str()), std::wstring(509, L'x') + L"\U0001F600");
}

TEST_F(LocalizationManagerTest, TagLinesAndTheirFailures)
{
    // A line starting with "#" is a comment even when it holds a sign, and an empty line is passed
    // over; neither logs a message.
    m_manager.AddTagToMap("# comment=no", "a.txt", false);
    m_manager.AddTagToMap("", "a.txt", false);
    EXPECT_FALSE(m_manager.TagFoundInMap("# comment"));
    EXPECT_TRUE(m_engine.Messages().empty());

    // Only the first "=" separates tag and text, so later ones belong to the text.
    m_manager.AddTagToMap("tagFirst=a=b", "a.txt", false);
    EXPECT_EQ(m_manager.GetText("tagFirst"), L"a=b");
    m_manager.AddTagToMap("tagEmpty=", "a.txt", false);
    EXPECT_EQ(m_manager.GetText("tagEmpty"), L"");

    // Not UTF-8: the failed conversion's message, and the tag has no text.
    m_manager.AddTagToMap("tagBad=caf\xE9", "a.txt", false);
    EXPECT_TRUE(m_manager.TagFoundInMap("tagBad"));
    EXPECT_EQ(m_manager.GetText("tagBad"), L"");
    // The number at the end of the message is the C library's EILSEQ, the code for an invalid byte
    // sequence.
    EXPECT_TRUE(m_engine.Logged("LocalizationManager::AddTagToMap(): MultiByteToWideChar() failed with error code: " +
                                std::to_string(EILSEQ)));

    // 8,191 UTF-16 units and the terminator at most.
    m_manager.AddTagToMap(("tagLong=" + std::string(9000, 'y')).c_str(), "a.txt", false);
    EXPECT_EQ(m_manager.GetText("tagLong"), std::wstring(8191, L'y'));
    std::string pairs;
    // Each character takes two UTF-16 units, so 4,100 of them need 8,200 and exceed the limit.
    for (int i = 0; i < 4100; ++i)
        pairs += "\xF0\x9F\x98\x80";
    m_manager.AddTagToMap(("tagPairs=" + pairs).c_str(), "a.txt", false);
    // 8,191 units hold 4,095 whole pairs, 8,190 units, and the odd one is left unused. The size
    // counts one wchar_t for each character, so this number relies on a wchar_t wide enough for
    // it.
    EXPECT_EQ(m_manager.GetText("tagPairs").size(), 4095u);

    // The override table is looked up first and has duplicates of its own.
    m_manager.AddTagToMap("tagFirst=over", "b.txt", true);
    // The first text stays in this table too, and the second is only logged.
    m_manager.AddTagToMap("tagFirst=again", "c.txt", true);
    EXPECT_EQ(m_manager.GetText("tagFirst"), L"over");
    EXPECT_TRUE(m_engine.Logged("duplicate tag: (tagFirst) in file c.txt."));
    // The tag was in both tables, so not finding it shows that both were emptied.
    m_manager.ClearTagMap();
    EXPECT_FALSE(m_manager.TagFoundInMap("tagFirst"));
}

TEST_F(LocalizationManagerTest, TagTextBytesSkipTheByteOrderMarkAndComments)
{
    // The empty line between the two tags must not end the reading.
    std::string const text = TagFileWriter().ByteOrderMark().Tag("tagA", "a // gone").Line("").Tag("tagB", "b").Build();
    m_manager.AddTagsFromText(text.data(), text.size(), "bytes.txt", false);
    EXPECT_EQ(m_manager.GetText("tagA"), L"a ");
    EXPECT_EQ(m_manager.GetText("tagB"), L"b");
    // A mark inside the text is text.
    std::string const twice = "\xEF\xBB\xBF\xEF\xBB\xBFtagC=c";
    m_manager.AddTagsFromText(twice.data(), twice.size(), "bytes.txt", false);
    EXPECT_TRUE(m_manager.TagFoundInMap("\xEF\xBB\xBFtagC"));
}

// One row of the parameter table: the tag "tagText" holds `text`; `call`
// localises it.
struct ParamCase
{
    char const* name;
    char const* text;
    // Each call passes its own number and types of arguments, which is why the rows hold functions
    // and not argument lists.
    std::function<wchar_t const*(LocalizationManager&)> call;
    wchar_t const* expected;
};

TEST_F(LocalizationManagerFilesTest, ParameterTable)
{
    // The seconds words come from the archive's "tagSecond" and "tagSeconds".
    Mount(GAME::Test::MakeSampleTextArchive(), "Text_EN.arc");
    m_manager.Load("English");
    // A gender is written as "[fs]" or "[ms]" before the text, and an order as "|1" or "|2" at its
    // start. "tagThe" holds two alternatives, from which another argument's gender picks one.
    AddTags({{"tagA", "A"},
             {"tagLady", "[fs]Lady"},
             {"tagLord", "|1[ms]  Lord"},
             {"tagThing", "[ns]Thing"},
             {"tagThe", "[ms]le  [fs]la"},
             {"tagBig", "BIG"},
             {"tagKeep", "$KEEP"},
             {"tagPlain", "word"},
             {"tagFirstOrder", "|1first"},
             {"tagSecondOrder", "|2second"},
             {"tagEmpty", ""}});
    // A token is a percent sign, options, a letter and the argument's index: "%s1 then %s0" with
    // "tagA" and "tagB" gives "B then A". In "%.1f0" the precision is 1 and the index 0, so the
    // last digit is not part of the precision. In "%0a1" the number before the letter names the
    // argument whose gender decides: "tagLady" is feminine, so argument 1, "tagThe", gives "la".
    // "%z1" gives the word for seconds that suits the value before it, so 1 gives "second" and 3
    // gives "seconds".
    ParamCase const cases[] = {
        {"index order", "%s1 then %s0", [](auto& m) { return m.Localize("tagText", "tagA", "tagB"); }, L"B then A"},
        {"f drops .0", "%.1f0", [](auto& m) { return m.Localize("tagText", 2.0); }, L"2"},
        {"g keeps .0", "%.1g0", [](auto& m) { return m.Localize("tagText", 2.0); }, L"2.0"},
        {"g default precision", "%g0", [](auto& m) { return m.Localize("tagText", 2.5f); }, L"2.500"},
        {"g plus", "%+.2g0", [](auto& m) { return m.Localize("tagText", 1.5); }, L"+1.50"},
        {"f keeps other decimals", "%.2f0", [](auto& m) { return m.Localize("tagText", 2.0); }, L"2.00"},
        {"d plus positive", "%+d0", [](auto& m) { return m.Localize("tagText", 5); }, L"+5"},
        {"d plus negative", "%+d0", [](auto& m) { return m.Localize("tagText", -5); }, L"-5"},
        {"d", "%d0", [](auto& m) { return m.Localize("tagText", -2147483647 - 1); }, L"-2147483648"},
        {"one second", "%d0 %z1", [](auto& m) { return m.Localize("tagText", 1); }, L"1 second"},
        {"three seconds", "%d0 %z1", [](auto& m) { return m.Localize("tagText", 3); }, L"3 seconds"},
        {"seconds first", "%z0!", [](auto& m) { return m.Localize("tagText"); }, L"!"},
        {"seconds after text", "%t0 %z1", [](auto& m) { return m.Localize("tagText", L"1"); }, L"1 second"},
        {"capitalised", "$the %a0 and %a1", [](auto& m) { return m.Localize("tagText", "tagBig", "tagKeep"); },
         L"The big and KEEP"},
        {"capital choice", "$%A0", [](auto& m) { return m.Localize("tagText", "tagBig"); }, L"Big"},
        {"capital string", "%S0", [](auto& m) { return m.Localize("tagText", "tagPlain"); }, L"Word"},
        {"gender feminine", "%0a1 %s0", [](auto& m) { return m.Localize("tagText", "tagLady", "tagThe"); }, L"la Lady"},
        {"gender masculine, order and spaces", "%0a1 %s0",
         [](auto& m) { return m.Localize("tagText", "tagLord", "tagThe"); }, L"le Lord"},
        {"gender of a text", "%0a1 %t0", [](auto& m) { return m.Localize("tagText", L"[fs]Anna", "tagThe"); },
         L"la Anna"},
        {"no gender counts as ms", "%0a1 %s0", [](auto& m) { return m.Localize("tagText", "tagA", "tagThe"); },
         L"le A"},
        {"missing alternative", "%0a1 %s0", [](auto& m) { return m.Localize("tagText", "tagThing", "tagThe"); },
         L"[ms]le  [fs]la - Gender not found. Thing"},
        {"missing dependency", "%5a0", [](auto& m) { return m.Localize("tagText", "tagThe"); },
         L"Invalid Dependency..[ms]le  [fs]la"},
        {"percent last", "100%", [](auto& m) { return m.Localize("tagText"); }, L"100%"},
        {"percent space", "50% off %s0", [](auto& m) { return m.Localize("tagText", "tagA"); }, L"50% off A"},
        {"auto spacing", "Hello%_s0", [](auto& m) { return m.Localize("tagText", "tagB"); }, L"Hello B"},
        {"auto spacing empty value", "Hello%_s0", [](auto& m) { return m.Localize("tagText", "tagEmpty"); }, L"Hello"},
        {"auto spacing at start", "%_s0!", [](auto& m) { return m.Localize("tagText", "tagB"); }, L"B!"},
        {"first () removed", "a %s0() b ()  c", [](auto& m) { return m.Localize("tagText", ""); }, L"a b () c"},
        {"spaces kept without ()", "a  b", [](auto& m) { return m.Localize("tagText"); }, L"a  b"},
        {"order mode", "%a0, %a1", [](auto& m) { return m.Localize("tagText", "tagSecondOrder", "tagFirstOrder"); },
         L"first, second"},
        {"wrong kinds show nothing", "[%d0|%s1|%g2|%t3]", [](auto& m) { return m.Localize("tagText", "x", 5, 1, 2.0); },
         L"[|||]"},
        {"missing arguments", "%s0 %s1.", [](auto& m) { return m.Localize("tagText", "tagA"); }, L"A ."},
        {"null tag and text", "%s0%t1.", [](auto& m) { return m.Localize("tagText", nullptr, nullptr); }, L"."},
        {"a missing index passes a double over", "%s0 %.1f2",
         [](auto& m) { return m.Localize("tagText", "tagB", 9.0, 2.5); }, L"B 2.5"},
        {"a repeated index shows its argument again", "%s0 and %s0",
         [](auto& m) { return m.Localize("tagText", "tagB"); }, L"B and B"},
        {"bad token ends the search", "%_d0 %s1", [](auto& m) { return m.Localize("tagText", 1, "tagA"); },
         L"%_d0 %s1"},
        {"string argument", "%s0", [](auto& m) { return m.Localize("tagText", std::string("tagA")); }, L"A"},
        {"wide string argument", "%t0", [](auto& m) { return m.Localize("tagText", std::wstring(L"w")); }, L"w"},
        {"without params", "$%s0 ()", [](auto& m) { return m.LocalizeWithoutParams("tagText"); }, L"%s0 "},
    };
    for (ParamCase const& row : cases) {
        // Entered in the override table, so that "tagText" can be removed after the row while the
        // tags from AddTags stay.
        m_manager.AddTagToMap((std::string("tagText=") + row.text).c_str(), "cases.txt", true);
        // Copied at once into a string, before another call on the manager can touch the returned
        // text.
        EXPECT_EQ(std::wstring(row.call(m_manager)), row.expected) << row.name;
        // No mod archive is mounted, so this only empties the override table. Without it the next
        // row's text would be refused as a duplicate.
        m_manager.LoadModStrings();
    }
}

// The number tokens print what printf's "%.Nf" prints in the "C" locale,
// ties to even and the sign of a negative zero included.
TEST_F(LocalizationManagerTest, NumbersPrintAsPrintfDoes)
{
    // Chosen for ties such as 0.125 and 2.5, negative zero, a negative number that rounds to zero,
    // and sizes from the smallest float to nearly the largest.
    float const values[] = {0.0f,   -0.0f,   0.125f, 0.375f,      2.5f, -0.0001f, 1.0f / 3.0f, 123456.789f, 1e10f,
                            1e-10f, 3.0e38f, -7.25f, 16777216.0f, 0.1f, 1e17f,    1e18f,       5e-45f};
    int const precisions[] = {0, 1, 2, 3, 6, 9, 12, 13, 20};
    for (float const value : values) {
        for (int const precision : precisions) {
            std::string const tag = "tagNumber" + std::to_string(precision);
            // Each value enters the tag again, but the text depends on the precision alone, so it
            // doesn't matter which entry stays. For precision 3 it is "%.3g0": three places,
            // argument 0.
            m_manager.AddTagToMap((tag + "=%." + std::to_string(precision) + "g0").c_str(), "n.txt", false);
            // Room enough: 3.0e38 has 39 digits, and with the point and 20 places that makes 60
            // characters.
            char expected[128];
            std::snprintf(expected, sizeof(expected), "%.*f", precision, static_cast<double>(value));
            std::string const printed = LocalizationManager::ToChar(m_manager.Localize(tag.c_str(), value));
            EXPECT_EQ(printed, expected) << value << " to " << precision << " places";
        }
    }
    m_manager.AddTagToMap("tagNan=%g0", "n.txt", false);
    EXPECT_EQ(std::wstring(m_manager.Localize("tagNan", std::nan(""))), L"nan");
}

TEST_F(LocalizationManagerTest, TooManyTokensStayText)
{
    AddTags({{"tagB", "B"}});
    std::string forty;
    // Even places ask for argument 1 and odd places for argument 0, so both kinds of token fall on
    // either side of the limit.
    for (int i = 0; i < 40; ++i)
        forty += i % 2 ? "%d0" : "%s1";
    AddTags({{"tagForty", forty}});
    std::wstring expected;
    // The first 32 tokens are replaced; the remaining 8 stay in the text as they were written.
    for (int i = 0; i < 32; ++i)
        expected += i % 2 ? L"7" : L"B";
    for (int i = 32; i < 40; ++i)
        expected += i % 2 ? L"%d0" : L"%s1";
    EXPECT_EQ(std::wstring(m_manager.Localize("tagForty", 7, "tagB")), expected);
    EXPECT_EQ(m_engine.CountLogged("LocalizationManager::FindParamTypes kept only 32"), 1u);

    std::string manyS;
    // One token more than the limit, all for the same argument: the limit counts tokens and not
    // different arguments.
    for (int i = 0; i < 33; ++i)
        manyS += "%s0";
    AddTags({{"tagManyS", manyS}});
    std::wstring expectedS;
    for (int i = 0; i < 32; ++i)
        expectedS += L"B";
    EXPECT_EQ(std::wstring(m_manager.Localize("tagManyS", "tagB")), expectedS + L"%s0");

    // Index 32 and the huge index are out of range and stay as text, while "%d1" after them is
    // still filled in.
    AddTags({{"tagHighIndex", "%s0 %s32 %s99999999999999 %d1"}});
    EXPECT_EQ(std::wstring(m_manager.Localize("tagHighIndex", "tagB", 3)), L"B %s32 %s99999999999999 3");
    // One message from each of the three texts so far; the last has two refused tokens and still
    // logs once.
    EXPECT_EQ(m_engine.CountLogged("LocalizationManager::FindParamTypes kept only 32"), 3u);
}

TEST_F(LocalizationManagerTest, FormatStripAndColourCodes)
{
    // Not empty, to show that the result is added to the string and does not replace it.
    std::wstring out = L">";
    // "^r" goes with its letter, the braces go but keep their contents, and the "^" at the end
    // goes alone.
    LocalizationManager::LocalizerFormatStrip(L"^rRed {x} text^", out);
    EXPECT_EQ(out, L">Red x text");
    AddTags({{"tagColour", "^y%s0{!}"}, {"tagB", "B"}});
    EXPECT_EQ(m_manager.LocalizeStripColorTags("tagColour", "tagB"), L"B!");
}

TEST(LocalizationManagerGenderize, BothModes)
{
    struct Row
    {
        bool male;
        wchar_t const* text;
        // True treats the text as a row of alternatives and returns the matching one, with its
        // trailing space: "il ". False keeps the sentence around the choices and replaces each
        // outer bracket. A choice without a match then disappears, as "un" does for the feminine,
        // but a text in which nothing matches comes back unchanged.
        bool alternativesOnly;
        wchar_t const* expected;
    } const rows[] = {
        {true, L"[ms]il [fs]elle", true, L"il "},
        {false, L"[ms]il [fs]elle", true, L"elle"},
        {true, L"[fs]a]b[ms]c", true, L"c"},
        {true, L"no tags here", true, L"no tags here"},
        {true, L"[ms]x[fs", true, L"x"},
        {true, L"Il est [[ms]beau[fs]belle].", false, L"Il est beau."},
        {false, L"Il est [[ms]beau[fs]belle].", false, L"Il est belle."},
        {false, L"[[ms]un] et [[fs]une] [x", false, L" et une "},
        {true, L"[[fs]only]", false, L"[[fs]only]"},
    };
    for (Row const& row : rows)
        EXPECT_EQ(LocalizationManager::GenderizeText(row.male, row.text, row.alternativesOnly), row.expected)
            << std::string(row.text, row.text + std::wcslen(row.text));
}

TEST(LocalizationManagerGender, StringToGender)
{
    struct Row
    {
        wchar_t const* text;
        InternalParam::Gender gender;
        // Index just past the four characters of a tag, so "[fs] x" gives 4. An unknown tag such
        // as "[xx]" is passed over as well, while an unclosed "[ms" gives its gender but 0.
        size_t end;
    } const rows[] = {
        {L"[fs] x", InternalParam::GENDER_FS, 4},  {L"[np]", InternalParam::GENDER_NP, 4},
        {L"[xx]", InternalParam::GENDER_NONE, 4},  {L"[ms", InternalParam::GENDER_MS, 0},
        {L"x[ms]", InternalParam::GENDER_NONE, 0}, {L"[", InternalParam::GENDER_NONE, 0},
        {L"", InternalParam::GENDER_NONE, 0},
    };
    for (Row const& row : rows) {
        // A value that no row expects, so a call that left it unwritten would fail.
        size_t end = 99;
        EXPECT_EQ(InternalParam::StringToGender(row.text, end), row.gender);
        EXPECT_EQ(end, row.end);
    }
}

TEST_F(LocalizationManagerTest, Conversions)
{
    std::wstring const wide = L"caf\u00e9 \U0001F600";
    std::string const narrow = "caf\xC3\xA9 \xF0\x9F\x98\x80";
    EXPECT_EQ(LocalizationManager::ToChar(wide), narrow);
    EXPECT_EQ(LocalizationManager::ToWChar(narrow), wide);

    // Buffers get whole characters and a terminator.
    char small[5];
    LocalizationManager::ToChar(wide, small, sizeof(small));
    EXPECT_STREQ(small, "caf");
    // There is room for the terminator alone, which must replace the 'x'.
    char tiny[1] = {'x'};
    LocalizationManager::ToChar(wide, tiny, sizeof(tiny));
    EXPECT_EQ(tiny[0], '\0');
    wchar_t wideBuffer[4];
    LocalizationManager::ToWChar(narrow.c_str(), wideBuffer, 4);
    EXPECT_STREQ(wideBuffer, L"caf");
    // A null source gives an empty string and overwrites what the buffer held.
    LocalizationManager::ToWChar(nullptr, wideBuffer, 4);
    EXPECT_STREQ(wideBuffer, L"");
}

TEST_F(LocalizationManagerTest, FormattedTimeAndFlags)
{
    wchar_t buffer[64];
    EXPECT_TRUE(m_manager.GetFormattedTime(buffer, 64));
    EXPECT_GT(std::wcslen(buffer), 0u);
    // Two characters are too few for the time, and the call says so by returning false; a null
    // buffer does the same.
    EXPECT_FALSE(m_manager.GetFormattedTime(buffer, 2));
    EXPECT_FALSE(m_manager.GetFormattedTime(nullptr, 64));

    EXPECT_EQ(LocalizationManager::GetFlagTextureName(0), L"UI/MainMenu/Multiplayer/Multiplayer_IconFlagUSA.tex");
    EXPECT_EQ(LocalizationManager::GetFlagTextureName(10), L"XPack/Menu/Lobby/FlagPoland01.tex");
    // An index without a flag, negative ones included, gives a single space and not an empty
    // string.
    EXPECT_EQ(LocalizationManager::GetFlagTextureName(5), L" ");
    EXPECT_EQ(LocalizationManager::GetFlagTextureName(-1), L" ");
}

TEST_F(LocalizationManagerFilesTest, TwoThreadsGetTheirOwnTexts)
{
    Mount(GAME::Test::MakeSampleTextArchive(), "Text_EN.arc");
    m_manager.Load("English");
    AddTags({{"tagCount", "%d0 %z1"}, {"tagName", "Name: %s0 (%t1)"}});
    // Counts wrong texts in a number of the thread's own, and the checks are made after both
    // threads have ended. The two threads use different tags and arguments, so a text that leaked
    // from one to the other would be counted.
    auto const run = [this](bool counting, int& wrong) {
        for (int i = 0; i < 2000; ++i) {
            // The text is copied before the thread's next call, and both threads share the one
            // manager.
            std::wstring const text =
                counting ? m_manager.Localize("tagCount", i % 3) : m_manager.Localize("tagName", "tagB", L"x");
            // i % 3 runs through 0, 1 and 2, and only 1 takes the singular: "1 second", but "0
            // seconds".
            std::wstring const expected =
                counting ? std::to_wstring(i % 3) + (i % 3 == 1 ? L" second" : L" seconds") : L"Name: B (x)";
            if (text != expected)
                ++wrong;
        }
    };
    int wrongA = 0, wrongB = 0;
    // std::thread copies its arguments, so std::ref is needed for the count to reach the local
    // variable.
    std::thread a(run, true, std::ref(wrongA));
    std::thread b(run, false, std::ref(wrongB));
    // Both joins come before the counts are read, so no thread is still writing to them.
    a.join();
    b.join();
    EXPECT_EQ(wrongA, 0);
    EXPECT_EQ(wrongB, 0);
}

TEST(LocalizationManagerInstance, OneInstanceUntilDestroyed)
{
    LocalizationManager& first = LocalizationManager::Instance();
    EXPECT_EQ(&first, &LocalizationManager::Instance());
    first.AddTagToMap("tagInstance=here", "a.txt", false);
    // `first` refers to the destroyed object from here on and is not used again.
    LocalizationManager::DestroyInstance();
    // Instance makes a new manager after the destruction, and the tag entered in the old one is
    // gone.
    EXPECT_FALSE(LocalizationManager::Instance().TagFoundInMap("tagInstance"));
    // Destroys the instance that the check above made, so none is left over for later tests.
    LocalizationManager::DestroyInstance();
}

} // namespace
} // namespace GAME
