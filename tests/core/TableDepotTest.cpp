/*
 * Exercises a cache of database records, using an archive built in memory and an engine that
 * records log messages. The fixture gives the engine an archive with two records, and the depot
 * finds them through names that ignore case and slash direction. Loading caches a table even when
 * the record is missing, while GetLoadTable looks only at what is already cached. Counters are
 * read back through the statistics dump, so those checks also depend on the dump's wording and
 * line order.
 */
#include "core/TableDepot.h"

#include "core/TestClock.h"
#include "resources/DatabaseArchive.h"
#include "resources/LoadTable.h"
#include "tests/support/ArzWriter.h"
#include "tests/support/RecordingEngine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace GAME {
namespace {

class TableDepotTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GAME::Test::ArzWriter writer(true);
        writer.AddRecord("records/creatures/wolf.dbr").String("Class", {"Entity"}).Int("health", {40});
        writer.AddRecord("records/items/sword.dbr").Float("damage", {2.5f});
        bytes = writer.Build();
        ASSERT_TRUE(archive.Load(bytes.data(), static_cast<uint32_t>(bytes.size())));
        engine.SetDatabaseArchive(&archive);
    }

    std::vector<std::string> StatLines()
    {
        // Earlier messages are dropped so that only the dump's lines are returned. A test that
        // counts logged errors must therefore do so before it calls this or ExpectCounts.
        engine.ClearMessages();
        depot.DumpStats();
        std::vector<std::string> lines;
        for (auto const& message : engine.Messages())
            lines.push_back(message.text);
        return lines;
    }

    // The three counters, as the statistics dump shows them.
    void ExpectCounts(unsigned unique, unsigned duplicates, unsigned missing)
    {
        std::vector<std::string> const lines = StatLines();
        ASSERT_GE(lines.size(), 4u);
        EXPECT_EQ(lines[1], "^g  " + std::to_string(unique) + " - Unique Files Loaded");
        EXPECT_EQ(lines[2], "^g  " + std::to_string(duplicates) + " - Duplicate Files Referenced");
        EXPECT_EQ(lines[3], "^g  " + std::to_string(missing) + " - Missing Files");
    }

    // Members are destroyed in reverse order, so the depot goes before the archive and the engine.
    GAME::Test::RecordingEngine engine;
    DatabaseArchive archive;
    std::vector<uint8_t> bytes;
    TableDepot depot;
};

TEST_F(TableDepotTest, NamesDifferingInCaseAndSlashesShareOneTable)
{
    char const* const spellings[] = {"Records\\Creatures\\Wolf.DBR", "records/creatures/wolf.dbr",
                                     "RECORDS/creatures\\wolf.dbr"};
    LoadTable const* first = depot.LoadFile(spellings[0]);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetInt("health", 0), 40);
    EXPECT_STREQ(first->GetValue("Class", ""), "Entity");
    for (char const* name : spellings) {
        // Pointer equality shows that the spellings share one cached table, not merely equal
        // contents.
        EXPECT_EQ(depot.LoadFile(name), first) << name;
        EXPECT_EQ(&depot.GetLoadTable(name), first) << name;
    }
    // LoadFile ran four times: one unique load and three repeats. The GetLoadTable calls add
    // nothing to the counts.
    ExpectCounts(1, 3, 0);
}

TEST_F(TableDepotTest, MissingRecordIsReportedOnceAndCachedEmpty)
{
    LoadTable const* missing = depot.LoadFile("Records/Missing.dbr");
    // A missing record still yields a table, and its getters return the caller's default. Callers
    // of LoadFile cannot detect absence by testing for null.
    ASSERT_NE(missing, nullptr);
    EXPECT_STREQ(missing->GetValue("Class", "none"), "none");
    EXPECT_EQ(depot.LoadFile("records\\missing.dbr"), missing);
    EXPECT_EQ(depot.LoadFile("records/missing.dbr"), missing);
    // Three requests give one message, because the empty table is cached after the first. The name
    // appears in its normalized form.
    EXPECT_EQ(engine.CountLogged("TableDepot::Unable to open file"), 1u);
    EXPECT_TRUE(engine.Logged("TableDepot::Unable to open file (records/missing.dbr)"));

    // The missing record counts as a unique load as well as a missing one, and the two later
    // requests count as duplicates.
    ExpectCounts(1, 2, 1);
}

