/*
 * Checks the network traffic display: how frame statistics become samples in a ring, how keys
 * change what is shown, and how samples turn into panel rows, strip texts and bars. Update without
 * an argument takes a sample, while Update with a time handles the held keys, so the tests can
 * drive the two apart. The first fixture supplies traffic and keys through callbacks on a test
 * clock, one test reads a real connection manager through the engine, and the last draws on a
 * headless canvas. Time moves only when the clock is advanced and UpdateTime is called after it,
 * so that order matters.
 */
#include "engine/NetworkDisplay.h"

#include "core/Clock.h"
#include "core/TestClock.h"
#include "graphics/FontStyle.h"
#include "network/ConnectionManager.h"
#include "graphics/StyleManager.h"
#include "tests/graphics/CanvasFixture.h"
#include "tests/support/RecordingEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace GAME {
namespace {

// One type's counts as a link's statistics keep them.
NetPacketCounterEntry NetworkDisplayEntry(char const* name, uint32_t count, uint32_t average, uint32_t total)
{
    NetPacketCounterEntry entry;
    entry.name = name;
    entry.count = count;
    entry.average = average;
    entry.total = total;
    return entry;
}

// The display over a recording engine on the test clock: its traffic is what
// the test puts in `frame`, its held keys what it puts in `held`.
class NetworkDisplayTest : public ::testing::Test
{
protected:
    // The time is updated before the display exists, so it starts from the test clock. Show(true)
    // puts it in mode 1, with panel and strip.
    void SetUp() override
    {
        UpdateTime();
        m_display = std::make_unique<NetworkDisplay>(
            m_engine,
            [this](NetworkFrameStats& traffic, uint32_t& totalSocketErrors) {
                // Counts how often the display asks for statistics, which tells a paused display,
                // still asking, from a hidden one.
                ++reads;
                traffic = frame;
                totalSocketErrors = totalErrors;
                return true;
            },
            [this](InputDevice::Button button) { return held.count(button) != 0; });
        m_display->Show(true);
    }

    // `ms` later, a sample of a frame that sent `bytes` (none without).
    void Frame(int ms, std::optional<uint64_t> bytes)
    {
        // The clock moves first, so the sample below carries the new time.
        clock.AdvanceMilliseconds(ms);
        UpdateTime();
        if (!bytes)
            return;
        // Sets the sent side only, with half the bytes on the wire. Received counts, errors and
        // types stay as the test left them in frame and are sampled again each time.
        frame.bytesTransmitted = *bytes;
        frame.bytesTransmittedOnWire = *bytes / 2;
        frame.packetsTransmitted = 1;
        m_display->Update();
    }

    // The display's update after `ms` with the keys in `held`.
    void Keys(int ms)
    {
        // Passing no byte count moves the clock without taking a sample, so holding keys never
        // shifts the ring.
        Frame(ms, std::nullopt);
        m_display->Update(ms);
    }

    // A key event; none is taken, so the widgets under the display see it.
    void Press(InputDevice::Button button, bool released = false)
    {
        InputDevice::ButtonEvent event;
        event.button = button;
        event.released = released ? 1u : 0u;
        EXPECT_FALSE(m_display->HandleKeyEvent(event));
    }

