/*
 * Checks which database archives the engine loads, in which order, and what a mod adds to them.
 * Small archives are written into a temporary folder, the engine loads them, and the result is
 * read back in three ways: from the logged messages, from one record that every archive overrides,
 * and from records that only one archive has. The mod tests also look at the mounted resource
 * sources and at how often the mod's strings are read again. The last test uses the engine's own
 * string loading to show a mod's text replacing the language's.
 */
#include "engine/Engine.h"

#include "core/ObjectManager.h"
#include "engine/Options.h"
#include "resources/DatabaseArchive.h"
#include "resources/FileSource.h"
#include "resources/FileSystem.h"
#include "resources/LoadTable.h"
#include "resources/LocalizationManager.h"
#include "tests/support/ArchiveWriter.h"
#include "tests/support/ArzWriter.h"
#include "tests/support/FileContents.h"
#include "tests/support/RecordingEngine.h"
#include "tests/support/StrangersFolder.h"
#include "tests/support/TagFileWriter.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace GAME {
namespace {

namespace fs = std::filesystem;

// An engine whose start-up state a test sets, with the database loading it
// keeps to itself opened up.
class DatabaseEngine : public GAME::Test::RecordingEngine
{
public:
    using Engine::LoadDatabase;
    using Engine::LoadMainDatabase;

    // These flags decide which archives LoadMainDatabase takes beside the main one. They can be
    // changed between loads, and the next load goes by the new values.
    void SetContent(bool modActive, bool expansion1, bool expansion2)
    {
        m_modActive = modActive;
        m_expansion1 = expansion1;
        m_expansion2 = expansion2;
    }
    // Only counts the calls, so these tests need no text archives.
    void ReloadModStrings() override { ++modStringLoads; }

    int modStringLoads = 0;
};

class EngineDatabaseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = temp.Path().string();
        // The main, expansion and active mod archives are looked up below this folder, so it has
        // to be set before anything is loaded.
        engine.SetBaseUserPath(root);
        engine.SetFileSystem(&fileSystem);
    }
    // The object manager is shared by the whole process; destroying it keeps the tables cached by
    // one test out of the next.
    void TearDown() override { ObjectManager::Destroy(); }

    // A database whose "records/source.dbr" names it, so the last file merged
    // shows, and which has a record of its own.
    static void WriteDatabase(std::string const& path, std::string const& source)
    {
        GAME::Test::ArzWriter writer(true);
        // Every archive writes this same record with its own name as the value, so the value read
        // back is that of the archive merged last. The second record is unique to the archive and
        // shows that it was merged at all, even when a later one overrides the first.
        writer.AddRecord("records/source.dbr").String("source", {source});
        writer.AddRecord("records/only/" + source + ".dbr").Int("present", {1});
        fs::create_directories(fs::path(path).parent_path());
        ASSERT_TRUE(writer.WriteFile(path)) << path;
    }
    void WriteUserDatabase(std::string const& relative, std::string const& source)
    {
        WriteDatabase(root + relative, source);
    }
    void WriteAllContent()
    {
        WriteUserDatabase("/database/database.arz", "main");
        WriteUserDatabase("/mvx1/database/mvx1.arz", "mvx1");
        WriteUserDatabase("/mvx2/database/mvx2.arz", "mvx2");
        WriteUserDatabase("/mods/database.arz", "activemod");
    }

    // A path relative to the working folder can hold the data root too (from
    // "/", it is the root without its leading slash): expected text is masked
    // the same way.
    std::string MaskRoot(std::string text) const
    {
        // The search starts again from the beginning after each replacement. It ends because "~"
        // does not contain the root; an empty root would be found forever, so SetUp has to have
        // run first.
        for (size_t at; (at = text.find(root)) != std::string::npos;)
            text.replace(at, root.size(), "~");
        return text;
    }

    // The database messages, the data root shown as "~".
    std::vector<std::string> DatabaseMessages()
    {
        std::vector<std::string> lines;
        for (auto const& message : engine.Messages()) {
            if (message.text.find("database archive") == std::string::npos)
                continue;
            // The number in front is the message's priority: in the expectations below 0 goes with
            // a loaded archive and 2 with one that could not be opened.
            lines.push_back(std::to_string(int(message.priority)) + " " + MaskRoot(message.text));
        }
        // All messages are dropped, not just the ones returned, so each call shows what happened
        // since the last. Some tests call this only to clear the log.
        engine.ClearMessages();
        return lines;
    }

    // Reads through the object manager and not from the archive, so a table still cached from an
    // earlier load would show up as an old name.
    std::string Source() { return ObjectManager::Get()->LoadTableFile("records/source.dbr")->GetValue("source", ""); }
    bool HasRecord(std::string const& source)
    {
        void const* data = nullptr;
        uint32_t size = 0;
        // Asks the archive directly, which exists only after a load; before the first one
        // GetDatabaseArchive returns null.
        return engine.GetDatabaseArchive()->GetRecordData("records/only/" + source + ".dbr", data, size);
    }

    GAME::Test::TempDir temp;
    std::string root;
    DatabaseEngine engine;
    FileSystem fileSystem;
};

