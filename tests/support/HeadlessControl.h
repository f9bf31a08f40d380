#pragma once

#include "plugins/headless/HeadlessControl.h"

#include "graphics/RenderDevice.h"

#include <string>
#include <vector>

namespace GAME::Test {

// The headless render device's control interface, resolved from the module
// the engine loaded under `deviceName`. Keeps the module loaded while it lives.
class HeadlessControl
{
public:
    explicit HeadlessControl(std::string const& deviceName = "headless");
    ~HeadlessControl();
    HeadlessControl(HeadlessControl const&) = delete;
    HeadlessControl& operator=(HeadlessControl const&) = delete;

    // False when the module or one of its exports is missing.
    bool IsValid() const { return m_valid; }

    int GetDeviceCreateCount() const;
    Engine* GetCreateEngine(RenderDevice* device) const;
    int GetCreateFlag(RenderDevice* device) const;
    HeadlessKnobs GetKnobs(RenderDevice* device) const;
    void SetKnobs(RenderDevice* device, HeadlessKnobs const& knobs) const;
    void SetDisplayModes(RenderDevice* device, std::vector<RenderDisplayMode> const& modes) const;
    HeadlessCounters GetCounters(RenderDevice* device) const;
    HeadlessState GetState(RenderDevice* device) const;
    unsigned GetDrawCount(RenderDevice* device) const;
    // A zeroed record when `index` is out of range.
    HeadlessDrawRecord GetDraw(RenderDevice* device, unsigned index) const;
    // Keep the indices and vertices of each draw (off by default): a test
    // that reads them turns this on first.
    void SetDrawRecording(RenderDevice* device, bool record) const;
    void ClearDrawLog(RenderDevice* device) const;
    std::vector<HeadlessConstantUpload> GetConstantUploads(RenderDevice* device) const;

private:
    void* m_library = nullptr;
    bool m_valid = false;
    HeadlessGetDeviceCreateCountFunction m_getDeviceCreateCount = nullptr;
    HeadlessGetCreateArgumentsFunction m_getCreateArguments = nullptr;
    HeadlessGetKnobsFunction m_getKnobs = nullptr;
    HeadlessSetKnobsFunction m_setKnobs = nullptr;
    HeadlessSetDisplayModesFunction m_setDisplayModes = nullptr;
    HeadlessGetCountersFunction m_getCounters = nullptr;
    HeadlessGetStateFunction m_getState = nullptr;
    HeadlessGetDrawCountFunction m_getDrawCount = nullptr;
    HeadlessGetDrawFunction m_getDraw = nullptr;
    HeadlessSetDrawRecordingFunction m_setDrawRecording = nullptr;
    HeadlessClearDrawLogFunction m_clearDrawLog = nullptr;
    HeadlessGetConstantUploadCountFunction m_getConstantUploadCount = nullptr;
    HeadlessGetConstantUploadFunction m_getConstantUpload = nullptr;
};

// A headless device bound by name through RenderDevice::Create, initialised,
// with a primary surface of the given size; destroyed with the object.
class ScopedHeadlessDevice
{
public:
    explicit ScopedHeadlessDevice(int width = 64, int height = 32, char const* deviceName = "headless");
    ~ScopedHeadlessDevice();
    ScopedHeadlessDevice(ScopedHeadlessDevice const&) = delete;
    ScopedHeadlessDevice& operator=(ScopedHeadlessDevice const&) = delete;

    RenderDevice* Get() const { return m_device; }
    RenderDevice* operator->() const { return m_device; }
    RenderSurface* GetPrimarySurface() const { return m_primary; }
    HeadlessControl const& Control() const { return m_control; }

private:
    HeadlessControl m_control;
    RenderDevice* m_device = nullptr;
    RenderSurface* m_primary = nullptr;
};

} // namespace GAME::Test
