/*
 * Plays samples and file streams through a sound system created by a plug-in library, with a fixed
 * table of slots for what is sounding. A play call copies its descriptor into a pooled instance
 * and puts that in a free slot, where it stays until Update finds the sound ended. Descriptor ids
 * are looked up through these slots. Update also drives volumes, fades, moving sounds and delayed
 * unloading, and its passes depend on their order. Play calls from other threads are queued under
 * m_lock and started by a later Update. Nothing plays until Initialize has opened a device.
 */
#include "sound/SoundManager.h"

#include "core/Clock.h"
#include "core/Log.h"
#include "core/MainThread.h"
#include "core/ObjectManager.h"
#include "core/Singleton.h"
#include "core/WorldFrustum.h"
#include "engine/EngineAccess.h"
#include "engine/Options.h"
#include "graphics/DebugRenderManager.h"
#include "platform/DynamicLibrary.h"
#include "sound/Jukebox.h"
#include "world/Entity.h"
#include "world/Region.h"

#include <algorithm>
#include <cstdio>
#include <thread>
#include <utility>

namespace GAME {

namespace {

// Set gains below this count as silence: such a sound is not started, and UpdateVolume stops one
// already playing. UpdateDistanceCheck applies the same limit to falloffHelp.
constexpr float kMinimumGain = 0.0001f;
constexpr float kMinimumStreamVolume = 0.001f;
constexpr float kFarDistance = 100.0f;
constexpr float kFrustumMargin = 20.0f;
// This is a squared distance; the square root of 5000 is about 70.7 units.
constexpr float kDistanceCheckStart = 5000.0f;
// Maps the squared distance to 0 to 1. The value 1 is reached at 7500, because (7500 - 5000) *
// 0.0004 = 1.
constexpr float kDistanceCheckScale = 0.0004f;
constexpr int kMaxFadeStepMs = 100;
constexpr int kShutdownWaitMs = 500;

// Update passes the value already in use as the fallback, so a missing Options object does not
// look like a changed setting.
int IntOption(Options::IntName name, int fallback)
{
    Options* options = CurrentOptions();
    return options != nullptr ? options->GetInt(name) : fallback;
}

// The plug-in's speaker types are 0 to 5; 1 stands in for any other value.
int SpeakerTypeForPlugin(int option)
{
    switch (option) {
    case 0:
    case 2:
    case 3:
    case 4:
    case 5:
        return option;
    default:
        return 1;
    }
}

} // namespace

// Leaves id, streamed, fileName and position as they are, so it does not turn a loaded descriptor
// back into an unloaded one.
void SoundDescriptor::SetDefault()
{
    volume = 0.8f;
    frequency = 44100;
    reserved = 0;
    resource = nullptr;
    falloff = 5.5f;
    ignorePause = false;
    looping = false;
    volumeSet = VOLUME_SET_EFFECTS;
}

// Streamed descriptors carry no resource, so nothing is queued for them.
void SoundDescriptor::PreLoad(ResourcePriority priority) const
{
    if (resource == nullptr || resource->GetResourceManager() == nullptr)
        return;
    if (ResourceLoader* loader = resource->GetResourceManager()->GetResourceLoader())
        loader->EnqueueResource(resource, priority, false, false);
}

// The pointer belongs to the resource or to this descriptor, so it must not be kept longer than
// either.
char const* SoundDescriptor::GetFileName() const
{
    return resource != nullptr ? resource->GetFileName() : fileName.c_str();
}

SoundManager::SoundManager(ResourceLoader* loader) : m_resourceManager("- SoundResourceManager", loader)
{
    // Stocks the pool with one instance per slot, so play calls need no allocation until Shutdown
    // frees the pool.
    for (int i = 0; i < kMaxConcurrentSounds; ++i)
        ReturnInstance(new SoundInstance);
    m_pendingUnloads.reserve(kMaxConcurrentSounds);
    m_movingSounds.reserve(kMaxConcurrentSounds);
    m_fades.reserve(kMaxConcurrentSounds);
}

SoundManager::~SoundManager()
{
    // Goes first, while the plug-in's system still exists to destroy the sounds held in the slots.
    if (m_system != nullptr)
        Shutdown();
    // An instance in a slot is not linked into the pool, so FreePool would not reach it.
    for (SoundInstance*& slot : m_slots) {
        delete slot;
        slot = nullptr;
    }
    FreePool();
    if (m_testSound.resource != nullptr)
        ReleaseResource(m_testSound);
    for (SoundDescriptor& pending : m_pendingUnloads)
        ReleaseResource(pending);
    m_pendingUnloads.clear();
}

bool SoundManager::Initialize(EWindow* window, std::string const& pluginName)
{
    // A second start-up replaces the first instead of leaking its system.
    if (m_system != nullptr)
        Shutdown();
    m_window = window;
    m_pluginName = pluginName;
    // A null window counts as success but creates no system: the state does not become running,
    // and play calls return false.
    if (window == nullptr)
        return true;

    std::string const libraryName = pluginName + ".dll";
    DynamicLibrary::Handle library = DynamicLibrary::Load(libraryName.c_str());
    if (library == nullptr)
        return false;
    m_createSoundSystem =
        reinterpret_cast<CreateSoundSystemFunction>(DynamicLibrary::GetSymbol(library, "CreateSoundSystem"));
    m_destroySoundSystem =
        reinterpret_cast<DestroySoundSystemFunction>(DynamicLibrary::GetSymbol(library, "DestroySoundSystem"));
    // A system is created only if it can also be destroyed again. Both pointers are cleared
    // together, so Shutdown sees either a usable pair or none.
    if (m_createSoundSystem == nullptr || m_destroySoundSystem == nullptr) {
        m_createSoundSystem = nullptr;
        m_destroySoundSystem = nullptr;
        return false;
    }
    // From here on m_system stays set even when Open fails. The next Initialize or the destructor
    // then takes it down through Shutdown.
    m_system = m_createSoundSystem();
    if (m_system == nullptr)
        return false;

    m_soundDevice = IntOption(Options::soundDevice, 0);
    m_captureDevice = IntOption(Options::captureDevice, 0);
    bool const opened = m_system->Open(window, m_soundDevice, 16, 44100, 2);
    if (!m_system->Supports3D())
        Log(LOG_NORMAL, "DirectSound reports no 3d sound support!");
    // Only an opened device makes the manager run.
    if (opened) {
        m_state = STATE_RUNNING;
        m_system->SetCaptureDevice(m_captureDevice);
    }
    // Has to follow the state change above, because Load refuses to work while the manager is not
    // running.
    if (!m_testSoundPath.empty())
        Load(m_testSoundPath.c_str(), m_testSound);
    return opened;
}

// Takes things down from the inside out: sounds, their resources, external streams, then the
// system that made them. The state changes late because StopAll does nothing once the manager no
// longer runs.
void SoundManager::Shutdown()
{
    // Taken before the unload pass empties the list, for the log line at the end.
    int const pendingCount = int(m_pendingUnloads.size());
    int const start = GetMachineTime();

    StopAll();
    Unload(m_testSound);

    // StopAll passes over sounds with ignorePause, so this loop is what ends them. Emptying the
    // slots also lets the pending pass below release resources it would keep while their id holds
    // a slot.
    for (SoundInstance*& slot : m_slots) {
        if (slot == nullptr || slot->sound == nullptr)
            continue;
        if (m_system != nullptr)
            m_system->DestroySound(slot->sound);
        slot->sound = nullptr;
        ReturnInstance(slot);
        slot = nullptr;
    }
    UnloadPendingDescriptors();
    while (GetNumPlaying() > 0 && MachineTimeElapsed(start, GetMachineTime()) < kShutdownWaitMs)
        std::this_thread::yield();

    for (auto& [source, stream] : m_externalStreams) {
        if (m_system != nullptr)
            m_system->DestroySound(stream);
    }
    m_externalStreams.clear();

    if (m_system != nullptr)
        m_system->Close();
    // Initialize does not restock the pool, so after a restart TakeInstance allocates until
    // instances come back.
    FreePool();

    Log(LOG_NORMAL, "SoundManager Shutdown Time: %d ms (%d items)", MachineTimeElapsed(start, GetMachineTime()),
        pendingCount);

    m_state = STATE_NOT_RUNNING;
    // The system goes back to the library that created it, so this call must come before the
    // function pointers are cleared.
    if (m_destroySoundSystem != nullptr)
        m_destroySoundSystem(&m_system);
    m_system = nullptr;
    m_createSoundSystem = nullptr;
    m_destroySoundSystem = nullptr;
}

void SoundManager::Update(int elapsedMs, WorldFrustum const* frustum)
{
    if (!IsRunning())
        return;

    // Initialize reads the option into m_soundDevice again, so the values match afterwards and the
    // restart does not repeat on the next update.
    if (IntOption(Options::soundDevice, m_soundDevice) != m_soundDevice) {
        Shutdown();
        Initialize(m_window, m_pluginName);
        if (!IsRunning())
            return;
    }

    int const captureDevice = IntOption(Options::captureDevice, m_captureDevice);
    if (captureDevice != m_captureDevice) {
        m_captureDevice = captureDevice;
        if (m_system != nullptr)
            m_system->SetCaptureDevice(captureDevice);
    }

    // The stored copy is inflated by the margin, and its region is kept so that positions from
    // other regions can be converted before the test.
    if (frustum != nullptr && frustum->GetRegion() != nullptr) {
        m_frustumRegion = frustum->GetRegion();
        Frustum::Inflate(frustum->GetFrustum(), kFrustumMargin, m_frustum);
    } else {
        // Without a region IsValidPositionInFrustum accepts every position.
        m_frustumRegion = nullptr;
        m_frustum.count = 0;
    }

    int const speakerType = IntOption(Options::speakerType, m_lastSpeakerType);
    if (speakerType != m_lastSpeakerType && m_system != nullptr) {
        // Remembers the raw option and not the mapped type. An option of 7 is thus sent once as 1,
        // and not again on each update.
        m_lastSpeakerType = speakerType;
        m_system->SetSpeakerType(SpeakerTypeForPlugin(speakerType));
    }

    {
        // The lock is held while the queued sounds start. That requires Update to run on the main
        // thread: elsewhere Play2D and Play3D would take m_lock again and put the sound back into
        // this queue.
        CriticalSectionLock lock(m_lock);
        while (!m_backgroundSounds.empty()) {
            BackgroundThreadSound const queued = std::move(m_backgroundSounds.front());
            m_backgroundSounds.pop_front();
            if (queued.type == SOUND_TYPE_2D)
                Play2D(queued.descriptor, queued.ensureLoaded);
            else
                Play3D(queued.descriptor, queued.ensureLoaded);
        }
    }

    if (Options* options = CurrentOptions()) {
        static constexpr std::pair<Options::FloatName, VolumeSet> kSetOptions[] = {
            {Options::masterVolume, VOLUME_SET_MASTER},   {Options::musicVolume, VOLUME_SET_MUSIC},
            {Options::effectsVolume, VOLUME_SET_EFFECTS}, {Options::ambientVolume, VOLUME_SET_AMBIENT},
            {Options::dialogVolume, VOLUME_SET_DIALOG},   {Options::voiceVolume, VOLUME_SET_VOICE},
        };
        // Only a changed value costs a pass over the slots. These options also overwrite whatever
        // SetVolumeSetMultiplier stored for the same sets.
        for (auto const& [option, set] : kSetOptions) {
            float const value = options->GetFloat(option);
            if (value != m_volumeSets[set]) {
                m_volumeSets[set] = value;
                UpdateAllVolumes();
            }
        }
    }

    UpdateMasterFade(elapsedMs);
    // This pass frees the slots of ended sounds, which lets the next two drop their tracking and
    // release their resources in the same update. UpdateFades only stops a sound, so a faded one
    // leaves its slot in a later update at the earliest.
    UpdateFinishedSounds();
    UpdateMovingSounds();
    UnloadPendingDescriptors();
    UpdateFades(elapsedMs);
    if (m_distanceCheck && m_state != STATE_PAUSED)
        UpdateDistanceCheck();
    if (m_statsEnabled)
        AddStatisticsDisplay();
    if (m_debugging)
        AddDebuggingDisplay();
    UpdateExternalStreams();
    if (m_system != nullptr)
        m_system->Update();
}

// Sets the level from the time left and not from the previous level, so uneven frame times do not
// add up to an error.
void SoundManager::UpdateMasterFade(int elapsedMs)
{
    if (!m_masterFadingIn && !m_masterFadingOut)
        return;
    m_masterFadeRemainingMs -= elapsedMs;
    float volume;
    // With 250 of 1000 ms left, a fade-in stands at 0.75 and a fade-out at 0.25. A total of 0 goes
    // straight to the end value.
    if (m_masterFadeRemainingMs > 0 && m_masterFadeTotalMs > 0) {
        float const left = float(m_masterFadeRemainingMs) / float(m_masterFadeTotalMs);
        volume = m_masterFadingIn ? 1.0f - left : left;
    } else {
        volume = m_masterFadingIn ? 1.0f : 0.0f;
        m_masterFadingIn = false;
        m_masterFadingOut = false;
    }
    m_deviceVolume = volume;
    // While sound is disabled the fade still runs and stores its level, but the device stays
    // muted.
    if (!m_soundDisabled && m_system != nullptr)
        m_system->SetMasterVolume(volume);
}

// Gives back the slots of sounds that neither play nor are paused. The paused test matters:
// without it FastPause would make the manager discard its sounds.
void SoundManager::UpdateFinishedSounds()
{
    for (SoundInstance*& slot : m_slots) {
        if (slot == nullptr || slot->sound == nullptr)
            continue;
        Sound* sound = slot->sound;
        if (sound->IsPaused() || sound->IsPlaying())
            continue;
        // A count of -1 repeats without end. StopInstance sets the count to 0 so that a stopped
        // loop is not revived here.
        if (sound->GetLoopCount() == -1 || sound->DecLoopCount() > 0) {
            sound->Play();
            continue;
        }
        SoundInstance* instance = slot;
        CleanFades(*instance);
        slot = nullptr;
        // Pooled instances must hold no sound, because TakeInstance destroys one it finds there.
        // The sound itself is destroyed below through the local pointer.
        instance->sound = nullptr;
        ReturnInstance(instance);
        if (m_system != nullptr)
            m_system->DestroySound(sound);
    }
}

// Fades are matched by descriptor id and not by play id, so they belong to the descriptor rather
// than to one playback.
void SoundManager::CleanFades(SoundInstance const& instance)
{
    for (size_t i = 0; i < m_fades.size();) {
        if (m_fades[i].descriptorId != instance.descriptor.id) {
            ++i;
            continue;
        }
        // The ending instance still holds its slot, so its id still plays:
        // the release waits for the pending pass.
        if (m_fades[i].unloadWhenDone && instance.descriptor.resource != nullptr)
            m_pendingUnloads.push_back(instance.descriptor);
        m_fades.erase(m_fades.begin() + ptrdiff_t(i));
    }
}

// Looks the entity up by object id on each update instead of keeping a pointer, so a destroyed
// entity merely ends the tracking. The sound then plays on at its last position.
void SoundManager::UpdateMovingSounds()
{
    for (size_t i = 0; i < m_movingSounds.size();) {
        MovingSound& moving = m_movingSounds[i];
        bool keep = false;
        // An entry is also dropped when its id holds no slot, so a sound has to be started before
        // the next pass after its registration.
        if (IsRunning() && FindSlot(moving.descriptor.id) >= 0 && ObjectManager::HasInstantiated()) {
            auto* entity = ObjectManager::Get()->GetObject<Entity>(unsigned(moving.objectId));
            if (entity != nullptr && entity->IsInWorld()) {
                UpdatePosition(moving.descriptor, entity->GetCoords().GetOrigin());
                keep = true;
            }
        }
        if (keep)
            ++i;
        else
            m_movingSounds.erase(m_movingSounds.begin() + ptrdiff_t(i));
    }
}

// Releases each queued resource once its id holds no slot, or at once when the manager is not
// running.
void SoundManager::UnloadPendingDescriptors()
{
    for (size_t i = 0; i < m_pendingUnloads.size();) {
        if (IsRunning() && FindSlot(m_pendingUnloads[i].id) >= 0) {
            ++i;
            continue;
        }
        ReleaseResource(m_pendingUnloads[i]);
        // The last entry fills the gap and i stays put, so the moved entry is examined next. The
        // order of the list does not matter.
        m_pendingUnloads[i] = m_pendingUnloads.back();
        m_pendingUnloads.pop_back();
    }
}

void SoundManager::UpdateFades(int elapsedMs)
{
    for (size_t i = 0; i < m_fades.size();) {
        SoundFade& fade = m_fades[i];
        // The delay counts calls of Update, not milliseconds.
        if (fade.delayUpdates > 0) {
            --fade.delayUpdates;
            ++i;
            continue;
        }
        int const slot = FindSlot(fade.descriptorId);
        // The sound ended before its fade did.
        if (slot < 0) {
            m_fades.erase(m_fades.begin() + ptrdiff_t(i));
            continue;
        }
        SoundInstance& instance = *m_slots[size_t(slot)];
        // A long frame counts as 100 ms, so a hitch does not cut a fade short.
        fade.remainingMs -= std::min(elapsedMs, kMaxFadeStepMs);
        if (fade.remainingMs >= 0) {
            // Scales the volume saved by FadeSound, because UpdateVolume overwrites the
            // descriptor's own on each pass. With 300 of 500 ms left and a start of 0.8, the
            // result is 0.6 * 0.8 = 0.48.
            float const part = fade.totalMs > 0 ? float(fade.remainingMs) / float(fade.totalMs) : 0.0f;
            UpdateVolume(instance.descriptor, part * fade.startVolume);
            ++i;
            continue;
        }
        // Reached only below zero, so a fade that lands on exactly 0 spends one more update at
        // volume 0.
        UpdateVolume(instance.descriptor, 0.0f);
        StopPlaying(instance.descriptor);
        if (fade.unloadWhenDone && instance.descriptor.resource != nullptr) {
            // StopPlaying leaves the slot filled until UpdateFinishedSounds runs, so the resource
            // normally waits in the pending list.
            if (FindSlot(instance.descriptor.id) >= 0) {
                m_pendingUnloads.push_back(instance.descriptor);
            } else {
                ReleaseResource(instance.descriptor);
            }
        }
        m_fades.erase(m_fades.begin() + ptrdiff_t(i));
    }
}

void SoundManager::UpdateDistanceCheck()
{
    for (SoundInstance* instance : m_slots) {
        if (instance == nullptr || instance->sound == nullptr)
            continue;
        // Stands before the filter below, so that streams and 2D samples are updated too.
        instance->sound->Update();
        // FadeSound clears doDistanceCheck; otherwise the UpdateVolume call below would work
        // against the fade.
        if (!instance->sound->Is3d() || !instance->descriptor.looping || !instance->doDistanceCheck)
            continue;
        float const d2 = LengthSquared(m_earsPosition - instance->descriptor.position);
        float& falloffHelp = instance->descriptor.falloffHelp;
        falloffHelp =
            d2 > kDistanceCheckStart ? std::min((d2 - kDistanceCheckStart) * kDistanceCheckScale, 1.0f) : 0.0f;
        // The limit is passed almost at once beyond the start distance: a squared distance of 5100
        // gives 100 * 0.0004 = 0.04 and stops the loop. At 5000 or less the help is 0 and the loop
        // keeps its full volume.
        if (falloffHelp >= kMinimumGain)
            StopPlaying(instance->descriptor);
        else
            UpdateVolume(instance->descriptor, instance->descriptor.volume);
    }
}

void SoundManager::UpdateExternalStreams()
{
    // External streams hold no slot, so UpdateVolume does not reach them and the voice volume is
    // set here on each update.
    for (auto& [source, stream] : m_externalStreams) {
        if (source == EXT_STREAM_VOICE)
            stream->SetVolume(m_volumeSets[VOLUME_SET_VOICE]);
        stream->Update();
    }
}

void SoundManager::GetSoundDeviceNames(std::vector<std::string>& names)
{
    if (m_system != nullptr)
        m_system->GetSoundDeviceNames(names);
}

void SoundManager::GetCaptureDeviceNames(std::vector<std::string>& names)
{
    if (m_system != nullptr)
        m_system->GetCaptureDeviceNames(names);
}

// Sends the device to the system even if the option has not changed, which Update would not do.
void SoundManager::ReinitializeCapture()
{
    m_captureDevice = IntOption(Options::captureDevice, m_captureDevice);
    if (m_system != nullptr)
        m_system->SetCaptureDevice(m_captureDevice);
}

void SoundManager::SetCaptureEnabled(bool enabled)
{
    if (m_system != nullptr)
        m_system->SetCaptureEnabled(enabled);
}

unsigned SoundManager::GetCapturedAudioData(std::vector<uint8_t>& buffer)
{
    return m_system != nullptr ? m_system->GetCapturedAudioData(buffer) : 0;
}

// Gives the descriptor a new id on each successful call, even for a file loaded before. True does
// not promise sample data: PlaySample still refuses a descriptor whose resource is null.
bool SoundManager::Load(char const* file, SoundDescriptor& d)
{
    if (!IsRunning() || file == nullptr || file[0] == '\0')
        return false;
    std::string const name(file);
    size_t const dot = name.rfind('.');
    std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
    // Folds only the letters A to Z, so "Theme.OGG" is streamed like "theme.ogg" whatever the
    // locale.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    if (extension == ".ogg") {
        // A stream is opened from its file name at play time, so no resource is loaded for it.
        d.streamed = true;
        d.fileName = name;
        d.volumeSet = VOLUME_SET_MUSIC;
    } else {
        d.resource = static_cast<SoundResource const*>(m_resourceManager.LoadResource(name));
    }
    d.id = m_loadCounter++;
    return true;
}

