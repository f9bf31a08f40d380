/*
 * Checks the overlay that limits how many draw calls the device carries out and switches its debug
 * states. Held keys, gamepad buttons and the slider change the limit, and key presses flip the
 * switches; Render then passes both to the device, reads the frame's draw call count and lays out
 * the slider and texts. Tests therefore draw something first, call Render, and only then look at
 * the device or use the slider. A limit of -1 stands for all draw calls. Update takes the elapsed
 * milliseconds directly, so no clock is needed.
 */
#include "engine/RenderDebugger.h"

#include "core/Rect.h"
#include "graphics/RenderStates.h"
#include "tests/graphics/CanvasFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace GAME::Test {
namespace {

// The debugger over the fixture's headless canvas, its held keys read from a
// set the test fills.
class RenderDebuggerTest : public CanvasFixture
{
protected:
    // Some draw calls of "the frame" before the overlay draws.
    int DrawFrame(int rects)
    {
        for (int i = 0; i < rects; ++i)
            m_canvas->RenderRect(Rect(float(i), 0, 1, 1), Color(1, 0, 0, 1));
        // Returns the device's own count, not `rects`, so expectations do not rest on how many
        // draw calls the canvas makes of the rectangles.
        return m_device->GetDrawCallCount();
    }
    // Replaces the whole held set, so just this key is down until the set changes. No event is
    // sent; the key acts when a debugger's Update asks for it.
    void Press(int key) { m_held = {key}; }

