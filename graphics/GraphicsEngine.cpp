/*
 * Brings up the render device with its primary surface, builds the resource managers, built-in
 * textures, shaders and canvas on it, then draws frames and carries all of that through device
 * resets. The order of calls is CreateDevice, Initialize, then Update and PresentSurface for each
 * frame. The wanted device state lives in m_deviceSettings, which BuildDeviceSettings derives from
 * the options and PostDeviceReset uses to make the primary surface again. Teardown runs against
 * the order of dependence: users of the managers first, then the managers, then the device objects
 * and the device.
 */
#include "graphics/GraphicsEngine.h"

#include "core/Clock.h"
#include "core/Color.h"
#include "core/Log.h"
#include "core/FileUtils.h"
#include "core/ObjectManager.h"
#include "engine/Display.h"
#include "engine/EWindow.h"
#include "engine/EngineAccess.h"
#include "engine/Options.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsCursor.h"
#include "graphics/GraphicsFont2.h"
#include "graphics/GraphicsResourceManager.h"
#include "graphics/GraphicsSceneHooks.h"
#include "graphics/GraphicsShader2.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/RenderDevice.h"
#include "graphics/RenderVertexDeclaration.h"
#include "resources/ResourceLoader.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace GAME {

namespace {

// The fallback device tried once when the named one cannot be made.
constexpr char kFallbackDeviceName[] = "direct3d";
// The device's usage code for the two built-in textures; 0 would make them
// managed textures, which a device shadows in system memory.
constexpr int kBuiltInTextureUsage = 4;

} // namespace

GraphicsEngine::GraphicsEngine()
{
    m_frameTimer.Reset();
}

// Tears down in order of dependence: resources go back to their managers, the canvas goes before
// the managers, and the device goes last because surfaces, textures and the vertex declaration are
// destroyed through it.
GraphicsEngine::~GraphicsEngine()
{
    if (m_shaderManager) {
        m_shaderManager->UnloadResource(m_basicShader);
        m_shaderManager->UnloadResource(m_overlayShader);
    }
    if (m_fontManager)
        m_fontManager->UnloadResource(m_defaultFont);
    m_basicShader = m_overlayShader = nullptr;
    m_defaultFont = nullptr;
    // The canvas gives its shaders back to the managers, so it goes first.
    delete m_canvas;
    m_canvas = nullptr;
    // The loop walks the addresses of the members, so each one is null as soon as its manager is
    // deleted.
    for (GraphicsResourceManager** manager :
         {&m_fontManager, &m_meshManager, &m_shaderManager, &m_textureManager, &m_cursorManager, &m_animationManager}) {
        delete *manager;
        *manager = nullptr;
    }
    // The managers were given this registry, so it can go only after them. It also holds the
    // device pointer, so it goes before the device.
    delete m_registry;
    m_registry = nullptr;
    if (m_device) {
        m_device->DestroyVertexDeclaration(m_basicVertexDeclaration);
        DestroyDefaultTextures();
        if (m_primarySurface)
            m_device->DestroySurface(m_primarySurface);
        RenderDevice::Destroy(m_device);
    }
    // Destruction between PreDeviceReset and PostDeviceReset would otherwise leave the loader's
    // queue held for good. The loader must therefore still exist at this point.
    if (m_loaderPaused && m_loader)
        m_loader->Resume();
}

Options* GraphicsEngine::GetOptions()
{
    return CurrentOptions();
}

