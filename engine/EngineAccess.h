#pragma once

#include "core/Containers.h"

#include <cstdint>
#include <string>

// How the folders above resources/ reach the engine's services without
// including Engine.h: one accessor per service, each reading the current
// engine anew and answering null, 0 or false without one. Engine.h stays for
// the few places that call real engine operations (resets, packets, area
// names). The same threads as the engine getter they read may call them.

namespace GAME {

class AmbianceManager;
class BaseResourceManager;
class ConnectionManager;
class DatabaseArchive;
class Entity;
class FileSystem;
class GraphicsEngine;
class MapChunkCallback;
class NetworkControllerBase;
class NetworkEntityList;
class NetworkShim;
class Options;
class PhysicsEngine2;
class ResourceLoader;
class SceneSource;
class SectorDataManager;
class SoundManager;
class WeatherManager;
class World;
class WorldFrustum;
template <class T> class FilterFunction;
class NetPacket;
enum PACKET_TYPE : uint32_t;

GraphicsEngine* CurrentGraphicsEngine();
// Made on the first call, as the engine's own getter does.
Options* CurrentOptions();
// Only when something has made them already: asking does not make them.
Options* ExistingOptions();
World* CurrentWorld();
FileSystem* CurrentFileSystem();
ResourceLoader* CurrentResourceLoader();
SectorDataManager* CurrentSectorDataManager();
PhysicsEngine2* CurrentPhysicsEngine();
SoundManager* CurrentSoundManager();
AmbianceManager* CurrentAmbianceManager();
WeatherManager* CurrentWeatherManager();
BaseResourceManager* CurrentEffectResourceManager();
BaseResourceManager* CurrentImageResourceManager();
DatabaseArchive* CurrentDatabaseArchive();
ConnectionManager* CurrentConnectionManager();
NetworkControllerBase* CurrentNetworkController();
NetworkEntityList* CurrentNetworkEntityList();
NetworkShim* CurrentNetworkShim();

uint32_t CurrentFrameCount();
// The game timer's elapsed time of this frame in milliseconds.
int CurrentUpdateTime();
// 1 without an engine: effects at full quality.
float CurrentFxQualityModifier();
bool IsEditorMode();
bool IsPSEditorMode();
bool IsNetworkEnabled();
bool IsNetworkServer();
bool IsNetworkClient();
// Work that only means something inside a running engine (the frame rate over
// the engine's frames) asks this.
bool HasEngine();
// Soft particles or ambient occlusion on a device able to read depth back.
bool UsesHighPrecisionDepthBuffer();
float CurrentDefaultShadowBias();
// False without an engine, and the arguments keep the caller's defaults.
bool CurrentSSAOValues(float& strength, float& scale, float& blur);
bool CurrentDepthOfFieldRange(float& nearDistance, float& farDistance);
// The style record of the engine's own text (statistics, debug labels).
std::string const* CurrentUtilityFontStyle();
// Where the user's settings are saved; empty without an engine.
std::string CurrentNormalSettingsPath();
bool AllowsLightRigSpecular();
// Whether the engine has turned off the colour codes in drawn text; false
// without an engine, where text is processed.
bool SkipsCharacterProcessing();
// The engine's world as what the renderer traverses; null without one.
SceneSource* CurrentSceneSource();
bool IsMapRendering();
// Trails queue their debug lines; false without an engine.
bool IsTrailDebugging();
// Which entities are drawn; null draws them all.
FilterFunction<Entity>* CurrentEntityRenderFilter();
// What the editor's map pictures switch while they draw; nothing without an
// engine.
void SetCurrentEntityRenderFilter(FilterFunction<Entity>* filter);
void SetCurrentMapRendering(bool on);
// The reader installed for a map chunk of this id; null without one.
MapChunkCallback* CurrentMapChunkCallback(int chunkId);

// The world's entities inside the frustum, across regions and portals, that
// have had their first update; nothing without an engine or a world.
void CollectWorldEntitiesInFrustum(mem::vector<Entity*>& out, WorldFrustum const& frustum);
// A statistics line of the engine's overlay; nothing without one.
void AddEngineStatisticText(char const* format, ...) __attribute__((format(printf, 1, 2)));

// A packet from the engine's packet creator; null without an engine or creator.
NetPacket* CreateEnginePacket(PACKET_TYPE type);

} // namespace GAME
