/*
 * Plays ambient sound: one loop and three pools of one-shots started after random pauses. Load
 * picks day or night keys from a table, loads the sounds and draws the first pauses. Advance then
 * gathers elapsed time and, once a tick's worth is there, Tick keeps the loop going and steps each
 * pool, whose countdown carries its state from tick to tick. The sound manager is looked up at
 * each use and may be absent, in which case nothing is played.
 */
#include "sound/AmbientSession.h"

#include "core/Log.h"
#include "core/Rand.h"
#include "engine/EngineAccess.h"
#include "resources/LoadTable.h"
#include "sound/Jukebox.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>

namespace GAME {

RTTI_DEFINE_CLASS(AmbientSession, Object)

namespace {

// Night keys are the day keys with "night" in front: "frequentSound3" and
// "nightFrequentSound3".
std::string AmbientSessionKey(bool night, char const* dayKey, unsigned number = 0)
{
    // Without a number the key stays bare. The first letter is raised before the prefix goes on,
    // as key[0] is the day key's letter only until then.
    std::string key = dayKey;
    if (night) {
        key[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
        key = "night" + key;
    }
    if (number != 0)
        key += std::to_string(number);
    return key;
}

// One of four pitches, a whole tone apart around the normal rate.
constexpr int kAmbientOneShotFrequencies[] = {39293, 41630, 44100, 46701};
// Degrees to radians as the tuned data expects it (slightly off pi / 180).
constexpr float kAmbientDegreeToRadian = 0.017444444f;

void ReleaseAmbientSound(SoundManager* manager, SoundDescriptor& d)
{
    if (manager != nullptr && d.id != -1)
        manager->Unload(d);
}

} // namespace

AmbientSession::AmbientSession()
{
    m_pools[POOL_FREQUENT].label = "Frequent";
    m_pools[POOL_MODERATE].label = "Moderate";
    m_pools[POOL_UNIQUE].label = "Unique";
    // Frequent one-shots are never waited for: one not yet loaded is refused
    // and another is tried on the next tick.
    m_pools[POOL_FREQUENT].ensureLoaded = false;
}

AmbientSession::~AmbientSession()
{
    SoundManager* manager = CurrentSoundManager();
    if (manager == nullptr)
        return;
    // Fades are started first, while the sounds are still held. Each pool's current is a copy of
    // one of its entries, so releasing the entries covers it; releasing current as well would
    // unload that sound twice.
    manager->FadeSound(m_loop.id, kLeaveFadeMs, 0, false);
    for (OneShotPool& pool : m_pools)
        manager->FadeSound(pool.current.id, kLeaveFadeMs, 0, false);
    ReleaseAmbientSound(manager, m_loop);
    for (OneShotPool& pool : m_pools) {
        for (Entry& entry : pool.entries)
            ReleaseAmbientSound(manager, entry.sound);
    }
}

void AmbientSession::LoadPool(LoadTable const& table, OneShotPool& pool, Pool which, bool night)
{
    static constexpr char const* kSoundKeys[] = {"frequentSound", "moderateSound", "uniqueSound"};
    static constexpr char const* k2dKeys[] = {"force2dFrequent", "force2dModerate", "force2dUnique"};
    SoundManager* manager = CurrentSoundManager();
    // The numbers must run without a gap: with 1, 2 and 4 in the table, 4 is not reached. A sound
    // that fails to load is skipped, and later entries keep their own 2D flags because those are
    // looked up by number.
    for (unsigned number = 1; number <= kMaxPoolEntries; ++number) {
        std::string const name = table.GetValue(AmbientSessionKey(night, kSoundKeys[which], number), "");
        if (name.empty())
            break;
        Entry entry;
        if (manager == nullptr || !manager->Load(name.c_str(), entry.sound))
            continue;
        entry.force2d = table.GetBool(AmbientSessionKey(night, k2dKeys[which], number), false);
        entry.sound.volumeSet = VOLUME_SET_AMBIENT;
        entry.sound.PreLoad(RESOURCE_PRIORITY_LOW);
        pool.entries.push_back(std::move(entry));
    }
}

void AmbientSession::Load(LoadTable const& table)
{
    Object::Load(table);
    m_isDay = Jukebox::IsAreaDay();
    // Night keys need both night and the table's consent; otherwise the day sounds play at night
    // too.
    bool const night = !m_isDay && table.GetBool("enableNightSounds", false);

    m_loopFile = table.GetValue(AmbientSessionKey(night, "ambientLoop"), "");
    m_loopVolume = table.GetFloat(AmbientSessionKey(night, "ambientLoopVolume"), 0.0f);
    m_pools[POOL_UNIQUE].volume = table.GetFloat(AmbientSessionKey(night, "uniqueVolume"), 0.0f);
    m_pools[POOL_MODERATE].volume = table.GetFloat(AmbientSessionKey(night, "moderateVolume"), 0.0f);
    m_pools[POOL_FREQUENT].volume = table.GetFloat(AmbientSessionKey(night, "frequentVolume"), 0.0f);
    static constexpr char const* kTimeKeys[3][2] = {{"frequentMinTime", "frequentMaxTime"},
                                                    {"moderateMinTime", "moderateMaxTime"},
                                                    {"uniqueMinTime", "uniqueMaxTime"}};
    for (int which = 0; which < 3; ++which) {
        m_pools[which].minSeconds = table.GetInt(AmbientSessionKey(night, kTimeKeys[which][0]), 0);
        m_pools[which].maxSeconds = table.GetInt(AmbientSessionKey(night, kTimeKeys[which][1]), 0);
    }
    for (int which = 0; which < 3; ++which)
        LoadPool(table, m_pools[which], static_cast<Pool>(which), night);

    SoundManager* manager = CurrentSoundManager();
    if (!m_loopFile.empty() && manager != nullptr && manager->Load(m_loopFile.c_str(), m_loop)) {
        m_loop.looping = true;
        m_loop.volumeSet = VOLUME_SET_AMBIENT;
        m_loop.PreLoad(RESOURCE_PRIORITY_LOW);
    }
    for (OneShotPool& pool : m_pools)
        pool.countdown = DrawPause(pool);
}

int AmbientSession::DrawPause(OneShotPool const& pool) const
{
    // Wide, then clamped: the times come from data.
    long long seconds = pool.minSeconds;
    // The maximum is exclusive: 10 and 15 give 10 to 14 whole seconds, so 10000 to 14000 ms. With
    // a maximum not above the minimum the pause is the minimum, and 3000000 seconds are clamped to
    // INT_MAX ms.
    if (pool.minSeconds < pool.maxSeconds)
        seconds += Rand() % (static_cast<long long>(pool.maxSeconds) - pool.minSeconds);
    return static_cast<int>(std::clamp<long long>(seconds * 1000, INT_MIN, INT_MAX));
}

void AmbientSession::Advance(int elapsedMs)
{
    m_tickTimer += elapsedMs;
    if (m_tickTimer < kTickMs)
        return;
    // The whole sum is passed on, so time beyond one tick still counts in the pools' countdowns;
    // Tick sets the timer back to 0.
    Tick(m_tickTimer);
}

void AmbientSession::Tick(int elapsedMs)
{
    if (m_loop.id != -1)
        UpdateLoop();
    TickPool(m_pools[POOL_UNIQUE], elapsedMs);
    TickPool(m_pools[POOL_MODERATE], elapsedMs);
    TickPool(m_pools[POOL_FREQUENT], elapsedMs);
    m_tickTimer = 0;
}

void AmbientSession::UpdateLoop()
{
    SoundManager* manager = CurrentSoundManager();
    if (manager == nullptr)
        return;
    // A loop found stopped is started again below, at volume 0. With a fade of 0.5 and a loop
    // volume of 0.8, the following update sets 0.4.
    if (manager->IsPlaying(m_loop)) {
        manager->UpdateVolume(m_loop, m_fade * m_loopVolume);
        return;
    }
    // Starts silent; the next update raises it to the fade.
    m_loop.volume = 0.0f;
    manager->Play2D(m_loop, true);
}

void AmbientSession::SetFade(float fade)
{
    if (fade == m_fade)
        return;
    if (SoundManager* manager = CurrentSoundManager()) {
        for (OneShotPool& pool : m_pools) {
            if (manager->IsPlaying(pool.current))
                manager->UpdateVolume(pool.current, pool.volume * fade);
        }
        if (m_loop.id != -1)
            UpdateLoop();
    }
    m_fade = fade;
}

void AmbientSession::TickPool(OneShotPool& pool, int elapsedMs)
{
    SoundManager* manager = CurrentSoundManager();
    if (pool.entries.empty() || manager == nullptr)
        return;
    // The pause counts from the end of the sound playing.
    if (manager->IsPlaying(pool.current)) {
        // Zero means that a shot was started and its pause not yet drawn. Once drawn, the pause
        // does not run down while the shot plays.
        if (pool.countdown == 0)
            pool.countdown = DrawPause(pool);
        return;
    }
    if (pool.countdown > 0) {
        // May go below 0: 300 less 500 leaves -200, and the next tick starts a shot.
        pool.countdown -= elapsedMs;
        return;
    }
    Entry const& entry = pool.entries[Rand() % static_cast<int>(pool.entries.size())];
    // A copy, so that the position, frequency and volume set below leave the pool's entry as
    // loaded.
    pool.current = entry.sound;
    WorldVec3 const& ears = manager->GetEarsPosition();
    float const angle = static_cast<float>(Rand() % 360) * kAmbientDegreeToRadian;
    Vec3 around = ears.GetRegionPosition();
    // One unit from the ears on a level circle: angle 0 adds 1 to x, 90 degrees adds about 1 to z.
    around.x += std::cos(angle);
    around.z += std::sin(angle);
    pool.current.position = WorldVec3(ears.GetRegion(), around);
    pool.current.frequency = kAmbientOneShotFrequencies[Rand() % 4];
    pool.current.volume = pool.volume;
    if (m_debug)
        Log(LOG_ERROR, "%s: %s         Volume: %f", pool.label, pool.current.GetFileName(),
            static_cast<double>(pool.volume));
    bool const played = entry.force2d ? manager->Play2D(pool.current, pool.ensureLoaded)
                                      : manager->Play3D(pool.current, pool.ensureLoaded);
    // A refused shot leaves the countdown at or below 0, so the next tick tries again with a fresh
    // random entry.
    if (played)
        pool.countdown = 0;
}

void AmbientSession::AddStatisticText(std::vector<std::string>& lines) const
{
    SoundManager* manager = CurrentSoundManager();
    char line[512];
    std::snprintf(line, sizeof(line), "     Loop: %s", m_loopFile.c_str());
    lines.emplace_back(line);
    for (Pool which : {POOL_UNIQUE, POOL_MODERATE, POOL_FREQUENT}) {
        OneShotPool const& pool = m_pools[which];
        // The countdown is shown in seconds already begun: 4200 ms reads 5, and 0 reads 1.
        if (manager != nullptr && manager->IsPlaying(pool.current))
            std::snprintf(line, sizeof(line), "     %s: %s", pool.label, pool.current.GetFileName());
        else
            std::snprintf(line, sizeof(line), "     %s: Countdown %d", pool.label, pool.countdown / 1000 + 1);
        lines.emplace_back(line);
    }
}

} // namespace GAME
