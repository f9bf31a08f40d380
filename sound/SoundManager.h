#pragma once

#include "core/CriticalSection.h"
#include "core/Frustum.h"
#include "core/Vec3.h"
#include "core/WorldVec3.h"
#include "resources/ResourceLoader.h"
#include "resources/ResourceManager.h"
#include "sound/SoundResource.h"
#include "sound/SoundSystem.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

namespace GAME {

class DebugRenderManager;
class EWindow;
class Region;
class WorldFrustum;

// The scale a sound's volume belongs to; each has a multiplier that follows
// its volume option. Master scales every sound besides its own set.
enum VolumeSet : int32_t
{
    VOLUME_SET_EFFECTS = 0,
    VOLUME_SET_AMBIENT = 1,
    VOLUME_SET_MUSIC = 2,
    VOLUME_SET_DIALOG = 3,
    VOLUME_SET_VOICE = 4,
    VOLUME_SET_MASTER = 5,
};

// How to play one sound. The caller keeps one per sound it owns; the manager
// keeps a copy per playing instance, found again by `id`. Plain value.
struct SoundDescriptor
{
    // From SoundManager::Load; -1 nothing loaded.
    int id = -1;
    // Kept for streamed sounds only.
    std::string fileName;
    // The loaded sample; null for streamed sounds. One reference, held
    // through the sound manager's resource manager.
    SoundResource const* resource = nullptr;
    bool ignorePause = false;
    float volume = 0.8f;
    int frequency = 44100;
    // Copied with the descriptor, read by nothing.
    int reserved = 0;
    bool looping = false;
    // The near distance of a 3D sound; the far one is always 100.
    float falloff = 5.5f;
    bool streamed = false;
    WorldVec3 position;
    int volumeSet = VOLUME_SET_EFFECTS;
    // Distance attenuation of a looping 3D sound: 0 none, 1 silent.
    float falloffHelp = 0.0f;

    // Resets the playing values; `id`, `fileName`, `streamed`, `position`
    // and `falloffHelp` stay, and the resource is forgotten, not unloaded.
    void SetDefault();
    // Queues the resource on its loader; nothing without one.
    void PreLoad(ResourcePriority priority) const;
    // The resource's name when one is attached, else `fileName`.
    char const* GetFileName() const;
};

// The engine's owner of audio over a sound-device plug-in (SoundSystem): 128
// channel slots of playing sounds filled from a pool of reusable instances
// (no allocation per play), six volume sets, per-sound fades, sounds that
// follow moving entities, the listener, streams fed from outside (video
// sound, voice) and the resource manager of sound samples.
//
// The manager belongs to the main thread. Play2D and Play3D may be called on
// any thread: elsewhere they queue the play under the manager's lock and
// return true at once, even when the play later fails; Update plays the
// queue, oldest first, on the main thread, holding the manager's lock, which
// therefore comes before the resource manager's, the resources' and the
// loader's locks. Nothing else is locked.
//
// As callers know it, Load only takes a reference on the sample (nothing is
// loaded then): PreLoad queues it, and a play with `ensureLoaded` false is
// refused until it is loaded.
class SoundManager
{
public:
    static constexpr int kMaxConcurrentSounds = 128;
    // What Initialize loads as the test sound unless SetTestSoundPath says
    // otherwise.
    static constexpr char const* kDefaultTestSoundPath = "sound/enemies/vocalizations/zombie/zombie_alert01.wav";

    enum SoundManagerState : int32_t
    {
        STATE_NOT_RUNNING = 0,
        STATE_RUNNING = 1,
        STATE_PAUSED = 2,
    };

    enum SoundType : int32_t
    {
        SOUND_TYPE_2D = 0,
        SOUND_TYPE_3D = 1,
    };

    // Sources of external streams.
    enum ExtStreamSource : int32_t
    {
        EXT_STREAM_VIDEO = 0,
        // Follows the Voice set.
        EXT_STREAM_VOICE = 1000,
    };

    // One playing sound.
    struct SoundInstance
    {
        SoundDescriptor descriptor;
        Sound* sound = nullptr;
        int playId = 0;
        bool doDistanceCheck = true;
        // The free pool's link.
        SoundInstance* next = nullptr;
    };

    explicit SoundManager(ResourceLoader* loader);
    // Shuts down first when a plug-in system exists, so a manager deleted
    // without Shutdown still returns every sound object and closes the
    // plug-in.
    ~SoundManager();
    SoundManager(SoundManager const&) = delete;
    SoundManager& operator=(SoundManager const&) = delete;

    // Loads the plug-in library "<pluginName>.dll" and opens its output
    // device. Without a window: true, and the manager stays not running.
    // False for a missing library or entry point, a null system or a failed
    // open (the system then stays created, the manager not running).
    bool Initialize(EWindow* window, std::string const& pluginName);
    void Shutdown();
    // The file Initialize loads as the test sound (empty: none).
    void SetTestSoundPath(std::string const& path) { m_testSoundPath = path; }
    std::string const& GetTestSoundPath() const { return m_testSoundPath; }