float SoundManager::Multiplier(int set) const
{
    // The cast turns a negative set into a huge number, so one comparison rejects both ends of the
    // range.
    return unsigned(set) <= VOLUME_SET_MASTER ? m_volumeSets[size_t(set)].load() : 0.0f;
}

// A sound whose set or master volume is silent is not started at all, so raising the volume later
// does not bring it in.
bool SoundManager::Play2D(SoundDescriptor const& d, bool ensureLoaded)
{
    if (!IsRunning() || m_2dDisabled || unsigned(d.volumeSet) > VOLUME_SET_MASTER ||
        Multiplier(d.volumeSet) < kMinimumGain || m_volumeSets[VOLUME_SET_MASTER] < kMinimumGain)
        return false;
    // True means only that the sound was queued. It can still be refused when Update plays it, for
    // example for want of a slot.
    if (!IsMainThread()) {
        CriticalSectionLock lock(m_lock);
        m_backgroundSounds.push_back({SOUND_TYPE_2D, d, ensureLoaded});
        return true;
    }
    // StartStream reports nothing back, so true does not prove that the file could be opened.
    if (d.streamed) {
        StartStream(d);
        return true;
    }
    return PlaySample(d, ensureLoaded, false);
}

// Follows Play2D, with the listener's place as a further condition.
bool SoundManager::Play3D(SoundDescriptor const& d, bool ensureLoaded)
{
    if (unsigned(d.volumeSet) > VOLUME_SET_MASTER || Multiplier(d.volumeSet) < kMinimumGain ||
        m_volumeSets[VOLUME_SET_MASTER] < kMinimumGain || m_3dDisabled || !IsRunning())
        return false;
    if (!IsMainThread()) {
        CriticalSectionLock lock(m_lock);
        m_backgroundSounds.push_back({SOUND_TYPE_3D, d, ensureLoaded});
        return true;
    }
    // Positions are converted to the listener's region, so there is nothing to convert to without
    // one. The test comes after the queueing, so only the main thread reads the ears here.
    if (m_earsPosition.GetRegion() == nullptr)
        return false;
    // A stream plays without a position, just as it does from Play2D.
    if (d.streamed) {
        StartStream(d);
        return true;
    }
    return PlaySample(d, ensureLoaded, true);
}

