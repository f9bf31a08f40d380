/*
 * Checks InputDevice against an input module that is loaded by name. The tests feed events through
 * control functions the module exports and read them back through the device. Fed events wait
 * until the next Update, which makes them the current batch and drops the batch before it; held
 * buttons are tracked apart from the batch and last across updates. InputDevice keeps the module's
 * create and destroy functions in static pointers, so each device has to be destroyed before the
 * next test starts. The name tests at the end need no device.
 */
#include "engine/InputDevice.h"

#include "core/Vec2.h"
#include "engine/WinWindow.h"
#include "platform/DynamicLibrary.h"
#include "plugins/directinput/DirectInputControl.h"
#include "tests/support/TimeOut.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace GAME {
namespace {

// The stand-in module's control interface, resolved by name as a host would.
struct Control
{
    // Runs when the fixture is made, as it has a Control member, and again in CreateDevice, where
    // the new pointers replace the first ones.
    Control()
    {
        DynamicLibrary::Handle library = DynamicLibrary::Load("directinput.dll");
        feedButton = Resolve<DirectInputFeedButtonEventFunction>(library, "DirectInputFeedButtonEvent");
        feedMouse = Resolve<DirectInputFeedMouseEventFunction>(library, "DirectInputFeedMouseEvent");
        feedJoystick = Resolve<DirectInputFeedJoystickEventFunction>(library, "DirectInputFeedJoystickEvent");
        initializeArguments =
            Resolve<DirectInputGetInitializeArgumentsFunction>(library, "DirectInputGetInitializeArguments");
        setInitializeResult =
            Resolve<DirectInputSetInitializeResultFunction>(library, "DirectInputSetInitializeResult");
        liveDevices = Resolve<DirectInputGetLiveDeviceCountFunction>(library, "DirectInputGetLiveDeviceCount");
    }

    // A symbol found by name carries no type, so Function must match the signature of the export
    // exactly; the cast checks nothing.
    template <typename Function> static Function Resolve(DynamicLibrary::Handle library, char const* name)
    {
        return reinterpret_cast<Function>(DynamicLibrary::GetSymbol(library, name));
    }

    DirectInputFeedButtonEventFunction feedButton = nullptr;
    DirectInputFeedMouseEventFunction feedMouse = nullptr;
    DirectInputFeedJoystickEventFunction feedJoystick = nullptr;
    DirectInputGetInitializeArgumentsFunction initializeArguments = nullptr;
    DirectInputSetInitializeResultFunction setInitializeResult = nullptr;
    DirectInputGetLiveDeviceCountFunction liveDevices = nullptr;
};

// At most 9 characters of the text are copied, and copy writes no terminator, so the end of the
// text has to come from the initial state of the event. The 7 is a marker that a later test looks
// for among the modifiers.
InputDevice::ButtonEvent Key(InputDevice::Button button, bool released, char16_t const* text = u"")
{
    InputDevice::ButtonEvent event;
    event.button = button;
    event.released = released ? 1 : 0;
    event.modifiers[1] = 7;
    std::u16string(text).copy(event.text, 9);
    return event;
}

// The type is given as a plain number. The test of held buttons shows that a pressed 13 counts as
// the gamepad's A button.
InputDevice::JoystickEvent Pad(int32_t type, bool pressed)
{
    InputDevice::JoystickEvent event;
    event.type = type;
    event.pressed = pressed ? 1 : 0;
    return event;
}

class InputDeviceTest : public ::testing::Test
{
protected:
    // Destroy sets the pointer to null, so a test that has already destroyed the device leaves
    // nothing to do here.
    void TearDown() override
    {
        if (device != nullptr)
            InputDevice::Destroy(device);
    }

    // A device of the stand-in module, and its controls.
    void CreateDevice()
    {
        device = InputDevice::Create();
        ASSERT_NE(device, nullptr);
        control = Control();
        ASSERT_NE(control.feedButton, nullptr);
        ASSERT_NE(control.liveDevices, nullptr);
    }

