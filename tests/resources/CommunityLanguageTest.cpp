/*
 * Drives LocalizationManager with language packs, zip files holding a "language.def" and
 * translated tag files. A pack is first listed by its definition, by a folder reload or by the
 * first Load, and a later Load by language name reads its texts. The fixture supplies the English
 * tag archive through the engine's file system, because those file names decide which pack entries
 * are looked up. The tests cover which packs are listed and in what order, which entry wins when
 * expansions are enabled, and how entries claiming too large a size are skipped. The recording
 * engine's messages show what was logged, or that nothing was.
 */
#include "resources/FileSystem.h"
#include "resources/LocalizationManager.h"

#include "tests/support/AddressSpaceLimit.h"
#include "tests/support/ArchiveWriter.h"
#include "tests/support/FileContents.h"
#include "tests/support/RecordingEngine.h"
#include "tests/support/StrangersFolder.h"
#include "tests/support/TagFileWriter.h"
#include "tests/support/TempDir.h"
#include "tests/support/ZipWriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace GAME {
namespace {

using Test::ZipWriter;

// The English tag archive the engine's file system has (it names the files
// a pack may translate) and a folder of packs.
class CommunityLanguageTest : public testing::Test
{
protected:
    // The archive has to be in place before a test calls Load, since both the English texts and
    // the names of the translatable files come from it.
    void SetUp() override
    {
        std::string const archive = m_dir.File("Text_EN.arc");
        ASSERT_TRUE(GAME::Test::WriteFileContents(archive, GAME::Test::MakeSampleTextArchive().Build()));
        ASSERT_TRUE(m_fileSystem.AddSourceArchive(FileSystem::PARTITION_MAIN, archive.c_str(), nullptr, false));
        m_engine.SetFileSystem(&m_fileSystem);
        std::filesystem::create_directories(m_packs);
    }

    // Uses EXPECT_TRUE because gtest's ASSERT macros return without a value and do not compile in
    // a function that returns one.
    std::string WritePack(std::string const& name, ZipWriter const& pack)
    {
        std::string const path = m_packs + "/" + name;
        EXPECT_TRUE(pack.Write(path));
        return path;
    }

    // A pack of only a "language.def".
    std::string WriteDefinition(std::string const& name, std::string const& definition)
    {
        return WritePack(name, ZipWriter().AddStored("language.def", definition));
    }

    std::vector<std::string> LanguageNames() const { return LanguageNames(m_manager); }
    // Names in index order, the built-in English at 0 and the packs after it. Static, so that
    // tests with a manager of their own can use it too.
    static std::vector<std::string> LanguageNames(LocalizationManager const& manager)
    {
        std::vector<std::string> names;
        for (Language i = 0; i < manager.GetNumLanguages(); ++i)
            names.push_back(manager.GetLanguageString(i));
        return names;
    }

