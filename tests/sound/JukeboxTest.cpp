/*
 * Steps a music director through simulated time and checks what it plays and when. Ambient and
 * music playlists each have a current session and a next one, which waits out a switch delay
 * before it fades in, while event and boss music start at once and take over. Step advances the
 * clock by the given milliseconds, and much of the state changes only there, so a command's effect
 * is often checked after a step. The sound module's call log shows which files were started, and
 * tests clear it to look at one stretch.
 */
#include "sound/Jukebox.h"

#include "environment/AmbianceManager.h"
#include "sound/AmbientSession.h"
#include "sound/MusicSessions.h"
#include "tests/sound/SoundSessionFixture.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace GAME::Test {
namespace {

// A copy would hold the same session pointers, and both copies would destroy
// each session.
static_assert(!std::is_copy_constructible_v<Jukebox> && !std::is_copy_assignable_v<Jukebox>);

// The director over records of two ambient playlists (one loop each), three
// music playlists (one track each), an event and a boss fight.
class JukeboxTest : public SoundSessionFixture
{
protected:
    // Builds every record first and hands the finished set to StartWith at the end. The event
    // volume of 0.5 and the 200 ms leave fade are values that tests below depend on.
    void SetUp() override
    {
        ArzWriter records(false);
        for (char const* name : {"a", "b"}) {
            records.AddRecord(std::string("records/ambient/") + name + ".dbr")
                .String("Class", {"AmbientSession"})
                .String("ambientLoop", {Wav(std::string("loop_") + name + ".wav")})
                .Float("ambientLoopVolume", {1.0f});
        }
        for (char const* name : {"m1", "m2", "m3"}) {
            records.AddRecord(std::string("records/music/") + name + ".dbr")
                .String("Class", {"MusicSession"})
                .String("tracks", {Wav(std::string("track_") + name + ".wav")})
                .Bool("randomize", {false});
        }
        records.AddRecord("records/music/event.dbr")
            .String("Class", {"EventMusicSession"})
            .String("eventMusicName", {Wav("event.wav")})
            .Float("volume", {0.5f});
        // Like event.dbr, but it names m2 as the playlist to load once the event music ends.
        records.AddRecord("records/music/eventthen.dbr")
            .String("Class", {"EventMusicSession"})
            .String("eventMusicName", {Wav("event.wav")})
            .String("randomMusicPak", {"records/music/m2.dbr"});
        records.AddRecord("records/music/boss.dbr")
            .String("Class", {"BossMusicSession"})
            .String("IntroMusic", {Wav("intro.wav")})
            .String("LoopMusic", {Wav("loop.wav")})
            .String("BossDeathMusic", {Wav("bossdeath.wav")})
            .String("PlayerDeathMusic", {Wav("playerdeath.wav")})
            .Int("LeaveFadeMS", {200})
            .Int("EndXFadeMS", {500});
        records.AddRecord("records/music/boss2.dbr")
            .String("Class", {"BossMusicSession"})
            .String("IntroMusic", {Wav("intro.wav")});
        StartWith(records);
    }

