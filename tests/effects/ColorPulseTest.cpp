/*
 * Checks how a pulse moves between two colours over time, whether it is built from colours or read
 * from a database record. The fixture builds an archive of four records, which differ in cycle
 * count and default colour, and points the engine at it so that a pulse can be made from a record
 * name. The tests then feed elapsed milliseconds to Update and compare the colours it returns with
 * worked-out ones, and read direction, remaining time and cycle count to see where the pulse
 * stands.
 */
#include "effects/ColorPulse.h"

#include "resources/DatabaseArchive.h"
#include "tests/support/ArzWriter.h"
#include "tests/support/RecordingEngine.h"

#include <gtest/gtest.h>

#include <vector>

namespace GAME {
namespace {

// A and B differ in red, blue and alpha but have no green, so green in a result can only come from
// the default colour.
constexpr Color kColorPulseA(0.0f, 0.0f, 1.0f, 1.0f);
constexpr Color kColorPulseB(1.0f, 0.0f, 0.0f, 0.5f);
constexpr Color kColorPulseDefault(0.0f, 1.0f, 0.0f, 1.0f);
constexpr Color kColorPulseBlack(0.0f, 0.0f, 0.0f, 1.0f);

// The step number only labels a failure. The comparison allows for rounding, since colours between
// the ends are interpolated.
void ExpectColorPulseColor(Color const& actual, Color const& expected, int step)
{
    EXPECT_FLOAT_EQ(actual.r, expected.r) << "step " << step;
    EXPECT_FLOAT_EQ(actual.g, expected.g) << "step " << step;
    EXPECT_FLOAT_EQ(actual.b, expected.b) << "step " << step;
    EXPECT_FLOAT_EQ(actual.a, expected.a) << "step " << step;
}

// Alpha is halved along with the rest: A and B give (0.5, 0, 0.5, 0.75).
Color ColorPulseMidway(Color const& a, Color const& b)
{
    return Color((a.r + b.r) / 2, (a.g + b.g) / 2, (a.b + b.b) / 2, (a.a + b.a) / 2);
}

class ColorPulseTest : public testing::Test
{
protected:
    void SetUp() override
    {
        GAME::Test::ArzWriter writer(true);
        // Writes the channels that all four records share and hands the record back for further
        // fields. The return type is spelt out because the lambda would otherwise return a copy,
        // and fields chained on it would miss the writer's record.
        auto colours = [](GAME::Test::ArzRecord& record) -> GAME::Test::ArzRecord& {
            return record.Float("pulseColorARed", {kColorPulseA.r})
                .Float("pulseColorAGreen", {kColorPulseA.g})
                .Float("pulseColorABlue", {kColorPulseA.b})
                .Float("pulseColorAAlpha", {kColorPulseA.a})
                .Float("pulseColorBRed", {kColorPulseB.r})
                .Float("pulseColorBGreen", {kColorPulseB.g})
                .Float("pulseColorBBlue", {kColorPulseB.b})
                .Float("pulseColorBAlpha", {kColorPulseB.a});
        };
        // Without a cycle count the pulse reads -1 and goes on without end, unlike the 0 of the
        // next record, which never pulses.
        colours(writer.AddRecord("records/pulse/endless.dbr")).Int("pulseTime", {100});
        colours(writer.AddRecord("records/pulse/none.dbr")).Int("pulseTime", {100}).Int("numberOfCycles", {0});
        colours(writer.AddRecord("records/pulse/once.dbr")).Int("pulseTime", {100}).Int("numberOfCycles", {1});
        colours(writer.AddRecord("records/pulse/settles.dbr"))
            .Int("pulseTime", {100})
            .Int("numberOfCycles", {1})
            .Float("defaultPulseColorRed", {kColorPulseDefault.r})
            .Float("defaultPulseColorGreen", {kColorPulseDefault.g})
            .Float("defaultPulseColorBlue", {kColorPulseDefault.b})
            .Float("defaultPulseColorAlpha", {kColorPulseDefault.a});
        m_bytes = writer.Build();
        ASSERT_TRUE(m_archive.Load(m_bytes.data(), static_cast<uint32_t>(m_bytes.size())));
        m_engine.SetDatabaseArchive(&m_archive);
    }
    // The archive belongs to the fixture, so the engine drops its pointer before the members are
    // destroyed.
    void TearDown() override { m_engine.SetDatabaseArchive(nullptr); }

