#pragma once

#include "core/Singleton.h"

#include <string>

namespace GAME {

// The music director: which music playlist, ambient playlist, event music and
// boss music belong where the player is. The area code asks it for playlists
// as the player moves, game code starts and stops boss music, and the engine
// updates it every frame after the ambiance and cleans it when the world is
// unloaded. This form keeps what it was asked (the record names) for the
// sessions that play them. Main thread only.
class Jukebox final : public Singleton<Jukebox>
{
public:
    ~Jukebox();

    void Update(int elapsedMs);

    // An empty name ends the current playlist. The same music playlist again
    // changes nothing; an ambient one is taken again only when forced.
    void LoadAmbientPlaylist(std::string const& record, bool force);
    void LoadMusicPlaylist(std::string const& record);
    void PlayEventMusic(std::string const& record);
    void StopEventMusic() { m_eventMusic.clear(); }
    void PlayBossMusic(std::string const& record);
    void StopBossMusic() { m_bossMusic.clear(); }

    bool IsPlayingBossMusic() const { return !m_bossMusic.empty(); }
    // The area's music loads only while no boss music plays.
    bool ShouldPlayMusic() const { return !IsPlayingBossMusic(); }

    std::string const& GetMusicPlaylist() const { return m_musicPlaylist; }
    std::string const& GetAmbientPlaylist() const { return m_ambientPlaylist; }
    std::string const& GetEventMusic() const { return m_eventMusic; }
    std::string const& GetBossMusic() const { return m_bossMusic; }
    // Milliseconds of updates since the last Clean.
    long long GetPlayedMilliseconds() const { return m_playedMs; }

    // Forgets every playlist and session.
    void Clean();
    void Stop() { Clean(); }
    void SetDebug(bool debug) { m_debug = debug; }

private:
    friend class Singleton<Jukebox>;
    Jukebox() = default;

    std::string m_musicPlaylist;
    std::string m_ambientPlaylist;
    std::string m_eventMusic;
    std::string m_bossMusic;
    long long m_playedMs = 0;
    bool m_debug = false;
};

} // namespace GAME