// Obtains everything that can fail before it takes an instance, so the early returns have nothing
// to undo.
bool SoundManager::PlaySample(SoundDescriptor const& d, bool ensureLoaded, bool is3d)
{
    if (d.id == -1 || d.resource == nullptr || m_system == nullptr)
        return false;
    void const* image = d.resource->GetSoundImage(ensureLoaded);
    if (image == nullptr)
        return false;
    // The slot is not reserved by this call; it counts as taken only when the instance is stored
    // in it below.
    int const slot = FindFreeSlot();
    if (slot < 0)
        return false;
    Sound* sound = CreateLoadedSample(*d.resource, image, is3d);
    if (sound == nullptr)
        return false;
    SoundInstance* instance = TakeInstance();
    instance->sound = sound;
    // The instance keeps its own copy, so later changes to the caller's descriptor arrive only
    // through UpdateVolume and UpdatePosition.
    instance->descriptor = d;
    instance->playId = ++m_playCounter;
    if (d.looping) {
        // Stands until UpdateDistanceCheck works out the real value. An UpdateVolume before that
        // would scale a 3D loop by 1 - 1 = 0.
        instance->descriptor.falloffHelp = 1.0f;
        sound->SetLoopCount(-1);
    }
    // A set at 0.5, the master at 0.8 and a sound at 0.8 give 0.32.
    float volume = Multiplier(d.volumeSet) * m_volumeSets[VOLUME_SET_MASTER] * d.volume;
    if (is3d) {
        // The pause factor applies to 3D sounds even with ignorePause, unlike the 2D branch below.
        sound->SetVolume(volume * m_pauseFactor);
        sound->SetPlaybackRate(d.frequency);
        sound->SetFalloffDistances(d.falloff, kFarDistance);
        // The device works in coordinates of the listener's region, which SetEarsPosition uses for
        // the listener as well.
        Vec3 const local = RelativeToListener(d.position);
        sound->Set3dPosition(local.x, local.y, local.z);
        sound->Play();
        m_slots[size_t(slot)] = instance;
        return true;
    }
    if (!d.ignorePause)
        volume *= m_pauseFactor;
    sound->SetVolume(volume);
    sound->SetPlaybackRate(d.frequency);
    m_slots[size_t(slot)] = instance;
    sound->Play();
    return true;
}

