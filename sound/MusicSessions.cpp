/*
 * Plays music from records in three ways: a playlist that keeps choosing tracks, a single event
 * track, and a boss fight that moves between four tracks by state. The sessions poll: their
 * updates ask the sound manager whether a track still plays and act once it is silent. The jukebox
 * creates, names and updates them, and the event and boss sessions call back into it to end
 * themselves, which only queues their destruction. Playlist fades come from the jukebox, while the
 * destructors fade what may still sound before they give the samples back.
 */
#include "sound/MusicSessions.h"

#include "core/Rand.h"
#include "engine/EngineAccess.h"
#include "resources/LoadTable.h"
#include "sound/Jukebox.h"

#include <algorithm>
#include <cstdio>

namespace GAME {

RTTI_DEFINE_CLASS(MusicSession, Object)
RTTI_DEFINE_CLASS(EventMusicSession, Object)
RTTI_DEFINE_CLASS(BossMusicSession, Object)

namespace {

// Loads a music track and queues its sample; false (nothing kept) when the
// file does not load.
bool LoadMusicTrack(std::string const& file, SoundDescriptor& track)
{
    SoundManager* manager = CurrentSoundManager();
    if (file.empty() || manager == nullptr || !manager->Load(file.c_str(), track))
        return false;
    track.volumeSet = VOLUME_SET_MUSIC;
    track.PreLoad(RESOURCE_PRIORITY_LOW);
    return true;
}

bool IsMusicPlaying(SoundDescriptor const& track)
{
    // Without a sound manager nothing counts as playing, so an event or a death track is taken as
    // finished and its session ends instead of waiting forever.
    SoundManager* manager = CurrentSoundManager();
    return manager != nullptr && manager->IsPlaying(track);
}

bool PlayMusicTrack(SoundDescriptor const& track)
{
    SoundManager* manager = CurrentSoundManager();
    return manager != nullptr && manager->Play2D(track, true);
}

void FadeMusicTrack(SoundDescriptor const& track, int fadeMs)
{
    if (SoundManager* manager = CurrentSoundManager())
        manager->FadeSound(track.id, fadeMs, 0, false);
}

void ReleaseMusicTrack(SoundDescriptor& track)
{
    SoundManager* manager = CurrentSoundManager();
    if (manager != nullptr && track.id != -1)
        manager->Unload(track);
}

} // namespace

MusicSession::~MusicSession()
{
    if (m_currentTrack >= 0 && IsMusicPlaying(m_tracks[m_currentTrack]))
        FadeMusicTrack(m_tracks[m_currentTrack], kLeaveFadeMs);
    m_currentTrack = -1;
    for (SoundDescriptor& track : m_tracks)
        ReleaseMusicTrack(track);
    m_tracks.clear();
}

void MusicSession::Load(LoadTable const& table)
{
    Object::Load(table);
    mem::vector<std::string> files;
    table.GetArrayValue("tracks", files);
    for (std::string const& file : files) {
        SoundDescriptor track;
        // A file that fails to load is left out, so track indexes count the loaded tracks and not
        // the entries of the record.
        if (LoadMusicTrack(file, track))
            m_tracks.push_back(std::move(track));
    }
    m_randomize = table.GetBool("randomize", true);
}

void MusicSession::SetFade(float fade)
{
    if (fade == m_fade)
        return;
    if (SoundManager* manager = CurrentSoundManager()) {
        for (SoundDescriptor& track : m_tracks)
            manager->UpdateVolume(track, fade);
        if (m_currentTrack >= 0 && !manager->IsPlaying(m_tracks[m_currentTrack]))
            manager->Play2D(m_tracks[m_currentTrack], true);
    }
    m_fade = fade;
}

int MusicSession::ChooseNextTrack() const
{
    int const count = static_cast<int>(m_tracks.size());
    int next = m_currentTrack + 1;
    if (m_randomize) {
        // Needs at least one track, which Update checks first. With four tracks and track 2
        // current, drawing 0, 1 or 3 plays that one and drawing 2 falls back to 3, so a track does
        // not follow itself unless it is the only one. Past the last track the index wraps to 0.
        int const r = Rand() % count;
        if (r != m_currentTrack)
            next = r;
    }
    return next >= count ? 0 : next;
}

void MusicSession::Update(int elapsedMs)
{
    if (m_tracks.empty() || m_paused)
        return;
    m_tickTimer += elapsedMs;
    if (m_tickTimer < kTickMs)
        return;
    if (m_currentTrack < 0 || !IsMusicPlaying(m_tracks[m_currentTrack])) {
        m_countdown -= m_tickTimer;
        if (m_countdown <= 0) {
            m_currentTrack = ChooseNextTrack();
            // After a track that starts, the countdown is 0 and the first tick that finds silence
            // picks another at once. After one that does not start, 5000 ms pass first, which is
            // 20 ticks of 250 ms.
            m_countdown = PlayMusicTrack(m_tracks[m_currentTrack]) ? 0 : kRetryMs;
        }
    }
    m_tickTimer = 0;
}

std::string MusicSession::GetStatisticLine() const
{
    char line[512];
    if (m_paused)
        return "     -=PAUSED=-";
    if (m_currentTrack >= 0 && IsMusicPlaying(m_tracks[m_currentTrack]))
        std::snprintf(line, sizeof(line), "     Music: %s (%i)", m_tracks[m_currentTrack].GetFileName(),
                      m_currentTrack);
    else
        std::snprintf(line, sizeof(line), "     Music: Countdown: %d", m_countdown / 1000 + 1);
    return line;
}

EventMusicSession::~EventMusicSession()
{
    if (IsMusicPlaying(m_track))
        FadeMusicTrack(m_track, kLeaveFadeMs);
    ReleaseMusicTrack(m_track);
}

void EventMusicSession::Load(LoadTable const& table)
{
    Object::Load(table);
    std::string const file = table.GetValue("eventMusicName", "");
    m_followUpPlaylist = table.GetValue("randomMusicPak", "");
    m_volume = table.GetFloat("volume", 0.0f);
    // Read for the data's sake; nothing waits on them.
    m_delayMs = table.GetInt("delayTime", 0) * 1000;
    m_ambientFadeMs = table.GetInt("AmbientFadeTime", 2) * 1000;
    LoadMusicTrack(file, m_track);
}

void EventMusicSession::Play()
{
    m_track.volume = m_volume;
    PlayMusicTrack(m_track);
    // Set even when the track did not start: the next Update then finds it silent and ends the
    // event, which brings the music back.
    m_playing = true;
}

void EventMusicSession::Update(int)
{
    if (IsMusicPlaying(m_track) || !m_playing)
        return;
    Jukebox& jukebox = *Jukebox::Get();
    // Queued for destruction, not deleted: the members below stay valid until
    // the object manager's next flush.
    jukebox.StopEventMusic();
    if (!m_followUpPlaylist.empty())
        jukebox.LoadMusicPlaylist(m_followUpPlaylist);
    else
        jukebox.StartMusic();
    m_playing = false;
}

BossMusicSession::~BossMusicSession()
{
    for (SoundDescriptor& track : m_tracks) {
        // Two tracks can sound at once during a death cross-fade, so all four are faded, not just
        // the one of the current state.
        FadeMusicTrack(track, m_leaveFadeMs);
        ReleaseMusicTrack(track);
    }
}

void BossMusicSession::Load(LoadTable const& table)
{
    Object::Load(table);
    // Both key lists and m_tracks are indexed by State, so their order must match the enum.
    static constexpr char const* kFileKeys[] = {"IntroMusic", "LoopMusic", "BossDeathMusic", "PlayerDeathMusic"};
    static constexpr char const* kVolumeKeys[] = {"IntroVolume", "LoopingVolume", "BossDeathVolume",
                                                  "PlayerDeathVolume"};
    for (size_t i = 0; i < m_tracks.size(); ++i) {
        m_volumes[i] = table.GetFloat(kVolumeKeys[i], 1.0f);
        if (LoadMusicTrack(table.GetValue(kFileKeys[i], ""), m_tracks[i]))
            m_tracks[i].volume = m_volumes[i];
    }
    m_trackDeathSpawners = table.GetBool("TrackDeathSpawners", false);
    m_endCrossFadeMs = table.GetInt("EndXFadeMS", 0);
    // A shorter leave fade clicks.
    m_leaveFadeMs = std::max(table.GetInt("LeaveFadeMS", 0), kMinLeaveFadeMs);
}

void BossMusicSession::Start()
{
    m_state = STATE_INTRO;
    PlayMusicTrack(m_tracks[STATE_INTRO]);
}

void BossMusicSession::EndWith(State death)
{
    PlayMusicTrack(m_tracks[death]);
    // Must come before the state changes, while m_state still picks the old track; afterwards the
    // death track itself would be faded.
    FadeMusicTrack(m_tracks[m_state], m_endCrossFadeMs);
    m_state = death;
}

void BossMusicSession::Update(Jukebox& jukebox)
{
    // Deaths are read only in the intro and loop states, so once a death track plays, a later
    // death does not replace it.
    switch (m_state) {
    case STATE_INTRO:
    case STATE_LOOP:
        // The boss's death wins a tie with the player's.
        if (jukebox.AreTrackedBossesDead()) {
            EndWith(STATE_BOSS_DEATH);
        } else if (jukebox.IsTrackedPlayerDead()) {
            EndWith(STATE_PLAYER_DEATH);
        } else if (m_state == STATE_INTRO) {
            if (!IsMusicPlaying(m_tracks[STATE_INTRO])) {
                m_tracks[STATE_LOOP].looping = true;
                PlayMusicTrack(m_tracks[STATE_LOOP]);
                m_state = STATE_LOOP;
            }
        } else if (!IsMusicPlaying(m_tracks[STATE_LOOP])) {
            PlayMusicTrack(m_tracks[STATE_LOOP]);
        }
        break;
    case STATE_BOSS_DEATH:
    case STATE_PLAYER_DEATH:
        // A death track that did not start counts as finished, so the boss music then ends on the
        // next update.
        if (!IsMusicPlaying(m_tracks[m_state]))
            jukebox.StopBossMusic();
        break;
    }
}

} // namespace GAME
