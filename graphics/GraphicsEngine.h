#pragma once

#include "core/Timer.h"
#include "graphics/GraphicsAlign.h"
#include "graphics/GraphicsEngineSettings.h"
#include "graphics/RenderTypes.h"
#include "resources/Image.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace GAME {

class BaseResourceManager;
class Display;
class EWindow;
class GraphicsCanvas;
class GraphicsResourceManager;
class GraphicsShader2;
class GraphicsTexture;
class Options;
class RenderDevice;
class RenderSurface;
class RenderTexture;
class RenderVertexDeclaration;
class Resource;
class ResourceLoader;
struct DeviceResourceRegistry;
struct Rect;
struct Vec2;

// The per-frame graphics statistics that GetStats fills.
struct GraphicsStats
{
    float workingSetMB = 0;
    float freeVideoMemoryMB = 0;
    float framesPerSecond = 0;
    int32_t faces = 0;
    int32_t facesPerSecond = 0;
    int32_t drawCalls = 0;
    int32_t reflections = 0;
    int32_t renderedLights = 0;
    int32_t shadowCastingLights = 0;
};

enum PixelShaderVersion : int32_t
{
    PIXEL_SHADER_VERSION_NONE = 0,
};

// Owns the render device and what is built directly on it: the graphics
// resource managers, the built-in textures, the basic vertex declaration, the
// primary surface and the one canvas. The engine root creates it, creates the device,
// initialises it, drives it every frame and deletes it; everyone else reaches
// it through Engine::GetGraphicsEngine. Main thread only, but for the device's
// texture and shader creation from the resource loader.
class GraphicsEngine
{
public:
    // Milliseconds between two attempts at the primary surface, and how many.
    static constexpr unsigned kPrimarySurfaceRetryDelay = 100;
    static constexpr int kPrimarySurfaceAttempts = 100;

    GraphicsEngine();
    virtual ~GraphicsEngine();
    GraphicsEngine(GraphicsEngine const&) = delete;
    GraphicsEngine& operator=(GraphicsEngine const&) = delete;

    // Binds and initialises the named device plug-in.
    bool CreateDevice(std::string const& name, bool flag);
    // The device named in the settings, else "direct3d"; then the primary
    // surface, the options' defaults first when the settings give no size.
    bool CreateDevice(EWindow* window, GraphicsEngineSettings const& settings);
    bool Initialize(EWindow* window, GraphicsEngineSettings const& settings, ResourceLoader* loader);
    void Update(bool drawDisplay);
    void PresentSurface();

    // The reset sequence. PreDeviceReset lets the resource loader run out of
    // work and then holds its queue, so that nothing is created on the device
    // until PostDeviceReset lets it go again.
    void PreDeviceReset();
    void PostDeviceReset();
    void ForceDeviceReset();
    void SetResolution(unsigned width, unsigned height);
    // True when it reset the device.
    bool UpdateFromOptions();

    // Option defaults chosen from the device and the monitor.
    void SetOptionsToDefaults(Options* options);
    PixelShaderVersion GetPixelShaderVersion() const;
    int GetMaxNumBones() const;
    // The generation a detail level asks for on a GPU class.
    static RenderGenerationId GetGenerationForDetailLevel(int detailLevel, int gpuClass);

    RenderDevice* GetRenderDevice() const { return m_device; }
    // The loader given to Initialize (the engine's).
    ResourceLoader* GetResourceLoader() const { return m_loader; }
    // Made by Initialize; valid until the graphics engine goes.
    GraphicsCanvas& GetCanvas() const { return *m_canvas; }
    bool HasCanvas() const { return m_canvas != nullptr; }
    // The display drawn every frame; not owned.
    void SetDisplay(Display* display) { m_display = display; }
    Display* GetDisplay() const { return m_display; }
    int GetWidth() const { return m_deviceSettings.width; }
    int GetHeight() const { return m_deviceSettings.height; }
    bool IsFullscreen() const { return (m_deviceSettings.flags & RDF_FULLSCREEN) != 0; }
    RenderDeviceSettings const& GetDeviceSettings() const { return m_deviceSettings; }
    RenderSurface* GetPrimarySurface() const { return m_primarySurface; }
    RenderTexture* GetDefaultTexture() const { return m_defaultTexture; }
    RenderTexture* GetEmptyTexture() const { return m_emptyTexture; }
    GraphicsShader2 const* GetBasicShader() const { return m_basicShader; }
    GraphicsShader2 const* GetOverlayShader() const { return m_overlayShader ? m_overlayShader : m_basicShader; }
    RenderVertexDeclaration* GetBasicVertexDeclaration() const { return m_basicVertexDeclaration; }

