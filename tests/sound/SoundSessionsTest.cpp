/*
 * Checks the ambient, music and boss music sessions that are created from database records, mostly
 * by the calls they leave in the headless sound module's log. Each test writes its records and
 * sound files first, then calls StartWith once to load the database and start the sound manager,
 * and creates sessions only after that. Sessions are ticked directly, not through the fixture's
 * Step, so a test decides exactly which session runs and for how long. A "Play" call is traced
 * back to its file by the file's own length.
 */
#include "sound/AmbientSession.h"
#include "sound/MusicSessions.h"

#include "core/ObjectManager.h"
#include "environment/AmbianceManager.h"
#include "tests/sound/SoundSessionFixture.h"

#include <gtest/gtest.h>

#include <set>

namespace GAME::Test {
namespace {

class SoundSessionsTest : public SoundSessionFixture
{
protected:
    template <class Session> Session* Make(std::string const& record)
    {
        return ObjectManager::Get()->CreateObjectFromFile<Session>(record);
    }
    // Deletion is deferred, so the pending pass follows at once; a loop over many sessions then
    // holds one at a time. The pointer must not be used afterwards.
    template <class Session> void Unmake(Session* session)
    {
        ObjectManager::Get()->DestroyObjectEx(session, __FILE__, __LINE__);
        ObjectManager::Get()->DestroyPendingObjects(ObjectManager::kDestroyAll);
    }
    // Ticks a playlist until its current track starts; the file of that track.
    std::string NextTrack(MusicSession& session)
    {
        // The log is cleared so that it holds only what this one update starts. Anything but
        // exactly one play gives "", which the callers' comparisons turn into a failure.
        m_control.ClearCalls();
        session.Update(250);
        std::vector<std::string> const played = Played();
        if (played.size() != 1)
            return "";
        End(played[0]);
        // The manager takes in the end of the sound here, so that the session's next update finds
        // its track over and starts another.
        Sound().Update(1, nullptr);
        return played[0];
    }
};

TEST_F(SoundSessionsTest, PausesAreWholeSecondsFromMinUpToButNotIncludingMax)
{
    struct Case
    {
        int min;
        int max;
        std::set<int> pauses;
    };
    // The keys are in seconds, the countdown in milliseconds. {5, 8} draws 5, 6 or 7 seconds. A
    // max that is not above min leaves min alone, so {3, 1} gives 3000 just as {5, 5} gives 5000.
    Case const cases[] = {{5, 5, {5000}}, {5, 8, {5000, 6000, 7000}}, {3, 1, {3000}}, {0, 0, {0}}};
    ArzWriter records(false);
    for (size_t i = 0; i < std::size(cases); ++i) {
        records.AddRecord("records/ambient/pause" + std::to_string(i) + ".dbr")
            .String("Class", {"AmbientSession"})
            .String("frequentSound1", {Wav("f1.wav")})
            .Int("frequentMinTime", {cases[i].min})
            .Int("frequentMaxTime", {cases[i].max});
    }
    StartWith(records);
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::set<int> pauses;
        // The pause is drawn when a session is created, so every sample needs a new one. If three
        // pauses are equally likely, 60 draws miss one of them with a chance of about 3 *
        // (2/3)^60, below one in a billion.
        for (int n = 0; n < 60; ++n) {
            AmbientSession* session = Make<AmbientSession>("records/ambient/pause" + std::to_string(i) + ".dbr");
            ASSERT_NE(session, nullptr);
            pauses.insert(session->GetCountdown(AmbientSession::POOL_FREQUENT));
            Unmake(session);
        }
        EXPECT_EQ(pauses, cases[i].pauses) << cases[i].min << ".." << cases[i].max;
    }
}

TEST_F(SoundSessionsTest, AnEmptyEntryEndsItsPool)
{
    ArzWriter records(false);
    // The empty third entry stops the scan, so the fourth is not reached and the frequent pool
    // holds 2 sounds, not 3. At night enableNightSounds swaps in the night keys, of which only the
    // unique pool has one, giving 0, 0 and 1.
    records.AddRecord("records/ambient/pools.dbr")
        .String("Class", {"AmbientSession"})
        .String("frequentSound1", {Wav("f1.wav")})
        .String("frequentSound2", {Wav("f2.wav")})
        .String("frequentSound3", {""})
        .String("frequentSound4", {Wav("f4.wav")})
        .String("moderateSound1", {Wav("m1.wav")})
        .String("nightUniqueSound1", {Wav("n1.wav")})
        .Bool("enableNightSounds", {true});
    // This record has a night sound but not the switch for it, so at night the moderate day sound
    // still counts and the night one does not.
    records.AddRecord("records/ambient/daysonly.dbr")
        .String("Class", {"AmbientSession"})
        .String("moderateSound1", {Wav("m1.wav")})
        .String("nightUniqueSound1", {Wav("n1.wav")});
    StartWith(records);
    struct Case
    {
        char const* record;
        bool day;
        size_t frequent, moderate, unique;
    };
    // By day, or at night without night sounds, the day keys.
    Case const cases[] = {{"records/ambient/pools.dbr", true, 2, 1, 0},
                          {"records/ambient/pools.dbr", false, 0, 0, 1},
                          {"records/ambient/daysonly.dbr", false, 0, 1, 0}};
    for (Case const& c : cases) {
        // Set before the session is made, because the session chooses its keys while it loads.
        engine.GetAmbianceManager()->SetIsDay(c.day);
        AmbientSession* session = Make<AmbientSession>(c.record);
        ASSERT_NE(session, nullptr);
        EXPECT_EQ(session->GetPoolSize(AmbientSession::POOL_FREQUENT), c.frequent) << c.record << c.day;
        EXPECT_EQ(session->GetPoolSize(AmbientSession::POOL_MODERATE), c.moderate) << c.record << c.day;
        EXPECT_EQ(session->GetPoolSize(AmbientSession::POOL_UNIQUE), c.unique) << c.record << c.day;
        EXPECT_EQ(session->IsDay(), c.day) << "the flag of its load";
        Unmake(session);
    }
}

TEST_F(SoundSessionsTest, AFrequentSoundNotYetLoadedIsRetriedOnTheNextTick)
{
    ArzWriter records(false);
    // Without pause keys both pools are due at the first 250 ms tick. The two volumes differ, so
    // the 0.75 read back below can only come from the unique pool's key.
    records.AddRecord("records/ambient/pools.dbr")
        .String("Class", {"AmbientSession"})
        .String("frequentSound1", {Wav("f1.wav")})
        .Bool("force2dFrequent1", {true})
        .String("uniqueSound1", {Wav("u1.wav")})
        .Bool("force2dUnique1", {true})
        .Float("frequentVolume", {0.25f})
        .Float("uniqueVolume", {0.75f});
    StartWith(records);
    AmbientSession* session = Make<AmbientSession>("records/ambient/pools.dbr");
    ASSERT_NE(session, nullptr);
    m_control.ClearCalls();
    session->Tick(250);
    EXPECT_EQ(Played(), (std::vector<std::string>{"u1.wav"})) << "a unique sound is loaded for its play";
    EXPECT_FLOAT_EQ(m_control.GetSoundInfo(PlayedSounds().at(0)).volume, 0.75f);
    EXPECT_EQ(session->GetCountdown(AmbientSession::POOL_FREQUENT), 0) << "refused, so no pause";

    // Loaded by another play meanwhile.
    SoundDescriptor loaded;
    ASSERT_TRUE(Sound().Load("f1.wav", loaded));
    ASSERT_TRUE(Sound().Play2D(loaded, true));
    // Stopping ends the play but leaves the file loaded, which is what the next tick relies on.
    // Clearing the log then keeps this play out of the check.
    Sound().StopPlaying(loaded);
    m_control.ClearCalls();
    session->Tick(250);
    EXPECT_EQ(Played(), (std::vector<std::string>{"f1.wav"}));
    // Released only after the tick that needed the file to be loaded.
    Sound().Unload(loaded);
}

TEST_F(SoundSessionsTest, OneShotsPlayAroundTheListenerAtOneOfFourPitches)
{
    ArzWriter records(false);
    records.AddRecord("records/ambient/around.dbr")
        .String("Class", {"AmbientSession"})
        .String("moderateSound1", {Wav("m1.wav")})
        .Float("moderateVolume", {1.0f});
    StartWith(records);
    Sound().SetEarsPosition(WorldVec3(west, Vec3(10.0f, 2.0f, 10.0f)));
    AmbientSession* session = Make<AmbientSession>("records/ambient/around.dbr");
    ASSERT_NE(session, nullptr);
    std::set<int> rates;
    // The log is cleared in each round, so the count of one holds for a single tick. The sound is
    // ended before the next tick, which then has its own play to log.
    for (int i = 0; i < 40; ++i) {
        m_control.ClearCalls();
        session->Tick(250);
        for (HeadlessSoundCall const& call : m_control.Calls()) {
            if (std::string(call.name) == "SetPlaybackRate")
                rates.insert(call.ints[0]);
        }
        ASSERT_EQ(PlayedSounds().size(), 1u) << i;
        End("m1.wav");
        Sound().Update(1, nullptr);
    }
    // Against the file's 44100 Hz these are ratios of about 0.891, 0.944, 1 and 1.059: two
    // semitones down, one down, the recorded pitch and one up.
    EXPECT_EQ(rates, (std::set<int>{39293, 41630, 44100, 46701}));
}

TEST_F(SoundSessionsTest, AnOrderedPlaylistWrapsAndARandomOneNeverRepeats)
{
    ArzWriter records(false);
    records.AddRecord("records/music/ordered.dbr")
        .String("Class", {"MusicSession"})
        .String("tracks", {Wav("t0.wav"), Wav("t1.wav"), Wav("t2.wav")})
        .Bool("randomize", {false});
    // Wav writes a file once and afterwards just returns its name, so the three playlists share
    // t0.wav.
    records.AddRecord("records/music/random.dbr")
        .String("Class", {"MusicSession"})
        .String("tracks", {Wav("t0.wav"), Wav("t1.wav"), Wav("t2.wav")});
    records.AddRecord("records/music/single.dbr").String("Class", {"MusicSession"}).String("tracks", {Wav("t0.wav")});
    StartWith(records);

    MusicSession* ordered = Make<MusicSession>("records/music/ordered.dbr");
    ASSERT_NE(ordered, nullptr);
    std::vector<std::string> order;
    // Four calls on three tracks: the fourth shows the wrap to the start.
    for (int i = 0; i < 4; ++i)
        order.push_back(NextTrack(*ordered));
    EXPECT_EQ(order, (std::vector<std::string>{"t0.wav", "t1.wav", "t2.wav", "t0.wav"}));

    // The ordered session still exists, but it is not updated any more, so the plays logged from
    // here on are those of this playlist.
    MusicSession* random = Make<MusicSession>("records/music/random.dbr");
    ASSERT_NE(random, nullptr);
    std::string previous;
    std::set<std::string> seen;
    // Only a direct repeat is barred: t0, t1, t0 passes, t0, t0 does not. In the first round
    // previous is empty, which the ASSERT rules out as a track, so nothing can clash.
    for (int i = 0; i < 60; ++i) {
        std::string const track = NextTrack(*random);
        ASSERT_FALSE(track.empty()) << i;
        EXPECT_NE(track, previous) << i;
        seen.insert(track);
        previous = track;
    }
    EXPECT_EQ(seen.size(), 3u);

    MusicSession* single = Make<MusicSession>("records/music/single.dbr");
    ASSERT_NE(single, nullptr);
    // With one track there is no other to choose, so the rule against repeats must give way
    // instead of leaving silence.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(NextTrack(*single), "t0.wav") << "a single track repeats";
}

TEST_F(SoundSessionsTest, AnUnplayableTrackIsRetriedEveryFiveSeconds)
{
    ArzWriter records(false);
    records.AddRecord("records/music/late.dbr")
        .String("Class", {"MusicSession"})
        .String("tracks", {Wav("late.wav")})
        .Bool("randomize", {false});
    StartWith(records);
    MusicSession* session = Make<MusicSession>("records/music/late.dbr");
    ASSERT_NE(session, nullptr);
    ASSERT_EQ(session->GetNumTracks(), 1u);
    // With 2D playback off, the track is refused when the session tries to start it, which begins
    // the countdown.
    Sound().Disable2D();
    session->Update(250);
    // The number shown is not simply the whole seconds left: with 5000 ms to go the line says 6.
    EXPECT_EQ(session->GetStatisticLine(), "     Music: Countdown: 6");
    // Playable again; the next try is 5000 ms after the refusal.
    Sound().Enable2D();
    m_control.ClearCalls();
    int t = 0;
    // t includes the update that starts the track, so 20 updates of 250 ms give 5000. The limit of
    // 20000 ends the loop if the track never starts.
    while (PlayedSounds().empty() && t < 20000) {
        session->Update(250);
        t += 250;
    }
    EXPECT_EQ(t, 5000);
    EXPECT_EQ(Played(), (std::vector<std::string>{"late.wav"}));
    EXPECT_EQ(session->GetStatisticLine(), "     Music: late.wav (0)");
}

TEST_F(SoundSessionsTest, BossTracksTakeTheirVolumesAndTheMusicSet)
{
    ArzWriter records(false);
    // The record gives no volume for the loop and no end cross-fade, so the checks below also fix
    // the defaults, 1.0 and 0. Nothing is played; only the loaded values are read.
    records.AddRecord("records/music/boss.dbr")
        .String("Class", {"BossMusicSession"})
        .String("IntroMusic", {Wav("intro.wav")})
        .Float("IntroVolume", {0.25f})
        .String("LoopMusic", {Wav("loop.wav")})
        .Int("LeaveFadeMS", {1500})
        .Bool("TrackDeathSpawners", {true});
    StartWith(records);
    BossMusicSession* boss = Make<BossMusicSession>("records/music/boss.dbr");
    ASSERT_NE(boss, nullptr);
    EXPECT_FLOAT_EQ(boss->GetTrack(BossMusicSession::STATE_INTRO).volume, 0.25f);
    EXPECT_FLOAT_EQ(boss->GetTrack(BossMusicSession::STATE_LOOP).volume, 1.0f);
    EXPECT_EQ(boss->GetTrack(BossMusicSession::STATE_INTRO).volumeSet, VOLUME_SET_MUSIC);
    EXPECT_EQ(boss->GetLeaveFadeMs(), 1500);
    EXPECT_EQ(boss->GetEndCrossFadeMs(), 0);
    EXPECT_TRUE(boss->GetTrackDeathSpawners());
}

} // namespace
} // namespace GAME::Test
