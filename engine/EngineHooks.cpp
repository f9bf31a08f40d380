// The hooks through which the folders below the engine reach it (the one
// logging call, the object manager's host index and database, the resource
// system's frames, files and record resources) and the accessors of
// EngineAccess.h through which the folders above reach it. Each reads gEngine
// anew, so they serve whichever engine is current and do nothing without one.
#include "engine/EngineAccess.h"

#include "engine/Engine.h"

#include "core/Log.h"
#include "core/ObjectManager.h"
#include "effects/EffectResource.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsShader2.h"
#include "graphics/GraphicsTexture.h"
#include "network/ConnectionManager.h"
#include "resources/BaseResourceManager.h"
#include "resources/ResourceEngineLink.h"
#include "scene/GraphicsAnim.h"
#include "scene/GraphicsMesh.h"
#include "world/World.h"

#include <cstdarg>

namespace GAME {
namespace {

// The finished text goes in as an argument to "%s", not as the format itself: a percent sign in a
// message such as "50% done" would otherwise be read as a conversion.
void ForwardLogMessage(LogPriority priority, char const* text)
{
    if (gEngine != nullptr)
        gEngine->Log(priority, "%s", text);
}

void ForwardCategorisedMessage(LogPriority priority, uint32_t category, char const* text)
{
    if (gEngine != nullptr)
        gEngine->Log(priority, category, "%s", text);
}

// Takes a line that is already formatted, hence "%s" again; AddEngineStatisticText below is the
// way in for a format with arguments.
void ForwardStatisticLine(char const* text)
{
    if (gEngine != nullptr)
        gEngine->AddStatisticText("%s", text);
}

void ForwardStatisticGraph(char const* name, float value, Color const& color)
{
    if (gEngine != nullptr)
        gEngine->AddStatisticGraph(name, value, color);
}

// Offline, or online without a connection manager, ids carry host 0; an
// unassigned local host (-1) takes the offline host id.
uint32_t CurrentHostIndex()
{
    if (gEngine == nullptr || !gEngine->IsNetworkEnabled())
        return 0;
    ConnectionManager const* manager = gEngine->GetNetworkConnectionManager();
    if (manager == nullptr)
        return 0;
    int const local = manager->GetLocalHostID();
    // A local id of 2 gives 2; a local id of -1 with an offline id of 3 gives 3. Without the test,
    // -1 would turn into 4294967295 in the unsigned result.
    return static_cast<uint32_t>(local != -1 ? local : manager->GetOfflineHostID());
}

// The resource as its own class, so that the record getter's cast back from
// void is exact.
template <class T> void const* LoadAs(BaseResourceManager* manager, std::string const& fileName)
{
    // The cast is unchecked, so the manager passed in must be the one that makes T resources. A
    // null from LoadResource stays null through it.
    return manager ? static_cast<T const*>(manager->LoadResource(fileName)) : nullptr;
}

void const* LoadRecordResourceOfEngine(RecordResourceKind kind, std::string const& fileName)
{
    if (gEngine == nullptr)
        return nullptr;
    // Effects have a manager on the engine itself, so they are answered before the graphics engine
    // is required and can load without one.
    if (kind == RecordResourceKind::Effect)
        return LoadAs<EffectResource>(gEngine->GetEffectResourceManager(), fileName);
    GraphicsEngine* graphics = gEngine->GetGraphicsEngine();
    if (graphics == nullptr)
        return nullptr;
    switch (kind) {
    case RecordResourceKind::Mesh:
        return LoadAs<GraphicsMesh>(graphics->GetMeshManager(), fileName);
    case RecordResourceKind::Shader:
        return LoadAs<GraphicsShader2>(graphics->GetShaderManager(), fileName);
    case RecordResourceKind::Texture:
        return LoadAs<GraphicsTexture>(graphics->GetTextureManager(), fileName);
    case RecordResourceKind::Animation:
        return LoadAs<GraphicsAnim>(graphics->GetAnimationManager(), fileName);
    // Already answered above; named here so that the switch lists this kind too.
    case RecordResourceKind::Effect:
        break;
    }
    return nullptr;
}

bool CurrentExpansionEnabled(uint32_t expansion)
{
    if (gEngine == nullptr)
        return false;
    // Only 1 and 2 name an expansion; another number, such as 0 or 3, answers false.
    return expansion == 1 ? gEngine->IsExpansion1Loaded() : expansion == 2 && gEngine->IsExpansion2Loaded();
}

} // namespace

// The pattern of the accessors below: gEngine is read at each call, and null can mean no engine or
// an engine without that service. Fetch the pointer again rather than keeping it across a change
// of engine.
GraphicsEngine* CurrentGraphicsEngine()
{
    return gEngine ? gEngine->GetGraphicsEngine() : nullptr;
}

Options* CurrentOptions()
{
    return gEngine ? gEngine->GetOptions() : nullptr;
}

Options* ExistingOptions()
{
    // HasOptions has to be asked first, because GetOptions would make the options and the answer
    // would then never be null for a running engine.
    return gEngine && gEngine->HasOptions() ? gEngine->GetOptions() : nullptr;
}

World* CurrentWorld()
{
    return gEngine ? gEngine->GetWorld() : nullptr;
}

FileSystem* CurrentFileSystem()
{
    return gEngine ? gEngine->GetFileSystem() : nullptr;
}

ResourceLoader* CurrentResourceLoader()
{
    return gEngine ? gEngine->GetResourceLoader() : nullptr;
}

SectorDataManager* CurrentSectorDataManager()
{
    return gEngine ? gEngine->GetSectorDataManager() : nullptr;
}

PhysicsEngine2* CurrentPhysicsEngine()
{
    return gEngine ? gEngine->GetPhysicsEngine() : nullptr;
}

SoundManager* CurrentSoundManager()
{
    return gEngine ? gEngine->GetSoundManager() : nullptr;
}

AmbianceManager* CurrentAmbianceManager()
{
    return gEngine ? gEngine->GetAmbianceManager() : nullptr;
}

WeatherManager* CurrentWeatherManager()
{
    return gEngine ? gEngine->GetWeatherManager() : nullptr;
}

BaseResourceManager* CurrentEffectResourceManager()
{
    return gEngine ? gEngine->GetEffectResourceManager() : nullptr;
}

BaseResourceManager* CurrentImageResourceManager()
{
    return gEngine ? gEngine->GetImageResourceManager() : nullptr;
}

// Also installed as an object manager hook in InstallLibraryHooks, so its signature must keep
// matching that hook.
DatabaseArchive* CurrentDatabaseArchive()
{
    return gEngine ? gEngine->GetDatabaseArchive() : nullptr;
}

ConnectionManager* CurrentConnectionManager()
{
    return gEngine ? gEngine->GetNetworkConnectionManager() : nullptr;
}

NetworkControllerBase* CurrentNetworkController()
{
    return gEngine ? gEngine->GetNetworkController() : nullptr;
}

NetworkEntityList* CurrentNetworkEntityList()
{
    return gEngine ? gEngine->GetNetworkEntityList() : nullptr;
}

void CollectWorldEntitiesInFrustum(mem::vector<Entity*>& out, WorldFrustum const& frustum)
{
    // Without a world the list is left as the caller passed it, not emptied.
    if (World const* world = CurrentWorld())
        world->GetEntitiesInFrustum(out, frustum, false, ENTITY_LIST_UPDATED, false, true);
}

void AddEngineStatisticText(char const* format, ...)
{
    // Leaves before va_start, so no path skips the matching va_end.
    if (!gEngine)
        return;
    va_list arguments;
    va_start(arguments, format);
    // A variadic function cannot hand its "..." on to another one, so the arguments travel as a
    // va_list to the V form.
    gEngine->AddStatisticTextV(format, arguments);
    va_end(arguments);
}

NetworkShim* CurrentNetworkShim()
{
    return gEngine ? gEngine->GetNetworkShim() : nullptr;
}

// The resource system calls this too, as its source of frame numbers, through InstallLibraryHooks.
uint32_t CurrentFrameCount()
{
    return gEngine ? gEngine->GetFrameCount() : 0;
}

int CurrentUpdateTime()
{
    return gEngine ? gEngine->GetUpdateTime() : 0;
}

float CurrentFxQualityModifier()
{
    return gEngine ? gEngine->GetFxQualityModifier() : 1.0f;
}

bool IsEditorMode()
{
    return gEngine && gEngine->IsEditorMode();
}

bool IsPSEditorMode()
{
    return gEngine && gEngine->IsPSEditorMode();
}

bool IsNetworkEnabled()
{
    return gEngine && gEngine->IsNetworkEnabled();
}

bool IsNetworkServer()
{
    return gEngine && gEngine->IsNetworkServer();
}

bool IsNetworkClient()
{
    return gEngine && gEngine->IsNetworkClient();
}

bool HasEngine()
{
    return gEngine != nullptr;
}

bool UsesHighPrecisionDepthBuffer()
{
    return gEngine && gEngine->GetUseHighPrecisionDepthBuffer();
}

float CurrentDefaultShadowBias()
{
    return gEngine ? gEngine->GetDefaultShadowBias() : 0.0f;
}

bool CurrentSSAOValues(float& strength, float& scale, float& blur)
{
    if (gEngine == nullptr)
        return false;
    // The three values are written together or not at all, so a caller does not see a mixture of
    // its defaults and the engine's settings.
    strength = gEngine->GetSSAOStrength();
    scale = gEngine->GetSSAOScale();
    blur = gEngine->GetSSAOBlur();
    return true;
}

bool CurrentDepthOfFieldRange(float& nearDistance, float& farDistance)
{
    if (gEngine == nullptr)
        return false;
    gEngine->GetDepthOfFieldRange(nearDistance, farDistance);
    return true;
}

std::string const* CurrentUtilityFontStyle()
{
    // Points at the string the engine's getter refers to, not at a copy, so it should not be kept
    // past the engine.
    return gEngine ? &gEngine->GetUtilityFontStyle() : nullptr;
}

std::string CurrentNormalSettingsPath()
{
    // Returned by value, so unlike the font style above it can be kept after the engine is gone.
    return gEngine ? gEngine->GetNormalSettingsPath() : std::string();
}

bool AllowsLightRigSpecular()
{
    return gEngine && gEngine->AllowLightrigSpec();
}

bool SkipsCharacterProcessing()
{
    // The engine's flag has the opposite sense, so it is negated by itself. Negating the whole
    // expression would answer true without an engine, and colour codes would then go unprocessed.
    return gEngine && !gEngine->DoCharacterProcessing();
}

SceneSource* CurrentSceneSource()
{
    // The conversion to the base class needs World's full definition, which is why World.h is
    // included. A null world stays null through it.
    return CurrentWorld();
}

bool IsMapRendering()
{
    return gEngine && gEngine->IsMapRendering();
}

bool IsTrailDebugging()
{
    return gEngine && gEngine->GetTrailDebugging();
}

FilterFunction<Entity>* CurrentEntityRenderFilter()
{
    // Null stands for both no engine and no filter; callers need not tell them apart, as both draw
    // every entity.
    return gEngine ? gEngine->GetEntityRenderFilter() : nullptr;
}

// To restore the earlier filter afterwards, read CurrentEntityRenderFilter before calling this;
// the old one is not handed back.
void SetCurrentEntityRenderFilter(FilterFunction<Entity>* filter)
{
    if (gEngine != nullptr)
        gEngine->SetEntityRenderFilter(filter);
}

void SetCurrentMapRendering(bool on)
{
    if (gEngine != nullptr)
        gEngine->SetMapRendering(on);
}

MapChunkCallback* CurrentMapChunkCallback(int chunkId)
{
    if (gEngine == nullptr)
        return nullptr;
    auto const& callbacks = gEngine->GetChunkCallbackMap();
    // Using find leaves the map unchanged for an unknown id, which simply ends in null.
    auto const found = callbacks.find(chunkId);
    return found != callbacks.end() ? found->second : nullptr;
}

NetPacket* CreateEnginePacket(PACKET_TYPE type)
{
    return gEngine ? gEngine->CreateNetPacket(type) : nullptr;
}

// The installed functions hold no pointer to this engine but look up gEngine when called, so they
// go on working for a later engine and do nothing while gEngine is null.
void Engine::InstallLibraryHooks()
{
    // The braces fill the hook structures by position, so the functions must stay in the order of
    // the members they are meant for.
    SetLogSink({&ForwardLogMessage, &ForwardCategorisedMessage, &ForwardStatisticLine, &ForwardStatisticGraph});
    SetObjectManagerHooks({&CurrentHostIndex, &CurrentDatabaseArchive});
    SetResourceEngineServices(
        {&CurrentFrameCount, &CurrentFileSystem, &LoadRecordResourceOfEngine, &CurrentExpansionEnabled});
}

} // namespace GAME