TEST_F(EngineDatabaseTest, WithoutExpansionsOrModOnlyTheMainArchiveLoads)
{
    WriteAllContent();
    EXPECT_TRUE(engine.LoadMainDatabase());
    EXPECT_EQ(DatabaseMessages(), (std::vector<std::string>{"0 Loaded database archive: ~/database/database.arz"}));
    EXPECT_EQ(Source(), "main");
    EXPECT_FALSE(HasRecord("mvx1"));
    // The value is checked against zero first, since two zeros would also pass as equal in the
    // next line.
    EXPECT_NE(engine.GetDatabaseArchiveChecksum(), 0u);
    EXPECT_EQ(engine.GetDatabaseArchiveChecksum(), engine.GetDatabaseArchive()->GetChecksum(1));
}

TEST_F(EngineDatabaseTest, MainThenBothExpansionsThenTheModInOrder)
{
    WriteAllContent();
    engine.SetContent(true, true, true);
    EXPECT_TRUE(engine.LoadMainDatabase());
    EXPECT_EQ(DatabaseMessages(), (std::vector<std::string>{
                                      "0 Loaded database archive: ~/database/database.arz",
                                      "0 Loaded database archive: ~/mvx1/database/mvx1.arz",
                                      "0 Loaded database archive: ~/mvx2/database/mvx2.arz",
                                      "0 Loaded database archive: ~/mods/database.arz",
                                  }));
    EXPECT_EQ(Source(), "activemod") << "each later file overrides";
    for (char const* source : {"main", "mvx1", "mvx2", "activemod"})
        EXPECT_TRUE(HasRecord(source)) << source;

    // A new main load replaces the database whole and forgets cached tables.
    engine.SetContent(false, true, false);
    // Without the mod and the second expansion, the shared record must fall back from "activemod"
    // to "mvx1", and the record of its own that mvx2 had must be gone.
    EXPECT_TRUE(engine.LoadMainDatabase());
    EXPECT_EQ(Source(), "mvx1");
    EXPECT_FALSE(HasRecord("mvx2"));
}

