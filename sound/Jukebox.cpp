/*
 * Chooses the ambient sound and music that play and cross-fades from one to the next. Loading a
 * playlist only fills the next slot and starts a delay; the updates wait it out, fade the current
 * session down and the next one up by the same step, then move next into current. Event and boss
 * music stand outside that scheme: starting one drops the music sessions, and once both are over
 * the music comes back from a follow-up playlist or by asking the area through its hooks. Sessions
 * are made and given up through the object manager, so an emptied slot does not mean the object is
 * gone yet.
 */
#include "sound/Jukebox.h"

#include "core/Log.h"
#include "core/ObjectManager.h"
#include "engine/EngineAccess.h"
#include "sound/AmbientSession.h"
#include "sound/MusicSessions.h"
#include "sound/SoundManager.h"

#include <algorithm>
#include <cstdio>

namespace GAME {
namespace {

JukeboxAreaHooks s_jukeboxAreaHooks;

// Queued, not deleted: a session may be ending itself from its own update.
template <class Session> void DestroySession(Session*& session)
{
    if (session == nullptr)
        return;
    ObjectManager::Get()->DestroyObjectEx(session, __FILE__, __LINE__);
    // The parameter is a reference to the owner's slot, so the slot reads as empty at once, while
    // the object itself lives on until the manager's flush.
    session = nullptr;
}

template <class Session> Session* CreateSession(std::string const& record)
{
    return ObjectManager::Get()->CreateObjectFromFile<Session>(record);
}

float FadeUp(float fade, float step)
{
    return std::min(fade + step, 1.0f);
}

// Stops at exactly 0, the value the updates wait for before they drop a session: 0.005 less a step
// of 0.01 gives 0, not -0.005.
float FadeDown(float fade, float step)
{
    return std::max(fade - step, 0.0f);
}

} // namespace

void Jukebox::SetAreaHooks(JukeboxAreaHooks const& hooks)
{
    s_jukeboxAreaHooks = hooks;
}

bool Jukebox::IsAreaDay()
{
    return s_jukeboxAreaHooks.isDay == nullptr || s_jukeboxAreaHooks.isDay();
}

Jukebox::~Jukebox()
{
    Clean();
}

void Jukebox::Update(int elapsedMs)
{
    if (elapsedMs > 0)
        m_playedMs += elapsedMs;
    // The share of a full fade that this call covers: 30 ms of the 3000 ms period give 0.01, so
    // going from 0 to 1 takes 100 such calls.
    float const step = static_cast<float>(elapsedMs) / static_cast<float>(kCrossFadePeriod);
    // Runs before the music slots because it may load a follow-up playlist as it ends, which then
    // begins its switch delay in this same call.
    if (m_eventMusic != nullptr)
        m_eventMusic->Update(elapsedMs);
    if (m_bossMusic != nullptr)
        m_bossMusic->Update(*this);
    UpdateAmbient(elapsedMs, step);
    UpdateMusic(elapsedMs, step);
}

void Jukebox::UpdateAmbient(int elapsedMs, float step)
{
    if (m_ambientSession != nullptr) {
        // Nothing waits to replace the session. The day check is held back until its delay is used
        // up, and that delay runs only here, so not during a switch.
        if (m_nextAmbientSession == nullptr && !m_ambientEnding) {
            if (m_dayNightChangeDelay > 0) {
                m_dayNightChangeDelay -= elapsedMs;
            } else if (IsAreaDay() != m_ambientSession->IsDay()) {
                // The same playlist again, in the other set.
                std::string const record = m_ambientSession->GetRecordName();
                // Forced, because the name matches the current session's and an unforced load
                // would change nothing. If the record fails to load, the current session goes on
                // and the renewed delay puts off the next try by 10 seconds.
                LoadAmbientPlaylist(record, true);
            }
            m_ambientSession->SetFade(FadeUp(m_ambientSession->GetFade(), step));
        } else if (m_ambientSwitchDelay <= 0) {
            // The old session holds its level while the switch delay runs and fades only
            // afterwards, in step with the next one.
            m_ambientSession->SetFade(FadeDown(m_ambientSession->GetFade(), step));
        }
        m_ambientSession->Advance(elapsedMs);
    }
    if (m_nextAmbientSession == nullptr && !m_ambientEnding)
        return;
    if (m_ambientSwitchDelay > 0) {
        m_ambientSwitchDelay -= elapsedMs;
        return;
    }
    if (m_nextAmbientSession != nullptr) {
        m_nextAmbientSession->SetFade(FadeUp(m_nextAmbientSession->GetFade(), step));
        m_nextAmbientSession->Advance(elapsedMs);
    }
    // The switch ends when the old session is silent, not when the new one is at full volume. If
    // the old one stood at 0.4, the new one takes over at about 0.4 and goes on rising as the
    // current session. When a playlist is ending, next is null and the slot just empties.
    if (m_ambientSession == nullptr || m_ambientSession->GetFade() <= 0.0f) {
        DestroySession(m_ambientSession);
        m_ambientSession = m_nextAmbientSession;
        m_nextAmbientSession = nullptr;
        m_ambientEnding = false;
    }
}

void Jukebox::UpdateMusic(int elapsedMs, float step)
{
    bool const switching = m_nextMusicSession != nullptr || m_musicEnding;
    if (m_musicSession != nullptr) {
        if (!switching)
            m_musicSession->SetFade(FadeUp(m_musicSession->GetFade(), step));
        else if (m_musicSwitchDelay <= 0)
            m_musicSession->SetFade(FadeDown(m_musicSession->GetFade(), step));
        m_musicSession->Update(elapsedMs);
    }
    if (!switching)
        return;
    if (m_musicSwitchDelay > 0) {
        m_musicSwitchDelay -= elapsedMs;
        // The one place that lets a waiting session go, on the call that takes the delay to 0 or
        // below. Without it the session would stay paused while its fade runs.
        if (m_musicSwitchDelay <= 0 && m_nextMusicSession != nullptr)
            m_nextMusicSession->SetPaused(false);
        return;
    }
    if (m_nextMusicSession != nullptr) {
        m_nextMusicSession->SetFade(FadeUp(m_nextMusicSession->GetFade(), step));
        m_nextMusicSession->Update(elapsedMs);
    }
    if (m_musicSession == nullptr || m_musicSession->GetFade() <= 0.0f) {
        DestroySession(m_musicSession);
        m_musicSession = m_nextMusicSession;
        m_nextMusicSession = nullptr;
        m_musicEnding = false;
    }
}

namespace {

// One of the two playlist slot pairs (ambient or music) while a record is
// asked for; `kind` names it in the log lines.
template <class Session> struct JukeboxPlaylistSlots
{
    Session*& current;
    Session*& next;
    int& switchDelay;
    bool& ending;
    int delay;
    char const* kind;
    char const* title;
};

// Leaves the next session of the slots made from the record, none for an
// empty name or a record that does not load; false when the current session
// already plays that record and nothing changes.
template <class Session>
bool LoadNextPlaylist(JukeboxPlaylistSlots<Session> slots, std::string const& record, bool force, bool debug)
{
    // A waiting session is dropped and an ending called off before the names are compared. Asking
    // for the current record in the middle of a switch thus cancels the switch, and the current
    // session fades back up.
    DestroySession(slots.next);
    slots.ending = false;
    if (!force && slots.current != nullptr && slots.current->GetRecordName() == record)
        return false;
    // Without a current session there is nothing to wait for, but the delay must still be above 0,
    // because the delay branch of UpdateMusic is what unpauses the next session. A delay of 1 is
    // used up by the first update of 1 ms or more.
    slots.switchDelay = slots.current != nullptr ? slots.delay : 1;
    if (record.empty()) {
        slots.ending = true;
        if (debug)
            Log(LOG_DEBUG, "Jukebox Command: Ending %s session", slots.kind);
        return true;
    }
    Session* session = CreateSession<Session>(record);
    if (session == nullptr) {
        Log(LOG_ERROR, "Jukebox: Couldn't load %s playlist '%s'", slots.kind, record.c_str());
        // The next slot stays empty and ending stays false, so the current session plays on.
        return true;
    }
    slots.next = session;
    session->SetDebug(debug);
    session->SetRecordName(record);
    if (debug)
        Log(LOG_DEBUG, "Jukebox Command: Load %s Playlist: %s", slots.title, record.c_str());
    return true;
}

} // namespace

void Jukebox::LoadAmbientPlaylist(std::string const& record, bool force)
{
    m_ambientPlaylist = record;
    if (!LoadNextPlaylist<AmbientSession>({m_ambientSession, m_nextAmbientSession, m_ambientSwitchDelay,
                                           m_ambientEnding, kAmbientSwitchDelay, "ambient", "Ambient"},
                                          record, force, m_debug))
        return;
    m_dayNightChangeDelay = kDayNightChangeDelay;
}

void Jukebox::LoadMusicPlaylist(std::string const& record)
{
    m_musicPlaylist = record;
    LoadNextPlaylist<MusicSession>(
        {m_musicSession, m_nextMusicSession, m_musicSwitchDelay, m_musicEnding, kMusicSwitchDelay, "music", "Music"},
        record, false, m_debug);
    // Waits paused until the switch delay has run out.
    if (m_nextMusicSession != nullptr)
        m_nextMusicSession->SetPaused(true);
}

void Jukebox::StartAmbient()
{
    if (s_jukeboxAreaHooks.forgetAmbient != nullptr)
        s_jukeboxAreaHooks.forgetAmbient();
}

void Jukebox::StartMusic()
{
    if (s_jukeboxAreaHooks.forgetMusic != nullptr)
        s_jukeboxAreaHooks.forgetMusic();
}

// Unlike loading an empty playlist name, this skips the switch delay and the cross-fade, and the
// playlist name asked for last is kept.
void Jukebox::StopAmbient()
{
    DestroySession(m_ambientSession);
    DestroySession(m_nextAmbientSession);
}

void Jukebox::StopMusic()
{
    DestroySession(m_musicSession);
    DestroySession(m_nextMusicSession);
}

void Jukebox::PlayEventMusic(std::string const& record)
{
    m_eventMusicName = record;
    DestroySession(m_eventMusic);
    if (!record.empty()) {
        EventMusicSession* session = CreateSession<EventMusicSession>(record);
        if (session != nullptr) {
            // The playlist music gives way only once the event session exists, so a record that
            // fails to load leaves it playing.
            StopMusic();
            m_eventMusic = session;
            session->SetEventName(record);
            session->Play();
        } else {
            Log(LOG_ERROR, "Jukebox: Couldn't play event music '%s'", record.c_str());
        }
    }
    if (m_debug)
        Log(LOG_DEBUG, "Jukebox Command:  Play Event Music: %s", record.c_str());
}

void Jukebox::StopEventMusic()
{
    m_eventMusicName.clear();
    DestroySession(m_eventMusic);
    if (m_debug)
        Log(LOG_DEBUG, "Jukebox Command:  Stop Event Music");
}

void Jukebox::PlayBossMusic(std::string const& record)
{
    // Repeated calls for the same boss must not start the intro over.
    if (m_bossMusic != nullptr && m_bossMusic->GetBossName() == record)
        return;
    m_bossMusicName = record;
    DestroySession(m_bossMusic);
    if (!record.empty()) {
        BossMusicSession* session = CreateSession<BossMusicSession>(record);
        if (session != nullptr) {
            // The event session is silenced but kept, so that StopBossMusic can play its track
            // again. Clearing its playing mark stops its Update from taking the faded track for a
            // finished one and ending the event during the fight.
            if (m_eventMusic != nullptr) {
                SoundManager* manager = CurrentSoundManager();
                if (manager != nullptr && manager->IsPlaying(m_eventMusic->GetTrack()))
                    manager->FadeSound(m_eventMusic->GetTrack().id, kEventFadeForBossMs, 0, false);
                m_eventMusic->SetPlaying(false);
            }
            StopMusic();
            m_bossMusic = session;
            session->SetBossName(record);
            session->Start();
        } else {
            Log(LOG_ERROR, "Jukebox: Couldn't play boss music '%s'", record.c_str());
        }
    }
    if (m_debug)
        Log(LOG_DEBUG, "Jukebox Command:  Play Boss Music: %s", record.c_str());
}

void Jukebox::StopBossMusic()
{
    m_bossMusicName.clear();
    DestroySession(m_bossMusic);
    // A held event goes before the area's music: its track is played again, and only without one
    // is the area asked to load its playlist.
    if (m_eventMusic != nullptr)
        m_eventMusic->Play();
    else
        StartMusic();
    if (m_debug)
        Log(LOG_DEBUG, "Jukebox Command:  Stop Boss Music");
}

bool Jukebox::TrackBossDeathSpawner() const
{
    return m_bossMusic != nullptr && m_bossMusic->GetTrackDeathSpawners();
}

void Jukebox::SetTrackedPlayer(unsigned id)
{
    m_trackedPlayer = id;
    m_trackedPlayerDead = false;
}

void Jukebox::AddTrackedBoss(unsigned id)
{
    // Cleared even for an id already in the list: a flag left from an earlier fight would send the
    // new boss session to its death track on its first update.
    m_trackedBossesDead = false;
    if (!IsTrackedBoss(id))
        m_trackedBosses.push_back(id);
}

void Jukebox::RemoveTrackedBoss(unsigned id)
{
    auto const found = std::find(m_trackedBosses.begin(), m_trackedBosses.end(), id);
    if (found != m_trackedBosses.end())
        m_trackedBosses.erase(found);
}

bool Jukebox::IsTrackedBoss(unsigned id) const
{
    return std::find(m_trackedBosses.begin(), m_trackedBosses.end(), id) != m_trackedBosses.end();
}

void Jukebox::SetDebug(bool debug)
{
    m_debug = debug;
    // Covers the waiting sessions too; those loaded later get the flag from LoadNextPlaylist.
    for (AmbientSession* session : {m_ambientSession, m_nextAmbientSession}) {
        if (session != nullptr)
            session->SetDebug(debug);
    }
    for (MusicSession* session : {m_musicSession, m_nextMusicSession}) {
        if (session != nullptr)
            session->SetDebug(debug);
    }
}

void Jukebox::AddStatisticText(std::vector<std::string>& lines) const
{
    char line[512];
    if (m_eventMusic != nullptr) {
        std::snprintf(line, sizeof(line), "Playing EventMusic: %s", m_eventMusic->GetEventName().c_str());
        lines.emplace_back(line);
    }
    if (m_bossMusic != nullptr) {
        std::snprintf(line, sizeof(line), "Playing BossMusic: %s", m_bossMusic->GetBossName().c_str());
        lines.emplace_back(line);
        lines.emplace_back();
    } else if (m_eventMusic != nullptr) {
        lines.emplace_back();
    }
    if (m_musicSession != nullptr) {
        std::snprintf(line, sizeof(line), "Playing RandomMusic: %s", m_musicSession->GetRecordName().c_str());
        lines.emplace_back(line);
        lines.push_back(m_musicSession->GetStatisticLine());
    }
    if (m_nextMusicSession != nullptr) {
        std::snprintf(line, sizeof(line), "Next RandomMusic: %s", m_nextMusicSession->GetRecordName().c_str());
        lines.emplace_back(line);
        lines.emplace_back();
    } else if (m_musicSession != nullptr) {
        lines.emplace_back();
    }
    auto const dayName = [](AmbientSession const* s) { return s->IsDay() ? "DAY" : "NIGHT"; };
    if (m_ambientSession != nullptr) {
        std::snprintf(line, sizeof(line), "Playing AmbientSound: %s (%s)", m_ambientSession->GetRecordName().c_str(),
                      dayName(m_ambientSession));
        lines.emplace_back(line);
        m_ambientSession->AddStatisticText(lines);
    }
    if (m_nextAmbientSession != nullptr) {
        std::snprintf(line, sizeof(line), "Next AmbientSound: %s (%s)", m_nextAmbientSession->GetRecordName().c_str(),
                      dayName(m_nextAmbientSession));
        lines.emplace_back(line);
    }
}

void Jukebox::Clean()
{
    // DestroySession needs an object manager, and the destructor comes through here too, so its
    // existence is tested first. The names and the played time are reset in either case.
    if (ObjectManager::HasInstantiated()) {
        DestroySession(m_musicSession);
        DestroySession(m_nextMusicSession);
        DestroySession(m_ambientSession);
        DestroySession(m_nextAmbientSession);
        DestroySession(m_eventMusic);
        DestroySession(m_bossMusic);
    }
    m_musicPlaylist.clear();
    m_ambientPlaylist.clear();
    m_eventMusicName.clear();
    m_bossMusicName.clear();
    m_playedMs = 0;
}

} // namespace GAME
