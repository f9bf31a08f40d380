/*
 * Writes small climate and choice records into an in-memory database and checks how WeatherClimate
 * reads, draws, times and weighs them. A test first adds its records, then calls Publish to build
 * the bytes, load them and hand the archive to the engine; climates are constructed by record name
 * after that. Draws use seeded generators, so results can be repeated. The fixture clears the
 * object manager around each test, because the tests reuse record names with different contents.
 */
#include "environment/WeatherClimate.h"

#include "core/ObjectManager.h"
#include "core/RandomUniform.h"
#include "resources/DatabaseArchive.h"
#include "tests/support/ArzWriter.h"
#include "tests/support/RecordingEngine.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace GAME {
namespace {

// Climate and choice records in a database the engine reads them from.
class WeatherClimateTest : public ::testing::Test
{
protected:
    void SetUp() override { ObjectManager::Destroy(); }
    void TearDown() override
    {
        // The database member is destroyed before the engine, being declared after it, so the
        // engine has to let go of the archive here.
        m_engine.SetDatabaseArchive(nullptr);
        ObjectManager::Destroy();
    }

    GAME::Test::ArzRecord& Record(std::string const& name) { return m_writer.AddRecord(name); }
    // A choice record with one template per (name, min %, max %).
    struct ClimateTestSlot
    {
        char const* name;
        int minimum;
        int maximum;
    };
    // Field names count from 1 while the slots count from 0, so slot 0 becomes system1,
    // minIntensity1 and maxIntensity1.
    GAME::Test::ArzRecord& ChoiceRecord(std::string const& name, std::vector<ClimateTestSlot> const& slots)
    {
        GAME::Test::ArzRecord& record = Record(name);
        for (size_t i = 0; i < slots.size(); ++i) {
            std::string const n = std::to_string(i + 1);
            record.String("system" + n, {slots[i].name})
                .Int("minIntensity" + n, {slots[i].minimum})
                .Int("maxIntensity" + n, {slots[i].maximum});
        }
        return record;
    }
    // Call this once all records are added. A failed load leaves just this helper, without
    // connecting the database, and the test goes on.
    void Publish()
    {
        // Kept in a member declared before the database, so the bytes outlive it.
        m_bytes = m_writer.Build();
        ASSERT_TRUE(m_database.Load(m_bytes.data(), static_cast<uint32_t>(m_bytes.size())));
        m_engine.SetDatabaseArchive(&m_database);
    }