    GAME::Test::RecordingEngine m_engine;
    GAME::Test::TempDir m_dir;
    // Has to stay declared after m_dir, which its initializer calls: members are initialized in
    // order of declaration.
    std::string const m_packs = m_dir.File("localization");
    FileSystem m_fileSystem;
    LocalizationManager m_manager;
};

TEST_F(CommunityLanguageTest, TheDefinitionDecidesWhetherAndHowAPackIsListed)
{
    // The defaults of the last two members are what a pack gets when its definition sets neither
    // separators nor word mode.
    struct Case
    {
        char const* what;
        std::string definition;
        bool listed;
        std::string fontFile;
        std::string fontFolder;
        std::string locale;
        std::wstring separators = L".?!";
        bool wordMode = true;
    };
    std::string const longSeparators(200, '!');
    // A pack needs both a language and a version line, and v1.1.8 is too old while v1.1.9 is
    // enough. The fonts code gives the folder as spelt, and for known codes a locale, which a
    // locale line overrides: JA alone gives ja_JP.UTF-8, JA with de_DE.UTF-8 gives de_DE.UTF-8. An
    // unknown code such as xx still sets the folder but no font file and no locale. Separators are
    // decoded from UTF-8, so the three bytes E3 80 82 become the single character U+3002.
    std::vector<Case> const cases = {
        {"made for an older version", "language=Pack\nversion=v1.1.8\n", false, "", "", ""},
        {"keys in capitals, a later release", "Language=Pack\nVersion=v1.1.9.1\n", true, "", "", ""},
        {"no language line", "version=v1.1.9.3\nfonts=DE\n", false, "", "", ""},
        {"no version line", "language=Pack\n", false, "", "", ""},
        {"fonts JA without a locale line", "language=Pack\nversion=v1.1.9\nfonts=JA\n", true, "japanese.fnt", "JA",
         "ja_JP.UTF-8"},
        {"fonts JA with locale jpn", "language=Pack\nversion=v1.1.9\nlocale=jpn\nfonts=JA\n", true, "japanese.fnt",
         "JA", "ja_JP.UTF-8"},
        {"fonts JA with a POSIX locale", "language=Pack\nversion=v1.1.9\nfonts=JA\nlocale=de_DE.UTF-8\n", true,
         "japanese.fnt", "JA", "de_DE.UTF-8"},
        {"fonts de: a locale and no font file", "language=Pack\r\nversion=v1.1.9.3\r\nfonts=de\r\n", true, "", "de",
         "de_DE.UTF-8"},
        {"fonts tt", "language=Pack\nversion=v1.1.9.3\nfonts=TT\n", true, "testing.fnt", "TT", "en_US.UTF-8"},
        {"an unknown fonts code", "language=Pack\nversion=v1.1.9.3\nfonts=xx\n", true, "", "xx", ""},
        {"separators and word mode off", "language=Pack\nversion=v1.1.9.3\nseparators=\xE3\x80\x82!\nwordmode=false\n",
         true, "", "", "", L"\u3002!", false},
        {"word mode not exactly false", "language=Pack\nversion=v1.1.9.3\nwordmode=False\n", true, "", "", ""},
        {"separators cut to 128", "language=Pack\nversion=v1.1.9.3\nseparators=" + longSeparators + "\n", true, "", "",
         "", std::wstring(128, L'!')},
        {"lines without a sign ignored", "language\nlanguage=Pack\nversion\nversion=v1.1.9.3\n", true, "", "", ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        std::string const path = WriteDefinition("pack.zip", c.definition);
        // A new manager for each case, so that no pack of an earlier case is still listed under
        // the same name.
        LocalizationManager manager;
        manager.Load("English");
        // Counted after the Load, because a first Load may itself list packs found under the
        // working directory. The checks rely on the difference and not on a fixed number.
        uint32_t const before = manager.GetNumLanguages();
        EXPECT_EQ(manager.InitializeCommunityLanguage(path), c.listed);
        ASSERT_EQ(manager.GetNumLanguages(), before + (c.listed ? 1 : 0));
        if (!c.listed)
            continue;
        manager.Load("Pack");
        EXPECT_FALSE(manager.LanguageFailedToLoad());
        EXPECT_EQ(manager.GetCommunityLocalizationFile(), path);
        EXPECT_EQ(manager.GetSpecialFontFile(), c.fontFile);
        EXPECT_EQ(manager.GetSpecialFontFolder(), c.fontFolder);
        EXPECT_EQ(manager.GetLocale().GetName(), c.locale);
        EXPECT_EQ(manager.GetSentenceSeperators(), c.separators);
        EXPECT_EQ(manager.GetWordMode(), c.wordMode);
        // A pack has no portable name and no dialog, whatever its definition says.
        EXPECT_EQ(manager.GetPortableLanguageName(manager.GetCurrentLanguage()), "");
        EXPECT_FALSE(manager.HasDialogForLanguage());
    }
}

TEST_F(CommunityLanguageTest, PackLocaleNamesMapToPosixLocales)
{
    struct Case
    {
        std::string name;
        std::string posix;
    };
    // English language names and three-letter codes map in either case, a name that already is a
    // POSIX locale passes through unchanged, and an empty one stays empty.
    std::vector<Case> const cases = {
        {"japanese", "ja_JP.UTF-8"}, {"JPN", "ja_JP.UTF-8"},         {"german", "de_DE.UTF-8"},
        {"deu", "de_DE.UTF-8"},      {"english", "en_US.UTF-8"},     {"ptb", "pt_BR.UTF-8"},
        {"cht", "zh_TW.UTF-8"},      {"ru_RU.UTF-8", "ru_RU.UTF-8"}, {"", ""},
    };
    for (Case const& c : cases)
        EXPECT_EQ(LocalizationManager::MapCommunityLocale(c.name), c.posix) << c.name;
}

TEST_F(CommunityLanguageTest, PacksAreListedInNameOrderAndListedAgainOnReload)
{
    // Written before "a.zip", so the expected order Alpha, Bravo cannot come from the order of
    // creation. The capital extension counts as a zip as well, while "c.zip.txt" does not.
    WriteDefinition("b.ZIP", "language=Bravo\nversion=v1.1.9.3\n");
    WriteDefinition("a.zip", "language=Alpha\nversion=v1.1.9.3\n");
    WriteDefinition("c.zip.txt", "language=Charlie\nversion=v1.1.9.3\n");
    WriteDefinition("old.zip", "language=Old\nversion=v1.0\n");
    // From here on come entries with a fitting extension that still must not be listed: a file
    // that is no zip, a folder, a pack without a definition and one whose definition is empty.
    // None of them may stop the others from being listed.
    ASSERT_TRUE(GAME::Test::WriteFileContents(m_packs + "/broken.zip", "not a zip at all, just text"));
    std::filesystem::create_directories(m_packs + "/folder.zip");
    WritePack("nodef.zip", ZipWriter().AddStored("tags_a.txt", "tagA=a\n"));
    WritePack("emptydef.zip", ZipWriter().AddRaw("language.def", 0, {}, 0));

    m_manager.Load("English");
    m_manager.ReloadCommunityLanguages(m_packs);
    EXPECT_EQ(LanguageNames(), (std::vector<std::string>{"English", "Alpha", "Bravo"}));

    m_manager.Load("Bravo");
    EXPECT_EQ(m_manager.GetCurrentLanguage(), 2u);
    // The pack in use goes away too. Its index 2 would lie past the end of the new list of two, so
    // the current language has to come back to 0.
    std::filesystem::remove(m_packs + "/a.zip");
    std::filesystem::remove(m_packs + "/b.ZIP");
    WriteDefinition("d.zip", "language=Delta\nversion=v1.1.9.3\n");
    m_manager.ReloadCommunityLanguages(m_packs);
    EXPECT_EQ(LanguageNames(), (std::vector<std::string>{"English", "Delta"}));
    EXPECT_EQ(m_manager.GetCurrentLanguage(), 0u);

    // A missing folder leaves the built-in language alone.
    m_manager.ReloadCommunityLanguages(m_dir.File("no such folder"));
    EXPECT_EQ(LanguageNames(), (std::vector<std::string>{"English"}));
}

TEST_F(CommunityLanguageTest, TheFirstLoadListsThePacksOfTheWorkingDirectory)
{
    WritePack("deutsch.zip", GAME::Test::MakeSampleLanguagePack());
    // The working directory belongs to the whole process, so it is put back right after the Load,
    // before any check and before the temporary folder is removed.
    std::filesystem::path const before = std::filesystem::current_path();
    std::filesystem::current_path(m_dir.Path());
    m_manager.Load("Deutsch");
    std::filesystem::current_path(before);
    EXPECT_FALSE(m_manager.LanguageFailedToLoad());
    EXPECT_EQ(LanguageNames(), (std::vector<std::string>{"English", "Deutsch"}));
    // The path stays relative, as the folder was searched, so it leads to the pack only from the
    // directory that was current at the Load.
    EXPECT_EQ(m_manager.GetCommunityLocalizationFile(), "localization/deutsch.zip");
    EXPECT_EQ(m_manager.GetText("tagWord"), L"Wort");
}

TEST_F(CommunityLanguageTest, APackTranslatesTheTagFilesItHoldsAndTheRestStayMissing)
{
    WritePack("deutsch.zip", GAME::Test::MakeSampleLanguagePack());
    m_manager.ReloadCommunityLanguages(m_packs);
    // Drops what the listing may have logged, so that the checks for no messages below are about
    // loading alone.
    m_engine.ClearMessages();
    m_manager.Load("Deutsch");
    EXPECT_FALSE(m_manager.LanguageFailedToLoad());
    EXPECT_FALSE(m_manager.IsEnglish());
    EXPECT_EQ(m_manager.GetText("tagWord"), L"Wort");
    EXPECT_EQ(m_manager.GetSecondText(), L"Sekunde");
    EXPECT_EQ(m_manager.GetSecondsText(), L"Sekunden");
    EXPECT_EQ(m_manager.GetText("tagB"), L"B root");
    // English texts the pack does not translate are missing, not English.
    EXPECT_FALSE(m_manager.TagFoundInMap("tagBraces"));
    EXPECT_FALSE(m_manager.TagFoundInMap("tagConsole"));
    EXPECT_TRUE(m_engine.Messages().empty());

    // A pack of only a definition loads no tags, silently.
    WriteDefinition("leer.zip", "language=Leer\nversion=v1.1.9.3\n");
    m_manager.ReloadCommunityLanguages(m_packs);
    // The texts of the pack loaded before must go: tagWord was "Wort" under Deutsch and may not be
    // found now.
    m_manager.Load("Leer");
    EXPECT_FALSE(m_manager.TagFoundInMap("tagWord"));
    EXPECT_TRUE(m_engine.Messages().empty());

    // A pack gone since it was listed loads nothing.
    std::filesystem::remove(m_packs + "/deutsch.zip");
    // Load does not look at the folder again, so Deutsch is still in the list although its file is
    // gone. The result is an empty set of texts, not those of another language.
    m_manager.Load("Deutsch");
    EXPECT_FALSE(m_manager.TagFoundInMap("tagWord"));
}

TEST_F(CommunityLanguageTest, TheEnabledExpansionsChooseThePacksEntry)
{
    struct Case
    {
        bool first;
        bool second;
        bool withSecond;
        std::wstring text;
    };
    // The second expansion's entry goes before the first's, and the first's before the root one,
    // each considered only when its expansion is enabled. Where the pack lacks the second's entry
    // the choice falls back: with both enabled to "B drisk", with the second alone to "B root".
    std::vector<Case> const cases = {
        {false, false, true, L"B root"}, {true, false, true, L"B drisk"}, {false, true, true, L"B yelt"},
        {true, true, true, L"B yelt"},   {true, true, false, L"B drisk"}, {false, true, false, L"B root"},
    };
    ZipWriter partial;
    partial.AddStored("language.def", "language=Teil\nversion=v1.1.9.3\n");
    // The two entries differ in the case of their file name, and both are still found for the same
    // tag file.
    partial.AddStored("tags_b.txt", "tagB=B root\n").AddStored("DRISK/Tags_B.txt", "tagB=B drisk\n");
    WritePack("deutsch.zip", GAME::Test::MakeSampleLanguagePack());
    WritePack("teil.zip", partial);
    m_manager.ReloadCommunityLanguages(m_packs);
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << c.second << c.withSecond);
        // Set before the Load, which is when the entry is chosen; a change afterwards would not
        // show in texts already loaded.
        m_engine.SetExpansions(c.first, c.second);
        m_manager.Load(c.withSecond ? "Deutsch" : "Teil");
        EXPECT_EQ(m_manager.GetText("tagB"), c.text);
    }
    m_engine.SetExpansions(false, false);
}

