#include "sound/SoundPak.h"

#include "core/Log.h"
#include "core/Rand.h"
#include "engine/EngineAccess.h"
#include "resources/LoadTable.h"

#include <cstdio>
#include <cstring>

namespace GAME {

RTTI_DEFINE_CLASS(SoundPak, Object)

namespace {

VolumeSet SoundPakVolumeSet(std::string const& text)
{
    if (text == "Ambient")
        return VOLUME_SET_AMBIENT;
    if (text == "Music")
        return VOLUME_SET_MUSIC;
    if (text == "Dialog")
        return VOLUME_SET_DIALOG;
    return VOLUME_SET_EFFECTS;
}

} // namespace

SoundPak::SoundPak() = default;

SoundPak::~SoundPak()
{
    SoundManager* manager = CurrentSoundManager();
    if (manager == nullptr)
        return;
    for (unsigned i = 0; i < kMaxVariants; ++i) {
        SoundDescriptor& variant = m_variants[i];
        if (variant.id == -1 || variant.id == m_fadingOutId)
            continue;
        if (m_playedLooping)
            manager->StopPlaying(variant);
        manager->Unload(variant);
    }
}

void SoundPak::Load(LoadTable const& table)
{
    m_pitchUp = table.GetInt("pitchUp", 0);
    m_secondPitch = m_pitchUp;
    m_pitchStep = table.GetInt("pitchStep", 0);
    if (m_pitchStep == 0)
        m_pitchStep = 2000;
    m_volume = table.GetFloat("volume", 0.0f);
    m_fallOff = table.GetFloat("fallOff", 0.0f);

    SoundManager* manager = CurrentSoundManager();
    char key[32];
    for (unsigned i = 0; i < kMaxVariants; ++i) {
        std::snprintf(key, sizeof(key), "soundName%u", i + 1);
        char const* file = table.GetValue(key, "");
        if (manager != nullptr && file[0] != '\0')
            manager->Load(file, m_variants[i]);
    }
    SetVolumeSet(SoundPakVolumeSet(table.GetValue("volumeSet", "")));

    std::array<int, kMaxVariants> weights{};
    for (unsigned i = 0; i < kMaxVariants; ++i) {
        std::snprintf(key, sizeof(key), "weight%u", i + 1);
        weights[i] = table.GetInt(key, 25);
    }
    // The loaded variants move to the front, each with its weight.
    m_numLoaded = 0;
    m_totalWeight = 0;
    for (unsigned i = 0; i < kMaxVariants; ++i) {
        if (m_variants[i].id == -1)
            continue;
        if (static_cast<unsigned>(m_numLoaded) != i)
            std::swap(m_variants[m_numLoaded], m_variants[i]);
        m_weights[m_numLoaded] = weights[i];
        m_totalWeight += weights[i];
        ++m_numLoaded;
    }
}

int SoundPak::PickVariant() const
{
    if (m_totalWeight <= 0)
        return 0;
    int const r = Rand() % m_totalWeight;
    int sum = 0;
    for (int i = 0; i < m_numLoaded; ++i) {
        sum += m_weights[i];
        if (sum >= r)
            return i;
    }
    return 0;
}

void SoundPak::Play2D(bool ensureLoaded, bool looping)
{
    if (m_numLoaded == 0)
        return;
    int const offset = Rand() % (m_pitchUp + m_secondPitch + 1) - m_secondPitch;
    SoundDescriptor copy = m_variants[PickVariant()];
    if (copy.streamed) {
        Log(LOG_WARNING, "SoundPak %s tried to play sound stream!", GetObjectName());
        return;
    }
    copy.looping = looping;
    copy.volume = m_volume;
    copy.ignorePause = m_pauseHack;
    copy.frequency = 44100 + m_pitchStep * offset;
    copy.falloff = m_fallOff;
    SoundManager* manager = CurrentSoundManager();
    m_lastPlayedId = manager != nullptr && manager->Play2D(copy, ensureLoaded) ? copy.id : -1;
}

void SoundPak::Stop()
{
    if (SoundManager* manager = CurrentSoundManager())
        for (SoundDescriptor const& variant : m_variants)
            manager->StopPlaying(variant);
}

bool SoundPak::IsPlaying() const
{
    SoundManager const* manager = CurrentSoundManager();
    if (manager == nullptr)
        return false;
    for (int i = 0; i < m_numLoaded; ++i)
        if (manager->IsPlaying(m_variants[i]))
            return true;
    return false;
}

void SoundPak::SetVolume(float volume, bool applyNow)
{
    m_volume = volume;
    if (!applyNow)
        return;
    if (SoundManager* manager = CurrentSoundManager())
        for (SoundDescriptor& variant : m_variants)
            manager->UpdateVolume(variant, volume);
}

void SoundPak::SetVolumeSet(VolumeSet set)
{
    for (SoundDescriptor& variant : m_variants)
        variant.volumeSet = set;
}

void SoundPak::PreLoad(ResourcePriority priority) const
{
    for (int i = 0; i < m_numLoaded; ++i)
        m_variants[i].PreLoad(priority);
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

} // namespace GAME