TEST_F(EngineDatabaseTest, AMissingOrRefusedArchiveIsLoggedSkippedAndReported)
{
    // The first expansion's archive is left out and the mod's holds plain text, so one failure
    // lies in the middle of the chain and one at its end.
    WriteUserDatabase("/database/database.arz", "main");
    WriteUserDatabase("/mvx2/database/mvx2.arz", "mvx2");
    fs::create_directories(root + "/mods");
    GAME::Test::WriteFileContents(root + "/mods/database.arz", "this is no database");
    engine.SetContent(true, true, true);
    // A failed archive does not stop the chain: mvx2 still loads after mvx1 is found missing. The
    // failure is only remembered for the return value.
    EXPECT_FALSE(engine.LoadMainDatabase());
    EXPECT_EQ(DatabaseMessages(), (std::vector<std::string>{
                                      "0 Loaded database archive: ~/database/database.arz",
                                      "2 Unable to open database archive: ~/mvx1/database/mvx1.arz",
                                      "0 Loaded database archive: ~/mvx2/database/mvx2.arz",
                                      "2 Unable to open database archive: ~/mods/database.arz",
                                  }));
    // The refused mod archive leaves the record as the last usable one set it.
    EXPECT_EQ(Source(), "mvx2");

    // An empty file and a folder in the archive's place fail the same way.
    GAME::Test::WriteFileContents(root + "/empty.arz", "");
    fs::create_directories(root + "/folder.arz");
    EXPECT_FALSE(engine.LoadDatabase(root + "/empty.arz"));
    EXPECT_FALSE(engine.LoadDatabase(root + "/folder.arz"));
    EXPECT_EQ(DatabaseMessages(), (std::vector<std::string>{
                                      "2 Unable to open database archive: ~/empty.arz",
                                      "2 Unable to open database archive: ~/folder.arz",
                                  }));
}

TEST_F(EngineDatabaseTest, ACustomDatabaseStaysUntilCleansed)
{
    WriteUserDatabase("/database/database.arz", "main");
    WriteDatabase(root + "/maps/custom.arz", "custom");
    engine.CleanseDatabase();
    EXPECT_EQ(engine.GetDatabaseArchive(), nullptr) << "nothing to go back from";
    EXPECT_TRUE(DatabaseMessages().empty());

    EXPECT_TRUE(engine.LoadCustomMapDatabase(root + "/maps/custom.arz"));
    EXPECT_EQ(Source(), "custom");
    // Drops the message about the custom archive, so that the next check sees only what cleansing
    // loads.
    DatabaseMessages();
    engine.CleanseDatabase();
    EXPECT_EQ(DatabaseMessages(), (std::vector<std::string>{"0 Loaded database archive: ~/database/database.arz"}));
    EXPECT_EQ(Source(), "main");
    EXPECT_FALSE(HasRecord("custom"));
    // The first cleansing already went back to the main database, so a second one has nothing to
    // do and loads nothing.
    engine.CleanseDatabase();
    EXPECT_TRUE(DatabaseMessages().empty());

    EXPECT_FALSE(engine.LoadCustomMapDatabase(root + "/maps/missing.arz"));
}

// A folder of databases is listed only where the walk of the way to it
// goes: what another account put in a folder every account may write, at a
// name there, at the folder or on the way to it, and the player's folder its
// link leads to, is never listed, opened or said.
TEST_F(EngineDatabaseTest, AdditionalDatabasesAreListedOnlyWhereTheWayToTheirFolderIsWalked)
{
    EXPECT_EQ(GAME::Test::ListingFaults(
                  root, "x.arz",
                  [&](std::string const& folder) {
                      // The folder given is "<folder>Database".
                      std::string const given = folder.substr(0, folder.size() - 8);
                      // The callback gets a path ending in the eight letters of "Database", while
                      // LoadAdditionalDatabases wants the parent and adds that name itself, hence
                      // the cut. The count returned covers failed openings as well as successful
                      // ones, so merely trying a file is noticed too.
                      engine.LoadAdditionalDatabases({given});
                      return DatabaseMessages().size();
                  },
                  "Database"),
              "");
    EXPECT_FALSE(engine.Logged("x.arz"));
}