    TestClock clock;
    GAME::Test::RecordingEngine m_engine;
    std::unique_ptr<NetworkDisplay> m_display;
    NetworkFrameStats frame;
    uint32_t totalErrors = 0;
    int reads = 0;
    // Read through the callback at each timed update, so a key stays down until the test takes it
    // out.
    std::set<InputDevice::Button> held;
};

// Covers a type seen in both directions (7), one only sent (19) and one only received (33). They
// are put in out of order, with the sent ones first, and must come out as one list sorted by type
// number.
TEST_F(NetworkDisplayTest, SampleMergesBothDirectionsInPacketTypeOrder)
{
    frame.packetsReceived = 3;
    frame.bytesReceived = 140;
    frame.bytesReceivedOnWire = 70;
    frame.errors = 2;
    totalErrors = 9;
    frame.transmittedByType[PACKET_TYPE(19)] = NetworkDisplayEntry("ChatPacket", 2, 40, 80);
    frame.transmittedByType[PACKET_TYPE(7)] = NetworkDisplayEntry("HeartbeatPacket", 1, 16, 16);
    frame.receivedByType[PACKET_TYPE(7)] = NetworkDisplayEntry("HeartbeatPacket", 2, 21, 40);
    frame.receivedByType[PACKET_TYPE(33)] = NetworkDisplayEntry("SpawnActorPacket", 1, 100, 100);
    Frame(16, 96);

    // The first sample goes into slot 1, as the ring starts at slot 0, and the selection follows
    // it.
    EXPECT_EQ(m_display->GetNewestSample(), 1u);
    EXPECT_EQ(m_display->GetSelectedSample(), 1u);
    EXPECT_EQ(m_display->GetTotalSocketErrors(), 9u);
    NetworkDisplay::Sample const& sample = m_display->GetSample(1);
    EXPECT_EQ(sample.frameNumber, m_engine.GetFrameCount());
    EXPECT_EQ(sample.bytesSent, 96u);
    EXPECT_EQ(sample.wireBytesSent, 48u);
    EXPECT_EQ(sample.packetsReceived, 3u);
    EXPECT_EQ(sample.bytesReceived, 140u);
    EXPECT_EQ(sample.wireBytesReceived, 70u);
    EXPECT_EQ(sample.socketErrors, 2u);
    EXPECT_EQ(sample.time, GetMachineTime());

    struct Expected
    {
        int type;
        char const* name;
        // Type 7 has averages 16 and 21, whose mean 18.5 is cut to 18. A type seen one way keeps
        // that way's average instead of being halved against zero.
        uint32_t average, sentBytes, receivedBytes, sentPackets, receivedPackets;
    } const expected[] = {
        // Both ways: the two averages' mean, in whole bytes.
        {7, "HeartbeatPacket", 18, 16, 40, 1, 2},
        {19, "ChatPacket", 40, 80, 0, 2, 0},
        {33, "SpawnActorPacket", 100, 0, 100, 0, 1},
    };
    ASSERT_EQ(sample.types.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        NetworkDisplay::TypeTraffic const& type = sample.types[i];
        EXPECT_EQ(int(type.type), expected[i].type);
        EXPECT_EQ(type.name, expected[i].name);
        EXPECT_EQ(type.averageSize, expected[i].average);
        EXPECT_EQ(type.sentBytes, expected[i].sentBytes);
        EXPECT_EQ(type.receivedBytes, expected[i].receivedBytes);
        EXPECT_EQ(type.sentPackets, expected[i].sentPackets);
        EXPECT_EQ(type.receivedPackets, expected[i].receivedPackets);
    }

    // The panel: biggest first, or by name ignoring case; the totals of both
    // ways on each row.
    std::vector<std::string> texts;
    // Row totals add both directions: 100 for type 33, 80 for type 19 and 16 + 40 = 56 for type 7,
    // with 1 + 2 = 3 packets. The frame line with the errors comes last.
    for (auto const& text : m_display->LayoutPanel(1024, 768, 16).texts)
        texts.push_back(text.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"SpawnActorPacket (100): 100 bytes 1 packets",
                                               "ChatPacket (40): 80 bytes 2 packets",
                                               "HeartbeatPacket (18): 56 bytes 3 packets",
                                               "Frame " + std::to_string(m_engine.GetFrameCount()) +
                                                   ", 2 socket errors (out of 9 total socket errors)"}));
    // The sort key switches the order of the sample already taken; no new one is needed.
    Press(NetworkDisplay::kSortKey);
    EXPECT_TRUE(m_display->IsSortedByName());
    std::vector<NetworkDisplay::TypeTraffic> const byName = m_display->SortedTypes();
    EXPECT_EQ(byName[0].name, "ChatPacket");
    EXPECT_EQ(byName[2].name, "SpawnActorPacket");
}

