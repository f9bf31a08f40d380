/*
 * Loads the headless device's module, looks up its exported control functions, and wraps them in
 * calls that return plain values. One flag, set once in the constructor, guards every wrapper:
 * without the full set of exports, getters return defaults and setters do nothing. The scoped
 * device pairs such a control object with a device and its primary surface, and takes both down in
 * its destructor.
 */
#include "tests/support/HeadlessControl.h"

#include "platform/DynamicLibrary.h"
#include "tests/support/ModuleSymbol.h"

namespace GAME::Test {

// The module is loaded by device name plus ".dll".
HeadlessControl::HeadlessControl(std::string const& deviceName)
    : m_library(DynamicLibrary::Load((deviceName + ".dll").c_str()))
{
    // The chain stops at the first export that can't be resolved, leaving the later pointers null.
    // That is why the wrappers test m_valid as a whole and not their own pointer; a new export
    // must join this chain to be covered by it.
    m_valid = m_library && ResolveModuleSymbol(m_library, "HeadlessGetDeviceCreateCount", m_getDeviceCreateCount) &&
              ResolveModuleSymbol(m_library, "HeadlessGetCreateArguments", m_getCreateArguments) &&
              ResolveModuleSymbol(m_library, "HeadlessGetKnobs", m_getKnobs) &&
              ResolveModuleSymbol(m_library, "HeadlessSetKnobs", m_setKnobs) &&
              ResolveModuleSymbol(m_library, "HeadlessSetDisplayModes", m_setDisplayModes) &&
              ResolveModuleSymbol(m_library, "HeadlessGetCounters", m_getCounters) &&
              ResolveModuleSymbol(m_library, "HeadlessGetState", m_getState) &&
              ResolveModuleSymbol(m_library, "HeadlessGetDrawCount", m_getDrawCount) &&
              ResolveModuleSymbol(m_library, "HeadlessGetDraw", m_getDraw) &&
              ResolveModuleSymbol(m_library, "HeadlessSetDrawRecording", m_setDrawRecording) &&
              ResolveModuleSymbol(m_library, "HeadlessClearDrawLog", m_clearDrawLog) &&
              ResolveModuleSymbol(m_library, "HeadlessGetConstantUploadCount", m_getConstantUploadCount) &&
              ResolveModuleSymbol(m_library, "HeadlessGetConstantUpload", m_getConstantUpload);
}

HeadlessControl::~HeadlessControl()
{
    // Runs whether or not m_valid is set, so a module that loaded but lacks an export is released
    // too.
    DynamicLibrary::Free(m_library);
}

int HeadlessControl::GetDeviceCreateCount() const
{
    return m_valid ? m_getDeviceCreateCount() : 0;
}

Engine* HeadlessControl::GetCreateEngine(RenderDevice* device) const
{
    Engine* engine = nullptr;
    // One export reports both creation arguments through pointers; this call asks for the engine
    // and passes null for the flag, and GetCreateFlag does the reverse.
    if (m_valid)
        m_getCreateArguments(device, &engine, nullptr);
    return engine;
}

int HeadlessControl::GetCreateFlag(RenderDevice* device) const
{
    // Without a valid module the result stays -1, which sets "no answer" apart from a flag of 0 or
    // 1.
    int flag = -1;
    if (m_valid)
        m_getCreateArguments(device, nullptr, &flag);
    return flag;
}

HeadlessKnobs HeadlessControl::GetKnobs(RenderDevice* device) const
{
    // Value-initialised, so the caller gets zeroed knobs instead of indeterminate ones when the
    // module isn't valid.
    HeadlessKnobs knobs{};
    if (m_valid)
        m_getKnobs(device, &knobs);
    return knobs;
}

void HeadlessControl::SetKnobs(RenderDevice* device, HeadlessKnobs const& knobs) const
{
    if (m_valid)
        m_setKnobs(device, &knobs);
}

void HeadlessControl::SetDisplayModes(RenderDevice* device, std::vector<RenderDisplayMode> const& modes) const
{
    if (m_valid)
        m_setDisplayModes(device, modes.data(), static_cast<unsigned>(modes.size()));
}

HeadlessCounters HeadlessControl::GetCounters(RenderDevice* device) const
{
    HeadlessCounters counters{};
    if (m_valid)
        m_getCounters(device, &counters);
    return counters;
}

HeadlessState HeadlessControl::GetState(RenderDevice* device) const
{
    HeadlessState state{};
    if (m_valid)
        m_getState(device, &state);
    return state;
}

unsigned HeadlessControl::GetDrawCount(RenderDevice* device) const
{
    return m_valid ? m_getDrawCount(device) : 0;
}

HeadlessDrawRecord HeadlessControl::GetDraw(RenderDevice* device, unsigned index) const
{
    HeadlessDrawRecord record{};
    if (m_valid)
        m_getDraw(device, index, &record);
    return record;
}

void HeadlessControl::SetDrawRecording(RenderDevice* device, bool record) const
{
    // The export takes the switch as a number, 1 for on and 0 for off.
    if (m_valid)
        m_setDrawRecording(device, record ? 1 : 0);
}

void HeadlessControl::ClearDrawLog(RenderDevice* device) const
{
    if (m_valid)
        m_clearDrawLog(device);
}

std::vector<HeadlessConstantUpload> HeadlessControl::GetConstantUploads(RenderDevice* device) const
{
    std::vector<HeadlessConstantUpload> uploads;
    if (!m_valid)
        return uploads;
    // The count is read once and sizes the vector; each upload is then copied into its own slot by
    // index, so the result is a snapshot that later draws don't change.
    uploads.resize(m_getConstantUploadCount(device));
    for (unsigned i = 0; i < uploads.size(); ++i)
        m_getConstantUpload(device, i, &uploads[i]);
    return uploads;
}

// m_control is declared before m_device, so the module is loaded before the device is created and,
// as members are destroyed after the destructor's body, released only after the device is gone.
ScopedHeadlessDevice::ScopedHeadlessDevice(int width, int height, char const* deviceName)
    : m_control(deviceName), m_device(RenderDevice::Create(deviceName, false))
{
    // A device that was created but failed to initialise stays in m_device, so the destructor
    // still destroys it, while GetPrimarySurface returns null. Tests can check for that before
    // drawing.
    if (!m_device || !m_device->Initialize())
        return;
    RenderDeviceSettings settings;
    settings.width = width;
    settings.height = height;
    m_primary = m_device->CreatePrimarySurface(nullptr, settings);
}

ScopedHeadlessDevice::~ScopedHeadlessDevice()
{
    if (m_device) {
        // The surface goes first because it belongs to the device and is destroyed through it.
        m_device->DestroySurface(m_primary);
        RenderDevice::Destroy(m_device);
    }
}

} // namespace GAME::Test