// The mod partition's sources as paths below the base folder.
std::vector<std::string> ModSources(FileSystem const& fileSystem, std::string const& base)
{
    std::vector<std::string> paths;
    // The order is that of the partition's own list, and the tests compare it as well as the
    // contents.
    for (FileSource* source : fileSystem.GetSources(FileSystem::PARTITION_MOD)) {
        std::string path = source->GetFullPath();
        // Searching backwards from position 0 can only match at the very start, so this is a
        // prefix test. A source outside the base folder keeps its full path and would stand out in
        // a comparison.
        if (path.rfind(base, 0) == 0)
            path.erase(0, base.size());
        paths.push_back(path);
    }
    return paths;
}

class EngineModTest : public EngineDatabaseTest
{
protected:
    void SetUp() override
    {
        // The base class sets the root, from which the next line builds its path.
        EngineDatabaseTest::SetUp();
        // Mods and survival resources lie below this folder, while the main, expansion and
        // survival databases lie below the root itself. The slash at the end is needed because
        // names are appended directly.
        base = root + "/game/";
        WriteUserDatabase("/database/database.arz", "main");
        WriteUserDatabase("/mvx1/database/mvx1.arz", "mvx1");
        WriteUserDatabase("/mvx2/database/mvx2.arz", "mvx2");
        WriteUserDatabase("/survivalmode1/database/survivalmode1.arz", "survival1");
        WriteUserDatabase("/survivalmode2/database/survivalmode2.arz", "survival2");
        for (char const* folder : {"survivalmode1/resources", "survivalmode2/resources"})
            WriteResources(folder);
    }

    // A mod with one resource archive and its database.
    void WriteMod(std::string const& name)
    {
        WriteResources("mods/" + name + "/resources");
        // The archive carries the name of its mod's folder, for example
        // mods/deepwoods/database/deepwoods.arz, and that is the path InitializeMod opens.
        WriteDatabase(base + "mods/" + name + "/database/" + name + ".arz", "mod-" + name);
    }
    void WriteResources(std::string const& folder)
    {
        fs::create_directories(base + folder);
        GAME::Test::ArchiveWriter archive;
        archive.AddRaw("readme.txt", {'h', 'i'});
        ASSERT_TRUE(archive.Write(base + folder + "/content.arc"));
    }

    std::string base;
};

TEST_F(EngineModTest, AModMountsItsResourcesAndLoadsItsDatabaseLast)
{
    WriteMod("deepwoods");
    // A source left in the mod partition beforehand; it must be gone once the mod is mounted.
    fileSystem.AddSource(FileSystem::PARTITION_MOD, (base + "survivalmode1/resources").c_str(), nullptr, true, true,
                         false);
    engine.SetContent(false, true, true);
    // The whole main chain is loaded again first and the mod's archive last, so the mod's records
    // win over those of both expansions.
    EXPECT_TRUE(engine.InitializeMod("deepwoods", base));
    EXPECT_EQ(ModSources(fileSystem, base), (std::vector<std::string>{"mods/deepwoods/resources/content.arc"}))
        << "the mod partition is emptied first";
    EXPECT_EQ(DatabaseMessages(), (std::vector<std::string>{
                                      "0 Loaded database archive: ~/database/database.arz",
                                      "0 Loaded database archive: ~/mvx1/database/mvx1.arz",
                                      "0 Loaded database archive: ~/mvx2/database/mvx2.arz",
                                      "0 Loaded database archive: ~/game/mods/deepwoods/database/deepwoods.arz",
                                  }));
    EXPECT_EQ(Source(), "mod-deepwoods");
    EXPECT_EQ(engine.modStringLoads, 1);

    // Cleansing takes the mod's records out again and ends with the last archive of the main
    // chain, mvx2. The mounted resources are given up in a separate step, RemoveModDirectory.
    engine.CleanseDatabase();
    EXPECT_EQ(Source(), "mvx2");
    engine.RemoveModDirectory();
    EXPECT_TRUE(ModSources(fileSystem, base).empty());
}