TEST_F(NetworkDisplayTest, PausedItKeepsAskingButTakesNoSample)
{
    Frame(16, 10);
    Press(NetworkDisplay::kPauseKey);
    ASSERT_TRUE(m_display->IsPaused());
    // The display reads the statistics a second time but stores nothing, so slot 1 stays the
    // newest.
    Frame(16, 20);
    EXPECT_EQ(reads, 2) << "statistics stay switched on while paused";
    EXPECT_EQ(m_display->GetNewestSample(), 1u);
    Press(NetworkDisplay::kPauseKey, true);
    EXPECT_TRUE(m_display->IsPaused()) << "releases change nothing";

    // Hiding is stronger than pausing: the statistics are no longer read at all, and the mode
    // becomes 0.
    m_display->Show(false);
    Frame(16, 30);
    EXPECT_EQ(reads, 2) << "hidden, it reads nothing";
    EXPECT_EQ(m_display->GetMode(), 0);
}

// Holding the previous key for as many steps as there are slots must visit each slot once and end
// where it began.
TEST_F(NetworkDisplayTest, PausedTwoHundredStepsBackReturnToTheNewest)
{
    for (int i = 0; i < 5; ++i)
        Frame(16, 100);
    Press(NetworkDisplay::kPauseKey);
    unsigned const newest = m_display->GetSelectedSample();
    ASSERT_EQ(newest, 5u);
    held = {NetworkDisplay::kPreviousKey};
    std::vector<unsigned> seen;
    for (unsigned step = 0; step < NetworkDisplay::kNumSamples; ++step) {
        // A held key steps once more than 80 ms have gathered, so 81 ms gives exactly one step for
        // each update.
        Keys(81);
        seen.push_back(m_display->GetSelectedSample());
    }
    EXPECT_EQ(seen[0], 4u);
    // Steps 1 to 5 go from slot 5 down to 0, and the sixth wraps to the last slot, 199.
    EXPECT_EQ(seen[5], 199u) << "back across the start of the ring";
    EXPECT_EQ(m_display->GetSelectedSample(), newest);
    EXPECT_EQ(std::set<unsigned>(seen.begin(), seen.end()).size(), size_t(NetworkDisplay::kNumSamples));

    held = {NetworkDisplay::kNextKey};
    // The waiting time adds up over updates: 40 and 40 make 80, which is not enough, and 1 more
    // gives the step. This also shows that the last step above left no time over.
    Keys(40);
    Keys(40);
    EXPECT_EQ(m_display->GetSelectedSample(), newest) << "80 ms are not more than 80 ms";
    Keys(1);
    EXPECT_EQ(m_display->GetSelectedSample(), 6u);
}

// Each 10 ms of a held key moves the panel by 5, so two updates down give 10. The offset is
// clamped at 0, so scrolling up at the top builds up no debt that scrolling down would first have
// to pay back.
TEST_F(NetworkDisplayTest, ScrollingUpAtTheTopStaysAtTheTop)
{
    held = {NetworkDisplay::kScrollUpKey};
    Keys(10);
    EXPECT_EQ(m_display->GetScroll(), 0.0f);
    held = {NetworkDisplay::kScrollDownKey};
    Keys(10);
    Keys(10);
    EXPECT_EQ(m_display->GetScroll(), 10.0f);
    held = {NetworkDisplay::kScrollUpKey, NetworkDisplay::kScrollDownKey};
    Keys(10);
    EXPECT_EQ(m_display->GetScroll(), 5.0f) << "up wins over down";
    held = {NetworkDisplay::kScrollUpKey};
    Keys(10);
    Keys(10);
    EXPECT_EQ(m_display->GetScroll(), 0.0f);

    // Stepping the selection puts the panel back at the top.
    held = {NetworkDisplay::kScrollDownKey};
    Keys(10);
    held = {NetworkDisplay::kNextKey};
    // 100 ms is over the 80 ms limit, so a step happens and clears the offset of 5 gained just
    // before.
    Keys(100);
    EXPECT_EQ(m_display->GetScroll(), 0.0f);
}

