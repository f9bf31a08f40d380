/*
 * Chooses starting video options for the installed adapter and maps GPU classes to the generation,
 * pixel shader version and bone limit used for rendering. The defaults grow in one VideoDefaults
 * value: the class gives a first set, the amount of video memory corrects textures and shadows,
 * and a table row for the device id has the last word. Only then are they written to the options,
 * together with fixed values and a display mode matched to the monitor. The remaining functions
 * are plain lookups that change no engine state.
 */
#include "graphics/GraphicsEngine.h"

#include "engine/EWindow.h"
#include "engine/Options.h"
#include "graphics/RenderDevice.h"
#include "platform/WindowSystem.h"

#include <cmath>
#include <vector>

namespace GAME {

namespace {

// The video defaults the hardware asks for.
struct VideoDefaults
{
    int32_t detailLevel;
    int32_t reflectionQuality;
    int32_t textureQuality;
    int32_t shadowQuality;
    int32_t weatherQuality;
    // A single level that is written to both fxQuality and lightingQuality.
    int32_t fxAndLightingQuality;
    bool shadows;
    bool detailObjects;
    bool advancedEffects;
};

// The braces fill VideoDefaults by position, so reordering its fields would silently change the
// meaning of the rows. Class 4, for example, gives level 2 except for textures at 1, with the
// three switches on. An unlisted class gets level 1 throughout, also with the switches on.
VideoDefaults GetClassDefaults(int gpuClass)
{
    switch (gpuClass) {
    case 1:
        return {0, 0, 0, 0, 0, 1, false, false, false};
    case 2:
        return {0, 0, 1, 0, 1, 1, true, false, false};
    case 3:
    case 5:
        return {1, 1, 1, 1, 1, 1, true, false, true};
    case 4:
        return {2, 2, 1, 2, 2, 2, true, true, true};
    case 6:
        return {0, 0, 0, 0, 0, 1, true, false, false};
    case 7:
    case 8:
        return {4, 2, 1, 2, 2, 1, true, true, true};
    default:
        return {1, 1, 1, 1, 1, 1, true, true, true};
    }
}

// Adapters whose class alone asks too much (or too little) of them.
struct AdapterRow
{
    uint32_t deviceId;
    int32_t detailLevel;
    int32_t reflectionQuality;
    int32_t textureQuality;
    int32_t shadowQuality;
    uint8_t shadows;
};

// Rows are matched on the device id alone. The ids are distinct, so the order of the rows has no
// effect.
constexpr AdapterRow kAdapterTable[] = {
    {0x080C, 0, 1, 0, 0, 1}, {0x0808, 0, 1, 0, 0, 1}, {0x0809, 0, 1, 1, 0, 1}, {0x080A, 0, 1, 0, 0, 1},
    {0x080B, 0, 1, 1, 0, 1}, {0x0805, 0, 1, 1, 0, 1}, {0x0807, 0, 1, 1, 0, 1}, {0x0819, 0, 1, 0, 0, 1},
    {0x081A, 0, 1, 1, 0, 1}, {0x0818, 0, 1, 1, 1, 1}, {0x0838, 0, 1, 1, 1, 1}, {0x0801, 0, 1, 1, 1, 1},
    {0x0868, 0, 1, 1, 1, 1}, {0x0866, 0, 1, 1, 1, 1}, {0x0867, 0, 1, 1, 1, 1}, {0x082F, 1, 1, 1, 1, 1},
    {0x0831, 1, 1, 1, 1, 1}, {0x0830, 1, 1, 1, 1, 1}, {0x082A, 1, 1, 1, 1, 1}, {0x0829, 1, 1, 1, 1, 1},
    {0x040D, 0, 0, 0, 0, 0}, {0x040E, 0, 0, 0, 0, 0}, {0x0410, 0, 0, 0, 0, 0},
};
// Adding or removing a row stops the build until this count is changed with it.
static_assert(sizeof(kAdapterTable) / sizeof(kAdapterTable[0]) == 23);

// The cast checks nothing, so the levels in the tables must be values that Options::Quality can
// take.
Options::Quality Q(int32_t value)
{
    return static_cast<Options::Quality>(value);
}

} // namespace

void GraphicsEngine::SetOptionsToDefaults(Options* options)
{
    if (!options || !m_device)
        return;
    VideoDefaults chosen = GetClassDefaults(m_device->GetGPUClass());

    // Bytes become whole mebibytes with the remainder dropped, so a card just short of 96 counts
    // as 95 and falls into the lowest band.
    unsigned const videoMemoryMB = m_device->GetVideoMemorySize() >> 20;
    // Class 4 starts with textures 1 and shadows 2. With 64 MB both become 0, with 128 MB only
    // shadows drop to 1, with 256 MB nothing changes, and with 512 MB textures rise to 2.
    if (videoMemoryMB < 96) {
        chosen.textureQuality = 0;
        chosen.shadowQuality = 0;
    } else if (videoMemoryMB < 192) {
        chosen.shadowQuality = std::min(chosen.shadowQuality, 1);
    } else if (videoMemoryMB >= 512) {
        chosen.textureQuality = 2;
    }

    unsigned const deviceId = m_device->GetDeviceId();
    // This runs after the memory step so that a row overrides it: device 0x080C gets textures 0
    // even with 1024 MB. Weather, effects and lighting, detailObjects and advancedEffects have no
    // column and keep the class's values.
    for (AdapterRow const& row : kAdapterTable) {
        if (row.deviceId == deviceId) {
            chosen.detailLevel = row.detailLevel;
            chosen.reflectionQuality = row.reflectionQuality;
            chosen.textureQuality = row.textureQuality;
            chosen.shadowQuality = row.shadowQuality;
            chosen.shadows = row.shadows != 0;
            break;
        }
    }

    options->SetInt2(Options::windowPosition, {0, 0});
    options->SetQuality(Options::detailLevel, Q(chosen.detailLevel));
    options->SetQuality(Options::reflectionQuality, Q(chosen.reflectionQuality));
    options->SetQuality(Options::textureQuality, Q(chosen.textureQuality));
    options->SetQuality(Options::shadowQuality, Q(chosen.shadowQuality));
    options->SetQuality(Options::weatherQuality, Q(chosen.weatherQuality));
    options->SetQuality(Options::fxQuality, Q(chosen.fxAndLightingQuality));
    options->SetQuality(Options::lightingQuality, Q(chosen.fxAndLightingQuality));
    options->SetBool(Options::shadows, chosen.shadows);
    options->SetBool(Options::detailObjects, chosen.detailObjects);
    options->SetBool(Options::advancedEffects, chosen.advancedEffects);
    options->SetBool(Options::weatherEnabled, true);
    options->SetBool(Options::tripleBuffer, false);
    options->SetBool(Options::cameraShake, true);
    options->SetBool(Options::critMultipliers, false);
    options->SetBool(Options::alphatocoverage, false);
    options->SetBool(Options::softParticles, false);
    options->SetBool(Options::gamepadSupport, false);
    options->SetBool(Options::ambientocclusion, false);
    options->SetBool(Options::fxaa, true);
    options->SetInt(Options::antiAliasing, 1);
    options->SetInt(Options::anisotropicFiltering, 1);
    options->SetInt(Options::screenMode, 0);
    options->SetInt(Options::colorblind, 0);
    options->SetFloat(Options::brightness, 0.5f);
    options->SetFloat(Options::contrast, 0.5f);
    options->SetFloat(Options::gamma, 0.5f);
    options->SetFloat(Options::inactiveUpdateRate, 0.0f);
    options->SetFloat(Options::uiScale, 0.5f);

    // The headless display reports no frequency of its own.
    uint32_t const refresh = 60;

    // These stay zero without a window or monitor information, which makes the size test below
    // fail and keeps the fallback mode.
    int32_t monitorWidth = 0;
    int32_t monitorHeight = 0;
    MonitorInfo monitor;
    if (m_window && WindowSystem::GetMonitorInfo(m_window->GetSystemWindow(), monitor)) {
        monitorWidth = monitor.monitor.right - monitor.monitor.left;
        monitorHeight = monitor.monitor.bottom - monitor.monitor.top;
    }

    // The fallback is 1024x768 at 60/1. It stands when the device lists no modes, when the monitor
    // is not wider than it is high, or when no mode has exactly the monitor's size.
    Options::Int2 resolution{1024, 768};
    Options::Int2 refreshRate{int32_t(refresh), 1};
    std::vector<RenderDisplayMode> modes;
    m_device->GetSupportedDisplayModes(modes);
    if (!modes.empty() && monitorWidth > monitorHeight && monitorHeight > 0) {
        RenderDisplayMode const* matching = nullptr;
        RenderDisplayMode const* fastest = nullptr;
        float fastestRate = 0;
        for (RenderDisplayMode const& mode : modes) {
            if (mode.width <= mode.height || int32_t(mode.width) != monitorWidth ||
                int32_t(mode.height) != monitorHeight)
                continue;
            // A zero denominator counts as rate 0 instead of dividing by zero; such a mode can
            // still be chosen if nothing faster fits.
            float const rate =
                mode.refreshDenominator ? float(mode.refreshNumerator) / float(mode.refreshDenominator) : 0.0f;
            bool const exact = mode.refreshNumerator == refresh && mode.refreshDenominator == 1;
            // Truncation makes this accept rates from 60 up to but not including 61: 60.5 becomes
            // 60 and matches, while 60000/1001 (about 59.94) becomes 59, is a full 1 away and does
            // not. The loop goes on after a match, so the last matching mode wins.
            if (exact || std::fabs(std::trunc(rate) - float(refresh)) < 1.0f)
                matching = &mode;
            // Among equal rates the first mode is kept, because only a strictly higher rate
            // replaces it.
            if (!fastest || rate > fastestRate) {
                fastest = &mode;
                fastestRate = rate;
            }
        }
        // A 60 Hz mode is preferred even when the monitor offers a faster one. The pointers refer
        // into modes, which must stay unchanged until the values are copied out.
        RenderDisplayMode const* chosenMode = matching ? matching : fastest;
        if (chosenMode) {
            resolution = {int32_t(chosenMode->width), int32_t(chosenMode->height)};
            refreshRate = {int32_t(chosenMode->refreshNumerator), int32_t(chosenMode->refreshDenominator)};
        }
    }
    options->SetInt2(Options::resolution, resolution);
    options->SetInt2(Options::refreshRate, refreshRate);
    options->SetInt(Options::device, 0);
}

// Levels 2 to 4 use the adapter's class as its generation. Other levels, including those outside 0
// to 4, go through the switch: class 4 at level 1 gives RGI_GEFORCE4 and at level 0 RGI_GEFORCE3,
// while a class without a case is returned unchanged.
RenderGenerationId GraphicsEngine::GetGenerationForDetailLevel(int detailLevel, int gpuClass)
{
    if (detailLevel >= 2 && detailLevel <= 4)
        return static_cast<RenderGenerationId>(gpuClass);
    switch (gpuClass) {
    case 2:
        return detailLevel == 0 ? RGI_GEFORCE3 : RGI_GEFORCE4;
    case 3:
    case 4:
        return detailLevel == 1 ? RGI_GEFORCE4 : RGI_GEFORCE3;
    case 5:
        return RGI_R200;
    default:
        return static_cast<RenderGenerationId>(gpuClass);
    }
}

// The version does not rise steadily with the generation: 5 gives 5, but 6 gives 4. Comparing
// generations is therefore no substitute for comparing the versions returned here.
PixelShaderVersion GraphicsEngine::GetPixelShaderVersion() const
{
    switch (m_generation) {
    case 1:
        return PixelShaderVersion(1);
    case 2:
        return PixelShaderVersion(3);
    case 3:
    case 5:
        return PixelShaderVersion(5);
    case 4:
        return PixelShaderVersion(6);
    case 6:
        return PixelShaderVersion(4);
    case 7:
    case 8:
        return PixelShaderVersion(7);
    default:
        return PIXEL_SHADER_VERSION_NONE;
    }
}

// Generations 1 and 2 get 24 bones; any other value, even an unknown one, gets 27.
int GraphicsEngine::GetMaxNumBones() const
{
    return m_generation == 1 || m_generation == 2 ? 24 : 27;
}

} // namespace GAME
