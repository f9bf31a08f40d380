/*
 * Exercises a store of named statistics, addressed by group and property name, through the one
 * instance that Singleton hands out. Values go in through typed set, push and count calls and come
 * back through typed getters, or as lines of text that a recording engine captures. A property
 * keeps the kind it was first given: a call of another kind logs a message and leaves the value
 * alone. Update ends a frame by resetting the properties marked as per-frame. The fixture destroys
 * the instance before and after each test, so no values carry over.
 */
#include "core/Tracker.h"

#include "tests/support/RecordingEngine.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace GAME {
namespace {

class TrackerTest : public ::testing::Test
{
protected:
    void SetUp() override { Singleton<Tracker>::Destroy(); }
    void TearDown() override { Singleton<Tracker>::Destroy(); }

    static Tracker& Stats() { return *Singleton<Tracker>::Get(); }
    // The lines DisplayStats adds for `group`.
    std::vector<std::string> Lines(char const* group)
    {
        Stats().DisplayStats(group);
        std::vector<std::string> lines = engine.StatisticLines();
        return lines;
    }

    GAME::Test::RecordingEngine engine;
};

TEST_F(TrackerTest, MissingCountersStartAtOneOrMinusOne)
{
    // A missing counter counts from 0, so the first step up gives 1 and the first step down -1.
    Stats().IncrementInt("g", "up");
    Stats().DecrementInt("g", "down");
    Stats().IncrementInt("g", "twice", false);
    Stats().IncrementInt("g", "twice", false);
    EXPECT_EQ(Stats().GetInt("g", "up"), 1);
    EXPECT_EQ(Stats().GetInt("g", "down"), -1);
    EXPECT_EQ(Stats().GetInt("g", "twice"), 2);
    EXPECT_EQ(Stats().GetInt("g", "missing"), 0);
}

TEST_F(TrackerTest, FrameStatsResetOnUpdateOthersKeep)
{
    // Without the last argument the group decides: Update resets a property of kFrameStatsGroup
    // and keeps one of another group. The argument overrides the group both ways, so "frame" drops
    // to 0 outside that group and "kept" stays 5 inside it.
    Stats().SetInt(Tracker::kFrameStatsGroup, "n", 5);
    Stats().SetInt("other", "n", 5);
    Stats().SetInt("other", "frame", 5, true);
    Stats().SetInt(Tracker::kFrameStatsGroup, "kept", 5, false);
    Stats().Update(16);
    EXPECT_EQ(Stats().GetInt(Tracker::kFrameStatsGroup, "n"), 0);
    EXPECT_EQ(Stats().GetInt("other", "n"), 5);
    EXPECT_EQ(Stats().GetInt("other", "frame"), 0);
    EXPECT_EQ(Stats().GetInt(Tracker::kFrameStatsGroup, "kept"), 5);
}

TEST_F(TrackerTest, PropertiesShowTheirText)
{
    // Pushes to one name build a list, while a string counter keeps one entry for each distinct
    // text with its count: A, B, A gives A, 2 and B, 1.
    Stats().Pushfloat("show", "floats", 1.5f);
    Stats().Pushfloat("show", "floats", 2.25f);
    Stats().PushInt("show", "ints", 3);
    Stats().PushInt("show", "ints", -4);
    Stats().Setfloat("show", "one float", 0.1f);
    Stats().SetString("show", "string", "text");
    Stats().PushString("show", "strings", "a");
    Stats().PushString("show", "strings", "b");
    Stats().PushStringCounter("show", "counter", "A");
    Stats().PushStringCounter("show", "counter", "B");
    Stats().PushStringCounter("show", "counter", "A");
    // A name that would be a format is shown as it is.
    Stats().SetInt("show", "%s%n", 7);
    // Lines come in the order of the property names, not of the calls. Numbers are joined by
    // commas, while pushed strings and counters end each entry with a line break.
    EXPECT_EQ(Lines("show"), (std::vector<std::string>{
                                 "%s%n - 7",
                                 "counter - A, 2\nB, 1\n",
                                 "floats - 1.5, 2.25",
                                 "ints - 3, -4",
                                 "one float - 0.1",
                                 "string - text",
                                 "strings - a\nb\n",
                             }));
}

TEST_F(TrackerTest, ItemBlocksShowOnlyWhatTheyHave)
{
    // The prefix, suffix, region and level are left unset here, and the block shown for this item
    // has no row for them.
    TrackerItemInfoS sparse;
    sparse.baseName = "Sword";
    sparse.createdByName = "Smith";
    TrackerItemInfoS full{"Axe", "Sharp", "of Doom", "Hero", "North", 12};
    Stats().PushItemInfo("items", "drops", sparse);
    Stats().PushItemInfo("items", "drops", full);
    std::string const rule = "-------------------------------------------------------\n";
    EXPECT_EQ(Lines("items"),
              (std::vector<std::string>{"drops - " + rule + " Base Name   : Sword\n" + " Created by  : Smith\n" + rule +
                                        " Base Name   : Axe\n" + " Prefix Name : Sharp\n Suffix Name : of Doom\n" +
                                        " Created by  : Hero\n Level  : 12\n Region Name  : North\n"}));
}

TEST_F(TrackerTest, UnknownGroupShowsNothing)
{
    Stats().SetInt("g", "n", 1);
    EXPECT_TRUE(Lines("nothing here").empty());
}

// One call that does not fit the kind of the property, with the start of the message it must log.
// The getters check their result inside the call, since a mismatch has to yield 0 or an empty
// string.
struct TrackerWrongKindCase
{
    char const* message;
    void (*call)(Tracker&);
};

// Each typed call on the int property "p" of group "g".
TrackerWrongKindCase const kTrackerWrongKindCases[] = {
    {"Tracker::GetInt has encountered", [](Tracker& t) { EXPECT_EQ(t.GetInt("g", "p", 0u), 0); }},
    {"Tracker::PushInt has encountered", [](Tracker& t) { t.PushInt("g", "p", 1); }},
    {"Tracker::Setfloat has encountered", [](Tracker& t) { t.Setfloat("g", "p", 1.0f); }},
    {"Tracker::Getfloat has encountered", [](Tracker& t) { EXPECT_EQ(t.Getfloat("g", "p"), 0.0f); }},
    {"Tracker::Getfloat has encountered", [](Tracker& t) { EXPECT_EQ(t.Getfloat("g", "p", 0u), 0.0f); }},
    {"Tracker::Pushfloat has encountered", [](Tracker& t) { t.Pushfloat("g", "p", 1.0f); }},
    {"Tracker::SetString has encountered", [](Tracker& t) { t.SetString("g", "p", "x"); }},
    {"Tracker::GetString has encountered", [](Tracker& t) { EXPECT_EQ(t.GetString("g", "p"), ""); }},
    {"Tracker::GetString has encountered", [](Tracker& t) { EXPECT_EQ(t.GetString("g", "p", 0u), ""); }},
    {"Tracker::PushString has encountered", [](Tracker& t) { t.PushString("g", "p", "x"); }},
    {"Tracker::PushItemInfo has encountered", [](Tracker& t) { t.PushItemInfo("g", "p", TrackerItemInfoS()); }},
    {"Tracker::PushStringCounter has encountered", [](Tracker& t) { t.PushStringCounter("g", "p", "x"); }},
};

TEST_F(TrackerTest, CallsOfAnotherKindLogAndKeepTheValue)
{
    for (TrackerWrongKindCase const& entry : kTrackerWrongKindCases) {
        SCOPED_TRACE(entry.message);
        // The value and the message list are set up afresh for each entry. Neighbouring entries
        // can expect the same text, so a message left over from the one before would hide a call
        // that logged nothing.
        Stats().SetInt("g", "p", 42);
        engine.ClearMessages();
        entry.call(Stats());
        EXPECT_TRUE(engine.Logged(std::string(entry.message) + " an invalid type for property (g, p)"));
        EXPECT_EQ(Stats().GetInt("g", "p"), 42);
    }
}

TEST_F(TrackerTest, IntCallsOnAFloatLogTheirMessages)
{
    // The reverse mismatch, int calls on a float. Calls with and without the frame flag are listed
    // separately, so each form has to refuse the property.
    struct
    {
        char const* message;
        void (*call)(Tracker&);
    } const cases[] = {
        {"Tracker::SetInt has", [](Tracker& t) { t.SetInt("g", "f", 1); }},
        {"Tracker::SetInt has", [](Tracker& t) { t.SetInt("g", "f", 1, true); }},
        {"Tracker::GetInt has", [](Tracker& t) { EXPECT_EQ(t.GetInt("g", "f"), 0); }},
        {"Tracker::IncrementInt has", [](Tracker& t) { t.IncrementInt("g", "f"); }},
        {"Tracker::IncrementInt has", [](Tracker& t) { t.IncrementInt("g", "f", true); }},
        {"Tracker::DevrementInt has", [](Tracker& t) { t.DecrementInt("g", "f"); }},
        {"Tracker::DevrementInt has", [](Tracker& t) { t.DecrementInt("g", "f", true); }},
    };
    Stats().Setfloat("g", "f", 2.5f);
    for (auto const& entry : cases) {
        SCOPED_TRACE(entry.message);
        engine.ClearMessages();
        entry.call(Stats());
        // Exactly one message is wanted, so a call that reports the same mismatch twice fails
        // here.
        EXPECT_EQ(engine.CountLogged(std::string(entry.message) + " encountered an invalid type for property (g, f)"),
                  1u);
        EXPECT_EQ(Stats().Getfloat("g", "f"), 2.5f);
    }
}

TEST_F(TrackerTest, IndexedGettersCheckTheIndex)
{
    // Each list gets one element, so index 0 is its last valid index. Index 1 is just past the end
    // and has to give 0 or an empty string.
    Stats().PushInt("g", "ints", 7);
    Stats().Pushfloat("g", "floats", 1.5f);
    Stats().PushString("g", "strings", "s");
    EXPECT_EQ(Stats().GetInt("g", "ints", 0u), 7);
    EXPECT_EQ(Stats().GetInt("g", "ints", 1u), 0);
    EXPECT_EQ(Stats().GetInt("g", "ints", 1000000u), 0);
    EXPECT_EQ(Stats().Getfloat("g", "floats", 0u), 1.5f);
    EXPECT_EQ(Stats().Getfloat("g", "floats", 1u), 0.0f);
    EXPECT_EQ(Stats().GetString("g", "strings", 0u), "s");
    EXPECT_EQ(Stats().GetString("g", "strings", 1u), "");
    EXPECT_EQ(Stats().GetInt("g", "missing", 0u), 0);
}

TEST_F(TrackerTest, CountersWriteIntoTheTracker)
{
    FrameCounter frame("counters", "frame");
    GlobalCounter global("counters", "global");
    // A copied counter refers to the same property: the 4 written through the copy is read back
    // under "global".
    GlobalCounter copy = global;
    frame = 3;
    copy = 4;
    EXPECT_EQ(Stats().GetInt("counters", "frame"), 3);
    EXPECT_EQ(Stats().GetInt("counters", "global"), 4);
    Stats().Update(0);
    EXPECT_EQ(Stats().GetInt("counters", "frame"), 0);
    EXPECT_EQ(Stats().GetInt("counters", "global"), 4);
}

TEST_F(TrackerTest, ClearForgetsEverything)
{
    Stats().SetInt("g", "n", 1);
    Stats().Clear();
    EXPECT_EQ(Stats().GetInt("g", "n"), 0);
    EXPECT_FALSE(Stats().Save("anything"));
}

TEST_F(TrackerTest, ThreadsWriteUnderOneLock)
{
    // Four threads with 1000 increments each must give exactly 4000; if reading and writing the
    // count were not one locked step, increments could be lost. SetUp has destroyed the tracker
    // and the test does not ask for it before the threads do, so their first calls may also meet
    // at its creation.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 1000; ++i) {
                Stats().IncrementInt("g", "shared");
                Stats().PushStringCounter("g", "texts", i % 2 ? "odd" : "even");
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(Stats().GetInt("g", "shared"), 4000);
}

} // namespace
} // namespace GAME
