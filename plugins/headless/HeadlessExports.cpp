// The module's exports: the device factory the engine binds by name and the
// control interface of HeadlessControl.h.

#include "plugins/headless/HeadlessControl.h"
#include "plugins/headless/HeadlessDevice.h"

#include <atomic>

// C linkage keeps the names unmangled, so they can be looked up as plain strings. Default
// visibility exports them even if the module is built with hidden symbols.
#define HEADLESS_EXPORT extern "C" __attribute__((visibility("default")))

using GAME::Engine;
using GAME::RenderDevice;
using GAME::Headless::HeadlessDevice;

namespace {

// Counts creations only; destroying a device does not lower it.
std::atomic<int> gCreateCount{0};

// Gives null for a null pointer and for a device of another class. The exports rely on this to do
// nothing or return zero when handed the wrong device.
HeadlessDevice* AsHeadless(RenderDevice* device)
{
    return dynamic_cast<HeadlessDevice*>(device);
}

} // namespace

HEADLESS_EXPORT RenderDevice* CreateRenderDevice(Engine* engine, int flag)
{
    ++gCreateCount;
    return new HeadlessDevice(engine, flag);
}

// A device of another class is left undeleted, and deleting null has no effect.
HEADLESS_EXPORT void DestroyRenderDevice(RenderDevice* device)
{
    delete AsHeadless(device);
}

HEADLESS_EXPORT int HeadlessGetDeviceCreateCount()
{
    return gCreateCount.load();
}

// Either output may be null if it is not wanted. With a foreign device both keep their old values,
// so callers should set them beforehand.
HEADLESS_EXPORT void HeadlessGetCreateArguments(RenderDevice* device, Engine** engine, int* flag)
{
    if (HeadlessDevice* headless = AsHeadless(device)) {
        if (engine)
            *engine = headless->GetCreateEngine();
        if (flag)
            *flag = headless->GetCreateFlag();
    }
}

// Copies the current values, so the failure countdowns show what is left of them, not what was
// first set.
HEADLESS_EXPORT void HeadlessGetKnobs(RenderDevice* device, HeadlessKnobs* knobs)
{
    if (HeadlessDevice* headless = AsHeadless(device); headless && knobs)
        *knobs = headless->GetKnobs();
}

// The whole block is passed on at once. To change one knob, read the block first, edit it and set
// it again.
HEADLESS_EXPORT void HeadlessSetKnobs(RenderDevice* device, HeadlessKnobs const* knobs)
{
    if (HeadlessDevice* headless = AsHeadless(device); headless && knobs)
        headless->SetKnobs(*knobs);
}

HEADLESS_EXPORT void HeadlessSetDisplayModes(RenderDevice* device, GAME::RenderDisplayMode const* modes, unsigned count)
{
    if (HeadlessDevice* headless = AsHeadless(device))
        headless->SetDisplayModes(modes, count);
}

HEADLESS_EXPORT void HeadlessGetCounters(RenderDevice* device, HeadlessCounters* counters)
{
    if (HeadlessDevice* headless = AsHeadless(device); headless && counters)
        *counters = headless->GetCounters();
}

// The caller gets a copy, which later bindings do not alter.
HEADLESS_EXPORT void HeadlessGetState(RenderDevice* device, HeadlessState* state)
{
    if (HeadlessDevice* headless = AsHeadless(device); headless && state)
        *state = headless->GetState();
}

HEADLESS_EXPORT unsigned HeadlessGetDrawCount(RenderDevice* device)
{
    HeadlessDevice* headless = AsHeadless(device);
    return headless ? headless->GetDrawRecordCount() : 0;
}

// The output pointer is tested before the device is asked, and the index is judged by
// GetDrawRecord.
HEADLESS_EXPORT bool HeadlessGetDraw(RenderDevice* device, unsigned index, HeadlessDrawRecord* record)
{
    HeadlessDevice* headless = AsHeadless(device);
    return headless && record && headless->GetDrawRecord(index, *record);
}

HEADLESS_EXPORT void HeadlessSetDrawRecording(RenderDevice* device, int record)
{
    if (HeadlessDevice* headless = AsHeadless(device))
        headless->SetDrawRecording(record != 0);
}

HEADLESS_EXPORT void HeadlessClearDrawLog(RenderDevice* device)
{
    if (HeadlessDevice* headless = AsHeadless(device))
        headless->ClearDrawLog();
}

HEADLESS_EXPORT unsigned HeadlessGetConstantUploadCount(RenderDevice* device)
{
    HeadlessDevice* headless = AsHeadless(device);
    return headless ? static_cast<unsigned>(headless->GetConstantUploads().size()) : 0;
}

// The index must be below the current number of uploads. The record is copied out, so it stays
// valid when the log changes.
HEADLESS_EXPORT bool HeadlessGetConstantUpload(RenderDevice* device, unsigned index, HeadlessConstantUpload* upload)
{
    HeadlessDevice* headless = AsHeadless(device);
    if (!headless || !upload || index >= headless->GetConstantUploads().size())
        return false;
    *upload = headless->GetConstantUploads()[index];
    return true;
}