    GAME::Test::RecordingEngine m_engine;
    GAME::Test::ArzWriter m_writer{true};
    std::vector<uint8_t> m_bytes;
    DatabaseArchive m_database;
};

// The chances add up to 4, but the draw includes both ends and so has five outcomes. The first
// choice therefore wins 4 times in 5, not 3 in 4.
TEST_F(WeatherClimateTest, DrawWalksTheChancesInOrder)
{
    ChoiceRecord("records/c/rain.dbr", {{"Rain", 20, 80}});
    ChoiceRecord("records/c/snow.dbr", {{"Snow", 50, 50}});
    Record("records/c/climate.dbr")
        .Int("climate1chance", {3})
        .String("climate1dbr", {"records/c/rain.dbr"})
        .Int("climate2chance", {1})
        .String("climate2dbr", {"records/c/snow.dbr"});
    Publish();

    // The draw c lies in 0..4: the first choice takes 0 to 3, the second 4.
    std::set<int> seen;
    // Seeds are tried until all five draws have turned up. The check after the loop fails if the
    // seeds run out first, so neither boundary goes untested.
    for (uint32_t seed = 1; seed < 200 && seen.size() < 5; ++seed) {
        WeatherClimate climate("records/c/climate.dbr");
        RandomUniform rng;
        rng.Seed(seed);
        // A copy shows the next draw without using it up. This works because choosing takes its
        // choice draw before any other number.
        RandomUniform peek = rng;
        int const c = peek.IGenerate(0, 4);
        seen.insert(c);
        climate.ChooseRandomly(rng, true);
        SCOPED_TRACE(c);
        EXPECT_EQ(climate.GetChosen(), c <= 3 ? 0 : 1);
    }
    EXPECT_EQ(seen.size(), 5u);
}

// The second choice has chance 0, which ends the list. The third keeps its defaults even though
// its record has a chance of 5, and every draw falls to the first.
TEST_F(WeatherClimateTest, ReadingStopsAtTheFirstChoiceWithoutChance)
{
    ChoiceRecord("records/c/rain.dbr", {{"Rain", 20, 80}});
    Record("records/c/climate.dbr")
        .Int("climate1chance", {1})
        .String("climate1dbr", {"records/c/rain.dbr"})
        .Int("climate2chance", {0})
        .String("climate2dbr", {"records/c/rain.dbr"})
        .Int("climate3chance", {5})
        .String("climate3dbr", {"records/c/rain.dbr"});
    Publish();

    WeatherClimate climate("records/c/climate.dbr");
    EXPECT_EQ(climate.GetChoice(0).chance, 1);
    EXPECT_EQ(climate.GetChoice(2).chance, 0);
    EXPECT_TRUE(climate.GetChoice(2).noSystems);
    for (uint32_t seed = 1; seed < 20; ++seed) {
        RandomUniform rng;
        rng.Seed(seed);
        climate.ChooseRandomly(rng, false);
        EXPECT_EQ(climate.GetChosen(), 0);
    }
}

// Matching is case-sensitive: an empty word or "Always" means any time, "Day" means day, and the
// lower-case "day" falls through to night.
TEST_F(WeatherClimateTest, TimeWordsAreExact)
{
    struct Case
    {
        char const* word;
        int time;
        bool byDay;
        bool byNight;
    };
    Case const cases[] = {
        {"", ClimateChoice::TIME_ANY, true, true},         {"Always", ClimateChoice::TIME_ANY, true, true},
        {"Day", ClimateChoice::TIME_DAY, true, false},     {"day", ClimateChoice::TIME_NIGHT, false, true},
        {"Night", ClimateChoice::TIME_NIGHT, false, true},
    };
    ChoiceRecord("records/c/rain.dbr", {{"Rain", 20, 80}});
    for (size_t i = 0; i < std::size(cases); ++i)
        Record("records/c/time" + std::to_string(i) + ".dbr")
            .Int("climate1chance", {1})
            .String("climate1dbr", {"records/c/rain.dbr"})
            .String("climate1time", {cases[i].word});
    Publish();

    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].word);
        WeatherClimate climate("records/c/time" + std::to_string(i) + ".dbr");
        EXPECT_EQ(climate.GetChoice(0).time, cases[i].time);
        RandomUniform rng(1);
        // The same climate is drawn by day and then by night. With "Day" the second draw must
        // replace the earlier 0 with -1, so an old choice does not linger when none fits.
        climate.ChooseRandomly(rng, true);
        EXPECT_EQ(climate.GetChosen(), cases[i].byDay ? 0 : -1);
        climate.ChooseRandomly(rng, false);
        EXPECT_EQ(climate.GetChosen(), cases[i].byNight ? 0 : -1);
    }
}

