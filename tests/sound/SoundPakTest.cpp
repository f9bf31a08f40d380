/*
 * Checks how sound packs built from database records choose, place and pitch their sounds. Each
 * test first fills a record writer, then starts the session with it, and only then asks the object
 * manager for a pack, because the pack is built from those records. Some tests read the pack's own
 * state. Others play it and inspect the calls the headless control logged, clearing that log first
 * so that earlier calls don't count.
 */
#include "sound/SoundPak.h"

#include "core/ObjectManager.h"
#include "tests/sound/SoundSessionFixture.h"

#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <type_traits>

namespace GAME::Test {
namespace {

// A copy would release the same samples a second time when destroyed.
static_assert(!std::is_copy_constructible_v<SoundPak> && !std::is_copy_assignable_v<SoundPak>);

class SoundPakTest : public SoundSessionFixture
{
protected:
    // Gives null when the record's class is not SoundPak, so callers assert on the result before
    // using it.
    SoundPak* Pak(std::string const& record) { return ObjectManager::Get()->CreateObjectFromFile<SoundPak>(record); }
    // The playback rates the plug-in is given over `times` plays.
    template <class Play> std::set<int> SoundPakRates(SoundPak& pak, int times, Play play)
    {
        // Drops calls logged by earlier plays, which would otherwise add their rates to this set.
        m_control.ClearCalls();
        for (int i = 0; i < times; ++i) {
            play();
            // Each play is stopped and the session stepped before the next one, so that the plays
            // don't pile up.
            pak.Stop();
            Step(1);
        }
        // A set drops repeats, so callers compare which rates can occur, not how often or in what
        // order.
        std::set<int> rates;
        for (HeadlessSoundCall const& call : m_control.Calls()) {
            if (std::string(call.name) == "SetPlaybackRate")
                rates.insert(call.ints[0]);
        }
        return rates;
    }
};

TEST_F(SoundPakTest, WeightedPickTakesTheFirstRunningSumAtLeastTheDraw)
{
    ArzWriter records(false);
    records.AddRecord("records/sound/two.dbr")
        .String("Class", {"SoundPak"})
        .String("soundName1", {Wav("a.wav")})
        .String("soundName2", {Wav("b.wav")})
        .Int("weight1", {10})
        .Int("weight2", {30});
    StartWith(records);
    SoundPak* pak = Pak("records/sound/two.dbr");
    ASSERT_NE(pak, nullptr);
    ASSERT_EQ(pak->GetNumLoaded(), 2);
    EXPECT_EQ(pak->GetTotalWeight(), 40);
    // The running sums are 10 and 40. A draw of 10 still takes the first variant because 10 is at
    // least 10, while 11 passes on to the second. The first therefore gets 11 of the 40 draws and
    // the second 29.
    for (int r = 0; r < 40; ++r)
        EXPECT_EQ(pak->PickVariant(r), r <= 10 ? 0 : 1) << "draw " << r;
}

TEST_F(SoundPakTest, LoadedVariantsMoveToTheFrontWithTheirWeights)
{
    ArzWriter records(false);
    records.AddRecord("records/sound/third.dbr")
        .String("Class", {"SoundPak"})
        .String("soundName1", {""})
        .String("soundName3", {Wav("c.wav")})
        .Int("weight3", {3});
    StartWith(records);
    SoundPak* pak = Pak("records/sound/third.dbr");
    ASSERT_NE(pak, nullptr);
    // The sound named third sits at index 0 and brings its weight of 3 along. The total is also 3,
    // so slots without a sound add nothing to the draw range, and the slot after the loaded one
    // keeps the id -1.
    EXPECT_EQ(pak->GetNumLoaded(), 1);
    EXPECT_EQ(pak->GetWeight(0), 3);
    EXPECT_EQ(pak->GetTotalWeight(), 3);
    EXPECT_STREQ(pak->GetVariant(0).GetFileName(), "c.wav");
    EXPECT_EQ(pak->GetVariant(1).id, -1);
}

TEST_F(SoundPakTest, VolumeSetNeedsTheExactName)
{
    struct Case
    {
        char const* name;
        int set;
    };
    // Matching is case sensitive: "music" falls back to the effects set, as do an unknown name and
    // an empty one.
    Case const cases[] = {{"Effects", VOLUME_SET_EFFECTS}, {"Ambient", VOLUME_SET_AMBIENT},
                          {"Music", VOLUME_SET_MUSIC},     {"Dialog", VOLUME_SET_DIALOG},
                          {"music", VOLUME_SET_EFFECTS},   {"Voice", VOLUME_SET_EFFECTS},
                          {"", VOLUME_SET_EFFECTS}};
    ArzWriter records(false);
    std::string const file = Wav("a.wav");
    // Records are named by index because the set names can't serve: one is empty and two differ
    // only in case.
    auto const recordOf = [](size_t i) { return "records/sound/set" + std::to_string(i) + ".dbr"; };
    for (size_t i = 0; i < std::size(cases); ++i) {
        Case const& c = cases[i];
        records.AddRecord(recordOf(i))
            .String("Class", {"SoundPak"})
            .String("soundName1", {file})
            .String("volumeSet", {c.name});
    }
    StartWith(records);
    for (size_t i = 0; i < std::size(cases); ++i) {
        Case const& c = cases[i];
        SoundPak* pak = Pak(recordOf(i));
        ASSERT_NE(pak, nullptr) << c.name;
        EXPECT_EQ(pak->GetVariant(0).volumeSet, c.set) << c.name;
        // Index 29 has no sound in these records, so this shows that the set is not limited to
        // loaded variants.
        EXPECT_EQ(pak->GetVariant(29).volumeSet, c.set) << "every variant takes the set: " << c.name;
    }
}

TEST_F(SoundPakTest, PitchSpreadsDownAndUpIn2DAndOnlyUpIn3D)
{
    ArzWriter records(false);
    records.AddRecord("records/sound/pitch.dbr")
        .String("Class", {"SoundPak"})
        .String("soundName1", {Wav("a.wav")})
        .Int("pitchUp", {2})
        .Int("pitchStep", {500})
        .Float("fallOff", {10.0f});
    records.AddRecord("records/sound/nostep.dbr")
        .String("Class", {"SoundPak"})
        .String("soundName1", {Wav("a.wav")})
        .Int("pitchUp", {1});
    StartWith(records);
    SoundPak* pak = Pak("records/sound/pitch.dbr");
    ASSERT_NE(pak, nullptr);
    // Two steps of 500 Hz either way around 44100 give five rates. With even draws, 100 plays miss
    // one of them about once in a billion runs.
    EXPECT_EQ(SoundPakRates(*pak, 100, [&] { pak->Play2D(true, false); }),
              (std::set<int>{43100, 43600, 44100, 44600, 45100}));
    // The 3D range keeps its five rates but starts at the unshifted 44100 and climbs four steps to
    // 46100. The place is 1 unit along x, well inside the hearing range of 80, so that no play is
    // dropped for distance.
    EXPECT_EQ(SoundPakRates(*pak, 100, [&] { pak->Play3D(WorldVec3(west, Vec3(1.0f, 0.0f, 0.0f)), false, true); }),
              (std::set<int>{44100, 44600, 45100, 45600, 46100}));

    // A step of 0 is 2000 Hz.
    SoundPak* wide = Pak("records/sound/nostep.dbr");
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(SoundPakRates(*wide, 60, [&] { wide->Play2D(true, false); }), (std::set<int>{42100, 44100, 46100}));
}

TEST_F(SoundPakTest, HeardOnlyWithinEightTimesTheFallOff)
{
    ArzWriter records(false);
    records.AddRecord("records/sound/near.dbr")
        .String("Class", {"SoundPak"})
        .String("soundName1", {Wav("a.wav")})
        .Float("fallOff", {10.0f});
    StartWith(records);
    SoundPak* pak = Pak("records/sound/near.dbr");
    ASSERT_NE(pak, nullptr);
    struct Case
    {
        float x;
        bool heard;
    };
    // The limit is 8 * 10 = 80 and is exclusive: 79 is heard, exactly 80 is not.
    for (Case const c : {Case{79.0f, true}, Case{80.0f, false}, Case{0.0f, true}}) {
        WorldVec3 const where(west, Vec3(c.x, 0.0f, 0.0f));
        EXPECT_EQ(pak->CouldPossiblyHear(where, pak->GetFalloff()), c.heard) << c.x;
        m_control.ClearCalls();
        // Play3D applies the same limit itself, so a pack out of range starts no sound at all.
        pak->Play3D(where, false, true);
        EXPECT_EQ(PlayedSounds().size(), c.heard ? 1u : 0u) << c.x;
        pak->Stop();
    }
    EXPECT_FALSE(pak->CouldPossiblyHear(WorldVec3(), 10.0f)) << "a place without a region";
    // With the check off, a place at 500 passes although the fall-off given still puts the limit
    // at 80.
    pak->DoFalloffCheck(false);
    EXPECT_TRUE(pak->CouldPossiblyHear(WorldVec3(west, Vec3(500.0f, 0.0f, 0.0f)), 10.0f));
}

TEST_F(SoundPakTest, SpawnAtCameraYTakesTheListenersHeight)
{
    ArzWriter records(false);
    records.AddRecord("records/sound/camera.dbr")
        .String("Class", {"SoundPak"})
        .String("soundName1", {Wav("a.wav")})
        .Bool("spawnAtCameraY", {true});
    StartWith(records);
    SoundPak* pak = Pak("records/sound/camera.dbr");
    ASSERT_NE(pak, nullptr);
    // Set before the location is asked for, since the height of 12 comes from the listener. The
    // region, x and z stay those of the place passed in.
    Sound().SetEarsPosition(WorldVec3(west, Vec3(0.0f, 12.0f, 0.0f)));
    WorldVec3 const at = pak->GetPlayLocation(WorldVec3(west, Vec3(3.0f, 0.0f, 4.0f)));
    EXPECT_EQ(at.GetRegion(), west);
    EXPECT_EQ(at.GetRegionPosition(), Vec3(3.0f, 12.0f, 4.0f));
}

TEST_F(SoundPakTest, StreamedVariantsAreRefused)
{
    ArzWriter records(false);
    records.AddRecord("records/sound/stream.dbr")
        .String("Class", {"SoundPak"})
        .String("soundName1", {"music/theme.ogg"})
        .Float("fallOff", {10.0f});
    StartWith(records);
    SoundPak* pak = Pak("records/sound/stream.dbr");
    ASSERT_NE(pak, nullptr);
    // The refusal comes at play time, not at load: neither play call opens a stream or starts a
    // sound, and the last played id stays -1.
    EXPECT_EQ(pak->GetNumLoaded(), 1) << "a stream still counts as loaded";
    m_control.ClearCalls();
    pak->Play2D(true, false);
    pak->Play3D(WorldVec3(west, Vec3()), false, true);
    EXPECT_EQ(m_control.CountCalls("CreateFileStream"), 0);
    EXPECT_EQ(PlayedSounds().size(), 0u);
    EXPECT_EQ(pak->GetLastPlayedId(), -1);
}

TEST_F(SoundPakTest, ExtremeRecordValuesNeitherOverflowNorCrash)
{
    ArzWriter records(false);
    records.AddRecord("records/sound/extreme.dbr")
        .String("Class", {"SoundPak"})
        .String("soundName1", {Wav("a.wav")})
        .String("soundName2", {Wav("b.wav")})
        .Int("weight1", {2000000000})
        .Int("weight2", {2000000000})
        .Int("pitchUp", {2000000000})
        .Int("pitchStep", {2000000000})
        .Float("fallOff", {10.0f});
    StartWith(records);
    SoundPak* pak = Pak("records/sound/extreme.dbr");
    ASSERT_NE(pak, nullptr);
    // The weights add up to 4000000000, above the int limit of 2147483647, so the total is held at
    // that limit instead of wrapping to a negative draw range.
    EXPECT_EQ(pak->GetTotalWeight(), INT_MAX);
    // Nothing is asserted here; getting through the plays is the test. Pitch steps times step size
    // would be 4 * 10^18, far outside an int, and both the 2D and the 3D pitch paths have to cope
    // with it.
    for (int i = 0; i < 20; ++i) {
        pak->Play2D(true, false);
        pak->Play3D(WorldVec3(west, Vec3()), false, true);
        pak->Stop();
        Step(1);
    }
}

TEST_F(SoundPakTest, OtherClassesAreNotMadeAsPacks)
{
    ArzWriter records(false);
    records.AddRecord("records/sound/notapak.dbr").String("Class", {"MusicSession"});
    StartWith(records);
    // The record exists, but its class is not a sound pack, so the typed creation yields null
    // rather than an object of the wrong type.
    EXPECT_EQ(Pak("records/sound/notapak.dbr"), nullptr);
}

} // namespace
} // namespace GAME::Test
