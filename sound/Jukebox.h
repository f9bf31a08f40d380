#pragma once

#include "core/Singleton.h"

#include <string>
#include <vector>

namespace GAME {

class AmbientSession;
class BossMusicSession;
class EventMusicSession;
class MusicSession;

// What the jukebox asks of the area code above it: the current day flag,
// and forgetting the playlist names the area remembers so that it loads
// them again. Installed by the engine; without it, it is always day.
struct JukeboxAreaHooks
{
    bool (*isDay)() = nullptr;
    void (*forgetMusic)() = nullptr;
    void (*forgetAmbient)() = nullptr;
};

// The music director: which music playlist, ambient playlist, event music and
// boss music belong where the player is. It owns up to six sessions (current
// and next ambient, current and next music, one event, one boss) made from
// records by the object manager, and cross-fades between a current session
// and the next. The area code asks for playlists as the player moves, game
// code starts and stops boss music and reports deaths, and the engine updates
// it every frame after the ambiance and cleans it when the world is
// unloaded. Sessions go through the object manager's deferred destruction,
// so one may end itself from its own update. Main thread only.
class Jukebox final : public Singleton<Jukebox>
{
public:
    static constexpr int kMusicSwitchDelay = 5000;
    static constexpr int kAmbientSwitchDelay = 1000;
    static constexpr int kDayNightChangeDelay = 10000;
    static constexpr int kCrossFadePeriod = 3000;
    static constexpr int kEventFadeForBossMs = 3000;

    ~Jukebox();

    static void SetAreaHooks(JukeboxAreaHooks const& hooks);
    static bool IsAreaDay();

    // Works on the milliseconds it is given, never on wall time.
    void Update(int elapsedMs);

    // An empty name ends the current playlist. The same music playlist again
    // changes nothing; an ambient one is taken again only when forced.
    void LoadAmbientPlaylist(std::string const& record, bool force);
    void LoadMusicPlaylist(std::string const& record);
    // Let the area load its playlist again on its next update.
    void StartAmbient();
    void StartMusic();
    // End the sessions at once; their own fades still run.
    void StopAmbient();
    void StopMusic();
    void PlayEventMusic(std::string const& record);
    void StopEventMusic();
    void PlayBossMusic(std::string const& record);
    void StopBossMusic();

    bool IsPlayingBossMusic() const { return m_bossMusic != nullptr; }
    // The area's music loads only while no boss music plays.
    bool ShouldPlayMusic() const { return !IsPlayingBossMusic(); }
    bool TrackBossDeathSpawner() const;

    void SetTrackedPlayer(unsigned id);
    unsigned GetTrackedPlayer() const { return m_trackedPlayer; }
    void SetTrackedPlayerDead(bool dead) { m_trackedPlayerDead = dead; }
    bool IsTrackedPlayerDead() const { return m_trackedPlayerDead; }
    void AddTrackedBoss(unsigned id);
    void RemoveTrackedBoss(unsigned id);
    bool IsTrackedBoss(unsigned id) const;
    std::vector<unsigned> const& GetTrackedBosses() const { return m_trackedBosses; }
    void SetTrackedBossesDead(bool dead) { m_trackedBossesDead = dead; }
    bool AreTrackedBossesDead() const { return m_trackedBossesDead; }

    // The record names last asked for (kept when a record does not load).
    std::string const& GetMusicPlaylist() const { return m_musicPlaylist; }
    std::string const& GetAmbientPlaylist() const { return m_ambientPlaylist; }
    std::string const& GetEventMusic() const { return m_eventMusicName; }
    std::string const& GetBossMusic() const { return m_bossMusicName; }
    // Milliseconds of updates since the last Clean.
    long long GetPlayedMilliseconds() const { return m_playedMs; }

    AmbientSession* GetAmbientSession() const { return m_ambientSession; }
    AmbientSession* GetNextAmbientSession() const { return m_nextAmbientSession; }
    MusicSession* GetMusicSession() const { return m_musicSession; }
    MusicSession* GetNextMusicSession() const { return m_nextMusicSession; }
    EventMusicSession* GetEventMusicSession() const { return m_eventMusic; }
    BossMusicSession* GetBossMusicSession() const { return m_bossMusic; }
    int GetMusicSwitchDelay() const { return m_musicSwitchDelay; }
    int GetAmbientSwitchDelay() const { return m_ambientSwitchDelay; }

    // The sound statistics lines.
    void AddStatisticText(std::vector<std::string>& lines) const;

    // Ends every session at once and forgets every playlist.
    void Clean();
    void Stop() { Clean(); }
    void SetDebug(bool debug);

private:
    friend class Singleton<Jukebox>;
    Jukebox() = default;

    void UpdateAmbient(int elapsedMs, float step);
    void UpdateMusic(int elapsedMs, float step);

    MusicSession* m_musicSession = nullptr;
    MusicSession* m_nextMusicSession = nullptr;
    int m_musicSwitchDelay = 0;
    bool m_musicEnding = true;
    AmbientSession* m_ambientSession = nullptr;
    AmbientSession* m_nextAmbientSession = nullptr;
    int m_ambientSwitchDelay = 0;
    int m_dayNightChangeDelay = 0;
    bool m_ambientEnding = true;
    EventMusicSession* m_eventMusic = nullptr;
    BossMusicSession* m_bossMusic = nullptr;

    unsigned m_trackedPlayer = 0;
    bool m_trackedPlayerDead = false;
    std::vector<unsigned> m_trackedBosses;
    bool m_trackedBossesDead = false;
    bool m_debug = false;

    std::string m_musicPlaylist;
    std::string m_ambientPlaylist;
    std::string m_eventMusicName;
    std::string m_bossMusicName;
    long long m_playedMs = 0;
};

} // namespace GAME