TEST_F(EngineModTest, SurvivalModeAddsTheEnabledExpansionsSurvivalContent)
{
    WriteMod("survivalmode");
    engine.SetContent(false, true, true);
    EXPECT_TRUE(engine.InitializeMod("survivalmode", base));
    // The sources are listed in the reverse of the order in which the databases load: here the
    // second expansion's content comes first and the mod's last, while below the mod's database
    // loads before the two survival ones.
    EXPECT_EQ(ModSources(fileSystem, base), (std::vector<std::string>{
                                                "survivalmode2/resources/content.arc",
                                                "survivalmode1/resources/content.arc",
                                                "mods/survivalmode/resources/content.arc",
                                            }));
    std::vector<std::string> const messages = DatabaseMessages();
    // The indexes used below need all six messages; the first three are the main archive and the
    // two expansions.
    ASSERT_EQ(messages.size(), 6u);
    EXPECT_EQ(messages[3], "0 Loaded database archive: ~/game/mods/survivalmode/database/survivalmode.arz");
    EXPECT_EQ(messages[4], "0 Loaded database archive: ~/survivalmode1/database/survivalmode1.arz");
    EXPECT_EQ(messages[5], "0 Loaded database archive: ~/survivalmode2/database/survivalmode2.arz");
    EXPECT_EQ(Source(), "survival2");

    // Only the first expansion: only its survival content.
    engine.SetContent(false, true, false);
    // Initialising again without removing the mod first must not pile up sources: the three
    // entries from before are replaced by two.
    EXPECT_TRUE(engine.InitializeMod("survivalmode", base));
    EXPECT_EQ(ModSources(fileSystem, base), (std::vector<std::string>{
                                                "survivalmode1/resources/content.arc",
                                                "mods/survivalmode/resources/content.arc",
                                            }));
    EXPECT_EQ(Source(), "survival1");
}

TEST_F(EngineModTest, OnlyTheExactNameIsSurvivalMode)
{
    // Both expansions are on, so survival content would be loaded for any name wrongly taken for
    // the survival mode. The names try a longer one, different case and a shorter one.
    engine.SetContent(false, true, true);
    for (char const* name : {"survivalmode2", "SurvivalMode", "survivalmodeplus", "survival"}) {
        WriteMod(name);
        EXPECT_TRUE(engine.InitializeMod(name, base)) << name;
        EXPECT_EQ(ModSources(fileSystem, base),
                  (std::vector<std::string>{"mods/" + std::string(name) + "/resources/content.arc"}))
            << name;
        EXPECT_EQ(Source(), "mod-" + std::string(name));
        EXPECT_FALSE(HasRecord("survival1")) << name;
    }
}

TEST_F(EngineModTest, AModWithoutAUsableDatabaseReportsFailure)
{
    engine.SetContent(false, false, false);
    // A missing mod still gets the main database loaded: the first message reports that success,
    // the second the mod's failure, and the result is false.
    EXPECT_FALSE(engine.InitializeMod("absent", base));
    std::vector<std::string> messages = DatabaseMessages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1], "2 Unable to open database archive: ~/game/mods/absent/database/absent.arz");
    EXPECT_EQ(Source(), "main");

    fs::create_directories(base + "mods/broken/database");
    // This file exists and has contents but is no database, unlike the mod above, which has no
    // file at all.
    GAME::Test::WriteFileContents(base + "mods/broken/database/broken.arz", std::string(64, '\x7f'));
    EXPECT_FALSE(engine.InitializeMod("broken", base));
    // One reading for each of the two failed initialisations.
    EXPECT_EQ(engine.modStringLoads, 2) << "the strings are read again either way";

    // Survival content that is missing counts against the mod too.
    WriteMod("survivalmode");
    // Only the second survival archive is taken away; the mod's own archive and the first survival
    // one are still there, and the result is false all the same.
    fs::remove(root + "/survivalmode2/database/survivalmode2.arz");
    engine.SetContent(false, true, true);
    EXPECT_FALSE(engine.InitializeMod("survivalmode", base));
}

