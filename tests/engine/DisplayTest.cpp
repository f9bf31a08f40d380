/*
 * Checks how a display passes updates, drawing and input to its widgets. Journal widgets write
 * each call into one shared list, so a test compares a single sequence of strings to see both who
 * was called and in what order. One fixture needs no graphics; the other runs on a canvas with a
 * remap shader in place, for the tests that draw. Further tests cover elapsed time across the wrap
 * of the clock and widgets that are removed while the display is updating.
 */
#include "engine/Display.h"

#include "core/Color.h"
#include "core/Rect.h"
#include "core/TestClock.h"
#include "engine/DisplayWidget.h"
#include "engine/Options.h"
#include "graphics/GraphicsCanvas.h"
#include "tests/graphics/CanvasFixture.h"
#include "tests/support/FileContents.h"
#include "tests/support/SshWriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace GAME {
namespace {

// A widget that notes every call in a shared journal and takes the events it
// is told to take.
class JournalWidget : public DisplayWidget
{
public:
    // The journal is kept by reference, so it has to outlive the widget; the fixtures declare it
    // first for that reason.
    JournalWidget(std::string name, std::vector<std::string>& journal) : m_name(std::move(name)), m_journal(journal) {}
    virtual ~JournalWidget() = default;

    void Update(int elapsed) override
    {
        lastElapsed = elapsed;
        m_journal.push_back("update " + m_name);
        // The removal runs while the display is still walking its widgets, which is the situation
        // the removal test needs. A null target means the widget removes itself.
        if (removeDuringUpdate != nullptr)
            removeDuringUpdate->RemoveWidget(removeTarget ? removeTarget : this);
    }
    void Render(GraphicsCanvas&) override { m_journal.push_back("render " + m_name); }
    bool HandleKeyEvent(InputDevice::ButtonEvent const&) override { return Note("key"); }
    bool HandleMouseEvent(InputDevice::MouseEvent const&) override { return Note("mouse"); }
    bool HandleJoystickEvent(InputDevice::JoystickEvent const&) override { return Note("joystick"); }
    bool HandleControllerEvent(InputDevice::ControllerEvent const&) override { return Note("controller"); }

    bool takesInput = false;
    // Stays -1 until the first update, which tells "never updated" from an elapsed time of 0.
    int lastElapsed = -1;
    Display* removeDuringUpdate = nullptr;
    DisplayWidget* removeTarget = nullptr;

private:
    bool Note(char const* kind)
    {
        // The entry is written before the answer is given, so a widget that declines an event
        // shows in the journal as well.
        m_journal.push_back(std::string(kind) + " " + m_name);
        return takesInput;
    }

    std::string m_name;
    std::vector<std::string>& m_journal;
};

// A widget with only the required operation: takes no input.
class PlainWidget : public DisplayWidget
{
public:
    void Render(GraphicsCanvas&) override {}
};

using Journal = std::vector<std::string>;

class DisplayTest : public testing::Test
{
protected:
    Journal journal;
    JournalWidget a{"a", journal};
    JournalWidget b{"b", journal};
    JournalWidget c{"c", journal};
    // Declared last and so destroyed first, while the widgets it was given still exist.
    Display display;
};

// A display drawn on a real canvas of a headless device whose colour-blind
// remap shader exists, so that the remap draws when the option asks for it.
class DisplayOnCanvas : public GAME::Test::CanvasFixture
{
protected:
    void SetUp() override
    {
        // The shader file is written before the base SetUp runs, so that it is already there when
        // the canvas is made.
        std::filesystem::path const path = m_dir.File("data/shaders/postprocessing/colorblind.ssh");
        std::filesystem::create_directories(path.parent_path());
        std::vector<GAME::Test::SshParameter> const parameters = {
            {"baseTexture", GAME::Test::SSH_DEVICE_TEXTURE, 1, false, 0},
            {"red", GAME::Test::SSH_FLOAT3, 1, false, 0},
            {"green", GAME::Test::SSH_FLOAT3, 1, false, 0},
            {"blue", GAME::Test::SSH_FLOAT3, 1, false, 0}};
        ASSERT_TRUE(
            GAME::Test::WriteFileContents(path.string(), GAME::Test::MakeEffectSsh(parameters, {"daltonize"}, 0)));
        CanvasFixture::SetUp();
    }
    void TearDown() override
    {
        // The option is set back to 0 so that a remap mode chosen by one test does not carry over
        // to the next.
        GetOptions().SetInt(Options::colorblind, 0);
        CanvasFixture::TearDown();
    }

