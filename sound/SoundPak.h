#pragma once

#include "core/Object.h"
#include "core/WorldVec3.h"
#include "resources/ResourceLoader.h"
#include "sound/SoundManager.h"

#include <array>

namespace GAME {

class LoadTable;

// The unit in which game data names a sound: a record of up to 30
// interchangeable sound files with weights, a volume, a pitch spread, a
// falloff and a volume set, played one variant at a time through the
// engine's sound manager, without a position or at one. Made by the object
// manager from its record; main thread only.
class SoundPak : public Object
{
    RTTI_DECLARE_CLASS(SoundPak)

public:
    static constexpr unsigned kMaxVariants = 30;
    static constexpr int kDefaultWeight = 25;
    static constexpr int kDefaultPitchStep = 2000;
    static constexpr int kBaseFrequency = 44100;

    SoundPak();
    // Not copyable: each pack releases its variants' samples once, and a
    // copy would release them again.
    SoundPak(SoundPak const&) = delete;
    SoundPak& operator=(SoundPak const&) = delete;
    ~SoundPak() override;

    void Load(LoadTable const& table) override;
    unsigned CalculateMemoryUsage() const override;
    unsigned CalculateAllocatedMemory() const override;

    // Plays one variant chosen by weight, without a position, and remembers
    // it as the last played (-1 when the play is refused).
    virtual void Play2D(bool ensureLoaded, bool looping);
    // The same at a place, when the listener could hear it there.
    virtual void Play3D(WorldVec3 const& where, bool looping, bool ensureLoaded);
    void Stop();
    bool IsPlaying() const;
    // With `applyNow` the variants playing take the volume at once.
    void SetVolume(float volume, bool applyNow);
    void SetVolumeSet(VolumeSet set);
    void PreLoad(ResourcePriority priority) const;
    // A fade of the last played sound (SoundManager::FadeSound); false when
    // none plays or a fade already runs.
    bool FadeLastPlayedSound(int fadeMs, bool unloadWhenDone);
    // The playing variants follow the entity of that id, or stop following.
    void Track(int objectId);
    void StopTracking();

    WorldVec3 GetPlayLocation(WorldVec3 const& where) const;
    bool CouldPossiblyHear(WorldVec3 const& where, float fallOff) const;

    void EnablePauseHack() { m_pauseHack = true; }
    void DoFalloffCheck(bool check) { m_doFalloffCheck = check; }
    bool GetForce2D() const { return m_force2d; }
    float GetFalloff() const { return m_fallOff; }
    int GetNumLoaded() const { return m_numLoaded; }
    int GetLastPlayedId() const { return m_lastPlayedId; }
    float GetVolume() const { return m_volume; }
    int GetWeight(unsigned i) const { return m_weights[i]; }
    int GetTotalWeight() const { return m_totalWeight; }
    SoundDescriptor const& GetVariant(unsigned i) const { return m_variants[i]; }
    // The variant a draw r in 0..totalWeight-1 selects.
    int PickVariant(int r) const;

private:
    int PickVariant() const;
    // The pitch offsets a draw spreads over: pitchUp + secondPitch + 1 (odd,
    // so never 0). Wide, as is the frequency: both come from data.
    long long PitchSpread() const;
    int Frequency(long long offset) const;

    std::array<SoundDescriptor, kMaxVariants> m_variants;
    std::array<int, kMaxVariants> m_weights{};
    int m_totalWeight = 0;
    int m_numLoaded = 0;
    int m_pitchUp = 0;
    int m_secondPitch = 0;
    int m_pitchStep = 0;
    float m_volume = 0.0f;
    float m_fallOff = 0.0f;
    bool m_force2d = false;
    bool m_spawnAtCameraY = false;
    bool m_pauseHack = false;
    bool m_doFalloffCheck = true;
    int m_lastPlayedId = -1;
    int m_fadingOutId = -1;
    bool m_playedLooping = false;
};

} // namespace GAME