// Returns either a sample that holds its data or null, never a half-made one. Callers must have
// checked m_system.
Sound* SoundManager::CreateLoadedSample(SoundResource const& resource, void const* image, bool is3d)
{
    Sound* sound = m_system->CreateSample(is3d);
    if (sound == nullptr)
        return nullptr;
    // Only samples come from CreateSample.
    if (!static_cast<SoundSample*>(sound)->LoadFromMemory(image, resource.GetDataSize())) {
        m_system->DestroySound(sound);
        // The file passed the resource's check, so nothing else says why
        // the sound stays silent; every later play is refused alike.
        if (resource.NoteRefusedByDevice())
            Log(LOG_ERROR, "Sound %s: the sound device refused its data; it is not played", resource.GetFileName());
        return nullptr;
    }
    return sound;
}

// Tries the data on a 2D sample that is destroyed without being played, so no slot is used. False
// can also mean that no device is running to ask.
bool SoundManager::CheckWithDevice(SoundResource const& resource)
{
    if (!IsRunning() || m_system == nullptr)
        return false;
    void const* image = resource.GetSoundImage(true);
    // A resource already known to be refused is not tried again.
    if (image == nullptr || resource.IsRefusedByDevice())
        return false;
    Sound* sound = CreateLoadedSample(resource, image, false);
    if (sound == nullptr)
        return false;
    m_system->DestroySound(sound);
    return true;
}