    // Resources: each load is matched by one release of the same pointer.
    Resource const* LoadFont(std::string const& name);
    void UnloadFont(Resource const* font);
    GraphicsTexture const* LoadTexture(std::string const& name);
    void UnloadTexture(GraphicsTexture const* texture);
    Resource const* LoadCursorA(std::string const& name);
    void UnloadCursor(Resource const* cursor);
    // Meshes and animations are the scene layer's classes: its hooks make
    // them, and it casts what these give back.
    Resource const* LoadMesh(std::string const& name);
    void UnloadMesh(Resource const* mesh);
    Resource const* LoadAnimation(std::string const& name);
    void UnloadAnimation(Resource const* animation);
    GraphicsShader2 const* LoadShader2(std::string const& name);
    void UnloadShader2(GraphicsShader2 const* shader);
    void UnloadAllResources();
    void UnloadUnreferencedResources();
    void EvictOldResources(unsigned frames);
    void ListLoadedResources();
    void WriteResourceLog(std::FILE* file);
    // The managers, null before Initialize.
    BaseResourceManager* GetFontManager() const;
    BaseResourceManager* GetTextureManager() const;
    BaseResourceManager* GetCursorManager() const;
    BaseResourceManager* GetMeshManager() const;
    BaseResourceManager* GetShaderManager() const;
    BaseResourceManager* GetAnimationManager() const;
    DeviceResourceRegistry const* GetDeviceResourceRegistry() const { return m_registry; }

    // Render switches.
    void EnableShowLights(bool enable) { m_showLights = enable; }
    bool IsShowLightsEnabled() const { return m_showLights; }
    void EnableShowBoundingBoxes(bool enable) { m_showBoundingBoxes = enable; }
    bool IsShowBoundingBoxesEnabled() const { return m_showBoundingBoxes; }
    void EnableRegionList(bool enable) { m_regionList = enable; }
    bool IsRegionListEnabled() const { return m_regionList; }
    void EnableWireframe(bool enable) { m_wireframe = enable; }
    bool IsWireframeEnabled() const { return m_wireframe; }
    void EnableStats(bool enable) { m_stats = enable; }
    bool AreStatsEnabled() const { return m_stats; }
    void EnableFPS(bool enable) { m_fps = enable; }
    bool IsFPSEnabled() const { return m_fps; }
    void EnableShadows(bool enable) { m_shadows = enable; }
    bool AreShadowsEnabled() const;
    void EnableLighting(bool enable) { m_lighting = enable; }
    bool IsLightingEnabled() const { return m_lighting; }
    void EnableRendering(bool enable) { m_rendering = enable; }
    bool IsRenderingEnabled() const { return m_rendering; }
    void EnableReflections(bool enable) { m_reflections = enable; }
    bool AreReflectionsEnabled() const { return m_reflections; }
    void EnableFog(bool enable) { m_fog = enable; }
    bool GetIsFogEnabled() const { return m_fog; }
    void EnableTerrain(bool enable) { m_terrain = enable; }
    bool IsTerrainEnabled() const { return m_terrain; }
    void EnableGrass(bool enable) { m_grass = enable; }
    bool IsGrassEnabled() const { return m_grass; }
    void EnableGridTiles(bool enable) { m_gridTiles = enable; }
    bool AreGridTilesEnabled() const { return m_gridTiles; }
    void EnableMeshes(bool enable) { m_meshes = enable; }
    bool AreMeshesEnabled() const { return m_meshes; }
    void EnableEffects(bool enable) { m_effects = enable; }
    bool AreEffectsEnabled() const { return m_effects; }
    void EnableDecals(bool enable) { m_decals = enable; }
    bool AreDecalsEnabled() const { return m_decals; }
    void EnableWater(bool enable) { m_water = enable; }
    bool IsWaterEnabled() const { return m_water; }
    void EnableTransparency(bool enable) { m_transparency = enable; }
    bool IsTransparencyEnabled() const { return m_transparency; }
    void EnableBloom(bool enable) { m_bloom = enable; }
    bool ArePostEffectsEnabled() const;
    void SetShadowDebugging(bool enable) { m_shadowDebugging = enable; }
    bool GetShadowDebugging() const { return m_shadowDebugging; }
    void SetOptimizationTest(bool enable) { m_optimizationTest = enable; }
    bool GetOptimizationTest() const { return m_optimizationTest; }
    bool UseLowQualityLighting() const { return m_lowQualityLighting; }
    int GetTerrainQuality() const { return m_terrainQuality; }
    void SetTerrainQuality(int quality) { m_terrainQuality = quality; }
    unsigned GetShadowMapSize() const { return m_shadowMapSizes[0]; }
    unsigned GetSmallShadowMapSize() const { return m_shadowMapSizes[1]; }

    // Texture reduction: top mip levels skipped, globally and per folder.
    void SetTextureReduction(int reduction);
    int GetTextureReduction() const { return m_textureReduction; }
    int GetTextureReduction(std::string const& path) const;
    void SetDirectoryTextureReduction(std::string const& directory, int adjustment);

