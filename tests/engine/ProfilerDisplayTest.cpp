/*
 * Drives the profiler display with hand-made frames on a test clock and checks the layouts it
 * returns rather than drawn pixels. A captured frame goes into a ring of samples; the scope table
 * combines the last five of them or, once frozen, shows the selected one, while the frame graph
 * covers the whole ring. A test advances the clock, then calls UpdateTime and Update, in that
 * order. Keys arrive in two ways: presses as events through HandleKeyEvent, and held keys through
 * a callback that is asked about `held`.
 */
#include "engine/ProfilerDisplay.h"

#include "core/Clock.h"
#include "core/MainThread.h"
#include "core/TestClock.h"
#include "tests/support/RecordingEngine.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace GAME {
namespace {

char const kProfilerDisplayScope[] = "Scope";
char const kProfilerDisplayOther[] = "other";

// The display over a recording engine, its keys held through `held` and its
// threads read from `threads`, on the test clock.
class ProfilerDisplayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Profile is used through static calls and so outlives a single test; destroying it here
        // as well as in TearDown keeps scopes of one test out of the next.
        Profile::Destroy();
        UpdateTime();
        m_display = std::make_unique<ProfilerDisplay>(
            m_engine,
            [this](mem::vector<ThreadMonitor::ThreadInfo>& infos) {
                infos = threads;
                return true;
            },
            [this](InputDevice::Button button) { return held.count(button) != 0; });
        m_display->Show(true);
        Profile::Enable(true);
    }
    void TearDown() override { Profile::Destroy(); }

    // One captured frame of `frameMs`, with a scope of `scopeTicks` in it.
    void Frame(int frameMs, int64_t scopeTicks, char const* name = kProfilerDisplayScope)
    {
        // BeginFrame comes before the scope opens, so that the scope is counted in this frame.
        Profile::BeginFrame();
        {
            Profile scope(name);
            clock.AdvanceTicks(scopeTicks);
        }
        // The rest of the frame passes after the scope has closed: Frame(10, 10000) spends 10000
        // ticks inside and 90000 outside. scopeTicks must not exceed the frame's own ticks, or the
        // clock would be moved backwards.
        clock.AdvanceTicks(int64_t(frameMs) * 10000 - scopeTicks);
        UpdateTime();
        m_display->Update();
    }

    // The display's update after `ms` of the keys in `held`.
    void Keys(int ms)
    {
        clock.AdvanceMilliseconds(ms);
        UpdateTime();
        m_display->Update(ms);
    }

    // Sends one key event, separate from `held`: a press here toggles something once, while keys
    // in `held` act over time through Keys.
    void Press(InputDevice::Button button, bool released = false)
    {
        InputDevice::ButtonEvent event;
        event.button = button;
        event.released = released ? 1 : 0;
        EXPECT_FALSE(m_display->HandleKeyEvent(event)) << "other widgets see the key too";
    }

    // Lays the table out anew on each call, so it reflects the current selection, sorting and
    // frozen state.
    std::vector<std::string> ScopeTexts() const
    {
        std::vector<std::string> texts;
        for (ProfilerDisplay::Text const& text : m_display->LayoutScopeTable(12).texts)
            texts.push_back(text.text);
        return texts;
    }

    // The clock and the engine are declared before m_display, so they are constructed first and
    // destroyed after it.
    TestClock clock;
    GAME::Test::RecordingEngine m_engine;
    std::unique_ptr<ProfilerDisplay> m_display;
    std::set<InputDevice::Button> held;
    mem::vector<ThreadMonitor::ThreadInfo> threads;
};

constexpr int64_t kProfilerDisplayTicksPerMs = 10000;

TEST_F(ProfilerDisplayTest, RunningTablesAverageFiveFrames)
{
    // Six frames are one more than the average covers, so frame 1 has to drop out; with it, the
    // mean would be 3.5 ms.
    for (int frame = 1; frame <= 6; ++frame)
        Frame(10 * frame, frame * kProfilerDisplayTicksPerMs);
    EXPECT_EQ(m_display->GetSelectedSample(), m_display->GetHead());
    EXPECT_EQ(m_display->GetSample(m_display->GetHead()).frameTime, 60);
    // Frames 2 to 6: (2 + 3 + 4 + 5 + 6) / 5 ms.
    EXPECT_EQ(ScopeTexts(), (std::vector<std::string>{"Scope (4.0ms 1.0 calls)"}));
    std::vector<ProfilerDisplay::Bar> const bars = m_display->LayoutScopeTable(12).bars;
    ASSERT_EQ(bars.size(), 1u);
    // The 4 ms average gives a bar 80 pixels wide, 20 pixels for a millisecond.
    EXPECT_EQ(bars[0].rect, Rect(15, 15, 80, 12));

    // Frozen, the tables show the selected frame alone.
    Press(InputDevice::ButtonSpace);
    EXPECT_TRUE(m_display->IsFrozen());
    Frame(10, kProfilerDisplayTicksPerMs);
    EXPECT_EQ(ScopeTexts(), (std::vector<std::string>{"Scope (6.0ms 1.0 calls)"})) << "no capture while frozen";
    Press(InputDevice::ButtonSpace, true);
    EXPECT_TRUE(m_display->IsFrozen()) << "releases change nothing";
}