// Every failure here is silent, and a full slot table simply drops the stream.
void SoundManager::StartStream(SoundDescriptor const& d)
{
    if (!IsRunning() || m_system == nullptr)
        return;
    int const slot = FindFreeSlot();
    if (slot < 0)
        return;
    Sound* sound = m_system->CreateFileStream(d.GetFileName(), 0);
    if (sound == nullptr)
        return;
    SoundInstance* instance = TakeInstance();
    instance->sound = sound;
    instance->descriptor = d;
    instance->playId = ++m_playCounter;
    if (d.looping)
        sound->SetLoopCount(-1);
    // Applies the pause factor regardless of ignorePause, so a stream started during a pause
    // begins at volume 0.
    sound->SetVolume(Multiplier(d.volumeSet) * m_volumeSets[VOLUME_SET_MASTER] * d.volume * m_pauseFactor);
    sound->Play();
    m_slots[size_t(slot)] = instance;
}

// Only halts the sound. The instance keeps its slot until UpdateFinishedSounds collects it, so
// pointers to it stay good inside the calling loops.
void SoundManager::StopInstance(SoundInstance& instance)
{
    if (instance.sound == nullptr)
        return;
    // Replaces the -1 of a loop; with that left in place UpdateFinishedSounds would play the sound
    // again.
    instance.sound->SetLoopCount(0);
    instance.sound->Stop();
}

// Stops all instances that share the id. Sounds with ignorePause cannot be stopped this way and
// run until they end or Shutdown destroys them.
void SoundManager::StopPlaying(SoundDescriptor const& d)
{
    if (!IsRunning() || d.id == -1 || (d.resource == nullptr && !d.streamed) || d.ignorePause)
        return;
    for (SoundInstance* instance : m_slots) {
        if (instance != nullptr && instance->descriptor.id == d.id)
            StopInstance(*instance);
    }
}

void SoundManager::StopAll()
{
    if (!IsRunning())
        return;
    for (SoundInstance* instance : m_slots) {
        if (instance != nullptr && !instance->descriptor.ignorePause)
            StopPlaying(instance->descriptor);
    }
    // The stopped sounds still hold their slots, so without clearing these lists later updates
    // would go on fading and moving them.
    m_fades.clear();
    m_movingSounds.clear();
}

// True for as long as the id holds a slot, which includes paused sounds and stopped ones not yet
// collected.
bool SoundManager::IsPlaying(SoundDescriptor const& d) const
{
    return IsRunning() && d.id != -1 && FindSlot(d.id) >= 0;
}

// Counts filled slots, whether or not their sounds are audible.
int SoundManager::GetNumPlaying() const
{
    return int(std::count_if(m_slots.begin(), m_slots.end(), [](SoundInstance* slot) { return slot != nullptr; }));
}

// Returns the length in milliseconds, or -1 when the descriptor holds no slot with a sound.
int SoundManager::GetPlayLength(SoundDescriptor const& d)
{
    int const slot = IsRunning() ? FindSlot(d.id) : -1;
    if (slot < 0 || m_slots[size_t(slot)]->sound == nullptr)
        return -1;
    int length = 0;
    m_slots[size_t(slot)]->sound->GetTime(&length, nullptr);
    return length;
}

// Registers the fade only; UpdateFades carries it out. The delay holds it back for that many
// updates.
bool SoundManager::FadeSound(int descriptorId, int fadeMs, int delayUpdates, bool unloadWhenDone)
{
    int const slot = IsRunning() ? FindSlot(descriptorId) : -1;
    if (slot < 0)
        return false;
    SoundInstance& instance = *m_slots[size_t(slot)];
    // Hands the volume over to the fade; otherwise UpdateDistanceCheck would restore a loop's
    // volume in between.
    instance.doDistanceCheck = false;
    for (SoundFade const& fade : m_fades) {
        // The first fade keeps its timing, so callers may repeat the request on each update.
        if (fade.descriptorId == descriptorId)
            return false;
    }
    // Remaining and total time both start at fadeMs, and the current volume becomes the level the
    // fade scales down.
    m_fades.push_back({instance.descriptor.volume, fadeMs, descriptorId, fadeMs, delayUpdates, unloadWhenDone});
    return true;
}

void SoundManager::ReleaseResource(SoundDescriptor& d)
{
    if (d.resource != nullptr)
        m_resourceManager.UnloadResource(d.resource);
    // Makes a second call on this descriptor harmless, but copies of it keep their pointer and
    // must not be released as well.
    d.resource = nullptr;
}

void SoundManager::Unload(SoundDescriptor& d)
{
    if (d.resource == nullptr)
        return;
    // The playing instance holds a copy of the resource pointer, so the release waits in the list
    // until the id has left the slots.
    if (IsPlaying(d)) {
        m_pendingUnloads.push_back(d);
        return;
    }
    ReleaseResource(d);
}

void SoundManager::UnloadUnreferencedResources()
{
    m_resourceManager.UnloadUnreferencedResources();
}

void SoundManager::EvictOldResources(unsigned age)
{
    m_resourceManager.EvictOldResources(age, 0xFFFFFFFFu, 0, 0);
}

void SoundManager::WriteResourceLog(FILE* file) const
{
    m_resourceManager.WriteResourceLog("Sounds", file);
}

// Stores the volume in the descriptor and applies it to the first sounding instance with its id.
// Sounds with ignorePause keep the volume they started with.
void SoundManager::UpdateVolume(SoundDescriptor& d, float volume)
{
    if (!IsRunning() || d.ignorePause)
        return;
    d.volume = volume;
    for (SoundInstance* instance : m_slots) {
        if (instance == nullptr || instance->descriptor.id != d.id)
            continue;
        instance->descriptor.volume = volume;
        float const gain = Multiplier(d.volumeSet) * m_volumeSets[VOLUME_SET_MASTER];
        // Tests the set gain alone and not the sound's own volume: a sound faded to 0 keeps
        // running, while one in a muted set is stopped.
        if (gain < kMinimumGain) {
            StopInstance(*instance);
            continue;
        }
        if (instance->sound == nullptr)
            continue;
        // A set at 0.5, the master at 0.8 and a volume of 0.5 give 0.4 * 0.5 = 0.2, before the
        // factors below.
        float value = gain * volume;
        if (instance->sound->Is3d())
            value *= m_pauseFactor * (1.0f - instance->descriptor.falloffHelp);
        else if (instance->descriptor.streamed)
            value = std::max(value * m_pauseFactor, kMinimumStreamVolume);
        else if (!instance->descriptor.ignorePause)
            value *= m_pauseFactor;
        instance->sound->SetVolume(value);
        break;
    }
}

// Does nothing during a pause, so a moving sound catches up with its entity at the first update
// after it.
void SoundManager::UpdatePosition(SoundDescriptor& d, WorldVec3 const& position)
{
    if (m_state != STATE_RUNNING)
        return;
    d.position = position;
    for (SoundInstance* instance : m_slots) {
        if (instance == nullptr || instance->descriptor.id != d.id || instance->sound == nullptr ||
            !instance->sound->Is3d())
            continue;
        // Stored even when the listener has no region, so that UpdateAllPositions has a current
        // value later.
        instance->descriptor.position = position;
        if (m_earsPosition.GetRegion() != nullptr) {
            Vec3 const local = RelativeToListener(position);
            instance->sound->Set3dPosition(local.x, local.y, local.z);
        }
        break;
    }
}