// Stored percentages become fractions, so 20 and 80 are read as 0.2 and 0.8. Random draws stay
// below the maximum, and their timer may equal either of its limits.
TEST_F(WeatherClimateTest, IntensitiesDrawSelectAndTimers)
{
    ChoiceRecord("records/c/rain.dbr", {{"Rain", 20, 80}});
    Record("records/c/climate.dbr").Int("climate1chance", {2}).String("climate1dbr", {"records/c/rain.dbr"});
    Publish();

    WeatherClimate climate("records/c/climate.dbr");
    EXPECT_FLOAT_EQ(climate.GetChoice(0).systems[0].minimum, 0.2f);
    EXPECT_FLOAT_EQ(climate.GetChoice(0).systems[0].maximum, 0.8f);
    RandomUniform rng;
    rng.Seed(7);
    for (int i = 0; i < 50; ++i) {
        climate.ChooseRandomly(rng, true);
        ASSERT_EQ(climate.GetChosen(), 0);
        float const intensity = climate.GetChoice(0).systems[0].intensity;
        EXPECT_GE(intensity, 0.2f);
        EXPECT_LT(intensity, 0.8f);
        EXPECT_GE(climate.GetTimer(), WeatherClimate::kMinRandomTimerMs);
        EXPECT_LE(climate.GetTimer(), WeatherClimate::kMaxRandomTimerMs);
    }
    // The second argument is a position between minimum and maximum, not the intensity itself: 0.2
    // + 0.5 x 0.6 = 0.5. Selecting also sets a fixed timer instead of a random one.
    climate.Select(0, 0.5f);
    EXPECT_FLOAT_EQ(climate.GetChoice(0).systems[0].intensity, 0.5f);
    EXPECT_EQ(climate.GetTimer(), WeatherClimate::kSelectedTimerMs);

    // Cleared: no draw, but the timer still runs anew.
    climate.Clear();
    EXPECT_TRUE(climate.GetName().empty());
    EXPECT_EQ(climate.GetTimer(), WeatherClimate::kClearedTimerMs);
    climate.ChooseRandomly(rng, true);
    EXPECT_EQ(climate.GetChosen(), -1);
    EXPECT_GE(climate.GetTimer(), WeatherClimate::kMinRandomTimerMs);
    EXPECT_EQ(climate.GetChoice(0).chance, 0);
}

// Systems at zero count neither in the sum nor in the divisor: 0.6, 0.2 and 0 give 0.8 / 2 = 0.4,
// not 0.8 / 3. A choice without systems weighs 1.
TEST_F(WeatherClimateTest, WeightIsTheMeanOfThePositiveIntensities)
{
    ChoiceRecord("records/c/two.dbr", {{"Rain", 60, 60}, {"Fog", 20, 20}});
    ChoiceRecord("records/c/zero.dbr", {{"Rain", 60, 60}, {"Fog", 20, 20}, {"Mist", 0, 0}});
    Record("records/c/none.dbr").Float("windIntensity", {0.5f});
    // A gap at the first slot: the second is never read.
    Record("records/c/gap.dbr").String("system2", {"Rain"}).Int("maxIntensity2", {50});
    Record("records/c/climate.dbr")
        .Int("climate1chance", {1})
        .String("climate1dbr", {"records/c/two.dbr"})
        .Int("climate2chance", {1})
        .String("climate2dbr", {"records/c/zero.dbr"})
        .Int("climate3chance", {1})
        .String("climate3dbr", {"records/c/none.dbr"})
        .Int("climate4chance", {1})
        .String("climate4dbr", {"records/c/gap.dbr"});
    Publish();

    struct Case
    {
        int choice;
        float weight;
        bool noSystems;
    };
    WeatherClimate climate("records/c/climate.dbr");
    // Before anything is selected, both weight and wind are 0, unlike the weight of 1 for a
    // selected choice without systems.
    EXPECT_EQ(climate.GetWeight(), 0.0f);
    EXPECT_EQ(climate.GetWindIntensity(), 0.0f);
    for (Case const c : {Case{0, 0.4f, false}, Case{1, 0.4f, false}, Case{2, 1.0f, true}, Case{3, 1.0f, true}}) {
        SCOPED_TRACE(c.choice);
        // Minimum and maximum are equal in these records, so position 0 still gives the full 0.6
        // and 0.2.
        climate.Select(c.choice, 0.0f);
        EXPECT_FLOAT_EQ(climate.GetWeight(), c.weight);
        EXPECT_EQ(climate.GetChoice(c.choice).noSystems, c.noSystems);
    }
    // The loop ended on choice 3, so the one with wind is selected again. Its 0.5 is used as
    // stored, without the division by 100 that intensities get.
    climate.Select(2, 0.0f);
    EXPECT_FLOAT_EQ(climate.GetWindIntensity(), 0.5f);
}

} // namespace
} // namespace GAME
