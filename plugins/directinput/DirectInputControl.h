#pragma once

// The control interface that the stand-in input module "directinput" exports
// with C linkage, for tests and hosts: they feed it the user's input as events,
// which the device hands out from its next Update, and read what the engine
// asked of it. Resolve the functions by name from the module
// (DynamicLibrary::GetSymbol). Events may be fed from any thread; the rest
// belongs to the thread that drives the frame. Every function taking a device
// returns 0 for a pointer that is not a living device of this module, 1 otherwise.

#include "engine/InputDevice.h"

extern "C" {

int DirectInputFeedButtonEvent(GAME::InputDevice* device, GAME::InputDevice::ButtonEvent const* event);
int DirectInputFeedMouseEvent(GAME::InputDevice* device, GAME::InputDevice::MouseEvent const* event);
int DirectInputFeedJoystickEvent(GAME::InputDevice* device, GAME::InputDevice::JoystickEvent const* event);

// The arguments of the device's last Initialize (0 when it was never called).
int DirectInputGetInitializeArguments(GAME::InputDevice* device, GAME::EWindow** window, int* arg1, int* arg2,
                                      int* initializeCount);
// What Initialize answers from now on (1 by default; it also fails without a window).
int DirectInputSetInitializeResult(GAME::InputDevice* device, int result);
int DirectInputSetJoystickConnected(GAME::InputDevice* device, int connected);
int DirectInputGetJoystickDeadZone(GAME::InputDevice* device, float* deadZone);

// The module's devices that were created and not yet destroyed.
int DirectInputGetLiveDeviceCount();
}

using DirectInputFeedButtonEventFunction = decltype(&DirectInputFeedButtonEvent);
using DirectInputFeedMouseEventFunction = decltype(&DirectInputFeedMouseEvent);
using DirectInputFeedJoystickEventFunction = decltype(&DirectInputFeedJoystickEvent);
using DirectInputGetInitializeArgumentsFunction = decltype(&DirectInputGetInitializeArguments);
using DirectInputSetInitializeResultFunction = decltype(&DirectInputSetInitializeResult);
using DirectInputSetJoystickConnectedFunction = decltype(&DirectInputSetJoystickConnected);
using DirectInputGetJoystickDeadZoneFunction = decltype(&DirectInputGetJoystickDeadZone);
using DirectInputGetLiveDeviceCountFunction = decltype(&DirectInputGetLiveDeviceCount);