    // Render generation.
    void SetGeneration(char const* name);
    void SetGeneration(RenderGenerationId generation);
    RenderGenerationId GetGenerationId() const { return m_generation; }
    char const* GetGenerationName() const;

    // Counters and statistics.
    void IncrementReflectionCount(int count) { m_reflectionCount += count; }
    void IncrementLightCount(int lights, int rendered, int shadowCasting);
    void GetStats(GraphicsStats& stats) const;
    float GetFramesPerSecond() const { return m_framesPerSecond; }

    // UI scaling from the option uiScale (0.5: none).
    float GetUIScaleFactor() const;
    bool IsUIScalingEnabled() const;
    void GetUIScaledRect(Rect const& in, Rect& out) const;
    Vec2 AlignPositionToScreen(Vec2 const& position, GraphicsXAlign x, GraphicsYAlign y) const;

    // Screenshots. False when the surface cannot be read or the picture
    // cannot be written.
    bool SaveRenderSurface(char const* path, Image::FileFormat format, RenderSurface* surface);
    bool SaveScreenShot(char const* path, Image::FileFormat format);

    void GetSupportedDisplayModes(std::vector<RenderDisplayMode>& modes);
    void BeginPerfEvent(char const* name);
    void EndPerfEvent();

protected:
    // Waits between attempts at the primary surface; tests make it instant.
    virtual void WaitBeforeRetry(unsigned milliseconds);
    // Called once the device is made and initialised, before anything is
    // asked of it, so that a test can set the device up first.
    virtual void OnDeviceCreated() {}

private:
    struct DirectoryReduction
    {
        std::string prefix;
        int adjustment;
    };

    // The device settings the options ask for, starting from the current ones.
    RenderDeviceSettings BuildDeviceSettings(Options const& options) const;
    // The six managers with their captions, in the order logs list them.
    std::array<std::pair<char const*, GraphicsResourceManager*>, 6> GetCaptionedManagers() const;
    void CreateDefaultTextures();
    void DestroyDefaultTextures();
    // The frame's statistics lines, as the two switches ask for them.
    void AddStatisticLines(float budgetMilliseconds, float displayMilliseconds);
    static Options* GetOptions();

    float m_gammaRange[2] = {0.25f, 1.75f};
    float m_brightnessRange[2] = {0.25f, 0.75f};
    float m_contrastRange[2] = {0.25f, 0.75f};
    GraphicsResourceManager* m_animationManager = nullptr;
    DeviceResourceRegistry* m_registry = nullptr;
    GraphicsResourceManager* m_textureManager = nullptr;
    GraphicsResourceManager* m_cursorManager = nullptr;
    GraphicsResourceManager* m_fontManager = nullptr;
    GraphicsResourceManager* m_meshManager = nullptr;
    GraphicsResourceManager* m_shaderManager = nullptr;
    RenderDevice* m_device = nullptr;
    RenderDeviceSettings m_deviceSettings;
    RenderGenerationId m_generation = RGI_UNKNOWN;
    RenderSurface* m_primarySurface = nullptr;
    GraphicsCanvas* m_canvas = nullptr;
    Display* m_display = nullptr;
    Resource const* m_defaultFont = nullptr;
    GraphicsShader2 const* m_overlayShader = nullptr;
    GraphicsShader2 const* m_basicShader = nullptr;
    RenderVertexDeclaration* m_basicVertexDeclaration = nullptr;
    SystemTimer m_frameTimer;
    int m_textureReduction = 0;
    std::vector<DirectoryReduction> m_directoryReductions;

    bool m_showLights = false;
    bool m_showBoundingBoxes = false;
    bool m_regionList = false;
    bool m_wireframe = false;
    bool m_stats = false;
    bool m_fps = false;
    bool m_shadows = false;
    bool m_lighting = false;
    bool m_rendering = false;
    bool m_reflections = false;
    bool m_fog = true;
    bool m_terrain = false;
    bool m_grass = false;
    bool m_gridTiles = false;
    bool m_meshes = false;
    bool m_effects = false;
    bool m_decals = false;
    bool m_water = false;
    bool m_transparency = false;
    bool m_bloom = false;

    int m_terrainQuality = 1;
    bool m_lowQualityLighting = false;
    bool m_shadowDebugging = false;
    bool m_optimizationTest = false;
    int m_facesThisPeriod = 0;
    int m_facesPerSecond = 0;
    int m_reflectionCount = 0;
    int m_lightCount = 0;
    int m_renderedLightCount = 0;
    int m_shadowCastingLightCount = 0;
    float m_framesPerSecond = 0;
    RenderTexture* m_defaultTexture = nullptr;
    RenderTexture* m_emptyTexture = nullptr;
    EWindow* m_window = nullptr;
    unsigned m_shadowMapSizes[2] = {1024, 512};
    bool m_forceFullScreen = false;
    bool m_forceWindowed = false;
    ResourceLoader* m_loader = nullptr;
    bool m_loaderPaused = false;
};

} // namespace GAME