void GraphicsEngine::WaitBeforeRetry(unsigned milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

bool GraphicsEngine::CreateDevice(std::string const& name, bool flag)
{
    m_device = RenderDevice::Create(name.c_str(), flag);
    // A device that is made but fails to initialise counts as not made. The next test sees this
    // through m_device, so it counts on Destroy clearing the pointer it is given.
    if (m_device && !m_device->Initialize())
        RenderDevice::Destroy(m_device);
    if (!m_device) {
        Log(LOG_ERROR, gLogGraphics, "Couldn't create rendering device '%s'!", name.c_str());
        return false;
    }
    Log(LOG_NORMAL, "Renderer Initialized: %s", name.c_str());
    OnDeviceCreated();
    return true;
}

// Returns true only once a primary surface exists. After a false return the device may still be
// there, and it stays with this object until the destructor.
bool GraphicsEngine::CreateDevice(EWindow* window, GraphicsEngineSettings const& settings)
{
    m_window = window;
    if (settings.forceFullScreen)
        m_forceFullScreen = true;
    if (settings.forceWindowed)
        m_forceWindowed = true;

    // The fallback is skipped when the named device was already "direct3d", since the same name
    // has just failed.
    bool created = CreateDevice(settings.deviceName, settings.deviceFlag);
    if (!created && settings.deviceName != kFallbackDeviceName)
        created = CreateDevice(kFallbackDeviceName, settings.deviceFlag);
    if (!created) {
        Log(LOG_ERROR, gLogGraphics, "Couldn't initialize render device!");
        return false;
    }

    Options* options = GetOptions();
    if (!options)
        return false;
    // Both sizes must be given. With 1280 by 0, for example, the settings' size is ignored: the
    // options are reset to defaults and saved, and the window takes the default resolution.
    if (settings.width != 0 && settings.height != 0) {
        m_deviceSettings.width = settings.width;
        m_deviceSettings.height = settings.height;
    } else {
        SetOptionsToDefaults(options);
        options->Save(CurrentNormalSettingsPath().c_str());
        Options::Int2 const resolution = options->GetInt2(Options::resolution);
        m_deviceSettings.width = resolution.x;
        m_deviceSettings.height = resolution.y;
        if (m_window) {
            m_window->SetSize(resolution.x, resolution.y, m_window->GetStyle());
            m_window->Center();
        }
    }

    m_deviceSettings.refreshNumerator = settings.refreshNumerator;
    m_deviceSettings.refreshDenominator = settings.refreshDenominator;
    m_deviceSettings.colorFormat = RTF_A8R8G8B8;
    m_deviceSettings.depthFormat = RTF_D24S8;
    m_deviceSettings.flags = (settings.fullScreen ? uint32_t(RDF_FULLSCREEN) : 0u) |
                             (settings.syncToRefresh ? uint32_t(RDF_SYNC_TO_REFRESH) : 0u) |
                             (settings.tripleBuffer ? uint32_t(RDF_TRIPLE_BUFFER) : 0u);

    // Each failed round waits 100 ms, so 100 rounds spend about 10 seconds in waits before giving
    // up. The settings are built anew each round because a failed round may have changed the
    // options.
    for (int attempt = 0; attempt < kPrimarySurfaceAttempts; ++attempt) {
        m_deviceSettings = BuildDeviceSettings(*options);
        m_primarySurface = m_device->CreatePrimarySurface(m_window, m_deviceSettings);
        if (!m_primarySurface) {
            // The saved options may ask for what this display cannot do:
            // their defaults get one more try at once.
            SetOptionsToDefaults(options);
            m_primarySurface = m_device->CreatePrimarySurface(m_window, m_deviceSettings);
            if (m_primarySurface)
                options->Save(CurrentNormalSettingsPath().c_str());
        }
        if (m_primarySurface)
            return true;
        WaitBeforeRetry(kPrimarySurfaceRetryDelay);
        m_device->Initialize();
    }
    Log(LOG_ERROR, gLogGraphics, "Couldn't create the primary rendering surface");
    return false;
}

// Starts from a copy of m_deviceSettings, so whatever is not set here carries over. In editor mode
// that includes the size and the refresh rate; otherwise both come from the options. The flags are
// always rebuilt from zero. Changes no member: the caller decides whether to store the result or
// compare it with the current settings.
RenderDeviceSettings GraphicsEngine::BuildDeviceSettings(Options const& options) const
{
    RenderDeviceSettings settings = m_deviceSettings;
    settings.device = options.GetInt(Options::device);
    int const gpuClass = m_device ? m_device->GetGPUClass() : 0;
    // Deferred rendering counts only on GPU classes 7 and 8, and there it forces anti-aliasing to
    // 0. On another class the option is ignored and the anti-aliasing option holds.
    bool const deferred = options.GetBool(Options::deferredrendering) && (gpuClass == 7 || gpuClass == 8);
    settings.antiAliasing = deferred ? 0 : options.GetInt(Options::antiAliasing);
    settings.anisotropicFiltering = options.GetInt(Options::anisotropicFiltering);
    settings.flags = 0;
    if (!IsEditorMode()) {
        // Forced windowed mode wins over forced full screen and over the option. Without either
        // force, screenMode 0 means full screen.
        if (m_forceFullScreen && !m_forceWindowed)
            settings.flags = RDF_FULLSCREEN;
        else if (options.GetInt(Options::screenMode) == 0 && !m_forceWindowed)
            settings.flags |= RDF_FULLSCREEN;
        Options::Int2 const resolution = options.GetInt2(Options::resolution);
        settings.width = resolution.x;
        settings.height = resolution.y;
        Options::Int2 const refresh = options.GetInt2(Options::refreshRate);
        settings.refreshNumerator = refresh.x;
        settings.refreshDenominator = refresh.y;
    }
    // A zero in either half would leave no usable fraction, so the pair is replaced as a whole:
    // 0/1 and 60/0 both become 60/1.
    if (settings.refreshNumerator == 0 || settings.refreshDenominator == 0) {
        settings.refreshNumerator = 60;
        settings.refreshDenominator = 1;
    }
    if (options.GetBool(Options::syncToRefresh) && !m_forceWindowed)
        settings.flags |= RDF_SYNC_TO_REFRESH;
    if (options.GetBool(Options::tripleBuffer))
        settings.flags |= RDF_TRIPLE_BUFFER;
    if (options.GetBool(Options::detailObjects))
        settings.flags |= RDF_DETAIL_OBJECTS;
    if (options.GetBool(Options::advancedEffects))
        settings.flags |= RDF_ADVANCED_EFFECTS;
    return settings;
}

// Needs a successful CreateDevice first, as the device is used unchecked and the canvas takes the
// primary surface. The window and settings arguments are not used here. The registry comes before
// the managers that receive it, and the managers before the font and shaders loaded through them.
bool GraphicsEngine::Initialize(EWindow*, GraphicsEngineSettings const&, ResourceLoader* loader)
{
    m_loader = loader;
    m_device->SetClearColor(Color(0, 0, 0, 1));
    m_device->Clear(RCF_COLOR, 1.0f);

    m_registry = new DeviceResourceRegistry;
    m_registry->device = m_device;
    // A manager whose resource class the build does not have yet stays empty.
    m_textureManager =
        new GraphicsResourceManager("- TextureResourceManager", loader, &CreateResourceOf<GraphicsTexture>, m_registry);
    m_cursorManager =
        new GraphicsResourceManager("- CursorResourceManager", loader, &CreateResourceOf<GraphicsCursor>, m_registry);
    m_fontManager =
        new GraphicsResourceManager("- FontResourceManager", loader, &CreateResourceOf<GraphicsFont2>, m_registry);
    m_shaderManager =
        new GraphicsResourceManager("- ShaderResourceManager", loader, &CreateResourceOf<GraphicsShader2>, m_registry);
    // Mesh and animation objects are made by functions the scene layer supplies, so this code
    // needs no knowledge of their classes. The animation manager is the one that gets no device
    // registry.
    GraphicsSceneHooks const& scene = GetGraphicsSceneHooks();
    m_meshManager = new GraphicsResourceManager("- MeshResourceManager", loader, scene.createMesh, m_registry);
    m_animationManager =
        new GraphicsResourceManager("- AnimationResourceManager", loader, scene.createAnimation, nullptr);

    m_defaultFont = m_fontManager->LoadResource("fonts/jura.fnt");

    m_wireframe = m_stats = m_fps = m_showLights = false;
    m_shadows = m_lighting = m_rendering = m_reflections = m_fog = m_terrain = m_grass = m_gridTiles = true;
    m_meshes = m_effects = m_decals = m_water = m_transparency = m_bloom = true;

    CreateDefaultTextures();
    Log(LOG_NORMAL, gLogGraphics, "Graphics engine initialized successfully");

    m_basicShader = LoadShader2("Shaders/Basic.ssh");
    m_overlayShader = LoadShader2("Shaders/Overlay.ssh");
    m_basicVertexDeclaration = m_device->CreateVertexDeclaration(
        kBasicVertexElements, sizeof(kBasicVertexElements) / sizeof(kBasicVertexElements[0]));
    m_canvas = new GraphicsCanvas(m_device, m_primarySurface);

    // Must follow the switches above, because it overwrites m_reflections from the options, and
    // the canvas, whose render targets it may recreate.
    UpdateFromOptions();
    m_canvas->QueuePostEffectShaders();

    // A path under "level art/flora/trees" also begins with "level art", so both prefixes fit it.
    // The longer one is entered first.
    for (auto const& [prefix, adjustment] : {std::pair<char const*, int>{"fx", -1},
                                             {"ui", -1},
                                             {"items", -1},
                                             {"level art/flora/trees", 0},
                                             {"level art", -1},
                                             {"terraintextures/grass", -1},
                                             {"terraintextures/plants", -1}})
        SetDirectoryTextureReduction(prefix, adjustment);
    return true;
}

void GraphicsEngine::CreateDefaultTextures()
{
    // 8 by 8 checks, so that a texture that failed to load is plain to see.
    uint8_t checks[64 * 64 * 4];
    for (int i = 0; i < 64; ++i) {
        for (int j = 0; j < 64; ++j) {
            // Bit 3 of i ^ j flips every 8 texels in either direction. Row 0, column 8 gives 8, so
            // the bytes are 255, 255, 0, 255; row 8, column 8 gives 0, so they are 0, 0, 255, 255.
            uint8_t const b = ((i ^ j) & 8) ? 255 : 0;
            uint8_t* texel = checks + (i * 64 + j) * 4;
            texel[0] = b;
            texel[1] = b;
            texel[2] = uint8_t(255 - b);
            texel[3] = 255;
        }
    }
    m_defaultTexture = m_device->CreateTexture(64, 64, RTF_A8R8G8B8, checks, kBuiltInTextureUsage);
    uint8_t grey[16 * 16 * 4];
    std::fill(std::begin(grey), std::end(grey), uint8_t(128));
    m_emptyTexture = m_device->CreateTexture(16, 16, RTF_A8R8G8B8, grey, kBuiltInTextureUsage);
}

void GraphicsEngine::DestroyDefaultTextures()
{
    if (m_defaultTexture)
        m_device->DestroyTexture(m_defaultTexture);
    if (m_emptyTexture)
        m_device->DestroyTexture(m_emptyTexture);
}

// Draws one frame. Without a device or canvas, or when BeginFrame refuses, it returns before any
// drawing and EndFrame is not called. Once BeginFrame succeeds, EndFrame runs even if the display
// is skipped.
void GraphicsEngine::Update(bool drawDisplay)
{
    if (!m_device || !m_canvas)
        return;
    Options* options = GetOptions();
    int const gpuClass = m_device->GetGPUClass();
    if (options && (gpuClass == 7 || gpuClass == 8))
        m_canvas->SetDeferredRendering(options->GetBool(Options::deferredrendering));

    m_reflectionCount = m_lightCount = m_renderedLightCount = m_shadowCastingLightCount = 0;
    long long const budgetStart = GetPerformanceCounter();
    long long const budgetEnd = GetPerformanceCounter();
    if (!m_canvas->BeginFrame())
        return;
    m_device->EnableWireframe(false);
    // Rates are averaged over 15 frames to keep the figures steady. With 250 ms elapsed, 15000 /
    // 250 gives 60 FPS, and 50000 faces give 200000 per second. The minimum of 1 prevents a
    // division by zero.
    if (HasEngine() && CurrentFrameCount() % 15 == 0) {
        m_frameTimer.Update(false);
        int const elapsed = std::max(m_frameTimer.GetElapsedTime(), 1);
        m_framesPerSecond = 15000.0f / float(elapsed);
        m_facesPerSecond = int(std::lround(double(m_facesThisPeriod) * 1000.0 / elapsed));
        m_facesThisPeriod = 0;
        m_reflectionCount = m_lightCount = m_renderedLightCount = m_shadowCastingLightCount = 0;
    }

    if (m_display && !m_device->DeviceLost() && drawDisplay) {
        if (auto const update = GetGraphicsSceneHooks().updateBeforeDisplay)
            update(m_canvas);
        long long const displayStart = GetPerformanceCounter();
        m_display->Render(*m_canvas);
        long long const displayEnd = GetPerformanceCounter();
        if (HasEngine())
            AddStatisticLines(ElapsedMilliseconds(budgetStart, budgetEnd),
                              ElapsedMilliseconds(displayStart, displayEnd));
    }

    // Added after the display is drawn, so this frame's faces count towards the next 15-frame
    // average.
    m_facesThisPeriod += m_device->GetFaceCount();
    m_canvas->GetRenderDevice()->EndFrame();
}

// The two switches are independent: m_fps adds the short block, m_stats the long one, and with
// both on the draw calls and lights appear in each.
void GraphicsEngine::AddStatisticLines(float budgetMilliseconds, float displayMilliseconds)
{
    if (m_fps) {
        AddStatisticLine("%0.0f FPS", double(m_framesPerSecond));
        AddStatisticLine("%u Draw Calls", unsigned(m_device->GetDrawCallCount()));
        AddStatisticLine("%d Lights (%d r, %d sc)", m_lightCount, m_renderedLightCount, m_shadowCastingLightCount);
    }
    if (!m_stats)
        return;
    // The device's own line is a text, never a format.
    AddStatisticLine("%s", m_device->GetStatsText());
    AddStatisticLine("Generation: %s",
                     RenderDevice::GetNameForGeneration(static_cast<RenderGenerationId>(m_device->GetGPUClass())));
    GraphicsStats stats;
    GetStats(stats);
    AddStatisticLine("%0.2f MB physical memory used", double(stats.workingSetMB));
    AddStatisticLine("%0.2f MB video memory free", double(stats.freeVideoMemoryMB));
    AddStatisticLine("%0.2f FPS, %d faces, %02fM faces per second", double(stats.framesPerSecond), stats.faces,
                     double(stats.facesPerSecond) / 1000000.0);
    AddStatisticLine("%d draw calls, %d reflections", stats.drawCalls, stats.reflections);
    AddStatisticLine("%d lights, %d rendered, %d shadow casting", m_lightCount, m_renderedLightCount,
                     m_shadowCastingLightCount);
    ObjectManager* objects = ObjectManager::Get();
    AddStatisticLine("%d objects, %d objects pending delete", int(objects->GetNumObjects()),
                     int(objects->GetNumDeletedObjects()));
    AddStatisticLine(" -Maintain budget %-3.2f", double(budgetMilliseconds));
    AddStatisticLine(" -Display render %-3.2f", double(displayMilliseconds));
}

void GraphicsEngine::PresentSurface()
{
    if (m_device && !m_device->DeviceLost() && m_primarySurface)
        m_device->PresentSurface(m_primarySurface);
}

// Releases what depends on the device: first the loaded resources, then the canvas's share, then
// the built-in textures and the primary surface. PostDeviceReset must follow, or the loader stays
// paused.
void GraphicsEngine::PreDeviceReset()
{
    // The loader must run out of work before it is paused: waiting for it
    // while paused would never end with work queued. Paused, an idle loader
    // has no load in progress and takes none.
    if (m_loader && !m_loaderPaused) {
        // Work can be queued between the wait and the pause, so idleness is checked again once
        // paused. If something slipped in, the loader is resumed to finish it and the round
        // repeats.
        for (;;) {
            m_loader->WaitForIdle();
            m_loader->Pause();
            if (m_loader->IsIdle())
                break;
            m_loader->Resume();
        }
        // Remembers that the pause is ours, so a second call before PostDeviceReset does not pause
        // again and only our own pause is undone.
        m_loaderPaused = true;
    }
    UnloadAllResources();
    if (m_canvas)
        m_canvas->PreDeviceReset();
    if (m_device) {
        DestroyDefaultTextures();
        if (m_primarySurface)
            m_device->DestroySurface(m_primarySurface);
    }
}

// Rebuilds in order of need: the primary surface, which the canvas must be given before its render
// targets are recreated, then the built-in textures. The loader resumes last, so that queued loads
// start only after the rebuilding.
void GraphicsEngine::PostDeviceReset()
{
    if (m_device) {
        m_primarySurface = m_device->CreatePrimarySurface(m_window, m_deviceSettings);
        if (m_primarySurface) {
            if (m_canvas)
                m_canvas->SetPrimarySurface(m_primarySurface);
            CreateDefaultTextures();
        }
    }
    if (m_canvas) {
        m_canvas->RecreateSceneRenderTargets(m_shadowMapSizes[0], m_shadowMapSizes[1]);
        m_canvas->PostDeviceReset();
    }
    if (m_loaderPaused) {
        m_loaderPaused = false;
        m_loader->Resume();
    }
}

void GraphicsEngine::ForceDeviceReset()
{
    Options* options = GetOptions();
    if (!m_device || !options)
        return;
    RenderDeviceSettings settings = BuildDeviceSettings(*options);
    // Full screen is removed from the local copy only; m_deviceSettings keeps its value.
    settings.flags &= ~uint32_t(RDF_FULLSCREEN);
    m_device->ResetDevice(settings);
}

void GraphicsEngine::SetResolution(unsigned width, unsigned height)
{
    // An unchanged size returns early, which spares a costly device reset. The options are not
    // touched, so outside editor mode a later UpdateFromOptions returns to the resolution they
    // hold.
    if (int32_t(width) == m_deviceSettings.width && int32_t(height) == m_deviceSettings.height)
        return;
    m_deviceSettings.width = int32_t(width);
    m_deviceSettings.height = int32_t(height);
    if (m_device)
        m_device->ResetDevice(m_deviceSettings);
}

// Applies the options in one pass, resetting the device only when the derived settings differ from
// the current ones. A changed generation or shadow map size alone does not make it return true.
bool GraphicsEngine::UpdateFromOptions()
{
    Options* options = GetOptions();
    if (!options || !m_device)
        return false;
    m_reflections = options->GetQuality(Options::reflectionQuality) != 0;

    static constexpr unsigned kShadowMapSizes[][2] = {{1024, 256}, {1536, 384}, {2048, 512}, {2048, 1024}};
    int const shadowQuality = options->GetQuality(Options::shadowQuality);
    // Quality 2, for example, gives 2048 and 512. A value outside 0 to 3 has no row and gets the
    // largest pair, 4096 and 2048.
    unsigned const* sizes = shadowQuality >= 0 && shadowQuality <= 3 ? kShadowMapSizes[shadowQuality] : nullptr;
    unsigned const shadowMap = sizes ? sizes[0] : 4096;
    unsigned const smallShadowMap = sizes ? sizes[1] : 2048;
    // Compared before the members are overwritten. The starting sizes, 1024 and 512, match no
    // possible pair, so the first successful pass always finds a change.
    bool const shadowMapsChanged = shadowMap != m_shadowMapSizes[0] || smallShadowMap != m_shadowMapSizes[1];
    m_shadowMapSizes[0] = shadowMap;
    m_shadowMapSizes[1] = smallShadowMap;

    int const textureQuality = options->GetQuality(Options::textureQuality);
    // Lower quality skips more mip levels: quality 0 skips two, 1 skips one, and any other value
    // skips none.
    SetTextureReduction(textureQuality == 0 ? 2 : textureQuality == 1 ? 1 : 0);

    int const detailLevel = options->GetQuality(Options::detailLevel);
    RenderGenerationId const generation = GetGenerationForDetailLevel(detailLevel, m_device->GetGPUClass());
    if (generation != m_generation)
        SetGeneration(generation);
    else if (shadowMapsChanged && m_canvas)
        m_canvas->RecreateSceneRenderTargets(m_shadowMapSizes[0], m_shadowMapSizes[1]);

    m_lowQualityLighting = options->GetQuality(Options::lightingQuality) == 0;
    m_terrainQuality = detailLevel == 0 ? 0 : detailLevel == 1 ? 1 : 2;

    bool reset = false;
    RenderDeviceSettings const settings = BuildDeviceSettings(*options);
    if (!(settings == m_deviceSettings)) {
        Log(LOG_WARNING, "Resetting device due to settings change.");
        // Stored before the reset, because PostDeviceReset makes the primary surface from
        // m_deviceSettings.
        m_deviceSettings = settings;
        m_device->ResetDevice(m_deviceSettings);
        reset = true;
    }

    // Maps an option value from 0 to 1 onto a range and clamps the result. A gamma of 0.5 gives
    // 0.25 + 1.5 * 0.5 = 1.0; a value of 2 stops at the upper end, 1.75.
    auto map = [](float const(&range)[2], float value) {
        return std::clamp(range[0] + (range[1] - range[0]) * value, range[0], range[1]);
    };
    m_device->SetGammaRamp(map(m_brightnessRange, options->GetFloat(Options::brightness)),
                           map(m_contrastRange, options->GetFloat(Options::contrast)),
                           map(m_gammaRange, options->GetFloat(Options::gamma)));
    return reset;
}

} // namespace GAME