void SoundManager::UpdateAllVolumes()
{
    for (SoundInstance* instance : m_slots) {
        // The volume passed in is the sound's own. What changes is the gain, which UpdateVolume
        // takes from the sets and the pause factor again.
        if (instance != nullptr && !instance->descriptor.ignorePause)
            UpdateVolume(instance->descriptor, instance->descriptor.volume);
    }
}

void SoundManager::UpdateMusicVolumes()
{
    for (SoundInstance* instance : m_slots) {
        if (instance != nullptr && !instance->descriptor.ignorePause &&
            instance->descriptor.volumeSet == VOLUME_SET_MUSIC)
            UpdateVolume(instance->descriptor, instance->descriptor.volume);
    }
}

// Needed when the listener changes region: the stored positions are still right, but the
// coordinates given to the device refer to the old region.
void SoundManager::UpdateAllPositions()
{
    if (m_state != STATE_RUNNING || m_earsPosition.GetRegion() == nullptr)
        return;
    for (SoundInstance* instance : m_slots) {
        if (instance == nullptr || instance->sound == nullptr || !instance->sound->Is3d() ||
            instance->descriptor.position.GetRegion() == nullptr)
            continue;
        Vec3 const local = RelativeToListener(instance->descriptor.position);
        instance->sound->Set3dPosition(local.x, local.y, local.z);
    }
}

// Keeps a copy of the descriptor, which is matched to the playing sound by id on each update.
void SoundManager::RegisterMovingObject(SoundDescriptor const& d, int objectId)
{
    m_movingSounds.push_back({d, objectId});
}

// Also stops the sound. When it is not playing there is nothing to do, since UpdateMovingSounds
// drops such an entry by itself.
void SoundManager::RemoveMovingObject(SoundDescriptor const& d)
{
    if (!IsPlaying(d))
        return;
    StopPlaying(d);
    for (auto it = m_movingSounds.begin(); it != m_movingSounds.end(); ++it) {
        if (it->descriptor.id == d.id) {
            m_movingSounds.erase(it);
            return;
        }
    }
}

float SoundManager::GetVolumeSetMultiplier(unsigned set) const
{
    return set <= VOLUME_SET_MASTER ? m_volumeSets[set].load() : 0.0f;
}

// An unknown set is ignored, though the volumes are still reapplied. For sets backed by an option,
// the next Update restores the option's value if they differ.
void SoundManager::SetVolumeSetMultiplier(unsigned set, float multiplier)
{
    if (set <= VOLUME_SET_MASTER)
        m_volumeSets[set] = multiplier;
    UpdateAllVolumes();
}

// The result is a point in the coordinates of the listener's region, not an offset from the ears.
// The ears must have a region, which the callers check.
Vec3 SoundManager::RelativeToListener(WorldVec3 const& position) const
{
    WorldVec3 relative = position;
    relative.MakeRelative(m_earsPosition.GetRegion());
    return relative.GetRegionPosition();
}

void SoundManager::SetEarsPosition(WorldVec3 const& position)
{
    if (!IsRunning() || m_system == nullptr)
        return;
    Region* const previous = m_earsPosition.GetRegion();
    m_earsPosition = position;
    // A listener without a region is placed at the origin.
    Vec3 const local = position.GetRegion() != nullptr ? position.GetRegionPosition() : Vec3();
    m_system->SetListenerPosition(local.x, local.y, local.z);
    // Within one region the coordinates given to the device stay valid, so only a change of region
    // calls for sending them again.
    if (previous != nullptr && position.GetRegion() != nullptr && previous != position.GetRegion())
        UpdateAllPositions();
}

void SoundManager::SetEarsOrientation(Vec3 const& up, Vec3 const& forward)
{
    if (!IsRunning() || m_system == nullptr)
        return;
    m_earsUp = up;
    m_earsForward = forward;
    // The system takes forward before up, the reverse of this method's own parameters.
    m_system->SetListenerOrientation(forward.x, forward.y, forward.z, up.x, up.y, up.z);
}

// With no frustum stored, every position passes. A frustum without planes accepts none.
bool SoundManager::IsValidPositionInFrustum(WorldVec3 const& position) const
{
    if (m_frustumRegion == nullptr)
        return true;
    WorldVec3 relative = position;
    relative.MakeRelative(m_frustumRegion);
    Vec3 const& point = relative.GetRegionPosition();
    uint32_t const count = m_frustum.GetPlaneCount();
    if (count == 0)
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        // The normals point inwards, so a negative result is outside. With normal (1, 0, 0) and d
        // = 5, x = -6 gives -1 and fails, while x = -4 gives 1 and passes.
        if (Dot(m_frustum.planes[i].normal, point) + m_frustum.planes[i].d < 0.0f)
            return false;
    }
    return true;
}

// Reaches the device even while sound is disabled, unlike SetMasterVolume.
void SoundManager::SetDeviceVolume(float volume)
{
    m_deviceVolume = volume;
    if (m_system != nullptr)
        m_system->SetMasterVolume(volume);
}

void SoundManager::SetMasterVolume(float volume)
{
    // While sound is disabled the level is only remembered.
    m_deviceVolume = volume;
    if (!m_soundDisabled && m_system != nullptr)
        m_system->SetMasterVolume(volume);
}

// Mutes the device without stopping anything, so sounds run on unheard and keep their slots.
void SoundManager::DisableSound()
{
    m_deviceVolume = 0.0f;
    if (!m_soundDisabled && m_system != nullptr)
        m_system->SetMasterVolume(0.0f);
    m_soundDisabled = true;
}

void SoundManager::EnableSound()
{
    m_soundDisabled = false;
    // Returns to full volume, not to the level in force before DisableSound.
    SetDeviceVolume(1.0f);
}

// Replaces a fade already under way and starts from full level, whatever the current one is. The
// device hears of it at the next Update.
void SoundManager::MasterFadeOut(int ms)
{
    m_masterFadeTotalMs = ms;
    m_masterFadeRemainingMs = ms;
    m_masterFadingOut = true;
    m_masterFadingIn = false;
}

// Clearing the other direction matters because UpdateMasterFade looks at the fade-in flag first.
void SoundManager::MasterFadeIn(int ms)
{
    m_masterFadeTotalMs = ms;
    m_masterFadeRemainingMs = ms;
    m_masterFadingIn = true;
    m_masterFadingOut = false;
}

// Paused sounds keep their slots, since UpdateFinishedSounds passes over them.
void SoundManager::FastPause()
{
    if (!IsRunning())
        return;
    m_state = STATE_PAUSED;
    m_pauseFactor = 0.0f;
    for (SoundInstance* instance : m_slots) {
        if (instance == nullptr || instance->sound == nullptr)
            continue;
        // Only a 2D sample with ignorePause runs on through the pause.
        if (instance->sound->Is3d() || instance->descriptor.streamed || !instance->descriptor.ignorePause)
            instance->sound->Pause();
    }
    // With the factor now at 0 this silences the sounds as well, apart from the small floor that
    // UpdateVolume keeps for streams.
    UpdateAllVolumes();
}