// The mode changes when the key goes from held to free, not while it is down. The order is 1, 2, 0
// and back to 1.
TEST_F(NetworkDisplayTest, ModeCyclesOnReleasesOfTheModeKey)
{
    EXPECT_EQ(m_display->GetMode(), 1);
    std::vector<int> modes;
    for (int i = 0; i < 3; ++i) {
        held = {NetworkDisplay::kModeKey};
        Keys(16);
        // A second update with the key still held, which a change repeated in every update would
        // fail.
        Keys(16);
        EXPECT_EQ(m_display->GetMode(), modes.empty() ? 1 : modes.back()) << "nothing while it is held";
        held.clear();
        Keys(16);
        modes.push_back(m_display->GetMode());
    }
    EXPECT_EQ(modes, (std::vector<int>{2, 0, 1}));

    // Mode 0 ignores the other keys.
    for (int i = 0; i < 2; ++i) {
        // Two presses lead from mode 1 through 2 to 0.
        held = {NetworkDisplay::kModeKey};
        Keys(16);
        held.clear();
        Keys(16);
    }
    ASSERT_EQ(m_display->GetMode(), 0);
    Press(NetworkDisplay::kPauseKey);
    EXPECT_FALSE(m_display->IsPaused());
    // Mode 0 reached by the key only stops the drawing. Show(false) also gives mode 0 but ends the
    // sampling as well.
    EXPECT_TRUE(m_display->IsEnabled()) << "still sampling";
}

// Samples count in a sample's rates while they are younger than a second
// before it, by the machine clock, whatever is selected when it is drawn.
TEST_F(NetworkDisplayTest, RatesCountOnlyTheLastSecond)
{
    Frame(16, 1000);
    // The first sample is exactly 1000 ms old here and no longer counts, so the sum is this
    // sample's 2000 bytes alone.
    Frame(1000, 2000);
    EXPECT_EQ(m_display->GetSample(2).lastSecondSent, 2000u) << "exactly a second old is out";
    // Now the second sample is 999 ms old and still counts: 2000 + 4000 = 6000 bytes, and half of
    // that on the wire.
    Frame(999, 4000);
    NetworkDisplay::Sample const& newest = m_display->GetSample(3);
    EXPECT_EQ(newest.lastSecondSent, 6000u);
    EXPECT_EQ(newest.lastSecondWireSent, 3000u);
    Press(NetworkDisplay::kPauseKey);
    // Five seconds pass without samples. Rates worked out from the time of drawing would fall to
    // zero, but they belong to the sample.
    clock.AdvanceMilliseconds(5000);
    UpdateTime();
    // One step back and one forward return to sample 3, so its rates are shown after the selection
    // has moved away from it.
    held = {NetworkDisplay::kPreviousKey};
    Keys(100);
    held.clear();
    Keys(100);
    held = {NetworkDisplay::kNextKey};
    Keys(100);
    ASSERT_EQ(m_display->GetSelectedSample(), 3u);
    std::vector<OverlayLayout::Text> const texts = m_display->LayoutStrip(1024, 768, 16).texts;
    ASSERT_EQ(texts.size(), 2u);
    // 6000 bytes in a second are 48000 bits, shown as 48.000 kbps, and the 3000 wire bytes give
    // 24.000. The byte and packet figures are those of the single sample, padded with zeros.
    EXPECT_EQ(texts[0].text, "04000 Bytes sent, (001 packets), 48.000 kbps - 24.000 kbps (comp)");
    EXPECT_EQ(texts[1].text, "00000 Bytes recv, (000 packets), 0.000 kbps - 0.000 kbps (comp)");
    // The strip starts at 768 - 110 = 658, and its lower half, for received traffic, starts 50
    // below that.
    EXPECT_EQ(texts[1].y, 658.0f + 52.0f);
}

struct NetworkDisplayStripCase
{
    int width;
    // Width of one bar in whole pixels. Two hundred bars take 1000 pixels at width 1024 and 600 at
    // width 640. It never goes below 1, even where the bars then need more room than the strip
    // has.
    unsigned pitch;
};