TEST_F(ProfilerDisplayTest, AveragesReachBackAcrossTheStartOfTheRing)
{
    for (int frame = 1; frame <= int(ProfilerDisplay::kNumSamples); ++frame)
        Frame(1, frame % 10 * kProfilerDisplayTicksPerMs / 10);
    // The first capture goes to slot 1, so the 200th wraps round to slot 0 and the five-frame
    // window has to cross the ring's start.
    ASSERT_EQ(m_display->GetSelectedSample(), 0u);
    EXPECT_EQ(ProfilerDisplay::SlotBefore(0, 1), 199u);
    EXPECT_EQ(ProfilerDisplay::SlotBefore(2, 4), 198u);
    // Slot 0 holds frame 200 (0 ms), slots 199 to 196 frames 199 to 196.
    mem::vector<Profile::TimeInfo> const combined = m_display->CombineTimes(5);
    ASSERT_EQ(combined.size(), 1u);
    // CombineTimes returns sums, not means: 0 + 0.9 + 0.8 + 0.7 + 0.6 = 3.0 ms over five calls.
    // Dividing by the frame count happens later, for the table.
    EXPECT_NEAR(combined[0].time, 0.9f + 0.8f + 0.7f + 0.6f, 1e-4f);
    EXPECT_EQ(combined[0].calls, 5u);
}

TEST_F(ProfilerDisplayTest, ShortScopesAreNotListedAndSortingFollowsA)
{
    // Freezing and releasing once shows that a second press resumes capturing; otherwise the frame
    // below would not be recorded.
    Press(InputDevice::ButtonSpace);
    ASSERT_TRUE(m_display->IsFrozen());
    Press(InputDevice::ButtonSpace);
    Profile::BeginFrame();
    {
        Profile a(kProfilerDisplayOther);
        clock.AdvanceTicks(2 * kProfilerDisplayTicksPerMs);
    }
    {
        Profile b(kProfilerDisplayScope);
        clock.AdvanceTicks(kProfilerDisplayTicksPerMs);
    }
    {
        Profile c("tiny");
        // One tick below 0.1 ms (999 ticks) is left out, while "edge" with exactly 1000 ticks is
        // listed.
        clock.AdvanceTicks(kProfilerDisplayTicksPerMs / 10 - 1);
    }
    {
        Profile d("edge");
        clock.AdvanceTicks(kProfilerDisplayTicksPerMs / 10);
    }
    UpdateTime();
    m_display->Update();
    // Freezing after the capture keeps this frame selected, so the texts show its own times and
    // not a running average.
    Press(InputDevice::ButtonSpace);
    EXPECT_EQ(ScopeTexts(), (std::vector<std::string>{"other (2.0ms 1.0 calls)", "Scope (1.0ms 1.0 calls)",
                                                      "edge (0.1ms 1.0 calls)"}));
    Press(InputDevice::ButtonA);
    // The order by name ignores case: by character code the capital S of "Scope" would come before
    // "edge".
    EXPECT_EQ(ScopeTexts(), (std::vector<std::string>{"edge (0.1ms 1.0 calls)", "other (2.0ms 1.0 calls)",
                                                      "Scope (1.0ms 1.0 calls)"}));
}

TEST_F(ProfilerDisplayTest, HeldBracketsStepEveryEightyMilliseconds)
{
    for (int frame = 0; frame < 3; ++frame)
        Frame(16, 0);
    Press(InputDevice::ButtonSpace);
    unsigned const start = m_display->GetSelectedSample();
    Keys(100); // restarts the key timer with nothing held
    held = {InputDevice::ButtonPageDown};
    Keys(10);
    Keys(10);
    EXPECT_EQ(m_display->GetScrollOffset(), 40.0f);
    held = {InputDevice::ButtonRightBracket};
    std::vector<unsigned> selections;
    // The two 10 ms updates above already count towards the timer, so it reads 60 after the first
    // round and 100 after the second, where it steps and restarts. It then reads 40, 80 and 120,
    // steps again, and ends at 40.
    for (int i = 0; i < 6; ++i) {
        Keys(40);
        selections.push_back(m_display->GetSelectedSample());
        if (i == 0) {
            EXPECT_EQ(m_display->GetScrollOffset(), 40.0f) << "not yet 80 ms";
        }
    }
    // A step once more than 80 ms have passed (80 ms are not more): at 100
    // ms, then 120 ms later.
    EXPECT_EQ(selections, (std::vector<unsigned>{start, start + 1, start + 1, start + 1, start + 2, start + 2}));
    // Selecting another frame puts the scroll offset back to the top.
    EXPECT_EQ(m_display->GetScrollOffset(), 0.0f);

    held = {InputDevice::ButtonLeftBracket};
    // The 40 ms left from the loop plus 81 ms pass the limit, yet one update makes one step,
    // however much time has gathered.
    Keys(81);
    EXPECT_EQ(m_display->GetSelectedSample(), start + 1);
}