    // Declared before the archive that is loaded from it, so that the buffer outlives the archive.
    std::vector<uint8_t> m_bytes;
    DatabaseArchive m_archive;
    GAME::Test::RecordingEngine m_engine;
};

TEST_F(ColorPulseTest, ReadsItsRecordWithDefaults)
{
    ColorPulse const endless("records/pulse/endless.dbr");
    EXPECT_EQ(endless.GetPulseTime(), 100);
    // A pulse from a record starts with its whole first phase ahead of it, whereas one built from
    // colours starts with nothing left of it.
    EXPECT_EQ(endless.GetRemainingTime(), 100);
    EXPECT_EQ(endless.GetNumberOfCycles(), -1);
    ExpectColorPulseColor(endless.GetColorB(), kColorPulseB, 0);
    EXPECT_FALSE(endless.HasDefaultColor());
    ExpectColorPulseColor(ColorPulse("records/pulse/settles.dbr").GetDefaultColor(), kColorPulseDefault, 0);
}

TEST_F(ColorPulseTest, CycleCountDecidesWhetherItPulses)
{
    ColorPulse none("records/pulse/none.dbr");
    ColorPulse endless("records/pulse/endless.dbr");
    // By the last check 11 updates of 60 ms have passed, 660 ms against a pulse time of 100 ms.
    // Turning round several times must neither stop the endless pulse nor start the one with zero
    // cycles.
    for (int step = 0; step < 12; ++step) {
        EXPECT_FALSE(none.IsPulsing()) << step;
        EXPECT_TRUE(endless.IsPulsing()) << step;
        none.Update(60);
        endless.Update(60);
    }
}

// One update of a sequence and the colour it shows.
struct ColorPulseStep
{
    // Time since the previous step, not since the start of the sequence.
    int32_t elapsedMs;
    Color expected;
};

TEST_F(ColorPulseTest, UpdateSequences)
{
    Color const midAB = ColorPulseMidway(kColorPulseA, kColorPulseB);
    struct Case
    {
        char const* name;
        ColorPulse pulse;
        std::vector<ColorPulseStep> steps;
    };
    ColorPulse delayed(1000, kColorPulseA, kColorPulseB);
    // The first two steps use up 499 ms of the delay. The one that reaches 500 already runs the
    // pulse, whose first phase has no time left, so it shows B at once.
    delayed.SetDelayTime(500);
    ColorPulse withoutDefault("records/pulse/once.dbr");
    // In "built" the first 10 ms only end the empty phase; the way back still has its full 1000
    // ms, so 500 ms later the colour is midway. In "settles" the single cycle takes 100 ms to B
    // and 100 ms back to A, and a further phase leads to the default colour, passing (0, 0.5, 0.5,
    // 1) at half time.
    std::vector<Case> const cases = {
        // The delay shows black until it has passed; then the pulse runs.
        {"delayed", delayed, {{200, kColorPulseBlack}, {299, kColorPulseBlack}, {1, kColorPulseB}}},
        // No pulse time: every update ends a phase, forward shows B and
        // backward shows A.
        {"instant",
         ColorPulse(0, kColorPulseA, kColorPulseB),
         {{16, kColorPulseB}, {16, kColorPulseA}, {16, kColorPulseB}, {16, kColorPulseA}}},
        // Built from colours: nothing remains of the first phase, so B shows
        // at once and the pulse turns back toward A.
        {"built",
         ColorPulse(1000, kColorPulseA, kColorPulseB),
         {{10, kColorPulseB}, {500, midAB}, {500, kColorPulseA}}},
        // From a record: forward from A to B, then back.
        {"record",
         ColorPulse("records/pulse/endless.dbr"),
         {{50, midAB}, {50, kColorPulseB}, {50, midAB}, {50, kColorPulseA}}},
        // The last forward phase heads for the default colour.
        {"settles",
         ColorPulse("records/pulse/settles.dbr"),
         {{100, kColorPulseB},
          {100, kColorPulseA},
          {50, ColorPulseMidway(kColorPulseA, kColorPulseDefault)},
          {50, kColorPulseDefault}}},
        // Without a default colour the last forward phase holds its colour.
        {"holds", withoutDefault, {{100, kColorPulseB}, {100, kColorPulseA}, {50, kColorPulseA}}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // Update changes the pulse and the cases are const, so each sequence runs on a copy.
        ColorPulse pulse = c.pulse;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            Color const shown = pulse.Update(c.steps[i].elapsedMs);
            ExpectColorPulseColor(shown, c.steps[i].expected, static_cast<int>(i));
            ExpectColorPulseColor(pulse.GetCurrentColor(), c.steps[i].expected, static_cast<int>(i));
        }
    }
}

TEST_F(ColorPulseTest, LastCycleEndsThePulse)
{
    for (char const* record : {"records/pulse/once.dbr", "records/pulse/settles.dbr"}) {
        SCOPED_TRACE(record);
        ColorPulse pulse(record);
        int updates = 0;
        // The limit of 100 keeps a pulse that never ends from hanging the test; the checks below
        // then fail instead.
        while (pulse.IsPulsing() && updates < 100) {
            pulse.Update(50);
            ++updates;
        }
        EXPECT_FALSE(pulse.IsPulsing());
        EXPECT_LT(updates, 100);
        // Reset revives a pulse that has ended and gives it back the full time of its first phase.
        pulse.Reset();
        EXPECT_TRUE(pulse.IsPulsing());
        EXPECT_EQ(pulse.GetCycleCount(), 0);
        EXPECT_EQ(pulse.GetRemainingTime(), 100);
    }
}

TEST_F(ColorPulseTest, SyncTakesTheOthersPlaceAndDirection)
{
    ColorPulse leader(1000, kColorPulseA, kColorPulseB);
    leader.Update(10); // Backward now, 1000 ms to go.
    // 1000 - 300 leaves 700 ms, still backward and in cycle 0.
    leader.Update(300);
    ColorPulse follower("records/pulse/endless.dbr");
    follower.Update(100); // One forward phase done: cycle 1, backward.
    follower.Update(100); // Forward again.
    // The follower must differ from the leader in direction and cycle count here, or the checks
    // after the sync would pass even if it did nothing.
    ASSERT_TRUE(follower.IsForward());
    ASSERT_EQ(follower.GetCycleCount(), 1);
    follower.SyncToColorPulse(leader);
    // The leader's 700 ms left are clamped to the follower's 100 ms pulse.
    EXPECT_EQ(follower.GetRemainingTime(), 100);
    EXPECT_FALSE(follower.IsForward());
    EXPECT_EQ(follower.GetCycleCount(), 0);

    ColorPulse fresh(500, kColorPulseA, kColorPulseB);
    fresh.SyncToColorPulse(leader);
    EXPECT_EQ(fresh.GetRemainingTime(), 500);
    // A pulse built without arguments has no time left and points forward. Taking that over also
    // undoes the backward direction that came from the leader.
    fresh.SyncToColorPulse(ColorPulse());
    EXPECT_EQ(fresh.GetRemainingTime(), 0);
    EXPECT_EQ(fresh.GetCycleCount(), 0);
    EXPECT_TRUE(fresh.IsForward());
}

} // namespace
} // namespace GAME
