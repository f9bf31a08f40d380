/*
 * Passes load, unload and upkeep requests to one resource manager per kind of asset, and applies
 * the settings whose change makes loaded assets out of date. A null manager turns a load into a
 * null result and an unload into nothing. Texture reduction and render generation are stored first
 * and the managers emptied after, so that whatever loads next is made with the new value. The
 * other functions collect statistics, turn the UI scale option into sizes and copy a surface into
 * an image file.
 */
#include "graphics/GraphicsEngine.h"

#include "core/Color.h"
#include "core/FileUtils.h"
#include "core/Log.h"
#include "core/PathUtils.h"
#include "core/Rect.h"
#include "core/Vec2.h"
#include "engine/EngineAccess.h"
#include "engine/Options.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsResourceManager.h"
#include "graphics/GraphicsSceneHooks.h"
#include "graphics/GraphicsShader2.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/RenderDevice.h"
#include "graphics/RenderSurface.h"
#include "resources/BaseResourceManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

namespace GAME {

namespace {

// The result has the base type; LoadTexture and LoadShader2 cast it, which holds only while their
// manager makes nothing else.
Resource const* LoadFrom(GraphicsResourceManager* manager, std::string const& name)
{
    return manager ? manager->LoadResource(name) : nullptr;
}

// Only the manager is tested here. The resource goes on as given, so it has to be one that the
// same manager loaded.
void UnloadFrom(GraphicsResourceManager* manager, Resource const* resource)
{
    if (manager)
        manager->UnloadResource(resource);
}

} // namespace

Resource const* GraphicsEngine::LoadFont(std::string const& name)
{
    return LoadFrom(m_fontManager, name);
}

void GraphicsEngine::UnloadFont(Resource const* font)
{
    UnloadFrom(m_fontManager, font);
}

GraphicsTexture const* GraphicsEngine::LoadTexture(std::string const& name)
{
    // The manager's factory makes only textures.
    return static_cast<GraphicsTexture const*>(LoadFrom(m_textureManager, name));
}

void GraphicsEngine::UnloadTexture(GraphicsTexture const* texture)
{
    UnloadFrom(m_textureManager, texture);
}

Resource const* GraphicsEngine::LoadCursorA(std::string const& name)
{
    return LoadFrom(m_cursorManager, name);
}

void GraphicsEngine::UnloadCursor(Resource const* cursor)
{
    UnloadFrom(m_cursorManager, cursor);
}

Resource const* GraphicsEngine::LoadMesh(std::string const& name)
{
    return LoadFrom(m_meshManager, name);
}

void GraphicsEngine::UnloadMesh(Resource const* mesh)
{
    UnloadFrom(m_meshManager, mesh);
}

Resource const* GraphicsEngine::LoadAnimation(std::string const& name)
{
    return LoadFrom(m_animationManager, name);
}

void GraphicsEngine::UnloadAnimation(Resource const* animation)
{
    UnloadFrom(m_animationManager, animation);
}

GraphicsShader2 const* GraphicsEngine::LoadShader2(std::string const& name)
{
    // The manager's factory makes only shaders.
    return static_cast<GraphicsShader2 const*>(LoadFrom(m_shaderManager, name));
}

void GraphicsEngine::UnloadShader2(GraphicsShader2 const* shader)
{
    UnloadFrom(m_shaderManager, shader);
}

// Like the getters below, this can return null and the caller has to test it.
BaseResourceManager* GraphicsEngine::GetFontManager() const
{
    return m_fontManager;
}

BaseResourceManager* GraphicsEngine::GetTextureManager() const
{
    return m_textureManager;
}

BaseResourceManager* GraphicsEngine::GetCursorManager() const
{
    return m_cursorManager;
}

BaseResourceManager* GraphicsEngine::GetMeshManager() const
{
    return m_meshManager;
}

// GraphicsFont2 both takes its shader from this manager and gives it back here.
BaseResourceManager* GraphicsEngine::GetShaderManager() const
{
    return m_shaderManager;
}

BaseResourceManager* GraphicsEngine::GetAnimationManager() const
{
    return m_animationManager;
}

void GraphicsEngine::UnloadAllResources()
{
    // The engine's own managers go first: their effects hold textures of ours.
    for (BaseResourceManager* manager : {CurrentEffectResourceManager(), CurrentImageResourceManager()}) {
        if (manager)
            manager->UnloadAllResources();
    }
    // A font gives its shader back to the shader manager in Destroy, so fonts are emptied while
    // that manager still holds its shaders.
    for (GraphicsResourceManager* manager :
         {m_fontManager, m_meshManager, m_shaderManager, m_textureManager, m_cursorManager, m_animationManager}) {
        if (manager)
            manager->UnloadAllResources();
    }
    if (m_device)
        m_device->SetClearColor(Color(0, 0, 0, 1));
}

// Covers the six managers of this engine; the effect and image managers that UnloadAllResources
// also empties are not touched.
void GraphicsEngine::UnloadUnreferencedResources()
{
    for (GraphicsResourceManager* manager :
         {m_fontManager, m_meshManager, m_shaderManager, m_textureManager, m_cursorManager, m_animationManager}) {
        if (manager)
            manager->UnloadUnreferencedResources();
    }
}

// With frames at 300 the first group gets (300, 600, 0, 200) and the second (300, 4294967295, 0,
// 0). The doubling is unsigned, so frames has to stay below 2^31 or it wraps to a small number.
void GraphicsEngine::EvictOldResources(unsigned frames)
{
    for (GraphicsResourceManager* manager : {m_textureManager, m_cursorManager, m_meshManager}) {
        if (manager)
            manager->EvictOldResources(frames, 2 * frames, 0, 200);
    }
    for (GraphicsResourceManager* manager : {m_fontManager, m_shaderManager, m_animationManager}) {
        if (manager)
            manager->EvictOldResources(frames, uint32_t(-1), 0, 0);
    }
}

// The one table of captions and order behind both reports below. An entry can hold a null manager,
// so users test it. The array size is part of the return type and changes with the number of
// entries.
std::array<std::pair<char const*, GraphicsResourceManager*>, 6> GraphicsEngine::GetCaptionedManagers() const
{
    return {{{"Fonts", m_fontManager},
             {"Meshes", m_meshManager},
             {"Shaders", m_shaderManager},
             {"Textures", m_textureManager},
             {"Cursors", m_cursorManager},
             {"Animations", m_animationManager}}};
}

// A missing manager still gets its caption and rule here, whereas WriteResourceLog leaves it out
// altogether.
void GraphicsEngine::ListLoadedResources()
{
    Log(LOG_NORMAL, "Loaded Resources");
    // The temporary string lives until the call ends, so its c_str() stays valid for Log.
    Log(LOG_NORMAL, "%s", std::string(49, '=').c_str());
    Log(LOG_NORMAL, "\n");
    for (auto const& [caption, manager] : GetCaptionedManagers()) {
        Log(LOG_NORMAL, "%s", caption);
        Log(LOG_NORMAL, "%s", std::string(49, '-').c_str());
        if (manager)
            manager->ListLoadedResources();
        Log(LOG_NORMAL, "\n");
    }
}

void GraphicsEngine::WriteResourceLog(std::FILE* file)
{
    for (auto const& [caption, manager] : GetCaptionedManagers()) {
        if (manager)
            manager->WriteResourceLog(caption, file);
    }
}

// The engine's own switch and the option must both be on; without an Options object the answer is
// false.
bool GraphicsEngine::AreShadowsEnabled() const
{
    Options* options = GetOptions();
    return m_shadows && options && options->GetBool(Options::shadows);
}

// Here the engine's bloom switch stands for all post effects, joined with the advanced effects
// option.
bool GraphicsEngine::ArePostEffectsEnabled() const
{
    Options* options = GetOptions();
    return m_bloom && options && options->GetBool(Options::advancedEffects);
}

// An equal value returns at once, which spares a needless reload of the textures.
void GraphicsEngine::SetTextureReduction(int reduction)
{
    if (reduction == m_textureReduction)
        return;
    m_textureReduction = reduction;
    if (m_textureManager)
        m_textureManager->UnloadAllResources();
}

// The first match wins, and the list runs from longest prefix to shortest, so the most specific
// directory decides. With a global reduction of 1, an adjustment of 1 gives 2, and one of -3 gives
// 0 rather than -2. The path is compared as it stands, so it has to be in the form
// NormalizeFileName gives.
int GraphicsEngine::GetTextureReduction(std::string const& path) const
{
    int adjustment = 0;
    for (DirectoryReduction const& entry : m_directoryReductions) {
        if (path.compare(0, entry.prefix.size(), entry.prefix) == 0) {
            adjustment = entry.adjustment;
            break;
        }
    }
    return std::max(0, adjustment + m_textureReduction);
}

// Replaces the adjustment of a known directory or adds a new one. Loaded textures are left as they
// are; the change reaches those loaded later.
void GraphicsEngine::SetDirectoryTextureReduction(std::string const& directory, int adjustment)
{
    std::string prefix = directory;
    NormalizeFileName(prefix);
    for (DirectoryReduction& entry : m_directoryReductions) {
        if (entry.prefix == prefix) {
            entry.adjustment = adjustment;
            return;
        }
    }
    // Stops at the first prefix that is not longer, which keeps the order GetTextureReduction
    // relies on. Among lengths 12, 8 and 5, a new 8 goes in before the old 8; two different
    // prefixes of equal length cannot match the same path, so their order is free.
    auto position = m_directoryReductions.begin();
    while (position != m_directoryReductions.end() && position->prefix.size() > prefix.size())
        ++position;
    m_directoryReductions.insert(position, DirectoryReduction{prefix, adjustment});
}

// If the lookup gives RGI_UNKNOWN, the overload below logs it and keeps the present generation.
void GraphicsEngine::SetGeneration(char const* name)
{
    SetGeneration(RenderDevice::GetGenerationForName(name));
}

void GraphicsEngine::SetGeneration(RenderGenerationId generation)
{
    if (generation == RGI_UNKNOWN) {
        Log(LOG_ERROR, "Invalid Render Generation!");
        return;
    }
    if (generation == m_generation)
        return;
    // Stored before anything is emptied, so the reload hook and later loads already see the new
    // generation.
    m_generation = generation;
    if (m_shaderManager)
        m_shaderManager->UnloadAllResources();
    if (m_meshManager)
        m_meshManager->UnloadAllResources();
    // The hook is optional. It runs after shaders and meshes are emptied but before textures and
    // cursors are.
    if (auto const reload = GetGraphicsSceneHooks().reloadGenerationDependentData)
        reload();
    if (m_textureManager)
        m_textureManager->UnloadAllResources();
    if (m_cursorManager)
        m_cursorManager->UnloadAllResources();
    // A canvas implies a device: m_device is used here without a test.
    if (m_canvas) {
        m_device->SetClearColor(Color(0, 0, 0, 1));
        // The renderer's targets (their formats, shared depth) follow the
        // generation: start-up always lands here, with none made yet.
        m_canvas->RecreateSceneRenderTargets(m_shadowMapSizes[0], m_shadowMapSizes[1]);
    }
}

char const* GraphicsEngine::GetGenerationName() const
{
    return RenderDevice::GetNameForGeneration(m_generation);
}

// Adds to running totals, so callers pass what is new and not the sum so far.
void GraphicsEngine::IncrementLightCount(int lights, int rendered, int shadowCasting)
{
    m_lightCount += lights;
    m_renderedLightCount += rendered;
    m_shadowCastingLightCount += shadowCasting;
}

// Without a device its figures read as zero. Byte counts become megabytes of 1024 * 1024, so
// 268435456 bytes show as 256.
void GraphicsEngine::GetStats(GraphicsStats& stats) const
{
    stats.workingSetMB = float(GetProcessMemoryUsage()) / (1024.0f * 1024.0f);
    stats.freeVideoMemoryMB = m_device ? float(m_device->GetFreeVideoMemory()) / (1024.0f * 1024.0f) : 0.0f;
    stats.framesPerSecond = m_framesPerSecond;
    stats.faces = m_device ? m_device->GetFaceCount() : 0;
    stats.facesPerSecond = m_facesPerSecond;
    stats.drawCalls = m_device ? m_device->GetDrawCallCount() : 0;
    stats.reflections = m_reflectionCount;
    stats.renderedLights = m_renderedLightCount;
    stats.shadowCastingLights = m_shadowCastingLightCount;
}

// The option's middle, 0.5, means no scaling, and the two halves have different slopes: 0 gives
// 0.7, 0.25 gives 0.85, 0.75 gives 1.4 and 1 gives 1.8. Values outside 0 to 1 are not clamped and
// carry on along the same lines.
float GraphicsEngine::GetUIScaleFactor() const
{
    Options* options = GetOptions();
    float const s = ((options ? options->GetFloat(Options::uiScale) : 0.5f) - 0.5f) * 2.0f;
    return s < 0 ? 1.0f + 0.3f * s : 1.0f + 0.8f * s;
}

// 0.5 is exact in binary, so the plain comparison works; it is the value for which the factor is
// 1.
bool GraphicsEngine::IsUIScalingEnabled() const
{
    Options* options = GetOptions();
    return options && options->GetFloat(Options::uiScale) != 0.5f;
}

// Sizes are rounded to whole pixels while the position keeps its fraction: at factor 1.4 a width
// of 11 becomes 15.4 and then 15, and 12 becomes 16.8 and then 17. Each field is read before it is
// written, so in and out may be the same object.
void GraphicsEngine::GetUIScaledRect(Rect const& in, Rect& out) const
{
    float const factor = GetUIScaleFactor();
    out.x = in.x * factor;
    out.y = in.y * factor;
    out.width = std::floor(in.width * factor + 0.5f);
    out.height = std::floor(in.height * factor + 0.5f);
}

Vec2 GraphicsEngine::AlignPositionToScreen(Vec2 const& position, GraphicsXAlign x, GraphicsYAlign y) const
{
    Vec2 aligned = position;
    // A negative size would wrap to a huge unsigned number, so it is raised to 0 first.
    GraphicsAlign(unsigned(std::max(m_deviceSettings.width, 0)), unsigned(std::max(m_deviceSettings.height, 0)), x, y,
                  aligned.x, aligned.y);
    return aligned;
}

// The picture takes its size from the device settings, whichever surface is given.
bool GraphicsEngine::SaveRenderSurface(char const* path, Image::FileFormat format, RenderSurface* surface)
{
    if (!m_device || !surface || m_deviceSettings.width <= 0 || m_deviceSettings.height <= 0)
        return false;
    int const width = m_deviceSettings.width;
    int const height = m_deviceSettings.height;
    // Widened before multiplying, so a large screen cannot overflow int. An allocation that fails
    // gives null instead of throwing, and the function returns false.
    size_t const pixelCount = size_t(width) * size_t(height);
    std::unique_ptr<Pixel[]> pixels(new (std::nothrow) Pixel[pixelCount]);
    if (!pixels)
        return false;
    // The primary surface is read through the device's frame buffer; other surfaces read their own
    // pixels.
    bool const read = surface == m_primarySurface ? m_device->ReadFrameBuffer(pixels.get(), width, height)
                                                  : surface->ReadPixels(pixels.get(), width, height, RTF_A8R8G8B8);
    if (!read)
        return false;
    // The device gives blue first; the picture wants red first.
    for (size_t i = 0; i < pixelCount; ++i)
        std::swap(pixels[i].b, pixels[i].r);
    Image image;
    if (!image.Create(uint32_t(width), uint32_t(height), Image::Format_RGBA, pixels.get()))
        return false;
    image.FlipVertically();
    return image.Save(path, format) == Image::Error_None;
}

// With no primary surface yet, the null test in SaveRenderSurface makes this false.
bool GraphicsEngine::SaveScreenShot(char const* path, Image::FileFormat format)
{
    return SaveRenderSurface(path, format, m_primarySurface);
}

// Without a device the list keeps whatever the caller had in it.
void GraphicsEngine::GetSupportedDisplayModes(std::vector<RenderDisplayMode>& modes)
{
    if (m_device)
        m_device->GetSupportedDisplayModes(modes);
}

void GraphicsEngine::BeginPerfEvent(char const* name)
{
    if (m_device)
        m_device->BeginPerfEvent(name);
}

void GraphicsEngine::EndPerfEvent()
{
    if (m_device)
        m_device->EndPerfEvent();
}

} // namespace GAME