// Each entry is read within what its use needs; an entry that claims more
// is skipped, unread, with one log line naming the pack and the entry.
TEST_F(CommunityLanguageTest, EntriesClaimingMoreThanTheirUseNeedsAreSkippedWithOneLogLine)
{
    uint32_t const definitionLimit = LocalizationManager::kMaxPackDefinitionBytes;
    uint32_t const textLimit = LocalizationManager::kMaxPackTextBytes;
    std::string definition = "language=Grenze\nversion=v1.1.9.3\n";
    // Padding with line ends brings the definition to exactly the limit without changing its
    // meaning, since lines without a sign are ignored.
    definition.resize(definitionLimit, '\n');
    struct Case
    {
        char const* what;
        ZipWriter pack;
        bool listed;
        // The entry named by the one log line; none when empty.
        std::string skipped;
        std::wstring tagWord;
        std::wstring tagB;
    };
    std::vector<Case> cases;
    cases.push_back({"a definition as large as it may be", ZipWriter().AddDeflated("language.def", definition), true,
                     "", L"Tag not found: tagWord", L"Tag not found: tagB"});
    // English, as the language asked for is not listed.
    cases.push_back({"a definition claiming a byte more", ZipWriter().AddClaiming("language.def", definitionLimit + 1),
                     false, "language.def", L"caf\u00e9", L"B"});
    // The definition itself is at its limit and valid, so the pack is listed, and the tag file
    // alone is over. The "tags_b.txt" added after it shows that loading goes on past a skipped
    // entry.
    ZipWriter bigTags;
    bigTags.AddStored("language.def", definition).AddClaiming("tags_a.txt", textLimit + 1);
    bigTags.AddStored("tags_b.txt", "tagB=B Grenze\n");
    cases.push_back({"a tag file claiming a byte more than texts may", bigTags, true, "tags_a.txt",
                     L"Tag not found: tagWord", L"B Grenze"});
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // Empties the folder between cases; the count of languages below assumes at most one pack
        // in it.
        std::filesystem::remove_all(m_packs);
        std::filesystem::create_directories(m_packs);
        std::string const path = WritePack("grenze.zip", c.pack);
        LocalizationManager manager;
        m_engine.ClearMessages();
        manager.ReloadCommunityLanguages(m_packs);
        manager.Load("Grenze");
        EXPECT_EQ(LanguageNames(manager).size(), c.listed ? 2u : 1u);
        // A language that is not listed fails to load and leaves the English texts in place, which
        // is why that case expects the archive's words and not missing tags.
        EXPECT_EQ(manager.LanguageFailedToLoad(), !c.listed);
        EXPECT_EQ(manager.GetText("tagWord"), c.tagWord);
        // The files of a pack beside a skipped one still load.
        EXPECT_EQ(manager.GetText("tagB"), c.tagB);
        // The English tag files log lines of their own.
        std::vector<std::string> aboutThePack;
        for (GAME::Test::RecordingEngine::Message const& message : m_engine.Messages()) {
            // A line counts when it holds the pack's full path, which also proves that the log
            // names the pack.
            if (message.text.find(path) != std::string::npos)
                aboutThePack.push_back(message.text);
        }
        // Stops the test on a wrong count, because the next check indexes the first message.
        ASSERT_EQ(aboutThePack.size(), c.skipped.empty() ? 0u : 1u);
        if (!c.skipped.empty()) {
            EXPECT_NE(aboutThePack[0].find(c.skipped), std::string::npos) << aboutThePack[0];
        }
    }
}

