#pragma once

#include "core/Object.h"
#include "resources/ResourceLoader.h"
#include "sound/SoundManager.h"

#include <array>

namespace GAME {

class LoadTable;

// The unit in which game data names a sound: a record of up to 30
// interchangeable sound files with weights, a volume and a pitch spread,
// played one variant at a time through the engine's sound manager. Made by
// the object manager from its record; main thread only.
class SoundPak : public Object
{
    RTTI_DECLARE_CLASS(SoundPak)

public:
    static constexpr unsigned kMaxVariants = 30;

    SoundPak();
    ~SoundPak() override;

    void Load(LoadTable const& table) override;

    // Plays one variant chosen by weight, without a position, and remembers
    // it as the last played (-1 when the play is refused).
    virtual void Play2D(bool ensureLoaded, bool looping);
    void Stop();
    bool IsPlaying() const;
    // With `applyNow` the variants playing take the volume at once.
    void SetVolume(float volume, bool applyNow);
    void SetVolumeSet(VolumeSet set);
    void PreLoad(ResourcePriority priority) const;
    // A fade of the last played sound (SoundManager::FadeSound); false when
    // none plays or a fade already runs.
    bool FadeLastPlayedSound(int fadeMs, bool unloadWhenDone);

    int GetNumLoaded() const { return m_numLoaded; }
    int GetLastPlayedId() const { return m_lastPlayedId; }
    float GetVolume() const { return m_volume; }
    SoundDescriptor const& GetVariant(unsigned i) const { return m_variants[i]; }

private:
    int PickVariant() const;

    std::array<SoundDescriptor, kMaxVariants> m_variants;
    std::array<int, kMaxVariants> m_weights{};
    int m_totalWeight = 0;
    int m_numLoaded = 0;
    int m_pitchUp = 0;
    int m_secondPitch = 0;
    int m_pitchStep = 0;
    float m_volume = 0.0f;
    float m_fallOff = 0.0f;
    bool m_pauseHack = false;
    int m_lastPlayedId = -1;
    int m_fadingOutId = -1;
    bool m_playedLooping = false;
};

} // namespace GAME
