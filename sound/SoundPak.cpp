/*
 * Picks one of several interchangeable samples by weight, varies its pitch and hands it to the
 * sound manager. Load fills the variant array from a table and packs the loaded entries to the
 * front, since picking and tracking look at the first m_numLoaded entries alone. Each play works
 * on a copy of the chosen descriptor that keeps its id, so later stop, volume and tracking calls
 * made with the stored descriptors still find the playing instance. The id of the last play is
 * remembered for fading, and a sound fading out with unload is left to the manager at destruction.
 */
#include "sound/SoundPak.h"

#include "core/Log.h"
#include "core/Rand.h"
#include "engine/EngineAccess.h"
#include "resources/LoadTable.h"
#include "world/World.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

namespace GAME {

RTTI_DEFINE_CLASS(SoundPak, Object)

namespace {

// The order must match VolumeSet from 0 to 3, because the index found here is cast straight to the
// enum: "Music" at index 2 becomes VOLUME_SET_MUSIC.
constexpr char const* kSoundPakVolumeSets[] = {"Effects", "Ambient", "Music", "Dialog"};

// Matches case and spelling exactly; an empty or unknown name, "Voice" and "Master" included,
// falls back to Effects.
VolumeSet SoundPakVolumeSet(char const* name)
{
    for (int set = 0; set < 4; ++set) {
        if (std::strcmp(name, kSoundPakVolumeSets[set]) == 0)
            return static_cast<VolumeSet>(set);
    }
    return VOLUME_SET_EFFECTS;
}

bool IsSoundPakStream(SoundDescriptor const& d)
{
    return d.streamed;
}

} // namespace

SoundPak::SoundPak()
{
    m_weights.fill(kDefaultWeight);
}

SoundPak::~SoundPak()
{
    SoundManager* manager = CurrentSoundManager();
    if (manager == nullptr)
        return;
    for (unsigned i = 0; i < kMaxVariants; ++i) {
        SoundDescriptor& d = m_variants[i];
        // Skips empty variants and the one whose fade was started with unloadWhenDone: the manager
        // drops that reference when the fade ends, so unloading it here too would release it
        // twice.
        if (d.id == -1 || d.id == m_fadingOutId)
            continue;
        if (m_playedLooping)
            manager->StopPlaying(d);
        manager->Unload(d);
    }
}

void SoundPak::Load(LoadTable const& table)
{
    Object::Load(table);
    m_force2d = table.GetBool("force2d", false);
    m_spawnAtCameraY = table.GetBool("spawnAtCameraY", false);
    // The upward spread and the downward one come from the same key.
    m_pitchUp = table.GetInt("pitchUp", 0);
    m_secondPitch = table.GetInt("pitchUp", 0);
    m_pitchStep = table.GetInt("pitchStep", 0);
    // A step of 0 would cancel every pitch offset, so an explicit 0 is treated like a missing key.
    if (m_pitchStep == 0)
        m_pitchStep = kDefaultPitchStep;
    m_volume = table.GetFloat("volume", 0.0f);
    m_fallOff = table.GetFloat("fallOff", 0.0f);

    SoundManager* manager = CurrentSoundManager();
    char key[32];
    for (unsigned i = 0; i < kMaxVariants; ++i) {
        std::snprintf(key, sizeof(key), "soundName%u", i + 1);
        std::string const name = table.GetValue(key, "");
        m_variants[i] = SoundDescriptor();
        if (!name.empty() && manager != nullptr)
            manager->Load(name.c_str(), m_variants[i]);
    }
    // Must follow the loop above, which resets each descriptor and with it the volume set.
    SetVolumeSet(SoundPakVolumeSet(table.GetValue("volumeSet", "")));

    for (unsigned i = 0; i < kMaxVariants; ++i) {
        std::snprintf(key, sizeof(key), "weight%u", i + 1);
        m_weights[i] = table.GetInt(key, kDefaultWeight);
    }
    // The loaded variants move to the front, each with its weight.
    m_numLoaded = 0;
    // With only soundName1 and soundName3 loaded, variant 3 moves to index 1 and takes weight3
    // along, so the numbering in the table and the index here may differ afterwards.
    for (unsigned i = 0; i < kMaxVariants; ++i) {
        if (m_variants[i].id == -1)
            continue;
        if (static_cast<unsigned>(m_numLoaded) != i) {
            std::swap(m_variants[m_numLoaded], m_variants[i]);
            std::swap(m_weights[m_numLoaded], m_weights[i]);
        }
        ++m_numLoaded;
    }
    // Summed wide and clamped: weights come from data.
    long long total = 0;
    for (int i = 0; i < m_numLoaded; ++i)
        total += m_weights[i];
    m_totalWeight = static_cast<int>(std::clamp<long long>(total, INT_MIN, INT_MAX));
}

// Counts the object's name with its terminator and the file name buffers; sample data held through
// the resource manager is left out.
unsigned SoundPak::CalculateAllocatedMemory() const
{
    size_t bytes = std::strlen(GetObjectName()) + 1;
    for (SoundDescriptor const& d : m_variants)
        bytes += d.fileName.capacity();
    return static_cast<unsigned>(bytes);
}

unsigned SoundPak::CalculateMemoryUsage() const
{
    return CalculateAllocatedMemory() + static_cast<unsigned>(sizeof(*this));
}

// Walks the running sum of weights until it reaches r. With weights 2 and 3, draws 0 to 2 give the
// first variant, and 3 and 4 the second.
int SoundPak::PickVariant(int r) const
{
    // "At least r": a draw of 0 always takes the first variant.
    long long sum = 0;
    for (int i = 0; i < m_numLoaded; ++i) {
        sum += m_weights[i];
        if (sum >= r)
            return i;
    }
    return 0;
}

int SoundPak::PickVariant() const
{
    // Guards the modulo below against a zero total; the first variant is then used.
    if (m_totalWeight <= 0)
        return 0;
    return PickVariant(Rand() % m_totalWeight);
}

long long SoundPak::PitchSpread() const
{
    return static_cast<long long>(m_pitchUp) + m_secondPitch + 1;
}

// Widened before multiplying, then clamped, so that extreme steps from data don't overflow an int.
int SoundPak::Frequency(long long offset) const
{
    long long const frequency = kBaseFrequency + static_cast<long long>(m_pitchStep) * offset;
    return static_cast<int>(std::clamp<long long>(frequency, INT_MIN, INT_MAX));
}

void SoundPak::Play2D(bool ensureLoaded, bool looping)
{
    if (m_numLoaded == 0)
        return;
    // With both spreads at 2, PitchSpread is 5, the draw is 0 to 4 and the offset runs from -2 to
    // 2.
    int const frequency = Frequency(Rand() % PitchSpread() - m_secondPitch);
    SoundDescriptor const& variant = m_variants[PickVariant()];
    if (IsSoundPakStream(variant)) {
        Log(LOG_WARNING, "SoundPak %s tried to play sound stream!", GetObjectName());
        return;
    }
    SoundManager* manager = CurrentSoundManager();
    if (manager == nullptr)
        return;
    SoundDescriptor copy = variant;
    copy.looping = looping;
    copy.volume = m_volume;
    copy.ignorePause = m_pauseHack;
    copy.frequency = frequency;
    copy.falloff = m_fallOff;
    // A refused play stores -1, while the early returns above leave the id of the previous play in
    // place.
    m_lastPlayedId = manager->Play2D(copy, ensureLoaded) ? copy.id : -1;
}

void SoundPak::Play3D(WorldVec3 const& where, bool looping, bool ensureLoaded)
{
    m_playedLooping = looping;
    if (m_numLoaded == 0)
        return;
    SoundDescriptor const& variant = m_variants[PickVariant()];
    if (IsSoundPakStream(variant)) {
        Log(LOG_WARNING, "SoundPak %s tried to play an .ogg stream!", GetObjectName());
        return;
    }
    SoundManager* manager = CurrentSoundManager();
    if (manager == nullptr)
        return;
    // Play2D draws its own variant and repeats the stream test, so the variant picked above isn't
    // necessarily the one heard.
    if (m_force2d) {
        if (manager->IsValidPositionInFrustum(where))
            Play2D(ensureLoaded, looping);
        return;
    }
    if (!CouldPossiblyHear(where, m_fallOff))
        return;
    // A placed sound only pitches up, by up to twice the spread.
    SoundDescriptor copy = variant;
    copy.volume = m_volume;
    copy.frequency = Frequency(Rand() % PitchSpread());
    copy.looping = looping;
    copy.position = GetPlayLocation(where);
    copy.falloff = m_fallOff;
    m_lastPlayedId = manager->Play3D(copy, ensureLoaded) ? copy.id : -1;
}

void SoundPak::Stop()
{
    if (SoundManager* manager = CurrentSoundManager()) {
        for (SoundDescriptor const& d : m_variants)
            manager->StopPlaying(d);
    }
}

bool SoundPak::IsPlaying() const
{
    SoundManager* manager = CurrentSoundManager();
    if (manager == nullptr)
        return false;
    for (int i = 0; i < m_numLoaded; ++i) {
        if (manager->IsPlaying(m_variants[i]))
            return true;
    }
    return false;
}

// Without applyNow only later plays get the new volume, as they copy m_volume into their
// descriptor.
void SoundPak::SetVolume(float volume, bool applyNow)
{
    m_volume = volume;
    SoundManager* manager = CurrentSoundManager();
    if (!applyNow || manager == nullptr)
        return;
    for (SoundDescriptor& d : m_variants)
        manager->UpdateVolume(d, volume);
}

void SoundPak::SetVolumeSet(VolumeSet set)
{
    for (SoundDescriptor& d : m_variants)
        d.volumeSet = set;
}

void SoundPak::PreLoad(ResourcePriority priority) const
{
    for (SoundDescriptor const& d : m_variants) {
        // Streamed and empty variants have no resource to queue.
        if (d.resource == nullptr)
            continue;
        if (d.resource->GetIsLoaded(false))
            d.resource->MarkAsUsed();
        else
            d.PreLoad(priority);
    }
}

bool SoundPak::FadeLastPlayedSound(int fadeMs, bool unloadWhenDone)
{
    SoundManager* manager = CurrentSoundManager();
    if (manager == nullptr || !manager->FadeSound(m_lastPlayedId, fadeMs, 0, unloadWhenDone))
        return false;
    if (unloadWhenDone)
        m_fadingOutId = m_lastPlayedId;
    return true;
}

// Registers only variants playing at the time of the call, so it belongs after the play. The
// manager doesn't test for duplicates, so a second call during the same sound registers it again.
void SoundPak::Track(int objectId)
{
    SoundManager* manager = CurrentSoundManager();
    if (manager == nullptr)
        return;
    for (int i = 0; i < m_numLoaded; ++i) {
        if (manager->IsPlaying(m_variants[i]))
            manager->RegisterMovingObject(m_variants[i], objectId);
    }
}

void SoundPak::StopTracking()
{
    SoundManager* manager = CurrentSoundManager();
    if (manager == nullptr)
        return;
    for (int i = 0; i < m_numLoaded; ++i) {
        if (manager->IsPlaying(m_variants[i])) {
            manager->StopPlaying(m_variants[i]);
            manager->RemoveMovingObject(m_variants[i]);
        }
    }
}

WorldVec3 SoundPak::GetPlayLocation(WorldVec3 const& where) const
{
    SoundManager* manager = CurrentSoundManager();
    if (!m_spawnAtCameraY || where.GetRegion() == nullptr || manager == nullptr)
        return where;
    WorldVec3 ears = manager->GetEarsPosition();
    if (ears.GetRegion() == nullptr)
        return where;
    // Expresses the listener in the region of `where`; heights taken from two different regions
    // couldn't be compared.
    ears.MakeRelative(where.GetRegion());
    Vec3 local = where.GetRegionPosition();
    local.y = ears.GetRegionPosition().y;
    return WorldVec3(where.GetRegion(), local);
}

// Measures from the location the sound would really be played at, so with m_spawnAtCameraY the
// height difference drops out.
bool SoundPak::CouldPossiblyHear(WorldVec3 const& where, float fallOff) const
{
    if (!m_doFalloffCheck)
        return true;
    SoundManager* manager = CurrentSoundManager();
    World* world = CurrentWorld();
    if (manager == nullptr || world == nullptr)
        return false;
    WorldVec3 const& ears = manager->GetEarsPosition();
    if (ears.GetRegion() == nullptr || where.GetRegion() == nullptr)
        return false;
    float const reach = fallOff * 8.0f;
    // Compares squares to avoid a root: a fall-off of 5.5 reaches 44 units, so the squared
    // distance must be below 1936. A fall-off of 0 rejects every position.
    return reach * reach > world->GetDistanceSquared(GetPlayLocation(where), ears);
}

} // namespace GAME