// 2000 bytes fill a bar (46 less the font height); twice as many do not
// make it taller. All 200 samples fit across the strip, the newest at the
// right.
TEST_F(NetworkDisplayTest, StripBarsSaturateAndFitTheWidth)
{
    // With font height 16 a full bar is 46 - 16 = 30 pixels for 2000 bytes. The 1000 bytes give
    // 15, the 4000 stop at 30, and the 500 received later give 7.5.
    Frame(16, 1000);
    Frame(16, 4000);
    // Set after the first two samples, so only the third has received bytes, and that one sends
    // none.
    frame.bytesReceived = 500;
    Frame(16, 0);
    for (NetworkDisplayStripCase const& c :
         {NetworkDisplayStripCase{1024, 5}, NetworkDisplayStripCase{640, 3}, NetworkDisplayStripCase{200, 1}}) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(NetworkDisplay::BarPitch(c.width), c.pitch);
        OverlayLayout const layout = m_display->LayoutStrip(c.width, 768, 16);
        Rect const strip = NetworkDisplay::StripRect(c.width, 768);
        // A direction without bytes gets no bar, so three samples give three bars and not six.
        ASSERT_EQ(layout.bars.size(), 4u) << "the background and three bars";
        EXPECT_EQ(layout.bars[0].rect, strip);
        EXPECT_EQ(layout.bars[0].color, Color(0, 0, 0, 0.6f));
        float const pitch = float(c.pitch);
        float const top = 658.0f;
        // Newest first: its received bar (yellow, selected), then the sent
        // bars of the two before it.
        EXPECT_EQ(layout.bars[1].rect, Rect(199 * pitch + 10, top + 100 - 7.5f, pitch, 7.5f));
        EXPECT_EQ(layout.bars[1].color, Color(1, 1, 0, 1));
        EXPECT_EQ(layout.bars[2].rect, Rect(198 * pitch + 10, top + 50 - 30, pitch, 30));
        EXPECT_EQ(layout.bars[2].color, Color(0, 0, 1, 1));
        EXPECT_EQ(layout.bars[3].rect, Rect(197 * pitch + 10, top + 50 - 15, pitch, 15));
        // With margins of 10 on both sides the strip holds 200 one-pixel bars only from width 220
        // on, so the narrow case is left out.
        if (c.width > 220) {
            EXPECT_LE(layout.bars[1].rect.x + pitch, strip.x + strip.width) << "the newest is inside the strip";
        }
    }
}

// A manager whose frame statistics the test sets.
class NetworkDisplayManager : public ConnectionManager
{
public:
    void SetFrame(NetworkFrameStats const& frame, uint32_t totalErrors)
    {
        // Writes the inherited statistics directly, so no connection or traffic is needed.
        m_frameStats = frame;
        m_totalFrameStats.errors = totalErrors;
    }
};