TEST_F(ProfilerDisplayTest, ScrollingStopsAtTheTop)
{
    held = {InputDevice::ButtonPageUp};
    Keys(10);
    EXPECT_EQ(m_display->GetScrollOffset(), 0.0f);
    held = {InputDevice::ButtonPageDown};
    Keys(10);
    // Two updates up against one down would go past the top without the clamp at 0.
    held = {InputDevice::ButtonPageUp};
    Keys(10);
    Keys(10);
    EXPECT_EQ(m_display->GetScrollOffset(), 0.0f);
}

TEST_F(ProfilerDisplayTest, HiddenItCapturesAndSteersNothing)
{
    m_display->Show(false);
    held = {InputDevice::ButtonPageDown};
    Frame(10, kProfilerDisplayTicksPerMs);
    Keys(100);
    Press(InputDevice::ButtonSpace);
    EXPECT_EQ(m_display->GetHead(), 0u);
    EXPECT_EQ(m_display->GetScrollOffset(), 0.0f);
    EXPECT_FALSE(m_display->IsFrozen());
}

// A window width and the distance in pixels from one bar to the next that it should give.
struct ProfilerDisplayGraphCase
{
    int width;
    unsigned pitch;
};

TEST_F(ProfilerDisplayTest, FrameGraphBarsFitTheWidth)
{
    Frame(100, 0);
    Frame(300, 0);
    // 1024 wide: 5 pixels a frame; 200 wide: less than one, so one.
    for (ProfilerDisplayGraphCase const& entry :
         {ProfilerDisplayGraphCase{1024, 5}, ProfilerDisplayGraphCase{200, 1}}) {
        SCOPED_TRACE(entry.width);
        ProfilerDisplay::Layout const layout = m_display->LayoutFrameGraph(entry.width, 768, 12);
        ASSERT_EQ(layout.bars.size(), ProfilerDisplay::kNumSamples);
        float const pitch = float(entry.pitch);
        // The newest at the right in yellow, 200 ms filling the 84 pixels.
        ProfilerDisplay::Bar const& newest = layout.bars[0];
        // At pitch 5 the newest bar starts at 199 * 5 + 10 = 1005 and is 4 wide, leaving a gap of
        // one pixel. Its 300 ms are cut to 84 pixels; the 100 ms frame gets 100 / 200 * 84 = 42.
        // Both stand on y 758.
        EXPECT_EQ(newest.rect, Rect(199 * pitch + 10, 658 - 84 + 100, pitch - 1, 84));
        EXPECT_EQ(newest.color, Color(1, 1, 0, 1));
        EXPECT_EQ(layout.bars[1].rect, Rect(198 * pitch + 10, 658 - 42 + 100, pitch - 1, 42));
        EXPECT_EQ(layout.bars[1].color, Color(1, 0, 0, 1));
        // Slots not yet captured still get a bar, with no height, so the bar count does not depend
        // on the frames recorded.
        EXPECT_EQ(layout.bars[199].rect, Rect(10, 758, pitch - 1, 0));
        ASSERT_EQ(layout.texts.size(), 1u);
        // The second capture is in slot 2, and its text gives the full 300 ms although the bar is
        // cut off.
        EXPECT_EQ(layout.texts[0].text, "Frame " + std::to_string(m_display->GetSample(2).frameNumber) + " (300 ms)");
        EXPECT_EQ(layout.texts[0].y, 660.0f);
    }
}

TEST_F(ProfilerDisplayTest, ThreadTableShowsMillisecondsAndTheMainThread)
{
    unsigned const mainId = GetMainThreadKernelId();
    // Id, kernel and user totals, their deltas (made by the monitor), priority.
    threads = {{mainId, 10000, 20000, 0, 0, 0}, {mainId + 1, 0, 500, 0, 0, 2}};
    Frame(20, 0);
    Press(InputDevice::ButtonSpace);
    ProfilerDisplay::Layout const layout = m_display->LayoutThreadTable(600, 12);
    ASSERT_EQ(layout.texts.size(), 1u) << "0.05 ms is not listed";
    char expected[128];
    std::snprintf(expected, sizeof(expected), "Main thread((Normal priority)) 0x%04x (3.0ms)", mainId);
    EXPECT_EQ(layout.texts[0].text, expected);
    ASSERT_EQ(layout.bars.size(), 2u);
    // User time comes first with 20 pixels for 2 ms; kernel time follows where it ends, at 15 + 20
    // = 35, with 10 pixels for 1 ms.
    EXPECT_EQ(layout.bars[0].rect, Rect(15, 385, 20, 12));
    EXPECT_EQ(layout.bars[1].rect, Rect(35, 385, 10, 12));
}

} // namespace
} // namespace GAME
