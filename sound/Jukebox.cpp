#include "sound/Jukebox.h"

#include "core/Log.h"

namespace GAME {

Jukebox::~Jukebox() = default;

void Jukebox::Update(int elapsedMs)
{
    if (elapsedMs > 0)
        m_playedMs += elapsedMs;
}

void Jukebox::LoadAmbientPlaylist(std::string const& record, bool force)
{
    if (record == m_ambientPlaylist && !force)
        return;
    m_ambientPlaylist = record;
    if (!m_debug)
        return;
    if (record.empty())
        Log(LOG_DEBUG, "Jukebox Command: Ending ambient session");
    else
        Log(LOG_DEBUG, "Jukebox Command: Load Ambient Playlist: %s", record.c_str());
}

void Jukebox::LoadMusicPlaylist(std::string const& record)
{
    if (record == m_musicPlaylist)
        return;
    m_musicPlaylist = record;
    if (!m_debug)
        return;
    if (record.empty())
        Log(LOG_DEBUG, "Jukebox Command: Ending music session");
    else
        Log(LOG_DEBUG, "Jukebox Command: Load Music Playlist: %s", record.c_str());
}

void Jukebox::PlayEventMusic(std::string const& record)
{
    m_eventMusic = record;
    if (m_debug)
        Log(LOG_DEBUG, "Jukebox Command:  Play Event Music: %s", record.c_str());
}

void Jukebox::PlayBossMusic(std::string const& record)
{
    m_bossMusic = record;
    if (m_debug)
        Log(LOG_DEBUG, "Jukebox Command:  Play Boss Music: %s", record.c_str());
}

void Jukebox::Clean()
{
    m_musicPlaylist.clear();
    m_ambientPlaylist.clear();
    m_eventMusic.clear();
    m_bossMusic.clear();
    m_playedMs = 0;
}

} // namespace GAME