    Journal journal;
    JournalWidget a{"a", journal};
    JournalWidget b{"b", journal};
    JournalWidget c{"c", journal};
    Display display;
};

// Draws one rectangle, so that the frame has something before the remap.
class DisplayRectWidget : public DisplayWidget
{
public:
    void Render(GraphicsCanvas& canvas) override { canvas.RenderRect(Rect(0, 0, 10, 10), Color(1, 0, 0, 1)); }
};

TEST_F(DisplayTest, InputGoesFirstToLastUntilTaken)
{
    PlainWidget plain;
    // The plain widget stands first and leaves no journal entry; that "key a" appears at all shows
    // that it let the event through.
    display.AddWidget(&plain);
    display.AddWidget(&a);
    display.AddWidget(&b);
    display.AddWidget(&c);
    // With b taking input, c must not appear for any of the four kinds of event.
    b.takesInput = true;

    EXPECT_TRUE(display.HandleKeyEvent(InputDevice::ButtonEvent()));
    EXPECT_TRUE(display.HandleMouseEvent(InputDevice::MouseEvent()));
    EXPECT_TRUE(display.HandleJoystickEvent(InputDevice::JoystickEvent()));
    EXPECT_TRUE(display.HandleControllerEvent(InputDevice::ControllerEvent()));
    EXPECT_EQ(journal, (Journal{"key a", "key b", "mouse a", "mouse b", "joystick a", "joystick b", "controller a",
                                "controller b"}));

    journal.clear();
    b.takesInput = false;
    EXPECT_FALSE(display.HandleKeyEvent(InputDevice::ButtonEvent()));
    EXPECT_EQ(journal, (Journal{"key a", "key b", "key c"}));
}

TEST_F(DisplayOnCanvas, UpdatesInOrderAndDrawsInReverse)
{
    display.AddWidget(&a);
    display.AddWidget(&b);
    display.AddWidget(&c);
    display.Update();
    display.Render(*m_canvas);
    // Drawing runs backwards so that the widget added first is painted last, on top of the others;
    // it is also the first to be offered input.
    EXPECT_EQ(journal, (Journal{"update a", "update b", "update c", "render c", "render b", "render a"}));
}

// The colour-blind option changes what the player sees: with a remap mode
// the display's frame ends with the remap pass over what the widgets drew.
TEST_F(DisplayOnCanvas, FrameEndsWithTheColorRemapOfTheOption)
{
    DisplayRectWidget widget;
    display.AddWidget(&widget);
    m_graphics.SetDisplay(&display);
    for (int mode = 0; mode <= 3; ++mode) {
        GetOptions().SetInt(Options::colorblind, mode);
        m_graphics.Update(true);
        // The count is tested before 1 is subtracted from it below; the assertion ends the test if
        // the frame drew nothing.
        ASSERT_GE(DrawCount(), 1u) << mode;
        // The style name may be null, and a std::string must not be built from a null pointer.
        std::string const last = Draw(DrawCount() - 1).styleName ? Draw(DrawCount() - 1).styleName : "";
        if (mode == 0) {
            EXPECT_NE(last, "daltonize") << "no remap without a mode";
            continue;
        }
        EXPECT_EQ(last, "daltonize") << mode;
        // The draw before the last must be something other than the remap, which shows that the
        // pass did not run twice in a row.
        EXPECT_NE(std::string(Draw(DrawCount() - 2).styleName ? Draw(DrawCount() - 2).styleName : ""), "daltonize")
            << "one remap a frame";
    }
    // The widget is local to this test, so the display that refers to it is unhooked from the
    // graphics object before the widget goes.
    m_graphics.SetDisplay(nullptr);
    EXPECT_EQ(Counters().invalidCalls, 0);
}

// Also across the wrap of machine time at 2^31 ms.
TEST(Display, WidgetsGetTheMachineTimeSinceThePreviousUpdate)
{
    // From the second start the first step ends 10 ms below the largest int and the next step of
    // 16 crosses it. The expected 16 therefore holds only if the difference is taken with
    // wrap-around.
    for (int const start : {60000, INT32_MAX - 50}) {
        SCOPED_TRACE(start);
        TestClock clock;
        // The time has to be set before the display is constructed, because the first elapsed time
        // is counted from that moment.
        clock.SetMachineTime(start);
        Journal journal;
        JournalWidget widget("a", journal);
        Display display;
        display.AddWidget(&widget);
        clock.AdvanceMilliseconds(40);
        display.Update();
        EXPECT_EQ(widget.lastElapsed, 40) << "counted from the display's construction";
        clock.AdvanceMilliseconds(16);
        display.Update();
        EXPECT_EQ(widget.lastElapsed, 16);
    }
}

TEST_F(DisplayTest, RemovalDuringUpdateSkipsNoWidget)
{
    struct Case
    {
        char const* name;
        JournalWidget* remover;
        JournalWidget* target; // null: the remover itself
        Journal updates;
        size_t left;
    };
    // When b removes a, the widgets behind a move down one place; a walk by plain index would then
    // step over c. When a removes b, b has not had its turn yet and must not be updated any more.
    Case const cases[] = {
        {"self, first", &a, nullptr, {"update a", "update b", "update c"}, 2},
        {"self, middle", &b, nullptr, {"update a", "update b", "update c"}, 2},
        {"self, last", &c, nullptr, {"update a", "update b", "update c"}, 2},
        {"an earlier one", &b, &a, {"update a", "update b", "update c"}, 2},
        {"a later one", &a, &b, {"update a", "update c"}, 2},
    };
    for (Case const& test : cases) {
        SCOPED_TRACE(test.name);
        Display fresh;
        for (JournalWidget* widget : {&a, &b, &c}) {
            // The same three widgets serve every case, and the target set by the previous case is
            // still in place here.
            widget->removeDuringUpdate = nullptr;
            widget->removeTarget = nullptr;
            fresh.AddWidget(widget);
        }
        test.remover->removeDuringUpdate = &fresh;
        test.remover->removeTarget = test.target;
        journal.clear();
        fresh.Update();
        EXPECT_EQ(journal, test.updates);
        EXPECT_EQ(fresh.GetNumWidgets(), test.left);

        // With the remover disarmed, the second update only walks the widgets that are left, and
        // each of them must be called once.
        test.remover->removeDuringUpdate = nullptr;
        journal.clear();
        fresh.Update();
        EXPECT_EQ(journal.size(), test.left) << "the next update starts afresh";
    }
}

TEST_F(DisplayTest, RemovingAnAbsentWidgetDoesNothing)
{
    display.AddWidget(&a);
    // Neither a widget that was never added nor a null pointer may disturb the one that is held.
    display.RemoveWidget(&b);
    display.RemoveWidget(nullptr);
    EXPECT_EQ(display.GetNumWidgets(), 1u);
    display.RemoveWidget(&a);
    EXPECT_EQ(display.GetNumWidgets(), 0u);
    display.Update();
    EXPECT_TRUE(journal.empty());
}

} // namespace
} // namespace GAME