// Over the engine, the display reads the current manager's frame, each
// field into its own place, and keeps its statistics switched on.
TEST(NetworkDisplayEngineTest, ReadsTheCurrentManagersFrame)
{
    GAME::Test::RecordingEngine engine;
    // Built from the engine alone, the display uses its own way of reading traffic, which the
    // tests above replace with callbacks.
    NetworkDisplay display(engine);
    display.Show(true);
    display.Update();
    EXPECT_EQ(display.GetNewestSample(), 0u) << "nothing without a current manager";

    NetworkDisplayManager manager;
    engine.SetNetworkRole(&manager, false);
    NetworkFrameStats frame;
    // Every field gets a different number, so two fields swapped on the way to the sample show up
    // in the comparison.
    frame.packetsTransmitted = 1;
    frame.packetsReceived = 2;
    frame.bytesTransmitted = 3;
    frame.bytesTransmittedOnWire = 4;
    frame.bytesReceived = 5;
    frame.bytesReceivedOnWire = 6;
    frame.errors = 7;
    frame.receivedByType[PACKET_TYPE(12)] = NetworkDisplayEntry("LinkControlAckPacket", 1, 5, 5);
    manager.SetFrame(frame, 8);
    display.Update();
    // The display's update has switched the gathering on; the test did not do it.
    EXPECT_TRUE(manager.GetNetworkStatisticsGathering());
    ASSERT_EQ(display.GetNewestSample(), 1u);
    NetworkDisplay::Sample const& sample = display.GetSample(1);
    EXPECT_EQ((std::vector<uint64_t>{sample.packetsSent, sample.packetsReceived, sample.bytesSent, sample.wireBytesSent,
                                     sample.bytesReceived, sample.wireBytesReceived, sample.socketErrors}),
              (std::vector<uint64_t>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(display.GetTotalSocketErrors(), 8u);
    ASSERT_EQ(sample.types.size(), 1u);
    EXPECT_EQ(sample.types[0].receivedBytes, 5u);
    // The manager is declared after the engine and is therefore destroyed first, so the engine
    // must let go of it here.
    engine.SetNetworkRole(nullptr, false);
}

// The display drawn on a headless canvas of 320 x 200.
class NetworkDisplayDrawTest : public GAME::Test::CanvasFixture
{
protected:
    void TearDown() override
    {
        // The styles are unloaded while the canvas fixture is still up, before its own teardown
        // runs.
        StyleManager::UnloadAll();
        CanvasFixture::TearDown();
    }

    // The rectangles the draws since the last clear covered.
    std::vector<Rect> DrawnRects() const
    {
        std::vector<Rect> rects;
        for (unsigned i = 0; i < DrawCount(); ++i)
            rects.push_back(GAME::Test::DrawBounds(Draw(i)));
        return rects;
    }

    // This and m_held come before the display because members are built in order and the display's
    // callbacks read both.
    NetworkFrameStats m_frame;
    std::set<InputDevice::Button> m_held;
    NetworkDisplay m_display{m_engine,
                             [this](NetworkFrameStats& traffic, uint32_t&) {
                                 traffic = m_frame;
                                 return true;
                             },
                             [this](InputDevice::Button button) { return m_held.count(button) != 0; }};
};

// Follows one sample to the device in mode 1, then checks what remains in the other two modes.
TEST_F(NetworkDisplayDrawTest, PanelStripAndBarsReachTheDevice)
{
    m_frame.bytesTransmitted = 4000;
    m_frame.bytesReceived = 1000;
    m_frame.transmittedByType[PACKET_TYPE(19)] = NetworkDisplayEntry("ChatPacket", 1, 30, 30);
    m_frame.receivedByType[PACKET_TYPE(19)] = NetworkDisplayEntry("ChatPacket", 1, 20, 20);
    m_display.Show(true);
    m_display.Update();
    m_display.Render(*m_canvas);
    EXPECT_EQ(m_display.GetLastDrawnRects(), 6u) << "panel, two row bars, strip, two sample bars";
    std::vector<Rect> const drawn = DrawnRects();
    FontStyle const* style = StyleManager::GetStyle("normal");
    ASSERT_NE(style, nullptr);
    // The size comes from the loaded style, because text rows and bar heights both depend on it.
    float const font = float(style->size);
    float const scale = 46.0f - font;
    // The row bars are one pixel per byte here: 30 sent from x 15, then 20 received from x 45. The
    // strip starts at y 90, so its baselines are 140 and 190, and with one-pixel bars column 199
    // lands at x 209. The 4000 bytes sent fill a whole bar and the 1000 received fill half.
    for (Rect const& expected :
         {Rect(10, 10, 300, 70), Rect(15, 15, 30, font), Rect(45, 15, 20, font), Rect(10, 90, 300, 100),
          Rect(209, 140 - scale, 1, scale), Rect(209, 190 - scale / 2, 1, scale / 2)}) {
        SCOPED_TRACE(::testing::PrintToString(expected));
        bool const found = std::any_of(drawn.begin(), drawn.end(), [&expected](Rect const& r) {
            // One pixel of tolerance on position and size, so rounding on the way to the device
            // does not matter.
            return std::fabs(r.x - expected.x) <= 1 && std::fabs(r.y - expected.y) <= 1 &&
                   std::fabs(r.width - expected.width) <= 1 && std::fabs(r.height - expected.height) <= 1;
        });
        EXPECT_TRUE(found);
    }

    // The strip alone in mode 2, nothing in mode 0.
    for (size_t expected : {3u, 0u}) {
        m_held = {NetworkDisplay::kModeKey};
        m_display.Update(16);
        m_held.clear();
        m_display.Update(16);
        // The log must hold this render alone, or the draws of the earlier modes would be counted
        // too.
        m_control.ClearDrawLog(m_device);
        m_display.Render(*m_canvas);
        EXPECT_EQ(m_display.GetLastDrawnRects(), expected);
        if (expected == 0) {
            // The device's own log is checked as well, since text would appear there but not in
            // the display's count of rectangles.
            EXPECT_EQ(DrawCount(), 0u);
        }
    }
}

} // namespace
} // namespace GAME