// With reapplyVolumes false, sounds keep the volumes FastPause gave them until something else
// calls UpdateVolume.
void SoundManager::FastUnPause(bool reapplyVolumes)
{
    if (!IsRunning())
        return;
    m_state = STATE_RUNNING;
    m_pauseFactor = 1.0f;
    for (SoundInstance* instance : m_slots) {
        if (instance != nullptr && instance->sound != nullptr)
            instance->sound->Resume();
    }
    if (reapplyVolumes)
        UpdateAllVolumes();
}

// Works out a figure for the statistics. It follows UpdateVolume, but leaves out the floor for
// streams and applies the pause factor to every sound.
float SoundManager::GetEffectiveVolume(SoundInstance const& instance) const
{
    SoundDescriptor const& d = instance.descriptor;
    float volume = Multiplier(d.volumeSet) * m_volumeSets[VOLUME_SET_MASTER] * d.volume * m_pauseFactor;
    if (d.looping && instance.doDistanceCheck && instance.sound != nullptr && instance.sound->Is3d())
        volume *= 1.0f - d.falloffHelp;
    return volume;
}

double SoundManager::GetSoundDataMegabytes() const
{
    // The usage count is read under the resource manager's own lock: the
    // loader thread adds to it while samples arrive.
    return double(m_resourceManager.GetMemoryUsage()) / double(1u << 20);
}

// The pointers go in slot order and belong to the slots, so use them before the next Update can
// return an instance to the pool.
std::vector<SoundManager::SoundInstance const*> SoundManager::GetPlayingInstances(bool streamed) const
{
    std::vector<SoundInstance const*> instances;
    for (SoundInstance const* instance : m_slots) {
        if (instance != nullptr && instance->descriptor.streamed == streamed)
            instances.push_back(instance);
    }
    return instances;
}

void SoundManager::AddStatisticsDisplay() const
{
    static char const kDashes[] = "------------------------------------------------------------------------------";
    Region* const earsRegion = m_earsPosition.GetRegion();
    AddEngineStatisticText("%0.1f MB used for sound data", GetSoundDataMegabytes());
    AddEngineStatisticText("%u / %i sound slots used", unsigned(GetNumPlaying()), kMaxConcurrentSounds);
    if (earsRegion != nullptr) {
        Vec3 const world = m_earsPosition.GetWorldPosition();
        AddEngineStatisticText("ears @ %.2f, %.2f, %.2f", double(world.x), double(world.y), double(world.z));
    } else {
        AddEngineStatisticText("ears NULL");
    }
    AddEngineStatisticText("%s", kDashes);
    AddEngineStatisticText("Jukebox:");
    AddEngineStatisticText("%s", kDashes);

    DebugRenderManager* debug = Singleton<DebugRenderManager>::Get();
    Color const white(1.0f, 1.0f, 1.0f);
    if (earsRegion != nullptr) {
        Vec3 const& ears = m_earsPosition.GetRegionPosition();
        debug->RenderCircleXZ(earsRegion, ears, 0.25f, white);
        // The blue line shows where the ears face, and the green one below shows their up
        // direction.
        debug->RenderLine(earsRegion, ears, ears + m_earsForward, Color(0.0f, 0.0f, 1.0f), nullptr);
        debug->RenderLine(earsRegion, ears, ears + m_earsUp, Color(0.0f, 1.0f, 0.0f), nullptr);
        AddEngineStatisticText("Ears Pos: %f, %f, %f", double(ears.x), double(ears.y), double(ears.z));
        AddEngineStatisticText("Ears Z  : %f, %f, %f", double(m_earsForward.x), double(m_earsForward.y),
                               double(m_earsForward.z));
        AddEngineStatisticText("Ears Y  : %f, %f, %f", double(m_earsUp.x), double(m_earsUp.y), double(m_earsUp.z));
    }

    if (Jukebox::HasInstantiated()) {
        std::vector<std::string> lines;
        Jukebox::Get()->AddStatisticText(lines);
        for (std::string const& line : lines)
            AddEngineStatisticText("%s", line.c_str());
    }

    std::vector<SoundInstance const*> const streams = GetPlayingInstances(true);
    AddEngineStatisticText("Current Streams: %d", int(streams.size()));
    for (SoundInstance const* instance : streams) {
        int length = 0;
        int position = 0;
        if (instance->sound != nullptr)
            instance->sound->GetTime(&length, &position);
        // Times are in milliseconds: 125000 is shown as 2m5s.
        AddEngineStatisticText("%d: %s (%im%is / %im%is) (v%.2f)", instance->playId, instance->descriptor.GetFileName(),
                               position / 60000, position / 1000 % 60, length / 60000, length / 1000 % 60,
                               double(instance->descriptor.volume));
    }

    std::vector<SoundInstance const*> const effects = GetPlayingInstances(false);
    AddEngineStatisticText("Current Sound Effects: %d", int(effects.size()));
    auto const is3d = [](SoundInstance const* instance) {
        return instance->sound != nullptr && instance->sound->Is3d();
    };
    // Without a listener region there is no distance to sort by, so 3D effects are then counted
    // above but not listed.
    if (earsRegion != nullptr) {
        std::vector<std::pair<float, SoundInstance const*>> nearestFirst;
        for (SoundInstance const* instance : effects) {
            if (is3d(instance))
                nearestFirst.emplace_back(LengthSquared(m_earsPosition - instance->descriptor.position), instance);
        }
        // Compares only the squared distances, so equally distant sounds stay in slot order and
        // pointers are not compared.
        std::stable_sort(nearestFirst.begin(), nearestFirst.end(),
                         [](auto const& a, auto const& b) { return a.first < b.first; });
        for (auto const& [distance, instance] : nearestFirst)
            AddThreeDStatistic(*instance, *debug);
    }
    for (SoundInstance const* instance : effects) {
        if (is3d(instance))
            continue;
        SoundDescriptor const& d = instance->descriptor;
        AddEngineStatisticText(
            d.looping ? " 2D  %d: %s v(%.2f), av(%0.2f), r(%i) [L]" : " 2D  %d: %s v(%.2f), av(%0.2f), r(%i)",
            instance->playId, d.GetFileName(), double(d.volume), double(GetEffectiveVolume(*instance)), d.frequency);
    }

    AddEngineStatisticText("%s", kDashes);
    AddEngineStatisticText("%u external sound streams", unsigned(m_externalStreams.size()));
    for (auto const& [source, stream] : m_externalStreams)
        AddEngineStatisticText("Source %u, dt=%.2f, %u/%u bytes played", unsigned(source),
                               double(stream->GetStreamTime()), stream->GetBytesPlayed(), stream->GetBytesWritten());
}

