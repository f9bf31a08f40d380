// The module's exports: the device factory the engine binds by name and the
// control interface of DirectInputControl.h.

#include "plugins/directinput/DirectInputControl.h"
#include "plugins/directinput/DirectInputDevice.h"

#include <mutex>
#include <set>

// C linkage keeps the names unmangled and default visibility exports them, so they can be looked
// up by name.
#define DIRECTINPUT_EXPORT extern "C" __attribute__((visibility("default")))

using GAME::EWindow;
using GAME::InputDevice;
using GAME::DirectInput::DirectInputDevice;

namespace {

std::mutex gDevicesMutex;
// Devices are added on creation and removed just before deletion. Lookups compare addresses only,
// so an unknown pointer is never dereferenced.
std::set<InputDevice*> gDevices;

// The living device behind `device`, or null.
DirectInputDevice* Living(InputDevice* device)
{
    std::lock_guard lock(gDevicesMutex);
    // The cast relies on CreateInputDevice being the only place that inserts. The lock ends on
    // return, so the device must not be destroyed while a caller still uses the result.
    return gDevices.count(device) != 0 ? static_cast<DirectInputDevice*>(device) : nullptr;
}

template <typename Event> int FeedEvent(InputDevice* device, Event const* event)
{
    DirectInputDevice* living = Living(device);
    if (living == nullptr || event == nullptr)
        return 0;
    // The event type selects the matching FedEvent alternative, and the queue stores a copy, so
    // the caller may reuse its event afterwards.
    living->Feed(*event);
    return 1;
}

} // namespace

DIRECTINPUT_EXPORT InputDevice* CreateInputDevice()
{
    auto* device = new DirectInputDevice;
    std::lock_guard lock(gDevicesMutex);
    gDevices.insert(device);
    return device;
}

DIRECTINPUT_EXPORT void DestroyInputDevice(InputDevice*& device)
{
    {
        std::lock_guard lock(gDevicesMutex);
        // Only what this module made is deleted here.
        if (gDevices.erase(device) == 0)
            return;
    }
    // Already out of the set, so Living no longer finds it, and a second destroy through another
    // copy of the pointer stops at the erase.
    delete static_cast<DirectInputDevice*>(device);
    device = nullptr;
}

DIRECTINPUT_EXPORT int DirectInputFeedButtonEvent(InputDevice* device, InputDevice::ButtonEvent const* event)
{
    return FeedEvent(device, event);
}

DIRECTINPUT_EXPORT int DirectInputFeedMouseEvent(InputDevice* device, InputDevice::MouseEvent const* event)
{
    return FeedEvent(device, event);
}

DIRECTINPUT_EXPORT int DirectInputFeedJoystickEvent(InputDevice* device, InputDevice::JoystickEvent const* event)
{
    return FeedEvent(device, event);
}

DIRECTINPUT_EXPORT int DirectInputGetInitializeArguments(InputDevice* device, EWindow** window, int* arg1, int* arg2,
                                                         int* initializeCount)
{
    DirectInputDevice* living = Living(device);
    if (living == nullptr)
        return 0;
    DirectInputDevice::InitializeArguments const& arguments = living->GetInitializeArguments();
    // Each output is optional: a null pointer skips that value and the call still returns 1.
    if (window != nullptr)
        *window = arguments.window;
    if (arg1 != nullptr)
        *arg1 = arguments.arg1;
    if (arg2 != nullptr)
        *arg2 = arguments.arg2;
    if (initializeCount != nullptr)
        *initializeCount = arguments.count;
    return 1;
}

DIRECTINPUT_EXPORT int DirectInputSetInitializeResult(InputDevice* device, int result)
{
    DirectInputDevice* living = Living(device);
    if (living == nullptr)
        return 0;
    // Any nonzero value, such as -1, means success. It affects later Initialize calls only.
    living->SetInitializeResult(result != 0);
    return 1;
}

DIRECTINPUT_EXPORT int DirectInputSetJoystickConnected(InputDevice* device, int connected)
{
    DirectInputDevice* living = Living(device);
    if (living == nullptr)
        return 0;
    // Sets only the reported state; joystick events are still collected when this is 0.
    living->SetJoystickConnected(connected != 0);
    return 1;
}

DIRECTINPUT_EXPORT int DirectInputGetJoystickDeadZone(InputDevice* device, float* deadZone)
{
    DirectInputDevice* living = Living(device);
    // The dead zone is the only output here, so a null pointer for it counts as failure.
    if (living == nullptr || deadZone == nullptr)
        return 0;
    *deadZone = living->GetJoystickDeadZone();
    return 1;
}

DIRECTINPUT_EXPORT int DirectInputGetLiveDeviceCount()
{
    std::lock_guard lock(gDevicesMutex);
    // Creating two devices and destroying one gives 1; a destroy call with a foreign pointer
    // leaves the count unchanged.
    return int(gDevices.size());
}