    std::set<int> m_held;
    // Declared after m_held, which its callback reads, so the set exists before the debugger and
    // is destroyed after it.
    RenderDebugger m_debugger{m_engine, [this](InputDevice::Button button) { return m_held.count(int(button)) != 0; }};
};

TEST_F(RenderDebuggerTest, FirstShowKeepsEveryDrawCallOfTheFrame)
{
    EXPECT_EQ(m_debugger.GetLimit(), -1);
    m_debugger.Show(true);
    int const drawCalls = DrawFrame(4);
    ASSERT_GT(drawCalls, 0);
    m_debugger.Render(*m_canvas);
    // The first Render replaces the initial -1 with the count it finds, so stepping down starts
    // from the full frame.
    EXPECT_EQ(m_debugger.GetLimit(), drawCalls);
    EXPECT_EQ(m_device->GetDrawCallLimit(), drawCalls) << "sent for the next frame";
    EXPECT_EQ(m_debugger.GetSlider().maximum, drawCalls);
    ASSERT_GE(m_debugger.GetLastTexts().size(), 4u);
    EXPECT_EQ(m_debugger.GetLastTexts()[3],
              "Rendering " + std::to_string(drawCalls) + " out of " + std::to_string(drawCalls) + " draw calls");
}

// Mouse events the slider does not take leave the limit alone: neither one
// before the first frame (the slider has no size yet), nor one after the
// limit keys chose "all" since the slider last took its value.
TEST_F(RenderDebuggerTest, MouseEventsTheSliderLeavesKeepTheLimit)
{
    using Mouse = InputDevice::MouseEvent;
    Mouse::Type const types[] = {Mouse::Move, Mouse::LeftDown, Mouse::LeftUp};
    for (bool const framed : {false, true}) {
        for (Mouse::Type const type : types) {
            SCOPED_TRACE(testing::Message() << "after a frame " << framed << " type " << int(type));
            // A new debugger for each case, since the limit, the slider and the shown state would
            // otherwise carry over from the case before.
            RenderDebugger debugger(m_engine,
                                    [this](InputDevice::Button button) { return m_held.count(int(button)) != 0; });
            EXPECT_EQ(debugger.GetSlider().value, -1) << "the slider starts at all";
            debugger.Show(true);
            if (framed) {
                DrawFrame(4);
                // Render gives the slider the value 2, then the key sets the limit to -1 behind
                // its back. If an event that is not taken still copied the slider's value, the
                // limit would fall back to 2.
                debugger.SetLimit(2);
                debugger.Render(*m_canvas);
                Press(RenderDebugger::KeyAll);
                // A full repeat interval has to pass for the held key to act at all.
                debugger.Update(RenderDebugger::kRepeatInterval);
                m_held.clear();
                ASSERT_EQ(debugger.GetLimit(), -1);
            }
            Mouse event;
            event.type = type;
            event.x = 300;
            event.y = 10;
            // At y 10 the pointer is well above the slider, which Render places 30 pixels from the
            // bottom of the canvas.
            EXPECT_FALSE(debugger.HandleMouseEvent(event));
            EXPECT_EQ(debugger.GetLimit(), -1);
            int const drawCalls = DrawFrame(4);
            debugger.Render(*m_canvas);
            ASSERT_GE(debugger.GetLastTexts().size(), 4u);
            EXPECT_EQ(debugger.GetLastTexts()[3], "Rendering " + std::to_string(drawCalls) + " out of " +
                                                      std::to_string(drawCalls) + " draw calls");
        }
    }
}

TEST_F(RenderDebuggerTest, HidingRestoresTheDeviceOnTheNextRender)
{
    m_debugger.Show(true);
    DrawFrame(3);
    // Set before the first Render, the limit of 2 is kept; only -1 is replaced by the frame's
    // count.
    m_debugger.SetLimit(2);
    InputDevice::ButtonEvent press;
    for (int key : {RenderDebugger::KeyAlpha, RenderDebugger::KeyPixelShaders, RenderDebugger::KeyCullPrimitives}) {
        press.button = InputDevice::Button(key);
        ASSERT_TRUE(m_debugger.HandleKeyEvent(press));
    }
    m_debugger.Render(*m_canvas);
    EXPECT_EQ(m_device->GetDrawCallLimit(), 2);
    EXPECT_EQ(State().debugAlpha, 1);
    EXPECT_EQ(State().debugPixelShaders, 1);
    EXPECT_EQ(State().debugCullPixels, 1) << "culling primitives culls pixels too";
    EXPECT_EQ(State().debugCullPrimitives, 1);

    // Show changes nothing on the device by itself. One more Render has to run after hiding, or
    // the limit and the debug states would stay in force.
    m_debugger.Show(false);
    m_debugger.Render(*m_canvas);
    EXPECT_EQ(m_device->GetDrawCallLimit(), -1);
    // The neutral value of debugAlpha is 1, unlike the other three states, which go back to 0.
    EXPECT_EQ(State().debugAlpha, 1);
    EXPECT_EQ(State().debugPixelShaders, 0);
    EXPECT_EQ(State().debugCullPixels, 0);
    EXPECT_EQ(State().debugCullPrimitives, 0);
    EXPECT_TRUE(m_debugger.GetLastTexts().empty());
    EXPECT_EQ(m_debugger.GetLimit(), 2) << "kept for the next show";
}

TEST_F(RenderDebuggerTest, OnlyPressesOfSwitchKeysAreTakenWhileShown)
{
    InputDevice::ButtonEvent event;
    event.button = InputDevice::Button(RenderDebugger::KeyShowStates);
    EXPECT_FALSE(m_debugger.HandleKeyEvent(event)) << "hidden";
    m_debugger.Show(true);
    event.released = 1;
    EXPECT_FALSE(m_debugger.HandleKeyEvent(event));
    event.released = 0;
    EXPECT_TRUE(m_debugger.HandleKeyEvent(event));
    EXPECT_TRUE(m_debugger.GetSwitch(RenderDebugger::SwitchShowStates));
    // The limit keys are not taken as events, even while shown: they act by being held, through
    // Update.
    event.button = InputDevice::Button(RenderDebugger::KeyMinus1);
    EXPECT_FALSE(m_debugger.HandleKeyEvent(event));
    // A second press of the same key flips the switch back off, so presses toggle and do not
    // merely set.
    EXPECT_TRUE(m_debugger.HandleKeyEvent([] {
        InputDevice::ButtonEvent again;
        again.button = InputDevice::Button(RenderDebugger::KeyShowStates);
        return again;
    }()));
    EXPECT_FALSE(m_debugger.GetSwitch(RenderDebugger::SwitchShowStates));
}

// The debuggers here are never shown, yet Update moves their limit: stepping does not depend on
// visibility. No frame has been rendered either, so no draw call count caps the limit, and 7 can
// grow to 107.
TEST_F(RenderDebuggerTest, LimitKeysActOncePerRepeatInterval)
{
    struct Case
    {
        int limit;
        std::set<int> held;
        int elapsed;
        int expected;
    };
    // Steps down stop at 0, so 5 - 10 gives 0 and not -5, which could be confused with the -1 for
    // all. The interval counts as reached at exactly 80 ms, or 20 ms with the fast key. With
    // Plus100 and Zero both held just the step acts: 7 + 100 = 107, where applying both would give
    // 0 or 100.
    Case const cases[] = {
        {5, {RenderDebugger::KeyMinus10}, 80, 0},
        {50, {RenderDebugger::KeyMinus10}, 80, 40},
        {0, {RenderDebugger::KeyMinus1}, 80, 0},
        {0, {RenderDebugger::KeyMinus100}, 80, 0},
        {150, {RenderDebugger::KeyMinus100}, 80, 50},
        {7, {RenderDebugger::KeyPlus1}, 79, 7},
        {7, {RenderDebugger::KeyPlus1, RenderDebugger::KeyFastRepeat}, 20, 8},
        {7, {RenderDebugger::KeyPlus1, RenderDebugger::KeyFastRepeat}, 19, 7},
        {7, {RenderDebugger::KeyPlus100, RenderDebugger::KeyZero}, 80, 107},
        {7, {RenderDebugger::KeyAll}, 80, -1},
        {7, {}, 80, 7},
    };
    for (Case const& c : cases) {
        RenderDebugger debugger(m_engine, [&c](InputDevice::Button b) { return c.held.count(int(b)) != 0; });
        debugger.SetLimit(c.limit);
        debugger.Update(c.elapsed);
        EXPECT_EQ(debugger.GetLimit(), c.expected) << c.limit << " after " << c.elapsed << " ms";
    }
    Press(RenderDebugger::KeyPlus1);
    m_debugger.SetLimit(0);
    m_debugger.Update(80);
    // 40 ms after the step is too early for another; the next 40 complete the 80 and take the
    // limit to 2.
    m_debugger.Update(40);
    EXPECT_EQ(m_debugger.GetLimit(), 1) << "the timer restarted";
    m_debugger.Update(40);
    EXPECT_EQ(m_debugger.GetLimit(), 2);
}

TEST_F(RenderDebuggerTest, GamepadButtonsStepTheLimitWithinTheDrawCalls)
{
    m_debugger.Show(true);
    int const drawCalls = DrawFrame(3);
    // The cases use limits of 1 and 2 as values below the maximum, which takes at least three draw
    // calls.
    ASSERT_GE(drawCalls, 3);
    // The buttons stop at the draw call count, which the debugger learns in Render.
    m_debugger.Render(*m_canvas);
    struct Case
    {
        int button;
        int limit;
        bool taken;
        int expected;
    };
    // A press that cannot move the limit is not taken: button 9 at 0, or button 10 at the full
    // count. Larger steps stop at the ends, so button 11 takes 5 to 0 and button 12 takes 1 to the
    // full count. Button 8 has no function here.
    Case const cases[] = {
        {9, 2, true, 1},          {9, 0, false, 0},  {10, 1, true, 2},         {10, drawCalls, false, drawCalls},
        {11, 5, true, 0},         {11, 0, false, 0}, {12, 1, true, drawCalls}, {13, 0, true, drawCalls},
        {14, 0, true, drawCalls}, {15, 2, true, 0},  {15, 0, false, 0},        {16, 2, true, 0},
        {8, 2, false, 2},
    };
    for (Case const& c : cases) {
        m_debugger.SetLimit(c.limit);
        InputDevice::JoystickEvent event;
        event.type = c.button;
        event.pressed = 1;
        EXPECT_EQ(m_debugger.HandleJoystickEvent(event), c.taken) << "button " << c.button;
        EXPECT_EQ(m_debugger.GetLimit(), c.expected) << "button " << c.button;
        if (c.taken) {
            // The slider follows at once, without waiting for the next Render.
            EXPECT_EQ(m_debugger.GetSlider().value, c.expected);
        }
    }
}

TEST_F(RenderDebuggerTest, DraggingTheThumbPicksTheLimit)
{
    m_debugger.Show(true);
    int const drawCalls = DrawFrame(4);
    // Set before Render, so that the thumb is laid out at the left end, where the third step grabs
    // it.
    m_debugger.SetLimit(0);
    m_debugger.Render(*m_canvas);
    RenderDebugger::Slider const& slider = m_debugger.GetSlider();
    ASSERT_EQ(slider.width, unsigned(kWidth - 10));
    ASSERT_EQ(slider.y, float(kHeight - 30));
    using Mouse = InputDevice::MouseEvent;
    struct Step
    {
        Mouse::Type type;
        float x;
        float y;
        bool taken;
        int limit;
    };
    // The thumb can travel the slider's width less its own width; half of that distance stands for
    // half the draw calls.
    float const track = float(slider.width - RenderDebugger::kThumbWidth);
    // The steps build on each other: the press on the thumb starts the drag, and moves count until
    // the button is released, even at another height or beyond the ends. The release is taken but
    // leaves the limit alone, although its x is 0; without a drag, moves and releases are passed
    // on.
    Step const stream[] = {
        {Mouse::Move, 100, 180, false, 0},     // not dragging
        {Mouse::LeftDown, 100, 180, false, 0}, // off the thumb
        {Mouse::LeftDown, 10, 180, true, 0},   // on the thumb at 0
        {Mouse::Move, 5 + track / 2, 150, true, drawCalls / 2},
        {Mouse::Move, 1000, 150, true, drawCalls}, // clamped
        {Mouse::Move, -50, 150, true, 0},
        {Mouse::LeftUp, 0, 0, true, 0},
        {Mouse::Move, 300, 180, false, 0},
        {Mouse::LeftUp, 0, 0, false, 0},
    };
    int step = 0;
    for (Step const& s : stream) {
        Mouse event;
        event.type = s.type;
        event.x = s.x;
        event.y = s.y;
        EXPECT_EQ(m_debugger.HandleMouseEvent(event), s.taken) << "step " << step;
        EXPECT_EQ(m_debugger.GetLimit(), s.limit) << "step " << step;
        ++step;
    }
}

TEST_F(RenderDebuggerTest, StatePanelLinesForAKnownSnapshot)
{
    RenderStateSnapshot snapshot;
    snapshot.valid = true;
    snapshot.alphaBlend = true;
    // A constant blend factor on either side is what brings in the BlendFactor line; the last
    // check takes it away again.
    snapshot.srcBlend = RBF_CONSTANT;
    snapshot.dstBlend = RBF_INV_SRC_ALPHA;
    snapshot.blendFactor = 0x80FF00FFu;
    snapshot.alphaTest = true;
    snapshot.alphaRef = 128;
    snapshot.alphaFunc = RCMP_GREATER;
    snapshot.depthTest = true;
    snapshot.depthFunc = RCMP_LESS_EQUAL;
    snapshot.cullMode = RCM_CW;
    snapshot.depthBias = 0.5f;
    snapshot.slopeScaledDepthBias = 0.25f;
    snapshot.stencilRef = 3;
    snapshot.stencilMask = 255;
    // One more than the panel lists, so the ninth sampler has to be dropped.
    snapshot.samplers.resize(9);
    snapshot.samplers[0].minFilter = RTS_ANISOTROPIC;
    snapshot.samplers[0].anisotropy = 8;
    snapshot.samplers[0].magFilter = RTS_LINEAR;
    snapshot.samplers[0].mipFilter = RTS_POINT;
    snapshot.scissorX = 10;
    snapshot.scissorY = 20;
    snapshot.scissorWidth = 100;
    snapshot.scissorHeight = 50;
    snapshot.scissor = true;
    std::vector<std::string> renderLines, samplerLines;
    RenderDebugger::FormatStates(snapshot, renderLines, samplerLines);
    // Fields not set above show the snapshot's defaults, such as DepthWrite and the stencil
    // operations. Names come from the same helper functions, so that a changed spelling does not
    // break this test.
    std::vector<std::string> const expectedRender = {
        "--- Render States",
        "AlphaBlend: On",
        std::string("SrcBlend: ") + BlendFactorName(RBF_CONSTANT),
        std::string("DstBlend: ") + BlendFactorName(RBF_INV_SRC_ALPHA),
        "BlendFactor: 80FF00FF",
        std::string("AlphaTest: On (128, ") + CompareFunctionName(RCMP_GREATER) + ")",
        std::string("DepthTest: On (") + CompareFunctionName(RCMP_LESS_EQUAL) + ")",
        "DepthWrite: Off",
        std::string("CullMode: ") + CullModeName(RCM_CW),
        "DepthBias: 0.5000 (s0.2500)",
        "StencilEnabled: Off",
        std::string("StencilTest: ") + CompareFunctionName(RCMP_NEVER),
        "StencilRef: 3",
        "StencilMask: 255",
        std::string("StencilPass: ") + StencilOpName(RSO_KEEP),
        std::string("StencilFail: ") + StencilOpName(RSO_KEEP),
        "AlphaToCoverage: Off",
    };
    EXPECT_EQ(renderLines, expectedRender);
    // A heading, three filter lines for each of eight samplers, and the scissor line: 26 in all.
    ASSERT_EQ(samplerLines.size(), 1u + 8 * 3 + 1) << "at most eight samplers";
    // The anisotropy is added just to a filter that uses it; the linear and point filters below
    // show none.
    EXPECT_EQ(samplerLines[1], std::string("MinFilter[0]: ") + TextureStateValueName(RTS_ANISOTROPIC) + " (8x)");
    EXPECT_EQ(samplerLines[2], std::string("MagFilter[0]: ") + TextureStateValueName(RTS_LINEAR));
    EXPECT_EQ(samplerLines[3], std::string("MipFilter[0]: ") + TextureStateValueName(RTS_POINT));
    // The scissor is printed as two corners, not as a size: 10 + 100 = 110 and 20 + 50 = 70.
    EXPECT_EQ(samplerLines.back(), "Scissor: 10 20 110 70 (ON)");

    snapshot.srcBlend = RBF_ONE;
    // The same vectors are passed again: FormatStates replaces their contents, or the 16 lines
    // would be added to the 17 already there.
    RenderDebugger::FormatStates(snapshot, renderLines, samplerLines);
    EXPECT_EQ(renderLines.size(), expectedRender.size() - 1) << "no blend factor without a constant blend";
}

TEST_F(RenderDebuggerTest, ShowStatesDrawsTheDevicesSnapshot)
{
    m_debugger.Show(true);
    InputDevice::ButtonEvent press;
    press.button = InputDevice::Button(RenderDebugger::KeyShowStates);
    ASSERT_TRUE(m_debugger.HandleKeyEvent(press));
    DrawFrame(1);
    m_debugger.Render(*m_canvas);
    std::vector<std::string> const& texts = m_debugger.GetLastTexts();
    // Just the two headings are looked for, as the lines below them depend on the states the
    // canvas left on the device.
    EXPECT_NE(std::find(texts.begin(), texts.end(), "--- Render States"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "--- Sampler States"), texts.end());
}

} // namespace
} // namespace GAME::Test