// The folder of packs is listed only where the walk of the way to it goes:
// what another account put in a folder every account may write, at a name
// there, at the folder or on the way to it, and the player's folder its
// link leads to, is never listed, opened or said.
TEST_F(CommunityLanguageTest, PacksAreListedOnlyWhereTheWayToTheirFolderIsWalked)
{
    // Loads English first so that the built-in language is listed, and the callback can subtract
    // it to get the number of packs. Each reload replaces the packs of the one before, so the
    // number belongs to the folder just given.
    m_manager.Load("English");
    // The helper calls back with each folder it sets up and returns a description of what went
    // wrong, empty when every listing came out as expected.
    EXPECT_EQ(GAME::Test::ListingFaults(m_dir.Path().string(), "x.zip",
                                        [&](std::string const& folder) {
                                            m_manager.ReloadCommunityLanguages(folder);
                                            return static_cast<size_t>(m_manager.GetNumLanguages()) - 1;
                                        }),
              "");
    EXPECT_FALSE(m_engine.Logged("x.zip"));
}

// The pack a user reported: a few MiB whose "language.def" claims 4 GiB.
// The first Load lists the packs of the working directory; it skips that
// pack, lists the next, and returns, in a process that cannot map even a
// tenth of the claim. The child makes its own files, so that none outlives
// it.
TEST(CommunityLanguageClaimTest, APackClaimingGigabytesIsSkippedAtTheFirstLoad)
{
    // In this style the child starts the test program anew and runs just this test, instead of
    // going on from a fork of a process that may have other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child reports through its exit code, as gtest checks made in it would not reach the
    // parent. Its inner block closes before _Exit, which runs no destructors, so the temporary
    // folder is removed; the child leaves that folder first so that it is not the current one by
    // then.
    EXPECT_EXIT(
        {
            bool ok = false;
            {
                GAME::Test::RecordingEngine engine;
                GAME::Test::TempDir dir;
                std::filesystem::create_directories(dir.File("localization"));
                bool const written =
                    ZipWriter().AddClaiming("language.def", 0xFFFFFFFFu).Write(dir.File("localization/huge.zip")) &&
                    ZipWriter()
                        .AddStored("language.def", "language=Fine\nversion=v1.1.9.3\n")
                        .Write(dir.File("localization/okay.zip"));
                std::filesystem::current_path(dir.Path());
                LocalizationManager manager;
                if (written && GAME::Test::LimitAddressSpace(256u << 20)) {
                    // The limit of 256 MiB is a sixteenth of the claimed 4 GiB, and it is set
                    // after the packs are written, so it bears on the loading.
                    manager.Load("Huge");
                    // English and Fine make the two languages. "okay.zip" comes after "huge.zip"
                    // in name order, so a listing that stopped at the skipped pack would miss it,
                    // and the single message is the one about that pack.
                    ok = manager.LanguageFailedToLoad() && manager.GetNumLanguages() == 2 &&
                         manager.GetLanguageString(Language{1}) == "Fine" && engine.Messages().size() == 1;
                }
                std::filesystem::current_path(dir.Path().parent_path());
            }
            std::_Exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace GAME