    // Dereferences the shared instance unchecked, so the fixture must have been started by SetUp
    // first.
    Jukebox& Box() { return *Jukebox::Get(); }
};

TEST_F(JukeboxTest, ANewAmbientPlaylistWaitsASecondThenCrossFadesOverThree)
{
    Jukebox& box = Box();
    box.LoadAmbientPlaylist("records/ambient/a.dbr", false);
    EXPECT_EQ(box.GetAmbientSwitchDelay(), 1) << "nothing to fade out";
    // The first 50 ms step uses up the 1 ms delay and the second begins the fade, hence 100.
    EXPECT_EQ(StepsUntilPlayed("loop_a.wav", 50, 1000), 100) << "the loop starts, silent, with the first fade-in";
    // Sixty steps make 3000 ms, enough to finish the fade-in before the switch is measured.
    for (int t = 0; t < 3000; t += 50)
        Step(50);
    AmbientSession* a = box.GetAmbientSession();
    ASSERT_NE(a, nullptr);
    EXPECT_FLOAT_EQ(a->GetFade(), 1.0f);

    box.LoadAmbientPlaylist("records/ambient/a.dbr", false);
    EXPECT_EQ(box.GetNextAmbientSession(), nullptr) << "the playlist already current";
    box.LoadAmbientPlaylist("records/ambient/b.dbr", false);
    AmbientSession* b = box.GetNextAmbientSession();
    ASSERT_NE(b, nullptr);
    int t = 0;
    // For the first second, twenty steps, neither session's fade moves. The step after the loop
    // takes 50 / 3000, about 0.017, from a and gives it to b.
    for (; t < 1000; t += 50) {
        Step(50);
        EXPECT_FLOAT_EQ(a->GetFade(), 1.0f) << t;
        EXPECT_FLOAT_EQ(b->GetFade(), 0.0f) << t;
    }
    Step(50);
    t += 50;
    EXPECT_NEAR(a->GetFade(), 1.0f - 50.0f / 3000.0f, 1e-5f);
    EXPECT_NEAR(b->GetFade(), 50.0f / 3000.0f, 1e-5f);
    // The limit on t keeps a switch that never comes from hanging the test.
    while (box.GetAmbientSession() == a && t < 10000) {
        Step(50);
        t += 50;
    }
    EXPECT_NEAR(t, 4050, 50) << "one second's wait and three of cross-fade";
    EXPECT_EQ(box.GetAmbientSession(), b);
    EXPECT_EQ(box.GetNextAmbientSession(), nullptr);
}

TEST_F(JukeboxTest, DayTurningToNightReloadsTheAmbientPlaylistAfterTenSeconds)
{
    Jukebox& box = Box();
    engine.GetAmbianceManager()->SetIsDay(true);
    box.LoadAmbientPlaylist("records/ambient/a.dbr", false);
    Step(50);
    Step(50);
    AmbientSession* day = box.GetAmbientSession();
    ASSERT_NE(day, nullptr);
    EXPECT_TRUE(day->IsDay());
    engine.GetAmbianceManager()->SetIsDay(false);
    // Starts at 100 for the two steps already taken, so t runs from the load. The flag changed at
    // 100, which makes the reload come 10050 ms after it.
    int t = 100;
    while (box.GetNextAmbientSession() == nullptr && t < 20000) {
        Step(50);
        t += 50;
    }
    EXPECT_EQ(t, 10150) << "ten seconds of steady updates, then the check";
    ASSERT_NE(box.GetNextAmbientSession(), nullptr);
    // This is the record already current, which a plain LoadAmbientPlaylist passes over; the
    // change to night brings a new session for it all the same.
    EXPECT_EQ(box.GetNextAmbientSession()->GetRecordName(), "records/ambient/a.dbr");
    EXPECT_FALSE(box.GetNextAmbientSession()->IsDay());
    EXPECT_EQ(box.GetAmbientSession(), day) << "cross-faded like any other playlist";
}

TEST_F(JukeboxTest, MusicWaitsFiveSecondsPausedOrOneMillisecondWithNothingPlaying)
{
    Jukebox& box = Box();
    box.LoadMusicPlaylist("records/music/m1.dbr");
    ASSERT_NE(box.GetNextMusicSession(), nullptr);
    EXPECT_TRUE(box.GetNextMusicSession()->IsPaused());
    // Nothing is playing, so the delay is 1 ms and even the 16 ms step below ends the pause.
    EXPECT_EQ(box.GetMusicSwitchDelay(), 1);
    Step(16);
    EXPECT_FALSE(box.GetNextMusicSession()->IsPaused());
    EXPECT_EQ(StepsUntilPlayed("track_m1.wav", 50, 1000), 250) << "fading in from the next update, ticked at 250 ms";
    MusicSession* m1 = box.GetMusicSession();
    ASSERT_NE(m1, nullptr);

    box.LoadMusicPlaylist("records/music/m2.dbr");
    EXPECT_EQ(box.GetMusicSwitchDelay(), Jukebox::kMusicSwitchDelay);
    MusicSession* m2 = box.GetNextMusicSession();
    ASSERT_NE(m2, nullptr);
    // Ninety-nine steps reach 4950 ms with m2 still paused; the step after the loop makes exactly
    // 5000.
    for (int t = 50; t < 5000; t += 50) {
        Step(50);
        ASSERT_TRUE(m2->IsPaused()) << t;
    }
    Step(50);
    EXPECT_FALSE(m2->IsPaused()) << "a delay that reaches exactly 0 ends the pause";
    EXPECT_EQ(StepsUntilPlayed("track_m2.wav", 50, 1000), 250);
}

TEST_F(JukeboxTest, ASecondPlaylistWithinTheWaitRestartsIt)
{
    Jukebox& box = Box();
    box.LoadMusicPlaylist("records/music/m1.dbr");
    // One 50 ms step uses up the 1 ms delay, and the track starts 250 ms later: 300.
    EXPECT_EQ(StepsUntilPlayed("track_m1.wav", 50, 1000), 300);
    box.LoadMusicPlaylist("records/music/m2.dbr");
    for (int t = 0; t < 3000; t += 50)
        Step(50);
    box.LoadMusicPlaylist("records/music/m3.dbr");
    EXPECT_EQ(box.GetMusicSwitchDelay(), Jukebox::kMusicSwitchDelay);
    ASSERT_NE(box.GetNextMusicSession(), nullptr);
    EXPECT_EQ(box.GetNextMusicSession()->GetRecordName(), "records/music/m3.dbr");
    // Clears the start of m1 from the log, so Played below covers only the time after m3 was
    // loaded.
    m_control.ClearCalls();
    // A full new wait of 5000 ms plus 250 for the start. Had the 3000 ms already waited counted,
    // m3 would start at 2250.
    EXPECT_EQ(StepsUntilPlayed("track_m3.wav", 50, 10000), 5250);
    EXPECT_EQ(Played(), (std::vector<std::string>{"track_m3.wav"})) << "the replaced playlist never played";
}

TEST_F(JukeboxTest, AnEmptyPlaylistFadesTheMusicOutAndLeavesNone)
{
    Jukebox& box = Box();
    box.LoadMusicPlaylist("records/music/m1.dbr");
    EXPECT_EQ(StepsUntilPlayed("track_m1.wav", 50, 1000), 300);
    for (int t = 0; t < 3000; t += 50)
        Step(50);
    MusicSession* m1 = box.GetMusicSession();
    ASSERT_NE(m1, nullptr);
    // Kept as a number because the session is gone by the time the sound's volume and state are
    // read.
    int const track = PlayedSounds().at(0);
    box.LoadMusicPlaylist("");
    EXPECT_EQ(box.GetNextMusicSession(), nullptr);
    int t = 0;
    // Even with nothing to follow, the playing track keeps its full fade for the whole 5000 ms
    // wait; fading out then takes about 3000 more.
    for (; t < 5000; t += 50) {
        Step(50);
        EXPECT_FLOAT_EQ(m1->GetFade(), 1.0f) << t;
    }
    while (box.GetMusicSession() != nullptr && t < 20000) {
        Step(50);
        t += 50;
    }
    EXPECT_NEAR(t, 8050, 50);
    EXPECT_EQ(box.GetMusicSession(), nullptr);
    EXPECT_NEAR(LastVolume(track), 0.0f, 1e-4f) << "faded down to silence";
    for (int i = 0; i < 40; ++i)
        Step(50);
    // Passes when the sound was destroyed and also when it lives on outside state 1, so the end of
    // the session need not destroy it.
    EXPECT_FALSE(m_control.GetSoundInfo(track).alive != 0 && m_control.GetSoundInfo(track).state == 1);
}

TEST_F(JukeboxTest, BossMusicPlaysTheIntroThenLoops)
{
    Jukebox& box = Box();
    m_control.ClearCalls();
    // The intro starts inside this call, with no step in between.
    box.PlayBossMusic("records/music/boss.dbr");
    BossMusicSession* boss = box.GetBossMusicSession();
    ASSERT_NE(boss, nullptr);
    EXPECT_FALSE(box.ShouldPlayMusic());
    EXPECT_EQ(Played(), (std::vector<std::string>{"intro.wav"}));
    EXPECT_EQ(boss->GetLeaveFadeMs(), 1000) << "a leave fade under a second is raised";
    Step(50);
    EXPECT_EQ(boss->GetState(), BossMusicSession::STATE_INTRO);
    // The session acts on the ended intro in its next update, so a step has to follow End.
    End("intro.wav");
    m_control.ClearCalls();
    Step(50);
    EXPECT_EQ(boss->GetState(), BossMusicSession::STATE_LOOP);
    EXPECT_EQ(Played(), (std::vector<std::string>{"loop.wav"}));

    m_control.ClearCalls();
    box.PlayBossMusic("records/music/boss.dbr");
    EXPECT_EQ(box.GetBossMusicSession(), boss) << "the same boss again changes nothing";
    EXPECT_TRUE(Played().empty());
}

TEST_F(JukeboxTest, BossAndPlayerDyingTogetherPlaysTheBossDeath)
{
    Jukebox& box = Box();
    box.AddTrackedBoss(7);
    box.SetTrackedPlayer(3);
    box.PlayBossMusic("records/music/boss.dbr");
    Step(50);
    // Both flags are set before a single step, so one update sees both deaths and has to choose
    // between them.
    box.SetTrackedBossesDead(true);
    box.SetTrackedPlayerDead(true);
    m_control.ClearCalls();
    Step(50);
    ASSERT_NE(box.GetBossMusicSession(), nullptr);
    EXPECT_EQ(box.GetBossMusicSession()->GetState(), BossMusicSession::STATE_BOSS_DEATH);
    EXPECT_EQ(Played(), (std::vector<std::string>{"bossdeath.wav"}));
    End("bossdeath.wav");
    Step(50);
    EXPECT_EQ(box.GetBossMusicSession(), nullptr) << "the death track's end ends the boss music";
    EXPECT_TRUE(box.ShouldPlayMusic());

    // An id is listed once, so adding 7 a second time leaves a single 7.
    box.AddTrackedBoss(7);
    EXPECT_FALSE(box.AreTrackedBossesDead()) << "adding a tracked boss again still clears the flag";
    EXPECT_EQ(box.GetTrackedBosses(), (std::vector<unsigned>{7}));
}

TEST_F(JukeboxTest, StoppingBossMusicBringsTheEventMusicBack)
{
    Jukebox& box = Box();
    box.LoadMusicPlaylist("records/music/m1.dbr");
    // One step ends the 1 ms delay, so the event music has an unpaused playlist to cut off.
    Step(50);
    m_control.ClearCalls();
    box.PlayEventMusic("records/music/event.dbr");
    EXPECT_EQ(box.GetMusicSession(), nullptr) << "event music ends the playlist at once";
    EXPECT_EQ(box.GetNextMusicSession(), nullptr);
    EXPECT_EQ(Played(), (std::vector<std::string>{"event.wav"}));
    int const eventSound = PlayedSounds().at(0);
    EXPECT_FLOAT_EQ(m_control.GetSoundInfo(eventSound).volume, 0.5f);

    box.PlayBossMusic("records/music/boss.dbr");
    ASSERT_NE(box.GetEventMusicSession(), nullptr);
    // Boss music silences the event session but keeps it, which lets StopBossMusic bring it back.
    EXPECT_FALSE(box.GetEventMusicSession()->IsPlaying());
    Step(50);
    m_control.ClearCalls();
    // The event track is played anew within this call, before any step.
    box.StopBossMusic();
    EXPECT_EQ(Played(), (std::vector<std::string>{"event.wav"}));
    ASSERT_NE(box.GetEventMusicSession(), nullptr);
    EXPECT_TRUE(box.GetEventMusicSession()->IsPlaying());
}

TEST_F(JukeboxTest, EventMusicEndsItselfAndLoadsItsFollowUpPlaylist)
{
    Jukebox& box = Box();
    box.PlayEventMusic("records/music/eventthen.dbr");
    ASSERT_NE(box.GetEventMusicSession(), nullptr);
    Step(50);
    ASSERT_NE(box.GetEventMusicSession(), nullptr) << "still playing";
    // The end is acted on in the next step, which drops the event session, empties its name and
    // loads m2 from the record's randomMusicPak.
    End("event.wav");
    Step(50);
    EXPECT_EQ(box.GetEventMusicSession(), nullptr);
    EXPECT_EQ(box.GetEventMusic(), "");
    ASSERT_NE(box.GetNextMusicSession(), nullptr);
    EXPECT_EQ(box.GetNextMusicSession()->GetRecordName(), "records/music/m2.dbr");
}

TEST_F(JukeboxTest, CommandsAreLoggedAtDebugPriorityOnlyWithDebugOn)
{
    Jukebox& box = Box();
    engine.ClearMessages();
    box.LoadMusicPlaylist("records/music/m1.dbr");
    EXPECT_FALSE(engine.Logged("Jukebox Command"));
    box.SetDebug(true);
    box.LoadMusicPlaylist("records/music/m2.dbr");
    box.PlayBossMusic("records/music/boss.dbr");
    // No such record was written, so this logs a failure. That text begins with "Jukebox:" and not
    // "Jukebox Command", so the priority check below passes over it.
    box.LoadAmbientPlaylist("records/ambient/missing.dbr", false);
    EXPECT_TRUE(engine.Logged("Jukebox Command: Load Music Playlist: records/music/m2.dbr"));
    EXPECT_TRUE(engine.Logged("Jukebox Command:  Play Boss Music: records/music/boss.dbr"));
    EXPECT_TRUE(engine.Logged("Jukebox: Couldn't load ambient playlist 'records/ambient/missing.dbr'"));
    for (auto const& message : engine.Messages()) {
        if (message.text.find("Jukebox Command") != std::string::npos) {
            EXPECT_EQ(message.priority, LOG_DEBUG) << message.text;
        }
    }
    box.SetDebug(false);
}

} // namespace
} // namespace GAME::Test