TEST_F(EngineModTest, ModNamesThatLeaveTheModsFolderAreRefused)
{
    WriteMod("deepwoods");
    engine.SetContent(false, false, false);
    // A good mod is loaded first, so that a refused name has something it could damage; the checks
    // after the loop show its database and sources untouched.
    ASSERT_TRUE(engine.InitializeMod("deepwoods", base));
    engine.ClearMessages();
    // Separators of both kinds and an absolute path are refused. So is "a..b", which would stay
    // inside the folder: two dots in a row are enough, wherever they stand.
    for (char const* name : {"../deepwoods", "..", "deep/woods", "deep\\woods", "/etc", "a..b", ""}) {
        EXPECT_FALSE(engine.InitializeMod(name, base)) << name;
        EXPECT_TRUE(engine.Logged("Refused mod name: " + std::string(name))) << name;
    }
    EXPECT_TRUE(DatabaseMessages().empty()) << "nothing was loaded";
    EXPECT_EQ(Source(), "mod-deepwoods");
    EXPECT_EQ(ModSources(fileSystem, base), (std::vector<std::string>{"mods/deepwoods/resources/content.arc"}));
}

TEST_F(EngineDatabaseTest, AdditionalDatabasesLoadInNameOrderFromRelativeAndAbsoluteFolders)
{
    WriteUserDatabase("/database/database.arz", "main");
    ASSERT_TRUE(engine.LoadMainDatabase());
    std::string const absolute = root + "/extra/";
    WriteDatabase(absolute + "Database/b.arz", "b");
    WriteDatabase(absolute + "Database/a.arz", "a");
    // The extension is matched without regard to case, but the names are sorted with it: the
    // capital C comes before the small a, so the order is C, a, b.
    WriteDatabase(absolute + "Database/C.ARZ", "c");
    GAME::Test::WriteFileContents(absolute + "Database/notes.txt", "not a database");
    // Neither the text file nor a folder with an archive's name may be tried, so the expected
    // messages say nothing of them, not even a failure.
    fs::create_directories(absolute + "Database/d.arz");
    // The same temporary folder written relative to the working folder; the engine puts "./" in
    // front of such a path, as the expected message shows. The slash is added because "Database"
    // is appended directly.
    std::string const relativeRoot = fs::relative(root + "/other", fs::current_path()).string() + "/";
    WriteDatabase(root + "/other/Database/z.arz", "z");
    DatabaseMessages();

    engine.LoadAdditionalDatabases({});
    EXPECT_EQ(engine.modStringLoads, 0) << "no folders, no strings to read";

    engine.LoadAdditionalDatabases({absolute, relativeRoot});
    EXPECT_EQ(DatabaseMessages(), (std::vector<std::string>{
                                      "0 Loaded database archive: ~/extra/Database/C.ARZ",
                                      "0 Loaded database archive: ~/extra/Database/a.arz",
                                      "0 Loaded database archive: ~/extra/Database/b.arz",
                                      MaskRoot("0 Loaded database archive: ./" + relativeRoot + "Database/z.arz"),
                                  }));
    // Two folders were given, but the strings are read again once for the whole call, not once for
    // each folder.
    EXPECT_EQ(engine.modStringLoads, 1);
    // The additional archives are merged into the loaded database, so the main archive's own
    // record must still be found.
    for (char const* source : {"main", "a", "b", "c", "z"})
        EXPECT_TRUE(HasRecord(source)) << source;
}