    InputDevice* device = nullptr;
    Control control;
};

TEST_F(InputDeviceTest, CreateLoadsTheModuleByNameAndDestroyForgetsIt)
{
    CreateDevice();
    EXPECT_TRUE(DynamicLibrary::IsLoaded("directinput.dll"));
    DynamicLibrary::Handle library = DynamicLibrary::Load("directinput.dll");
    // Both pointers must be the exports of the loaded module, so that a device is destroyed by the
    // module that made it.
    EXPECT_EQ(reinterpret_cast<void*>(InputDevice::createImpl),
              DynamicLibrary::GetSymbol(library, "CreateInputDevice"));
    EXPECT_EQ(reinterpret_cast<void*>(InputDevice::destroyImpl),
              DynamicLibrary::GetSymbol(library, "DestroyInputDevice"));
    EXPECT_EQ(control.liveDevices(), 1) << "the module made the device";
    // A null event is refused with 0.
    EXPECT_EQ(control.feedButton(device, nullptr), 0);

    // Destroy clears the caller's pointer as well as both static pointers, and the module's count
    // of living devices goes back to 0.
    InputDevice::Destroy(device);
    EXPECT_EQ(device, nullptr);
    EXPECT_EQ(InputDevice::createImpl, nullptr);
    EXPECT_EQ(InputDevice::destroyImpl, nullptr);
    EXPECT_EQ(control.liveDevices(), 0);
    EXPECT_TRUE(DynamicLibrary::IsLoaded("directinput.dll")) << "the module stays loaded";
}

TEST_F(InputDeviceTest, AMissingModuleOrExportGivesNoDevice)
{
    EXPECT_EQ(InputDevice::CreateFromLibrary("noinputmodule.dll"), nullptr);
    EXPECT_EQ(InputDevice::createImpl, nullptr);

    // This module loads but lacks the destroy export. Neither pointer is kept when only one of the
    // two can be found.
    EXPECT_EQ(InputDevice::CreateFromLibrary("nodestroyinput.dll"), nullptr);
    EXPECT_EQ(InputDevice::createImpl, nullptr);
    EXPECT_EQ(InputDevice::destroyImpl, nullptr);
    // Loaded by the test itself to reach the counter that tells how often the module was asked for
    // a device.
    DynamicLibrary::Handle faulty = DynamicLibrary::Load("nodestroyinput.dll");
    ASSERT_NE(faulty, nullptr);
    auto createCount = reinterpret_cast<int (*)()>(DynamicLibrary::GetSymbol(faulty, "NoDestroyInputCreateCount"));
    ASSERT_NE(createCount, nullptr);
    EXPECT_EQ(createCount(), 0) << "a module that cannot destroy its device is never asked for one";
}

TEST_F(InputDeviceTest, AFailedCreateLeavesTheLivingDevicesModuleInCharge)
{
    CreateDevice();
    // While a device is alive, the static pointers must stay with its module. If a failed load
    // cleared or replaced them, the Destroy below would have no matching function and the live
    // count would stay at 1.
    EXPECT_EQ(InputDevice::CreateFromLibrary("nodestroyinput.dll"), nullptr);
    EXPECT_EQ(InputDevice::CreateFromLibrary("noinputmodule.dll"), nullptr);
    InputDevice::Destroy(device);
    EXPECT_EQ(device, nullptr);
    EXPECT_EQ(control.liveDevices(), 0);
    // Destroying a null device does nothing, even now that no module's functions are set.
    InputDevice* none = nullptr;
    InputDevice::Destroy(none);
}

TEST_F(InputDeviceTest, InitializeRecordsItsArgumentsAndNeedsAWindow)
{
    CreateDevice();
    WinWindow window;
    ASSERT_TRUE(window.Initialize("Input Window", 0, 0, 320, 200, nullptr, EWindow::StyleFixed, nullptr));
    EXPECT_FALSE(device->Initialize(nullptr, 256, 256));
    EXPECT_TRUE(device->Initialize(&window, 256, 256));
    EWindow* seen = nullptr;
    int arg1 = 0;
    int arg2 = 0;
    int count = 0;
    ASSERT_EQ(control.initializeArguments(device, &seen, &arg1, &arg2, &count), 1);
    EXPECT_EQ(seen, &window);
    EXPECT_EQ(arg1, 256);
    EXPECT_EQ(arg2, 256);
    // Initialize has run twice by now, once refused for its null window and once accepted, which
    // agrees with the count of 2.
    EXPECT_EQ(count, 2);

    // The module can be told what Initialize should answer, so a failure can be tested with a
    // valid window.
    control.setInitializeResult(device, 0);
    EXPECT_FALSE(device->Initialize(&window, 256, 256));
}

TEST_F(InputDeviceTest, FedEventsArriveWithTheNextUpdateOnly)
{
    CreateDevice();
    InputDevice::ButtonEvent const shift = Key(InputDevice::ButtonLeftShift, false);
    InputDevice::ButtonEvent const letter = Key(InputDevice::ButtonA, false, u"A");
    control.feedButton(device, &shift);
    control.feedButton(device, &letter);
    InputDevice::MouseEvent move;
    move.type = InputDevice::MouseEvent::Move;
    move.x = 12.5f;
    move.y = 40.0f;
    control.feedMouse(device, &move);
    InputDevice::JoystickEvent const start = Pad(5, true);
    control.feedJoystick(device, &start);
    // Nothing shows up before Update, although two key events are already waiting.
    EXPECT_EQ(device->GetNumButtonEvents(), 0);

    device->Update();
    ASSERT_EQ(device->GetNumButtonEvents(), 2);
    InputDevice::ButtonEvent event;
    // The getter fills the event it is given and returns a reference to that same object. Index 1
    // is the letter, as events keep the order in which they were fed.
    EXPECT_EQ(&device->GetButtonEvent(event, 1), &event);
    EXPECT_EQ(event.button, InputDevice::ButtonA);
    EXPECT_EQ(std::u16string(event.GetText()), u"A");
    EXPECT_EQ(event.modifiers[1], 7);
    ASSERT_EQ(device->GetNumMouseEvents(), 1);
    InputDevice::MouseEvent mouse;
    device->GetMouseEvent(mouse, 0);
    EXPECT_EQ(mouse.x, 12.5f);
    Vec2 position;
    // The position comes from the move event of this batch.
    device->GetMousePosition(position);
    EXPECT_EQ(position.y, 40.0f);
    ASSERT_EQ(device->GetNumJoystickEvents(), 1u);
    EXPECT_EQ(device->GetJoystickEvent(0).type, 5);

    // Indices past the end fill nothing.
    InputDevice::ButtonEvent untouched = Key(InputDevice::ButtonZ, true);
    // The batch has two events, so 2 is the first index past the end. The event keeps its Z, which
    // shows that neither call wrote to it.
    device->GetButtonEvent(untouched, 2);
    device->GetButtonEvent(untouched, -1);
    EXPECT_EQ(untouched.button, InputDevice::ButtonZ);
    // This getter has no argument to leave alone, so an index past the end answers with an event
    // of type -1.
    EXPECT_EQ(device->GetJoystickEvent(1).type, -1);

    // Nothing was fed since the last Update, so this one leaves all three lists empty: a batch
    // lasts for one update only.
    device->Update();
    EXPECT_EQ(device->GetNumButtonEvents(), 0);
    EXPECT_EQ(device->GetNumMouseEvents(), 0);
    EXPECT_EQ(device->GetNumJoystickEvents(), 0u);
}

TEST_F(InputDeviceTest, HeldButtonsFollowKeysMouseButtonsAndTheGamepad)
{
    CreateDevice();
    // Tab goes down and up within a single batch. Events are applied in order, so it ends
    // released, while F1 has no release and stays held.
    InputDevice::ButtonEvent const events[] = {Key(InputDevice::ButtonF1, false), Key(InputDevice::ButtonTab, false),
                                               Key(InputDevice::ButtonTab, true)};
    for (auto const& event : events)
        control.feedButton(device, &event);
    InputDevice::MouseEvent middle;
    middle.type = InputDevice::MouseEvent::MiddleDown;
    control.feedMouse(device, &middle);
    InputDevice::MouseEvent wheel;
    wheel.type = InputDevice::MouseEvent::WheelUp;
    control.feedMouse(device, &wheel);
    InputDevice::JoystickEvent const a = Pad(13, true);
    control.feedJoystick(device, &a);
    device->Update();

    EXPECT_TRUE(device->IsButtonDown(InputDevice::ButtonF1));
    EXPECT_FALSE(device->IsButtonDown(InputDevice::ButtonTab));
    EXPECT_TRUE(device->IsButtonDown(InputDevice::ButtonMouseMiddle));
    EXPECT_FALSE(device->IsButtonDown(InputDevice::ButtonWheelUp)) << "the wheel is never held";
    EXPECT_TRUE(device->IsButtonDown(InputDevice::ButtonGamepadA));

    device->Update();
    EXPECT_TRUE(device->IsButtonDown(InputDevice::ButtonF1)) << "held until released";

    // A device given back hears nothing and holds nothing.
    device->Acquire(false);
    // F1 was never released by an event; giving the device back is what lets go of it.
    EXPECT_FALSE(device->IsButtonDown(InputDevice::ButtonF1));
    // An event fed while the device is given back is dropped and not saved up for later.
    control.feedButton(device, &events[0]);
    device->Update();
    EXPECT_EQ(device->GetNumButtonEvents(), 0);
    device->Acquire(true);
    control.feedButton(device, &events[0]);
    // Flush throws away events that were fed but not yet taken over, so the Update after it finds
    // nothing.
    device->Flush();
    device->Update();
    EXPECT_EQ(device->GetNumButtonEvents(), 0);
}

TEST_F(InputDeviceTest, AHostThreadMayFeedWhileTheFrameRuns)
{
    CreateDevice();
    constexpr int kEvents = 2000;
    // The thread uses the device, so it has to be joined before TearDown destroys it. A
    // std::thread destroyed while still joinable would also end the program.
    std::thread feeder([this] {
        InputDevice::ButtonEvent const event = Key(InputDevice::ButtonSpace, false);
        for (int i = 0; i < kEvents; ++i)
            control.feedButton(device, &event);
    });
    int received = 0;
    // Update runs again and again while the feeder is working, and each batch is added to the sum.
    // EXPECT is used here and not ASSERT, so that join is reached even if the wait runs out.
    EXPECT_TRUE(GAME::Test::WaitUntil([&] {
        device->Update();
        received += device->GetNumButtonEvents();
        return received >= kEvents;
    }));
    feeder.join();
    // Exactly 2000 events means that none was lost or delivered twice between the two threads.
    EXPECT_EQ(received, kEvents);
}

// Opens the protected name tables.
class NameTables : public InputDevice
{
public:
    using InputDevice::GetDefaultButtonName;
    using InputDevice::GetDefaultShortButtonName;
};

TEST(InputDeviceNames, TheMouseAndGamepadButtonsHaveLongNames)
{
    // Entry i belongs to code 145 + i, so the order matters: 145 is "Wheel Up" and 168, the last
    // one, is "Gamepad Y".
    char16_t const* const expected[] = {
        u"Wheel Up",       u"Wheel Down",      u"Middle Mouse",    u"Mouse 4",          u"Mouse 5",
        u"Mouse 6",        u"Mouse 7",         u"Mouse 8",         u"Gamepad Up",       u"Gamepad Down",
        u"Gamepad Left",   u"Gamepad Right",   u"Gamepad Start",   u"Gamepad Back",     u"Gamepad LThumb",
        u"Gamepad RThumb", u"Gamepad LBumper", u"Gamepad RBumper", u"Gamepad LTrigger", u"Gamepad RTrigger",
        u"Gamepad A",      u"Gamepad B",       u"Gamepad X",       u"Gamepad Y",
    };
    for (int i = 0; i < 24; ++i) {
        std::u16string name;
        ASSERT_TRUE(NameTables::GetDefaultButtonName(InputDevice::Button(145 + i), name)) << 145 + i;
        EXPECT_EQ(name, expected[i]) << 145 + i;
    }
    std::u16string name = u"kept";
    // 144 and 169 lie just outside the named range, and -1 and 100000 far outside it. 28 has a
    // short name but no default long one. A code without a name answers false and leaves the
    // string as it was.
    for (int code : {0, 1, 28, 57, 131, 144, 169, -1, 100000})
        EXPECT_FALSE(NameTables::GetDefaultButtonName(InputDevice::Button(code), name)) << code;
    EXPECT_EQ(name, u"kept");
}

TEST(InputDeviceNames, ShortNamesCoverTheTableAndNothingElse)
{
    struct Case
    {
        int code;
        char16_t const* name;
    };
    // Short names are not unique: "LT" and "RT" stand for 123 and 124 as well as for 163 and 164,
    // so a code cannot be found from its short name alone.
    Case const samples[] = {
        {14, u"BS"},  {15, u"TA"},  {28, u"EN"},  {29, u"LC"},  {42, u"LS"},  {54, u"RS"},  {55, u"N*"},  {56, u"LA"},
        {58, u"CL"},  {69, u"NL"},  {70, u"SL"},  {74, u"N-"},  {78, u"N+"},  {82, u"N0"},  {83, u"N."},  {106, u"NE"},
        {107, u"RC"}, {116, u"N/"}, {118, u"RA"}, {119, u"BR"}, {121, u"UP"}, {123, u"LT"}, {124, u"RT"}, {126, u"DW"},
        {131, u"RW"}, {145, u"WU"}, {147, u"MM"}, {152, u"M8"}, {153, u"U"},  {157, u"St"}, {158, u"Bk"}, {159, u"LH"},
        {160, u"RH"}, {163, u"LT"}, {164, u"RT"}, {165, u"A"},  {168, u"Y"},
    };
    for (Case const& sample : samples) {
        std::u16string name;
        ASSERT_TRUE(NameTables::GetDefaultShortButtonName(InputDevice::Button(sample.code), name)) << sample.code;
        EXPECT_EQ(name, sample.name) << sample.code;
    }
    // The samples cannot show a surplus entry, so every code from -5 to 299 is tried and the names
    // are counted: 41 keys and 24 mouse and gamepad buttons make 65.
    int known = 0;
    for (int code = -5; code < 300; ++code) {
        std::u16string name;
        known += NameTables::GetDefaultShortButtonName(InputDevice::Button(code), name) ? 1 : 0;
    }
    EXPECT_EQ(known, 24 + 17 + 24) << "the keys of the table, then every mouse and gamepad button";
    std::u16string name;
    // These codes fall between or beside the named ones; 144 and 169 border the mouse and gamepad
    // range on either side.
    for (int code : {57, 1, 16, 84, 105, 117, 132, 144, 169})
        EXPECT_FALSE(NameTables::GetDefaultShortButtonName(InputDevice::Button(code), name)) << code;
}

} // namespace
} // namespace GAME
