#pragma once

namespace GAME {

// An object that owns device objects which must be released before the
// device is reset and made again after it. Registered with the engine, which
// calls both operations from the thread that drives the frame.
class ResetObject
{
public:
    virtual ~ResetObject() = default;
    // Release every device object this object owns.
    virtual void PreDeviceReset() = 0;
    // Make them again.
    virtual void PostDeviceReset() = 0;
};

} // namespace GAME