TEST_F(EngineDatabaseTest, PresenceTestsWantFilesNotFolders)
{
    EXPECT_FALSE(engine.Expansion1FilesExist());
    EXPECT_FALSE(engine.Expansion2FilesExist());
    WriteUserDatabase("/mvx1/database/mvx1.arz", "mvx1");
    // A folder that bears the archive's name; testing for mere existence would wrongly report the
    // second expansion as present.
    fs::create_directories(root + "/mvx2/database/mvx2.arz");
    EXPECT_TRUE(engine.Expansion1FilesExist());
    EXPECT_FALSE(engine.Expansion2FilesExist());

    engine.SetDefaultSettingsPath(root + "/default.txt");
    engine.SetNormalSettingsPath(root + "/settings.txt");
    // The survival mode is looked for below the data path option, not below the base user path as
    // the expansions are.
    engine.GetOptions()->SetString(Options::datapath, root + "/data");
    EXPECT_FALSE(engine.SurvivalFilesExist()) << "the data folder does not exist yet";
    WriteDatabase(root + "/data/mods/survivalmode/database/survivalmode.arz", "survival");
    EXPECT_TRUE(engine.SurvivalFilesExist());
}

TEST_F(EngineDatabaseTest, TheLoadedExpansionIdPrefersTheSecond)
{
    struct Case
    {
        bool expansion1;
        bool expansion2;
        uint32_t id;
    };
    // With both expansions loaded the id is 2, not a sum or a set of flags; the two single
    // questions still answer yes separately.
    for (Case const test : {Case{false, false, 0}, Case{true, false, 1}, Case{false, true, 2}, Case{true, true, 2}}) {
        engine.SetContent(false, test.expansion1, test.expansion2);
        EXPECT_EQ(engine.GetLoadedExpansionId(), test.id);
        EXPECT_EQ(engine.IsExpansion1Loaded(), test.expansion1);
        EXPECT_EQ(engine.IsExpansion2Loaded(), test.expansion2);
    }
}

// The engine's own ReloadModStrings: the texts of a mod's "Text_EN" archive
// override the language's once the mod is initialised.
TEST(EngineModStrings, AModsTextsOverrideTheLanguagesTexts)
{
    GAME::Test::TempDir temp;
    std::string const base = temp.Path().string() + "/";
    // The plain recording engine, because DatabaseEngine replaces ReloadModStrings with a counter
    // and would read no texts.
    GAME::Test::RecordingEngine engine;
    engine.SetBaseUserPath(temp.Path().string());
    FileSystem fileSystem;
    engine.SetFileSystem(&fileSystem);
    ASSERT_TRUE(GAME::Test::MakeSampleTextArchive().Write(base + "Text_EN.arc"));
    fileSystem.AddSourceArchive(FileSystem::PARTITION_MAIN, (base + "Text_EN.arc").c_str(), nullptr, false);
    LocalizationManager& localization = LocalizationManager::Instance();
    localization.Load("English");
    // Fixes the starting point, so that the later change can only come from the mod.
    ASSERT_EQ(localization.GetText("tagB"), L"B");

    GAME::Test::ArchiveWriter modTexts;
    // The mod's archive holds this one tag. The check of "tagBraces" further down shows that the
    // language's other texts remain when the mod overrides some.
    modTexts.AddRaw("text/tags_b.txt", GAME::Test::TagFileWriter().Tag("tagB", "the mod's B").Bytes());
    fs::create_directories(base + "mods/deepwoods/resources");
    ASSERT_TRUE(modTexts.Write(base + "mods/deepwoods/resources/Text_EN.arc"));
    // The result is not checked: this mod has no database, so initialising it reports failure, yet
    // its texts are read all the same.
    engine.InitializeMod("deepwoods", base);
    EXPECT_EQ(localization.GetText("tagB"), L"the mod's B");
    EXPECT_EQ(localization.GetText("tagBraces"), L"xyz");

    engine.RemoveModDirectory();
    // The base folder has no "Database" folder to load from. The call is made because a list that
    // is not empty has the strings read again, and with the mod's sources gone the language's own
    // text returns.
    engine.LoadAdditionalDatabases({base});
    EXPECT_EQ(localization.GetText("tagB"), L"B");
    // Both singletons outlive the test unless destroyed here, and the texts and tables they hold
    // would reach later tests.
    LocalizationManager::DestroyInstance();
    ObjectManager::Destroy();
}

} // namespace
} // namespace GAME