void SoundManager::AddThreeDStatistic(SoundInstance const& instance, DebugRenderManager& debug) const
{
    SoundDescriptor const& d = instance.descriptor;
    Region* const region = d.position.GetRegion();
    Vec3 const& local = d.position.GetRegionPosition();
    // Loops are drawn in cyan and one-shots in yellow; the larger circle marks the falloff
    // distance.
    Color const color = d.looping ? Color(0.0f, 1.0f, 1.0f) : Color(1.0f, 1.0f, 0.0f);
    if (region != nullptr) {
        debug.RenderCircleXZ(region, local, 0.25f, color);
        debug.RenderCircleXZ(region, local, d.falloff, color);
    }
    Vec3 const seen = RelativeToListener(d.position);
    char label[128];
    // A label longer than the buffer is cut off, not written past its end.
    std::snprintf(label, sizeof(label), "%d (%f, %f, %f)", instance.playId, double(seen.x), double(seen.y),
                  double(seen.z));
    debug.RenderText(label, m_earsPosition.GetRegion(), seen, color);
    // Only the format for loops shows the falloff help; the other leaves the last argument unused.
    AddEngineStatisticText(d.looping ? "<3D> %d: %s v(%.2f), av(%0.2f), r(%i), f(%.2f) [L]"
                                     : "<3D> %d: %s v(%.2f), av(%0.2f), r(%i)",
                           instance.playId, d.GetFileName(), double(d.volume), double(GetEffectiveVolume(instance)),
                           d.frequency, double(d.falloffHelp));
    AddEngineStatisticText("     %s %.1f, %.1f, %.1f", region != nullptr ? region->GetName().c_str() : "NULL",
                           double(local.x), double(local.y), double(local.z));
}

void SoundManager::AddDebuggingDisplay() const
{
    for (size_t i = 0; i < m_slots.size(); ++i) {
        if (m_slots[i] != nullptr)
            AddEngineStatisticText("%d %s", int(i), m_slots[i]->descriptor.GetFileName());
    }
}

// Writes to the log what the statistics show on screen, without drawing, so it needs no
// DebugRenderManager.
void SoundManager::Dump() const
{
    static char const kDashes[] = "------------------------------------------------------------------------------";
    Log(LOG_NORMAL, "%0.1f MB used for sound data", GetSoundDataMegabytes());

    std::vector<SoundInstance const*> const streams = GetPlayingInstances(true);
    Log(LOG_NORMAL, "%s", "");
    Log(LOG_NORMAL, "Current Streams: %d", int(streams.size()));
    Log(LOG_NORMAL, "%s", kDashes);
    for (SoundInstance const* instance : streams)
        Log(LOG_NORMAL, "%d: %s (v%.2f)", instance->playId, instance->descriptor.GetFileName(),
            double(instance->descriptor.volume));

    std::vector<SoundInstance const*> const effects = GetPlayingInstances(false);
    Log(LOG_NORMAL, "%s", "");
    Log(LOG_NORMAL, "Current Sound Effects: %d", int(effects.size()));
    Log(LOG_NORMAL, "%s", kDashes);
    for (SoundInstance const* instance : effects) {
        SoundDescriptor const& d = instance->descriptor;
        Log(LOG_NORMAL, "%d: %s", instance->playId, d.GetFileName());
        Region const* region = d.position.GetRegion();
        // An effect without a region, such as a 2D sound with no position, gets only its name
        // line.
        if (region == nullptr)
            continue;
        Log(LOG_NORMAL, "        -Playing in   : %s", region->GetName().c_str());
        Log(LOG_NORMAL, "        -Volume       : %f", double(d.volume));
        Log(LOG_NORMAL, "        -Falloff Help : %f", double(d.falloffHelp));
        Log(LOG_NORMAL, "        -DoDistanceCheck : %i", instance->doDistanceCheck ? 1 : 0);
    }
}

// Keeps one stream per source. A failed creation is not stored, so the next call tries again.
// Callers must have checked m_system.
SoundStream* SoundManager::GetOrCreateStream(ExtStreamSource source)
{
    auto found = m_externalStreams.find(source);
    if (found != m_externalStreams.end())
        return found->second;
    SoundStream* stream = m_system->CreateStream();
    if (stream != nullptr)
        m_externalStreams.emplace(source, stream);
    return stream;
}

void SoundManager::PlayExternalStream(ExtStreamSource source, float const* samples, int count, int channels,
                                      int sampleRate)
{
    if (samples == nullptr || m_system == nullptr)
        return;
    SoundStream* stream = GetOrCreateStream(source);
    // Data goes in before Play, so a stream starts with something to play, and one that has run
    // dry starts again with its next data.
    if (stream != nullptr && stream->StreamData(samples, count, channels, sampleRate) && !stream->IsPlaying())
        stream->Play();
}

void SoundManager::PlayExternalStream(ExtStreamSource source, uint8_t const* data, unsigned bytes, int channels,
                                      int sampleRate)
{
    if (data == nullptr || m_system == nullptr)
        return;
    SoundStream* stream = GetOrCreateStream(source);
    if (stream != nullptr && stream->StreamData(data, bytes, channels, sampleRate) && !stream->IsPlaying())
        stream->Play();
}

void SoundManager::StopExternalStream(ExtStreamSource source)
{
    auto found = m_externalStreams.find(source);
    if (found == m_externalStreams.end())
        return;
    found->second->Stop();
    // The stream is gone for good; later data for this source creates a new one.
    if (m_system != nullptr)
        m_system->DestroySound(found->second);
    m_externalStreams.erase(found);
}

float SoundManager::GetExternalStreamTime(ExtStreamSource source)
{
    auto found = m_externalStreams.find(source);
    return found != m_externalStreams.end() ? found->second->GetStreamTime() : 0.0f;
}

// Returns -1 when all slots are taken. No playing sound is pushed out to make room.
int SoundManager::FindFreeSlot() const
{
    for (size_t i = 0; i < m_slots.size(); ++i) {
        if (m_slots[i] == nullptr)
            return int(i);
    }
    return -1;
}

// Returns the lowest slot with this id. Several slots can share an id when one descriptor is
// played more than once.
int SoundManager::FindSlot(int id) const
{
    for (size_t i = 0; i < m_slots.size(); ++i) {
        if (m_slots[i] != nullptr && m_slots[i]->descriptor.id == id)
            return int(i);
    }
    return -1;
}

// Hands out an instance with its old descriptor still in it, so the caller must set the descriptor
// as well as the sound and the play id.
SoundManager::SoundInstance* SoundManager::TakeInstance()
{
    SoundInstance* instance = m_pool;
    if (instance == nullptr) {
        // The pool is empty after a Shutdown, and the new instance joins it when its sound ends.
        instance = new SoundInstance;
    } else {
        m_pool = instance->next;
        if (instance->sound != nullptr && m_system != nullptr)
            m_system->DestroySound(instance->sound);
    }
    instance->sound = nullptr;
    instance->next = nullptr;
    instance->playId = 0;
    instance->doDistanceCheck = true;
    return instance;
}

// The caller must have cleared the instance's sound and must take it out of its slot, or the same
// instance could be handed out twice.
void SoundManager::ReturnInstance(SoundInstance* instance)
{
    instance->next = m_pool;
    m_pool = instance;
}

void SoundManager::FreePool()
{
    while (m_pool != nullptr) {
        // Read before the delete, since the link lives inside the instance.
        SoundInstance* next = m_pool->next;
        delete m_pool;
        m_pool = next;
    }
}

} // namespace GAME