    // Once a frame on the main thread; `frustum` may be null.
    void Update(int elapsedMs, WorldFrustum const* frustum);
    SoundManagerState GetState() const { return m_state.load(); }

    void GetSoundDeviceNames(std::vector<std::string>& names);
    void GetCaptureDeviceNames(std::vector<std::string>& names);
    void ReinitializeCapture();
    void SetCaptureEnabled(bool enabled);
    unsigned GetCapturedAudioData(std::vector<uint8_t>& buffer);

    // Loading and playing.
    bool Load(char const* file, SoundDescriptor& d);
    // False for a sound the device cannot make a sample of; the first such
    // refusal of a loaded image is logged with the sound's name.
    bool Play2D(SoundDescriptor const& d, bool ensureLoaded);
    bool Play3D(SoundDescriptor const& d, bool ensureLoaded);
    // Asks the device to make a sample of the sound, as a play would, and
    // plays nothing: true when it takes the image. A refusal is noted on the
    // resource and logged as a play's is (once per image), so that a sound
    // is found unusable whether or not anything played it. Loads the
    // resource first; false without an image or a running device.
    bool CheckWithDevice(SoundResource const& resource);
    void StopPlaying(SoundDescriptor const& d);
    void StopAll();
    bool IsPlaying(SoundDescriptor const& d) const;
    // Occupied slots.
    int GetNumPlaying() const;
    // -1 when nothing with the id plays.
    int GetPlayLength(SoundDescriptor const& d);
    bool FadeSound(int descriptorId, int fadeMs, int delayUpdates, bool unloadWhenDone);
    void Unload(SoundDescriptor& d);
    void UnloadUnreferencedResources();
    void EvictOldResources(unsigned age);
    void WriteResourceLog(FILE* file) const;
    void UpdateVolume(SoundDescriptor& d, float volume);
    void UpdatePosition(SoundDescriptor& d, WorldVec3 const& position);
    void UpdateAllVolumes();
    void UpdateMusicVolumes();
    void UpdateAllPositions();
    // No duplicate test.
    void RegisterMovingObject(SoundDescriptor const& d, int objectId);
    void RemoveMovingObject(SoundDescriptor const& d);
    // 0 above 5.
    float GetVolumeSetMultiplier(unsigned set) const;
    void SetVolumeSetMultiplier(unsigned set, float multiplier);

    // The listener.
    void SetEarsPosition(WorldVec3 const& position);
    WorldVec3 const& GetEarsPosition() const { return m_earsPosition; }
    void SetEarsOrientation(Vec3 const& up, Vec3 const& forward);
    Vec3 const& GetEarsForward() const { return m_earsForward; }
    Vec3 const& GetEarsUp() const { return m_earsUp; }
    // Stored for the host; used by nothing else.
    void SetCameraLerp(float lerp) { m_cameraLerp = lerp; }
    float GetCameraLerp() const { return m_cameraLerp; }
    void SetTestMode(int mode) { m_testMode = mode; }
    int GetTestMode() const { return m_testMode; }
    // True when no frustum is held.
    bool IsValidPositionInFrustum(WorldVec3 const& position) const;
    void EnableDistanceCheck() { m_distanceCheck = true; }
    void DisableDistanceCheck() { m_distanceCheck = false; }

    // Global controls.
    void Enable2D() { m_2dDisabled = false; }
    void Disable2D() { m_2dDisabled = true; }
    void Enable3D() { m_3dDisabled = false; }
    void Disable3D() { m_3dDisabled = true; }
    void SetMasterVolume(float volume);
    void DisableSound();
    void EnableSound();
    float GetDeviceVolume() const { return m_deviceVolume; }
    void MasterFadeOut(int ms);
    void MasterFadeIn(int ms);
    void Pause() { FastPause(); }
    void FastPause();
    void FastUnPause(bool reapplyVolumes);
    void UnPause() { FastUnPause(true); }
    // Diagnostics. While the statistics are on, every Update adds the
    // manager's state to the engine's statistics text and marks the listener
    // and the 3D sounds with the debug renderer; while debugging is on, it
    // adds one line per occupied slot. Neither writes to the log.
    void EnableStats(bool enable) { m_statsEnabled = enable; }
    void EnableDebugging(bool enable) { m_debugging = enable; }
    // A one-off report of the playing sounds to the engine log.
    void Dump() const;
    // The gain the statistics show for a playing instance: its set's
    // multiplier, Master, its volume and the pause factor, less the distance
    // fall-off of a looping 3D sound under the distance check.
    float GetEffectiveVolume(SoundInstance const& instance) const;

