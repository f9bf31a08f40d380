#pragma once

#include "core/Color.h"
#include "core/CriticalSection.h"
#include "core/Log.h"
#include "core/ThreadMonitor.h"
#include "core/Timer.h"
#include "engine/Display.h"
#include "engine/GameInfo.h"
#include "engine/LogPriority.h"
#include "engine/OverlayActivity.h"
#include "resources/Image.h"
#include "resources/SaveManager.h"

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace GAME {

class AmbianceManager;
class BaseResourceManager;
class ConnectionManager;
struct SessionDescription;
class DatabaseArchive;
class DebugLog;
class DisplayWidget;
class Entity;
class EWindow;
class FileSystem;
class GraphicsEngine;
class InputDevice;
class LuaManager;
class PhysicsEngine2;
class MapChunkCallback;
class NetPacket;
class NetworkControllerBase;
class NetworkEntityList;
class NetworkPacketCreatorBase;
class NetworkShim;
class Options;
class PathMeshErrorBuffer;
class NetworkDisplay;
class ProfilerDisplay;
class Region;
class ResetObject;
class ResourceLoader;
class SectorDataManager;
class SingletonManager;
class SoundManager;
class StatisticsWidget;
class RenderDebugger;
class PerfTracker;
class WorldVec3;
class WeatherManager;
class World;
class WorldFrustum;
struct GraphicsEngineSettings;
enum PACKET_TYPE : uint32_t;
template <class T> class FilterFunction;

// The kind of a cinematic text; its values are the host's.
enum CinematicTextType : int32_t
{
};

// A title and text the host shows over a cinematic.
struct CinematicText
{
    std::wstring title;
    std::wstring text;
    CinematicTextType type{};
    Color color;
};
struct Sphere;

// The root object of the library. The host constructs exactly one, stores its
// address in `gEngine` (the library never assigns it), sets the paths and
// drives it frame by frame from its main thread. Logging may be called from
// any thread; everything else belongs to the main thread.
class Engine
{
public:
    Engine();
    virtual ~Engine();
    Engine(Engine const&) = delete;
    Engine& operator=(Engine const&) = delete;

    // The start-up: opens the log files and creates every manager in a fixed
    // order. Called once, after the paths are set. `window` is null for a
    // process without a window (a server or a tool); `unused` is ignored.
    virtual void Initialize(EWindow* window, GraphicsEngineSettings const& settings, bool editorMode,
                            FileSystem* fileSystem, std::string const& unused, bool modActive, bool atomicCommit,
                            std::string const& soundPluginName, bool expansion1, bool expansion2);

    // The frame: Update (simulation), Render (drawing), PresentSurface.
    // `viewerBounds` and `viewerFrustum` may be null; `networkFrustum` is
    // used only by the network debug view.
    void Update(Sphere const* viewerBounds, WorldFrustum const* viewerFrustum, bool updateWorld,
                WorldFrustum const* networkFrustum);
    void Render();
    void PresentSurface();
    // The frame time: the game timer's delta, in milliseconds.
    int GetUpdateTime() const { return m_gameTimer.GetElapsedTime(); }
    void EnableTimeSmoothing(bool enable) { m_timeSmoothing = enable; }
    void ShowThreadMonitor(bool show) { m_showThreadMonitor = show; }
    ThreadMonitor const& GetThreadMonitor() const { return m_threadMonitor; }
    // Ignored while this engine is the network server.
    void SetIdle(bool idle);
    bool GetIdle() const { return m_idle; }
    int GetLastUserInputTime() const { return m_lastUserInputTime; }
    // True when no user input came for at least `milliseconds` of game time.
    bool IsUserIdle(int milliseconds) const;
    // Feeds the input device's events to the display; called by Update.
    void ProcessUserInput();

    // Entities updated every frame wherever the viewers are. Any thread may
    // register and unregister; an id may stand twice in the list.
    void RegisterForForcedUpdates(uint32_t entityId);
    void UnregisterForForcedUpdates(uint32_t entityId);
    void GetForcedUpdateEntities(std::vector<uint32_t>& entityIds) const;

    // The device-reset protocol the host runs when the render device is lost:
    // SetDeviceLost, PreDeviceReset, the device's reset, PostDeviceReset. No
    // resource is loaded between the two halves.
    void SetDeviceLost() { m_deviceLost = true; }
    bool IsInDeviceReset() const { return m_deviceLost; }
    void PreDeviceReset();
    void PostDeviceReset();
    // Restarts the frame clock's delta, so that a stall does not count as a
    // frame.
    void ResetGameTimer() { m_gameTimer.Update(false); }
    // Objects told of every reset, in registration order; not owned. Any
    // thread may register and unregister.
    void RegisterResetObject(ResetObject* object);
    void UnregisterResetObject(ResetObject* object);

    // Takes the system down: stops the loader, unloads the world and deletes
    // every manager, ending with the log files. Safe to call again (the
    // destructor does). A derived engine whose overrides the engine's threads
    // may call (Log) shuts down in its own destructor, before it stops being
    // itself.
    void Shutdown();
    void UnloadWorld();

    // Takes ownership of the callback unless it is null or its chunk id is
    // installed already (then false; the caller keeps it).
    bool InstallMapChunkCallback(MapChunkCallback* callback);
    std::map<int, MapChunkCallback*> const& GetChunkCallbackMap() const { return m_chunkCallbacks; }
    void SetFxQualityModifier(int quality);
    // The canvas's scene renderer: deferred or forward, and whether its
    // prepare work may go to the worker threads. Nothing without a canvas.
    void SetDeferredRenderer(bool deferred);
    bool GetDeferredRenderer() const;
    void SetMultithreadedRendering(bool multithreaded);
    float GetFxQualityModifier() const { return m_fxQualityModifier; }

    // Categorised message; only the "Release" category reaches the log files.
    virtual void Log(LogPriority priority, uint32_t category, char const* format, ...) const
        __attribute__((format(printf, 4, 5)));
    // Uncategorised message: empty in the engine. Almost every message of the
    // system goes through this overload, so a host that wants them overrides it.
    virtual void Log(LogPriority priority, char const* format, ...) const __attribute__((format(printf, 3, 4)));
    virtual void LogSeparator(LogPriority priority, char separator) const;

    // The number of the named category, created on first use (numbers start at
    // 1; 0 means no category).
    uint32_t CreateLogCategory(char const* name);
    std::string GetLogCategoryName(uint32_t category) const;
    void RemoveLogCategory(uint32_t& category);

    // Opens (truncating) the log path plus ".html" and ".xml" and writes their
    // headers. A file that cannot be opened is reported on standard error and
    // skipped by all later writing.
    void OpenLogFiles();
    // True while both log files are open.
    bool HasLogFiles() const;
    void CloseLogFiles();
    void EnableLog() { m_logEnabled = true; }
    void DisableLog() { m_logEnabled = false; }
    void AddLog(DebugLog* log);
    void RemoveLog(DebugLog* log);

    void SetBaseUserPath(std::string const& path) { m_baseUserPath = path; }
    void SetLogPath(std::string const& path) { m_logPath = path; }
    void SetDumpPath(std::string const& path) { m_dumpPath = path; }
    void SetDefaultSettingsPath(std::string const& path) { m_defaultSettingsPath = path; }
    void SetNormalSettingsPath(std::string const& path) { m_normalSettingsPath = path; }
    void SetKeymapPath(std::string const& path) { m_keymapPath = path; }
    void SetSavePath(std::string const& path) { m_savePath = path; }
    // The data root: database archives, "PerfStats" and "/Profile.xml" lie
    // under it.
    std::string const& GetBaseUserPath() const { return m_baseUserPath; }
    // The common stem of the two log files.
    std::string const& GetLogPath() const { return m_logPath; }
    std::string const& GetDumpPath() const { return m_dumpPath; }
    std::string const& GetDefaultSettingsPath() const { return m_defaultSettingsPath; }
    std::string const& GetNormalSettingsPath() const { return m_normalSettingsPath; }
    std::string const& GetKeymapPath() const { return m_keymapPath; }
    std::string const& GetSavePath() const { return m_savePath; }

    // Forwarded to the assertion report: its log path, and the callback that
    // receives every report line with whether the assertion dialog is shown.
    void SetAssertHandlerLogPath(std::string const& path);
    void InitializeAssertHandler(void (*callback)(char const* text), bool showDialog);

    // The host's file system; not owned.
    void SetFileSystem(FileSystem* fileSystem) { m_fileSystem = fileSystem; }
    FileSystem* GetFileSystem() const { return m_fileSystem; }

    // Created on the first call: built-in values, then the default-settings
    // file, then the user's file; when the user's file cannot be read the
    // options are written to it, and a failure to write it is said on
    // standard error. Never re-reads afterwards.
    Options* GetOptions();
    // Whether GetOptions has made them; asking does not make them.
    bool HasOptions() const { return m_options != nullptr; }
    // The `datapath` option as a folder with a trailing '/', or empty when it
    // is unset or not a folder. The flag is unused.
    void GetBaseDataPathFromOptions(std::string& path, bool flag);

    void SetEditorMode(bool editorMode) { m_editorMode = editorMode; }
    bool IsEditorMode() const { return m_editorMode; }
    void SetPSEditorMode() { m_psEditorMode = true; }
    bool IsPSEditorMode() const { return m_psEditorMode; }

    // The record name of the utility font style.
    std::string const& GetUtilityFontStyle() const { return m_utilityFontStyleName; }
    // Whether text drawing interprets the inline colour and style codes; on
    // when the engine is made.
    void EnableCharacterProcessing() { m_characterProcessing = true; }
    void DisableCharacterProcessing() { m_characterProcessing = false; }
    bool DoCharacterProcessing() const { return m_characterProcessing; }
    uint32_t GetFrameCount() const { return m_frameCount.load(std::memory_order_relaxed); }

    Display& GetDisplay() { return m_display; }
    SaveManager& GetSaveManager() { return m_saveManager; }
    SingletonManager* GetSingletonManager() const { return m_singletonManager.get(); }
    GraphicsEngine* GetGraphicsEngine() const { return m_graphicsEngine; }
    InputDevice* GetInputDevice() const { return m_inputDevice.get(); }
    // The world: made at the end of start-up, deleted at shut-down; null
    // outside that span.
    World* GetWorld() const { return m_world.get(); }
    // Made by Initialize, deleted at shut-down; null outside that span.
    PhysicsEngine2* GetPhysicsEngine() const { return m_physicsEngine.get(); }
    // Made by Initialize, deleted at shut-down; null outside that span.
    SoundManager* GetSoundManager() const { return m_soundManager.get(); }
    // For tests that run a manager of their own: takes it and hands back the
    // one held.
    std::unique_ptr<SoundManager> ExchangeSoundManager(std::unique_ptr<SoundManager> manager);
    // The weather the host drives; lives as long as the engine.
    WeatherManager* GetWeatherManager() { return m_weatherManager.get(); }
    WeatherManager const* GetWeatherManager() const { return m_weatherManager.get(); }
    // The time of day and the environment light; lives as long as the engine.
    AmbianceManager* GetAmbianceManager() { return m_ambianceManager.get(); }
    AmbianceManager const* GetAmbianceManager() const { return m_ambianceManager.get(); }
    // The sector data of the loaded world; lives as long as the engine.
    SectorDataManager* GetSectorDataManager() const { return m_sectorDataManager.get(); }
    ResourceLoader* GetResourceLoader() const { return m_resourceLoader.get(); }
    // The scripting manager: made by start-up without a state (the host
    // calls its Initialize), deleted at shut-down; null outside that span.
    LuaManager* GetLuaManager() const { return m_luaManager.get(); }
    // The binding layer's three logging switches, all on or all off.
    void SetLuaGlueLogging(bool enabled);
    BaseResourceManager* GetEffectResourceManager() const { return m_effectResourceManager.get(); }
    BaseResourceManager* GetImageResourceManager() const { return m_imageResourceManager.get(); }
    // True while the current connection manager is the server's.
    bool IsNetworkServer() const;
    static char const* GetVersion() { return "v1.1.9.3"; }

    // One line (at most 1024 bytes) for this frame's statistics overlay;
    // nothing without the overlay.
    virtual void AddStatisticText(char const* format, ...) __attribute__((format(printf, 2, 3)));
    // The same for a caller holding the arguments as a list; the line goes
    // through AddStatisticText.
    void AddStatisticTextV(char const* format, va_list arguments) __attribute__((format(printf, 2, 0)));

    // Cloud saves through Steamworks (EngineCloudSaves.cpp): lists the user's
    // remote files with the quota in the log, or deletes them all (false when
    // one could not be deleted or there is no remote storage).
    void LogCloudSaveFiles();
    bool CloudSaveClear();

    // Networking: whether it is on, and the current role's connection manager.
    bool IsNetworkEnabled() const { return m_networkEnabled; }
    ConnectionManager* GetNetworkConnectionManager() const { return m_networkConnectionManager; }
    // The game database the record cache reads; null before it is loaded.
    DatabaseArchive* GetDatabaseArchive() const { return m_databaseArchive; }
    // The string-table checksum word of the database after the last main load.
    uint32_t GetDatabaseArchiveChecksum() const { return m_databaseChecksum; }
    // The network protocol's version; peers of other versions are refused.
    static uint32_t GetMPVersion() { return 12; }
    // The game as a connect handshake compares it (EngineNetwork.cpp).
    SessionDescription DescribeSession() const;
    // Whether the last main load found every archive it wanted usable; a host
    // can tell the user that its data is unusable instead of running without.
    bool IsMainDatabaseLoaded() const { return m_mainDatabaseLoaded; }

    // Database loading (EngineDatabase.cpp). Each archive merged on top of the
    // database overrides its same-named records; a file that is missing or
    // refused is logged and skipped, and the operations report it.
    // The main set, then the archive at `path`; false when that archive failed.
    bool LoadCustomMapDatabase(std::string const& path);
    // Back to the main set after a custom map's or a mod's database.
    void CleanseDatabase();
    bool LoadSurvival1Database();
    bool LoadSurvival2Database();
    // Every ".arz" file of each folder string + "Database", in name order; the
    // strings end with their own separator.
    void LoadAdditionalDatabases(std::vector<std::string> const& folders);
    // Mounts the mod's resources in the mod partition and loads its database
    // over the main set. False for a name that is not a plain folder name
    // (mod names come from peers) or when one of the mod's archives failed.
    bool InitializeMod(std::string const& modName, std::string const& baseFolder);
    void RemoveModDirectory();
    bool Expansion1FilesExist() const;
    bool Expansion2FilesExist() const;
    bool SurvivalFilesExist();
    bool IsExpansion1Loaded() const { return m_expansion1; }
    bool IsExpansion2Loaded() const { return m_expansion2; }
    // 2 with the second expansion, else 1 with the first, else 0.
    uint32_t GetLoadedExpansionId() const { return m_expansion2 ? 2 : m_expansion1 ? 1 : 0; }

    // Network role (EngineNetwork.cpp). The engine always has one connection
    // manager and one shim current: the client's, the server's or the stub's.
    void SetAsNetworkClient();
    void SetAsNetworkServer(bool dedicated);
    void SetAsNetworkStub();
    // Every manager shuts down; the stub pair becomes current.
    void ShutdownNetwork();
    bool IsNetworkClient() const;
    bool IsDedicatedServer() const { return m_dedicatedServer; }
    NetworkShim* GetNetworkShim() const { return m_networkShim; }
    // The current manager's replicated-entity list; null without a manager.
    NetworkEntityList* GetNetworkEntityList() const;
    // The host's controller and packet factory; not owned.
    void SetNetworkController(NetworkControllerBase* controller) { m_networkController = controller; }
    NetworkControllerBase* GetNetworkController() const { return m_networkController; }
    void SetNetPacketCreator(NetworkPacketCreatorBase* creator) { m_netPacketCreator = creator; }
    // A new packet from the host's factory, owned by the caller; null without
    // a factory.
    NetPacket* CreateNetPacket(PACKET_TYPE type) const;
    void DumpHostTable();
    void DumpNetworkStats();
    // Asks the configured echo service (see PublicAddressEchoSettings) for
    // this machine's public IPv4 address and logs "Public IP: %s"; 0.0.0.0
    // when none is configured or no proper answer came. Blocks for at most
    // the settings' wait.
    void LogPublicIP();
    void SetNetworkLogging(bool enabled);
    // The current manager's link statistics and the current shim's packet
    // statistics, together.
    void SetNetworkStats(bool enabled);
    void DumpCharacterStatsToFile(std::string const& path);
    // Switching it off empties the network entity list's debug entities.
    void NetworkFrustumStats(bool enabled);
    bool GetNetworkFrustumStats() const { return m_networkFrustumStats; }
    // On the server: the client's view, which decides what is replicated to it.
    void UpdateFrustum(int clientHostId, WorldFrustum const& frustum, Sphere const& sphere);
    // The client's replicated entities, one line each; nothing without a
    // record of that client.
    void LogNetworkEntities(int clientIndex);

    // Render options, read by the renderers.
    void SetSSAOParams(float a, float scale);
    float GetSSAOStrength() const { return m_ssaoStrength; }
    float GetSSAOScale() const { return m_ssaoScale; }
    float GetSSAOBlur() const { return m_ssaoBlur; }
    void GetDepthOfFieldRange(float& nearDistance, float& farDistance) const;
    void SetDefaultShadowBias(float bias) { m_defaultShadowBias = bias; }
    float GetDefaultShadowBias() const { return m_defaultShadowBias; }
    // A pixel-shader version above 4 with soft particles or ambient occlusion on.
    bool GetUseHighPrecisionDepthBuffer();
    bool AllowAlphaToCoverage();
    void SetLightrigSpec(bool enabled) { m_lightRigSpecular = enabled; }
    bool AllowLightrigSpec() const { return m_lightRigSpecular; }

    // Overlay widgets and debug displays (EngineServices.cpp). The engine's
    // own widgets exist only with a window; without one these do nothing.
    void AddWidget(DisplayWidget* widget) { m_display.AddWidget(widget); }
    void RemoveWidget(DisplayWidget* widget) { m_display.RemoveWidget(widget); }
    void ShowProfiler(bool show);
    bool IsProfilerShown() const;
    void DumpProfiler();
    void ShowRenderDebugger(bool show);
    bool IsRenderDebuggerShown() const;
    void ShowNetworkDisplay(bool show);

    // Performance statistics files (EnginePerfStats.cpp): while enabled the
    // host reports the player's position and frame time every frame; the
    // gathered cells are written when the world unloads.
    void UpdatePerfTracker(WorldVec3 const& position, int frameTime);
    void EnablePerfStats(bool enable) { m_perfStatsEnabled = enable; }
    bool IsPerfStatsEnabled() const { return m_perfStatsEnabled; }
    PerfTracker& GetPerfTracker() { return *m_perfTracker; }

    // Updated by each frame's Update, cleared when the world unloads.
    OverlayActivityManager& GetOverlayActivityManager() { return m_overlayActivities; }
    // Shows the processor's brand, vendor and core counts in a message box.
    void PrintCoreInfo();
    // A named value drawn with a bar of that many pixels; nothing without
    // the overlay. Any thread.
    void AddStatisticGraph(char const* name, float value, Color const& color);
    // Null without a window.
    StatisticsWidget* GetStatisticsWidget() const { return m_statisticsWidget.get(); }
    ProfilerDisplay* GetProfilerDisplay() const { return m_profilerDisplay.get(); }
    RenderDebugger* GetRenderDebugger() const { return m_renderDebugger.get(); }
    NetworkDisplay* GetNetworkDisplay() const { return m_networkDisplay.get(); }

    // Cinematic texts the host shows and clears.
    void ShowCinematicText(std::wstring const& title, std::wstring const& text, CinematicTextType type,
                           Color const& color);
    std::vector<CinematicText> const& GetCinematicTextEvents() const { return m_cinematicTexts; }
    void ClearCinematicText() { m_cinematicTexts.clear(); }
    void SetAreaNameTag(std::string const& tag) { m_areaNameTag = tag; }
    std::string const& GetAreaNameTag() const { return m_areaNameTag; }

    // The primary surface in that format; false without one or when the file
    // cannot be written.
    bool SaveScreenShot(char const* fileName, Image::FileFormat format);
    // Lets every resource manager drop what has not been used for a while.
    void EvictOldResources();
    // The graphics resources' log; nothing for a null name or a file that
    // cannot be opened.
    void WriteResourceLog(char const* fileName);

    // Debugging switches and host values: stored here, read by the host and
    // by the code that each names.
    void SetTrailDebugging(bool on) { m_trailDebugging = on; }
    bool GetTrailDebugging() const { return m_trailDebugging; }
    void SetRunningGameSimulation(bool on) { m_runningGameSimulation = on; }
    bool IsRunningGameSimulation() const { return m_runningGameSimulation; }
    void SetRunningCharacterImport(bool on) { m_runningCharacterImport = on; }
    bool IsRunningCharacterImport() const { return m_runningCharacterImport; }
    void SetTeleportMode(bool on) { m_teleportMode = on; }
    bool IsInTeleportMode() const { return m_teleportMode; }
    void SetMapRendering(bool on) { m_mapRendering = on; }
    bool IsMapRendering() const { return m_mapRendering; }
    void SetFontDebugging(bool on) { m_fontDebugging = on; }
    bool GetFontDebugging() const { return m_fontDebugging; }
    void SetControllerDebugging(bool on) { m_controllerDebugging = on; }
    bool GetControllerDebugging() const { return m_controllerDebugging; }
    void CharacterCommandLogEnable(bool on) { m_characterCommandLog = on; }
    bool IsCharacterCommandLogEnabled() const { return m_characterCommandLog; }
    void CharacterDataLogEnable(bool on) { m_characterDataLog = on; }
    bool IsCharacterDataLogEnabled() const { return m_characterDataLog; }
    void SetRegionOfNote(Region* region) { m_regionOfNote = region; }
    Region* GetRegionOfNote() const { return m_regionOfNote; }
    void SetEntityRenderFilter(FilterFunction<Entity>* filter) { m_entityRenderFilter = filter; }
    FilterFunction<Entity>* GetEntityRenderFilter() const { return m_entityRenderFilter; }
    void SetPathMeshErrorBuffer(PathMeshErrorBuffer* buffer) { m_pathMeshErrorBuffer = buffer; }
    PathMeshErrorBuffer* GetPathMeshErrorBuffer() const { return m_pathMeshErrorBuffer; }
    void EnableD3D9Stats(bool on) { m_d3d9Stats = on; }
    void DisplayD3D9Stats() {}
    void IncrementPathingCounter() { ++m_pathingCounter; }
    void DecrementPathingCounter() { --m_pathingCounter; }
    int GetPathingCounter() const { return m_pathingCounter; }

    GameInfo& GetGameInfo() { return m_gameInfo; }
    GameInfo const& GetGameInfo() const { return m_gameInfo; }
    // Stores the current run's two statistics values in the game information.
    void ImplantStatisticRunGameInfo(unsigned first, unsigned second)
    {
        m_gameInfo.SetStatisticRunValues(first, second);
    }
    BaseResourceManager* GetConversationResourceManager() const { return m_conversationResourceManager.get(); }
    // The commit flag save jobs are given.
    bool GetAtomicCommit() const { return m_atomicCommit; }
    bool GetIsSingleProcessorModeEnabled() const { return m_singleProcessorMode; }
    // The viewer frustum of the latest Update (no region before the first).
    WorldFrustum const& GetPriorFrameFrustum() const { return *m_priorFrameFrustum; }
    // The world's entities in that frustum; false without a world.
    bool GetEntitiesInPriorFrameFrustum(std::vector<Entity*>& entities) const;
    // Logs the world's region states; nothing without a world.
    void LogRegionStates() const;
    // Every region not in use unloads soon; nothing without a world.
    void UnloadAllRegions();

    // How far beyond the viewer the world updates, loads render data, loads
    // levels and places its load sphere.
    static float GetLevelUpdateInflation() { return 10.0f; }
    static float GetRenderDataLoadInflation() { return 20.0f; }
    static float GetLevelLoadInflation() { return 30.0f; }
    static float GetLoadSphereInflation() { return 75.0f; }

protected:
    // The date ("%m/%d/%y") and time ("%H:%M:%S") that head the log files;
    // local time by default.
    virtual void GetLogDateTime(char (&date)[9], char (&time)[9]) const;

    // A new database of the main archive, the enabled expansions and the
    // active mod; false when one of them failed.
    bool LoadMainDatabase();
    // Merges one archive file into the database; false (logged) when it
    // cannot be opened or the database refuses it.
    bool LoadDatabase(std::string const& path);
    // The localisation manager reads the mod strings of the databases again.
    virtual void ReloadModStrings();
    // A test lends a graphics engine of its own in place of the one start-up
    // creates; it stays the test's and is taken back (null) before this
    // engine shuts down.
    void SetGraphicsEngine(GraphicsEngine* graphicsEngine) { m_graphicsEngine = graphicsEngine; }
    // The last step of start-up; a test engine that skips start-up makes its
    // world with it. Shutdown deletes it.
    void CreateWorld();
    // The physics engine start-up makes: its own thread unless `threaded` is
    // false (editor mode); a world that fails to build is logged and kept.
    void CreatePhysicsEngine(bool threaded);
    // The start-up step that binds the Lua runtime and makes the scripting
    // manager; a test engine that skips start-up calls it itself.
    void CreateLuaManager();
    // A test engine that skips start-up names the role managers itself.
    void SetRoleConnectionManagers(ConnectionManager* client, ConnectionManager* server)
    {
        m_clientConnectionManager = client;
        m_serverConnectionManager = server;
    }
    // A test engine that skips start-up names the current shim itself (it
    // stays the caller's).
    void SetCurrentNetworkShim(NetworkShim* shim) { m_networkShim = shim; }

    bool m_networkEnabled = false;
    ConnectionManager* m_networkConnectionManager = nullptr;
    // The database in use: the one the engine loaded, or one a test lends.
    DatabaseArchive* m_databaseArchive = nullptr;
    // Set by Initialize: which content the main set holds.
    bool m_modActive = false;
    bool m_expansion1 = false;
    bool m_expansion2 = false;

private:
    void WritePerformanceStatsFile();
    // What the client is sent and told to drop follows what its view, widened
    // by the replication margin, holds.
    void UpdateClientEntities(int clientHostId);

    // Writes one formatted message to the open log files.
    void WriteLogMessage(LogPriority priority, uint32_t category, char const* text) const;
    // Flushes a log file; its first failure since the files opened (a full
    // disk cuts it short) is said on standard error, each file's once. Under
    // the log lock.
    void FlushLogFile(FILE* file, char const* extension, bool& failed) const;
    // Writes what was logged before start-up had opened the files and named
    // the "Release" category (Initialize calls it once it has).
    void WriteEarlyLogMessages();
    // Points the library's logging call, the object manager and the resource
    // system at whichever engine is current (gEngine); made once, by the
    // constructor, and left in place, since each hook reads gEngine anew.
    static void InstallLibraryHooks();
    // Points the game clock and the resource statistics at this engine;
    // Shutdown takes the hooks away again.
    void InstallClockAndResourceHooks();
    void RemoveClockAndResourceHooks();
    void UpdateForcedEntities();
    // Start-up's and shut-down's network steps.
    void CreateNetwork();
    void DestroyNetwork();
    void SelectNetworkPair(ConnectionManager* manager, NetworkShim* shim, bool enabled, bool dedicated);
    void UnloadUnreferencedResources();

    // True when the data root + `path` names a file, not a folder.
    bool UserFileExists(std::string const& path) const;

    uint32_t m_databaseChecksum = 0;
    bool m_mainDatabaseLoaded = false;
    // The database holds a custom map's or a mod's archive over the main set.
    bool m_customDatabase = false;

    std::string m_logPath;
    std::string m_dumpPath;
    std::string m_defaultSettingsPath;
    std::string m_normalSettingsPath;
    std::string m_keymapPath;
    std::string m_baseUserPath;
    std::string m_savePath;
    std::string m_utilityFontStyleName;

    mutable CriticalSection m_resetObjectLock;
    mutable CriticalSection m_logLock;
    mutable CriticalSection m_forcedUpdateLock;

    // The frame clock.
    GameTimer m_gameTimer;
    // Its writer thread runs from construction to destruction.
    SaveManager m_saveManager;
    Display m_display;

    FileSystem* m_fileSystem = nullptr;
    // The graphics engine in use: the one start-up created, or one a test lends.
    GraphicsEngine* m_graphicsEngine = nullptr;

    // Made by the constructor, deleted last of what the engine owns, after
    // the world that unloads it.
    std::unique_ptr<SectorDataManager> m_sectorDataManager;
    // What the engine owns, declared in the order Shutdown deletes it (the
    // last declared first), so that destruction keeps that order too.
    // Shutdown still deletes them one by one, between the steps the managers
    // need done first.
    std::unique_ptr<Options> m_options;
    std::unique_ptr<DatabaseArchive> m_loadedDatabase;
    std::unique_ptr<SingletonManager> m_singletonManager;
    std::unique_ptr<ResourceLoader> m_resourceLoader;
    std::unique_ptr<GraphicsEngine> m_createdGraphicsEngine;
    std::unique_ptr<BaseResourceManager> m_imageResourceManager;
    std::unique_ptr<BaseResourceManager> m_effectResourceManager;
    std::unique_ptr<LuaManager> m_luaManager;
    // Handed back to the plug-in that made it.
    struct InputDeviceDeleter
    {
        void operator()(InputDevice* device) const;
    };
    std::unique_ptr<InputDevice, InputDeviceDeleter> m_inputDevice;
    std::unique_ptr<World> m_world;
    // Made by the constructor and held through pointers so that this header
    // needs no environment types: never null while the engine exists.
    std::unique_ptr<WeatherManager> m_weatherManager;
    std::unique_ptr<AmbianceManager> m_ambianceManager;
    std::unique_ptr<PhysicsEngine2> m_physicsEngine;
    std::unique_ptr<SoundManager> m_soundManager;
    // Set when the server role's manager exists; compared with the current
    // connection manager.
    ConnectionManager* m_serverConnectionManager = nullptr;
    ConnectionManager* m_clientConnectionManager = nullptr;
    // The three role managers and shims (EngineNetwork.cpp), made by start-up
    // and deleted by shut-down.
    std::unique_ptr<ConnectionManager> m_ownedClientManager;
    std::unique_ptr<ConnectionManager> m_ownedServerManager;
    std::unique_ptr<ConnectionManager> m_ownedStubManager;
    std::unique_ptr<NetworkShim> m_clientShim;
    std::unique_ptr<NetworkShim> m_serverShim;
    std::unique_ptr<NetworkShim> m_stubShim;
    NetworkShim* m_networkShim = nullptr;
    NetworkControllerBase* m_networkController = nullptr;
    NetworkPacketCreatorBase* m_netPacketCreator = nullptr;
    bool m_networkFrustumStats = false;
    // Made by start-up with a window, deleted by shut-down; other threads
    // add to it in between.
    std::unique_ptr<StatisticsWidget> m_statisticsWidget;
    // Made by start-up with a window, deleted by shut-down.
    std::unique_ptr<ProfilerDisplay> m_profilerDisplay;
    std::unique_ptr<RenderDebugger> m_renderDebugger;
    std::unique_ptr<NetworkDisplay> m_networkDisplay;
    std::unique_ptr<PerfTracker> m_perfTracker;
    bool m_perfStatsEnabled = false;
    OverlayActivityManager m_overlayActivities;
    std::unique_ptr<BaseResourceManager> m_conversationResourceManager;
    GameInfo m_gameInfo;
    std::vector<CinematicText> m_cinematicTexts;
    std::string m_areaNameTag;
    std::unique_ptr<WorldFrustum> m_priorFrameFrustum;
    Region* m_regionOfNote = nullptr;
    FilterFunction<Entity>* m_entityRenderFilter = nullptr;
    PathMeshErrorBuffer* m_pathMeshErrorBuffer = nullptr;
    int m_pathingCounter = 0;
    bool m_trailDebugging = false;
    bool m_runningGameSimulation = false;
    bool m_runningCharacterImport = false;
    bool m_teleportMode = false;
    bool m_mapRendering = false;
    bool m_fontDebugging = false;
    bool m_controllerDebugging = false;
    bool m_characterCommandLog = false;
    bool m_characterDataLog = false;
    bool m_d3d9Stats = false;

    std::vector<std::string> m_logCategories;
    std::vector<DebugLog*> m_debugLogs;
    FILE* m_htmlLog = nullptr;
    FILE* m_xmlLog = nullptr;
    // A write to the open HTML or XML log failed (and was reported); under
    // the log lock.
    mutable bool m_htmlWriteFailed = false;
    mutable bool m_xmlWriteFailed = false;
    std::atomic<bool> m_logEnabled{true};
    // Until start-up has the log files open with their category named,
    // messages for them are kept here (under the log lock), at most
    // kMaxEarlyLogMessages: a refusal before then (a data source, the
    // database) would otherwise never reach the files.
    static constexpr size_t kMaxEarlyLogMessages = 1000;
    mutable std::vector<std::pair<LogPriority, std::string>> m_earlyLogMessages;
    std::atomic<bool> m_logStarted{false};
    std::atomic<uint32_t> m_frameCount{0};

    std::vector<uint32_t> m_forcedUpdateIds;
    std::vector<ResetObject*> m_resetObjects;
    // The objects told of the reset in progress, told again after it.
    std::vector<ResetObject*> m_resetObjectsTold;
    std::map<int, MapChunkCallback*> m_chunkCallbacks;

    float m_ssaoStrength = 0.7f;
    float m_ssaoScale = 0.015f;
    float m_ssaoBlur = 1.0f;
    float m_dofNear = 8.0f;
    float m_dofFar = 20.0f;
    float m_defaultShadowBias = -0.003f;
    float m_fxQualityModifier = 1.0f;
    int m_lastUserInputTime = 0;
    // Where the last mouse move went: a move to the same place is no user
    // input. Per engine, so an engine made after another starts afresh.
    float m_lastMouseX = 0.0f;
    float m_lastMouseY = 0.0f;

    bool m_dedicatedServer = false;
    bool m_atomicCommit = true;
    bool m_lightRigSpecular = true;
    bool m_characterProcessing = true;
    bool m_editorMode = false;
    bool m_psEditorMode = false;
    bool m_singleProcessorMode = false;
    bool m_deviceLost = false;
    bool m_idle = false;
    bool m_timeSmoothing = false;
    // True from PreDeviceReset to PostDeviceReset: the reset keeps the
    // resource loader paused.
    bool m_resetHoldsLoader = false;
    // Whether this engine's start-up installed the clock and resource hooks,
    // so that shutting down an engine that never started leaves others' alone.
    bool m_hooksInstalled = false;
    bool m_showThreadMonitor = false;
    ThreadMonitor m_threadMonitor;
};

// The host's engine; null until the host sets it.
extern Engine* gEngine;

} // namespace GAME
