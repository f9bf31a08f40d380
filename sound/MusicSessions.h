#pragma once

#include "core/Object.h"
#include "sound/SoundManager.h"

#include <array>
#include <string>
#include <vector>

namespace GAME {

class Jukebox;
class LoadTable;

// A music playlist: tracks played one after another, in order or at random,
// faded by the jukebox, which keeps a new playlist paused while it waits to
// switch to it. Main thread only.
class MusicSession : public Object
{
    RTTI_DECLARE_CLASS(MusicSession)

public:
    static constexpr int kTickMs = 250;
    static constexpr int kRetryMs = 5000;
    static constexpr int kLeaveFadeMs = 1500;

    MusicSession() = default;
    // Fades out the track playing and lets the samples go.
    ~MusicSession() override;
    MusicSession(MusicSession const&) = delete;
    MusicSession& operator=(MusicSession const&) = delete;

    void Load(LoadTable const& table) override;
    void Update(int elapsedMs);
    // 0 to 1: the tracks' volume.
    void SetFade(float fade);
    float GetFade() const { return m_fade; }

    void SetPaused(bool paused) { m_paused = paused; }
    bool IsPaused() const { return m_paused; }
    void SetDebug(bool debug) { m_debug = debug; }
    std::string const& GetRecordName() const { return m_recordName; }
    void SetRecordName(std::string const& name) { m_recordName = name; }
    int GetCurrentTrack() const { return m_currentTrack; }
    size_t GetNumTracks() const { return m_tracks.size(); }
    SoundDescriptor const& GetTrack(size_t i) const { return m_tracks[i]; }
    std::string GetStatisticLine() const;

private:
    int ChooseNextTrack() const;

    std::vector<SoundDescriptor> m_tracks;
    int m_currentTrack = -1;
    bool m_randomize = true;
    std::string m_recordName;
    bool m_debug = false;
    bool m_paused = false;
    float m_fade = 0.0f;
    int m_tickTimer = 0;
    int m_countdown = 0;
};

// The one track of an area's event, then an optional follow-up playlist.
// Main thread only.
class EventMusicSession : public Object
{
    RTTI_DECLARE_CLASS(EventMusicSession)

public:
    static constexpr int kLeaveFadeMs = 2000;

    EventMusicSession() = default;
    ~EventMusicSession() override;
    EventMusicSession(EventMusicSession const&) = delete;
    EventMusicSession& operator=(EventMusicSession const&) = delete;

    void Load(LoadTable const& table) override;
    // Once the track has ended, the session ends itself through the jukebox;
    // the jukebox's destruction is deferred, so the session still reads its
    // own members after that.
    void Update(int elapsedMs);
    // Plays the track at the session's volume and marks it playing.
    void Play();

    SoundDescriptor& GetTrack() { return m_track; }
    float GetVolume() const { return m_volume; }
    bool IsPlaying() const { return m_playing; }
    void SetPlaying(bool playing) { m_playing = playing; }
    std::string const& GetFollowUpPlaylist() const { return m_followUpPlaylist; }
    std::string const& GetEventName() const { return m_eventName; }
    void SetEventName(std::string const& name) { m_eventName = name; }
    int GetDelayMs() const { return m_delayMs; }
    int GetAmbientFadeMs() const { return m_ambientFadeMs; }

private:
    SoundDescriptor m_track;
    float m_volume = 0.0f;
    bool m_playing = false;
    std::string m_followUpPlaylist;
    std::string m_eventName;
    int m_delayMs = 0;
    int m_ambientFadeMs = 2000;
};

// A boss fight in four tracks: the intro, then the loop, until the tracked
// bosses or the tracked player die, which plays their death track and then
// ends the boss music. Main thread only.
class BossMusicSession : public Object
{
    RTTI_DECLARE_CLASS(BossMusicSession)

public:
    enum State
    {
        STATE_INTRO = 0,
        STATE_LOOP = 1,
        STATE_BOSS_DEATH = 2,
        STATE_PLAYER_DEATH = 3,
    };
    static constexpr int kMinLeaveFadeMs = 1000;

    BossMusicSession() = default;
    ~BossMusicSession() override;
    BossMusicSession(BossMusicSession const&) = delete;
    BossMusicSession& operator=(BossMusicSession const&) = delete;

    void Load(LoadTable const& table) override;
    // Every frame; reads the jukebox's tracked deaths.
    void Update(Jukebox& jukebox);
    // Enters the intro state and plays the intro.
    void Start();

    State GetState() const { return m_state; }
    SoundDescriptor const& GetTrack(State state) const { return m_tracks[state]; }
    int GetEndCrossFadeMs() const { return m_endCrossFadeMs; }
    int GetLeaveFadeMs() const { return m_leaveFadeMs; }
    bool GetTrackDeathSpawners() const { return m_trackDeathSpawners; }
    std::string const& GetBossName() const { return m_bossName; }
    void SetBossName(std::string const& name) { m_bossName = name; }

private:
    void EndWith(State death);

    State m_state = STATE_INTRO;
    std::array<SoundDescriptor, 4> m_tracks;
    std::array<float, 4> m_volumes{1.0f, 1.0f, 1.0f, 1.0f};
    int m_endCrossFadeMs = 0;
    int m_leaveFadeMs = kMinLeaveFadeMs;
    bool m_trackDeathSpawners = false;
    std::string m_bossName;
};

} // namespace GAME