    // External streams.
    void PlayExternalStream(ExtStreamSource source, float const* samples, int count, int channels, int sampleRate);
    void PlayExternalStream(ExtStreamSource source, uint8_t const* data, unsigned bytes, int channels, int sampleRate);
    void StopExternalStream(ExtStreamSource source);
    float GetExternalStreamTime(ExtStreamSource source);

    BaseResourceManager* GetSoundResourceManager() { return &m_resourceManager; }
    SoundSystem* GetSoundSystem() const { return m_system; }

private:
    struct MovingSound
    {
        SoundDescriptor descriptor;
        int objectId;
    };
    struct SoundFade
    {
        float startVolume;
        int totalMs;
        int descriptorId;
        int remainingMs;
        int delayUpdates;
        bool unloadWhenDone;
    };
    struct BackgroundThreadSound
    {
        SoundType type;
        SoundDescriptor descriptor;
        bool ensureLoaded;
    };

    bool IsRunning() const { return m_state != STATE_NOT_RUNNING; }
    float Multiplier(int set) const;
    int FindFreeSlot() const;
    // The first occupied slot whose instance has the id, or -1.
    int FindSlot(int id) const;
    SoundInstance* TakeInstance();
    void ReturnInstance(SoundInstance* instance);
    void FreePool();
    bool PlaySample(SoundDescriptor const& d, bool ensureLoaded, bool is3d);
    // A sample of the image loaded by the device, or null; a refusal of the
    // image is noted and logged once.
    Sound* CreateLoadedSample(SoundResource const& resource, void const* image, bool is3d);
    void StartStream(SoundDescriptor const& d);
    void StopInstance(SoundInstance& instance);
    Vec3 RelativeToListener(WorldVec3 const& position) const;
    void SetDeviceVolume(float volume);
    void ReleaseResource(SoundDescriptor& d);
    void UpdateFinishedSounds();
    void CleanFades(SoundInstance const& instance);
    void UpdateMovingSounds();
    void UnloadPendingDescriptors();
    void UpdateFades(int elapsedMs);
    void UpdateDistanceCheck();
    void UpdateMasterFade(int elapsedMs);
    void UpdateExternalStreams();
    SoundStream* GetOrCreateStream(ExtStreamSource source);
    double GetSoundDataMegabytes() const;
    // The occupied slots' instances, streamed or not, in slot order.
    std::vector<SoundInstance const*> GetPlayingInstances(bool streamed) const;
    void AddStatisticsDisplay() const;
    void AddThreeDStatistic(SoundInstance const& instance, DebugRenderManager& debug) const;
    void AddDebuggingDisplay() const;

    ResourceManager<SoundResource> m_resourceManager;
    CreateSoundSystemFunction m_createSoundSystem = nullptr;
    DestroySoundSystemFunction m_destroySoundSystem = nullptr;
    SoundSystem* m_system = nullptr;
    EWindow* m_window = nullptr;
    std::string m_pluginName;
    int m_soundDevice = 0;
    int m_captureDevice = 0;
    // Read by the checks of plays on other threads, as are the two disable
    // flags and the set multipliers; written on the main thread.
    std::atomic<SoundManagerState> m_state{STATE_NOT_RUNNING};

    std::array<SoundInstance*, kMaxConcurrentSounds> m_slots{};
    SoundInstance* m_pool = nullptr;
    int m_playCounter = 0;

    std::array<std::atomic<float>, 6> m_volumeSets{1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    float m_pauseFactor = 1.0f;
    float m_deviceVolume = 1.0f;
    bool m_soundDisabled = false;

    int m_masterFadeTotalMs = 0;
    int m_masterFadeRemainingMs = 0;
    bool m_masterFadingIn = false;
    bool m_masterFadingOut = false;

    WorldVec3 m_earsPosition;
    Vec3 m_earsForward{0.0f, 0.0f, 1.0f};
    Vec3 m_earsUp{0.0f, 1.0f, 0.0f};
    float m_cameraLerp = 5.0f;
    int m_testMode = 0;
    // The viewer's frustum, every plane moved 20 units outwards; no region
    // when none was given.
    Region* m_frustumRegion = nullptr;
    Frustum m_frustum;

    std::atomic<bool> m_2dDisabled{false};
    std::atomic<bool> m_3dDisabled{false};
    bool m_distanceCheck = true;
    bool m_debugging = false;
    bool m_statsEnabled = false;
    int m_lastSpeakerType = -1;
    int m_loadCounter = 0;

    std::vector<SoundDescriptor> m_pendingUnloads;
    std::vector<MovingSound> m_movingSounds;
    std::vector<SoundFade> m_fades;
    // Filled on any thread, played by Update; guarded by m_lock.
    std::deque<BackgroundThreadSound> m_backgroundSounds;
    mutable CriticalSection m_lock;
    std::unordered_map<int, SoundStream*> m_externalStreams;

    std::string m_testSoundPath = kDefaultTestSoundPath;
    SoundDescriptor m_testSound;
};

} // namespace GAME
