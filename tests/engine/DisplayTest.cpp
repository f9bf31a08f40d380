#include "engine/Display.h"

#include "core/TestClock.h"
#include "engine/DisplayWidget.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace GAME {
namespace {

// A widget that notes every call in a shared journal and takes the events it
// is told to take.
class JournalWidget : public DisplayWidget
{
public:
    JournalWidget(std::string name, std::vector<std::string>& journal) : m_name(std::move(name)), m_journal(journal) {}
    virtual ~JournalWidget() = default;

    void Update(int elapsed) override
    {
        lastElapsed = elapsed;
        m_journal.push_back("update " + m_name);
        if (removeDuringUpdate != nullptr)
            removeDuringUpdate->RemoveWidget(removeTarget ? removeTarget : this);
    }
    void Render(GraphicsCanvas&) override { m_journal.push_back("render " + m_name); }
    bool HandleKeyEvent(InputDevice::ButtonEvent const&) override { return Note("key"); }
    bool HandleMouseEvent(InputDevice::MouseEvent const&) override { return Note("mouse"); }
    bool HandleJoystickEvent(InputDevice::JoystickEvent const&) override { return Note("joystick"); }
    bool HandleControllerEvent(InputDevice::ControllerEvent const&) override { return Note("controller"); }

    bool takesInput = false;
    int lastElapsed = -1;
    Display* removeDuringUpdate = nullptr;
    DisplayWidget* removeTarget = nullptr;

private:
    bool Note(char const* kind)
    {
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
    GraphicsCanvas& Canvas() { return reinterpret_cast<GraphicsCanvas&>(m_canvasStandIn); }

    Journal journal;
    JournalWidget a{"a", journal};
    JournalWidget b{"b", journal};
    JournalWidget c{"c", journal};
    Display display;

private:
    alignas(16) char m_canvasStandIn[16] = {};
};

TEST_F(DisplayTest, InputGoesFirstToLastUntilTaken)
{
    PlainWidget plain;
    display.AddWidget(&plain);
    display.AddWidget(&a);
    display.AddWidget(&b);
    display.AddWidget(&c);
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

TEST_F(DisplayTest, UpdatesInOrderAndDrawsInReverse)
{
    display.AddWidget(&a);
    display.AddWidget(&b);
    display.AddWidget(&c);
    display.Update();
    display.Render(Canvas());
    EXPECT_EQ(journal, (Journal{"update a", "update b", "update c", "render c", "render b", "render a"}));
}

// Also across the wrap of machine time at 2^31 ms.
TEST(Display, WidgetsGetTheMachineTimeSinceThePreviousUpdate)
{
    for (int const start : {60000, INT32_MAX - 50}) {
        SCOPED_TRACE(start);
        TestClock clock;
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

        test.remover->removeDuringUpdate = nullptr;
        journal.clear();
        fresh.Update();
        EXPECT_EQ(journal.size(), test.left) << "the next update starts afresh";
    }
}

TEST_F(DisplayTest, RemovingAnAbsentWidgetDoesNothing)
{
    display.AddWidget(&a);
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
