#pragma once

#include "world/Entity.h"

#include <string>

namespace GAME {

class SoundPak;

// A world entity that plays one sound pack where it stands, once or looping,
// with its sounds following it. Out of the listener's reach a playing sound
// fades out; a self-removing entity leaves the world (and every client's
// replication) once its sound has ended. Not saved by the editor. Main
// thread only.
class SoundEntity : public Entity
{
    RTTI_DECLARE_CLASS(SoundEntity)

public:
    static constexpr int kOutOfRangeFadeMs = 500;

    SoundEntity() = default;
    SoundEntity(SoundEntity const&) = delete;
    SoundEntity& operator=(SoundEntity const&) = delete;

    bool IsSavedByEditor() const override { return false; }
    bool PreLoad(bool flag) override;
    void OnDestroy() override;
    void UpdateSelf(int elapsedMs) override;

    // Replaces the pack by the record's (none when it does not load).
    void SetSoundPak(std::string const& file);
    SoundPak* GetSoundPak() const { return m_pak; }
    void AddToWorld(WorldCoords const& where, bool selfRemove);
    void StartPlaying(bool loop);
    // A fade of 0 or less stops at once.
    void StopPlaying(int fadeMs);
    void MakeSelfDeletingChild() { m_selfDeletingChild = true; }
    void SetSelfRemove(bool selfRemove) { m_selfRemove = selfRemove; }
    bool WantsPlaying() const { return m_wantPlaying; }

private:
    void DestroySoundPak();

    SoundPak* m_pak = nullptr;
    bool m_selfRemove = false;
    bool m_selfDeletingChild = false;
    bool m_wantPlaying = false;
    bool m_loop = false;
};

} // namespace GAME