TEST_F(TableDepotTest, GetLoadTableNeverLoads)
{
    LoadTable const& empty = depot.GetLoadTable("records/items/sword.dbr");
    EXPECT_EQ(empty.GetFloat("damage", -1.0f), -1.0f);
    // A record that exists but is not loaded and one that does not exist both give the same shared
    // empty table, with nothing logged.
    EXPECT_EQ(&depot.GetLoadTable("records/nowhere.dbr"), &empty);
    EXPECT_TRUE(engine.Messages().empty());

    LoadTable const* sword = depot.LoadFile("records/items/sword.dbr");
    EXPECT_EQ(&depot.GetLoadTable("Records/Items/Sword.dbr"), sword);
    EXPECT_EQ(sword->GetFloat("damage", -1.0f), 2.5f);
}

TEST_F(TableDepotTest, ClearCacheKeepsTheCounters)
{
    depot.LoadFile("records/items/sword.dbr");
    depot.ClearCache();
    // After the clear the lookup falls back to the empty table, so the default of -1 comes back
    // until the record is loaded again.
    EXPECT_EQ(depot.GetLoadTable("records/items/sword.dbr").GetFloat("damage", -1.0f), -1.0f);
    EXPECT_EQ(depot.LoadFile("records/items/sword.dbr")->GetFloat("damage", -1.0f), 2.5f);
    // Loading the same record again after a clear counts as a second unique load, not as a
    // duplicate.
    ExpectCounts(2, 0, 0);
}

TEST_F(TableDepotTest, HasRecordTellsAMissingRecordFromOneThatLoaded)
{
    EXPECT_TRUE(depot.HasRecord("Records\\Items\\Sword.dbr"));
    EXPECT_EQ(depot.GetLoadTable("records/items/sword.dbr").GetFloat("damage", -1.0f), 2.5f)
        << "loaded by the question";
    // The second question is answered from the cache, which is why the error is logged just once.
    for (int ask = 0; ask < 2; ++ask)
        EXPECT_FALSE(depot.HasRecord("records/missing.dbr")) << ask;
    EXPECT_EQ(engine.CountLogged("TableDepot::Unable to open file"), 1u);

    // A clear forgets what was missing along with what was loaded.
    engine.SetDatabaseArchive(nullptr);
    // Needed because the sword is already cached, and would still be found although the archive is
    // gone.
    depot.ClearCache();
    EXPECT_FALSE(depot.HasRecord("records/items/sword.dbr"));
    engine.SetDatabaseArchive(&archive);
    // The sword is now remembered as missing, so bringing the archive back is not enough without
    // another clear.
    depot.ClearCache();
    EXPECT_TRUE(depot.HasRecord("records/items/sword.dbr"));
}

TEST_F(TableDepotTest, WithoutADatabaseEveryRecordIsMissing)
{
    engine.SetDatabaseArchive(nullptr);
    LoadTable const* table = depot.LoadFile("records/items/sword.dbr");
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->GetFloat("damage", -1.0f), -1.0f);
    EXPECT_TRUE(engine.Logged("TableDepot::Unable to open file (records/items/sword.dbr)"));
}

TEST_F(TableDepotTest, StatisticsLinesInOrder)
{
    // Nothing here advances the test clock, so the load measures 0 ms and the text can be compared
    // exactly.
    TestClock clock;
    std::vector<std::string> lines = StatLines();
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[0], "^gTable Depot Statistics:");
    EXPECT_EQ(lines[4], "^g  Time:");
    EXPECT_EQ(lines[5], "^g     0 mSec - Total Time loading Unique files");
    // Nothing loaded yet: the average is not a number.
    EXPECT_NE(lines[6].find("nan mSec - Average Time loading Unique files"), std::string::npos) << lines[6];
    EXPECT_EQ(lines[7], "^g     0 mSec - Peek Time loading Unique files");
    EXPECT_EQ(lines[8], "^gDB Record Decompression Statistics:");
    EXPECT_EQ(lines[9], "^g  Unavailable");

    depot.LoadFile("records/items/sword.dbr");
    lines = StatLines();
    // With one load counted the division is 0 / 1, so a real number replaces the earlier nan.
    EXPECT_EQ(lines[6], "^g     0.000000 mSec - Average Time loading Unique files");
}

} // namespace
} // namespace GAME
