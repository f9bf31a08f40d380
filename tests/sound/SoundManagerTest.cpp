/*
 * Drives a SoundManager against the headless sound module and checks it from three sides: what its
 * methods return, which calls the module recorded, and what the engine logged or displayed. The
 * common path is to start the manager, load descriptors, play them and run frames, because Update
 * is where fades advance, options are picked up and ended sounds give back their slots. Module
 * calls and engine messages pile up during a test, so they are cleared right before the step whose
 * effect is compared.
 */
#include "sound/SoundManager.h"

#include "core/Vec3.h"
#include "core/WorldCoords.h"
#include "core/WorldFrustum.h"
#include "graphics/DebugRenderManager.h"
#include "tests/sound/SoundFixture.h"
#include "core/ObjectManager.h"
#include "core/UniqueIdMap.h"
#include "world/Entity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <thread>

namespace GAME {
namespace {

// An entity the test places by hand, as the world would.
class SoundWalker : public Entity
{
    RTTI_DECLARE_CLASS(SoundWalker)

public:
    // Coordinates without a region, as in WorldCoords(nullptr), take the entity out of the world.
    void Place(WorldCoords const& coords) { SetCoords(coords); }
};

RTTI_DEFINE_CLASS(SoundWalker, Entity)

struct SoundWalkerRegistration
{
    // ObjectManager::CreateObject finds the class by this name. The object below is built during
    // static initialisation, so the class is registered before a test runs.
    SoundWalkerRegistration() { SoundWalker::GetStaticClassInfo().Register("SoundWalker"); }
} const s_soundWalkerRegistration;

using StringList = std::vector<std::string>;

class SoundManagerTest : public GAME::Test::SoundManagerFixture
{
protected:
    // Position and looping are set on the descriptor before the play that reads them. The volume
    // is left alone, which is why the tests below expect 0.8 for such sounds.
    SoundDescriptor LoadPlaced(std::string const& name, WorldVec3 const& position, bool looping)
    {
        SoundDescriptor d = LoadWav(name);
        d.position = position;
        d.looping = looping;
        return d;
    }
    SoundDescriptor LoadSong(float volume)
    {
        // These tests write no song.ogg: loading the name succeeds without it, and the headless
        // module makes the stream.
        SoundDescriptor song;
        EXPECT_TRUE(m_manager->Load("song.ogg", song));
        song.volume = volume;
        return song;
    }
    // "RIFF" and then noise, `size` bytes in all: it passes the resource's
    // four-byte check.
    static std::string RiffNoise(size_t size, unsigned seed)
    {
        // The standard fixes the output of mt19937 for a given seed, so the noise has the same
        // bytes on each run. A size below four still gives the whole "RIFF".
        std::mt19937 random(seed);
        std::string noise = "RIFF";
        while (noise.size() < size)
            noise += char(random());
        return noise;
    }
    // How often the log told that the device refused the sound of that name.
    int CountRefusals(std::string const& name) const
    {
        // Searching backwards from position 0 can match at the very start of a message and nowhere
        // else, so text after this beginning does not matter. The colon ends the name, so a longer
        // name that begins alike is not counted.
        std::string const line = "Sound " + name + ": the sound device refused its data";
        int count = 0;
        for (auto const& message : engine.Messages())
            count += message.text.rfind(line, 0) == 0 ? 1 : 0;
        return count;
    }
    // The first line of the statistics and of the report.
    std::string MegabytesLine()
    {
        // Reads the memory use at the moment of the call, so call it while the same sounds are
        // loaded as when the text under test was made. For example 1572864 bytes / 1048576 give
        // "1.5 MB used for sound data".
        char line[64];
        std::snprintf(line, sizeof(line), "%0.1f MB used for sound data",
                      double(m_manager->GetSoundResourceManager()->GetMemoryUsage()) / 1048576.0);
        return line;
    }
};

TEST_F(SoundManagerTest, WithoutWindowStartsNothingAndRefusesPlays)
{
    // A null window is not a failure: the result is true although no system was made. The state is
    // what tells whether the manager runs.
    EXPECT_TRUE(m_manager->Initialize(nullptr, "headlesssound"));
    EXPECT_EQ(m_manager->GetState(), SoundManager::STATE_NOT_RUNNING);
    SoundDescriptor d;
    EXPECT_FALSE(m_manager->Load("a.wav", d));
    // An id of -1 would be refused for its own sake. With 0 the refusal has to come from the
    // manager not running.
    d.id = 0;
    EXPECT_FALSE(m_manager->Play2D(d, true));
    EXPECT_EQ(m_control.CountCalls("CreateSoundSystem"), 0);
}

TEST_F(SoundManagerTest, StartUpCallsInOrderWithTheFixedFormat)
{
    // Both options are set before the start because Initialize passes them on, the first to Open
    // and the second to SetCaptureDevice.
    GetOptions().SetInt(Options::soundDevice, 2);
    GetOptions().SetInt(Options::captureDevice, 3);
    ASSERT_TRUE(Start());
    EXPECT_EQ(m_manager->GetState(), SoundManager::STATE_RUNNING);
    EXPECT_EQ(m_control.CallNames(), (StringList{"CreateSoundSystem", "Open", "Supports3D", "SetCaptureDevice"}));
    HeadlessSoundCall const open = m_control.Calls()[1];
    // The device index comes from the option. The three values after it match no option set here;
    // they are the format the manager asks for by itself.
    EXPECT_EQ(open.ints[0], 2);
    EXPECT_EQ(open.ints[1], 16);
    EXPECT_EQ(open.ints[2], 44100);
    EXPECT_EQ(open.ints[3], 2);
    EXPECT_EQ(open.ints[4], 1) << "the window is passed";
    EXPECT_EQ(m_control.Calls()[3].ints[0], 3);
}

// Each way the plug-in can fail leaves the manager not running.
TEST_F(SoundManagerTest, StartUpFailuresTable)
{
    struct Case
    {
        char const* plugin;
        bool openFails;
        int systemsCreated;
    };
    // The failing open has to stay the last row. The checks after the loop read the calls of its
    // manager, and the Reset at the start of a further row would wipe them.
    Case const cases[] = {
        {"nosuchsoundplugin", false, 0},
        // "CreateSoundSystem" is there, "DestroySoundSystem" is not.
        {"nodestroysound", false, 0},
        {"headlesssound", true, 1},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.plugin);
        // Reset also puts the knobs back, so the row's knob is set after it.
        m_control.Reset();
        HeadlessSoundKnobs knobs = m_control.GetKnobs();
        knobs.openFails = c.openFails;
        m_control.SetKnobs(knobs);
        // A manager of its own for each row: it is destroyed at the end of the loop body, and that
        // destruction makes the Close and DestroySoundSystem calls checked below.
        SoundManager manager(&m_loader);
        EXPECT_FALSE(manager.Initialize(&m_window, c.plugin));
        EXPECT_EQ(manager.GetState(), SoundManager::STATE_NOT_RUNNING);
        EXPECT_EQ(m_control.CountCalls("CreateSoundSystem"), c.systemsCreated);
        EXPECT_EQ(m_control.CountCalls("SetCaptureDevice"), 0);
        SoundDescriptor d;
        EXPECT_FALSE(manager.Load("a.wav", d));
    }
    // The failed open kept its system; deleting the manager closed it.
    EXPECT_EQ(m_control.CallNames({"Open", "Supports3D", "Close", "DestroySoundSystem"}),
              (StringList{"Open", "Supports3D", "Close", "DestroySoundSystem"}));
    EXPECT_EQ(m_control.GetSystemInfo().liveSystems, 0);
}

TEST_F(SoundManagerTest, NoThreeDSupportIsLogged)
{
    HeadlessSoundKnobs knobs = m_control.GetKnobs();
    knobs.no3d = 1;
    m_control.SetKnobs(knobs);
    // Missing 3D support does not stop the start; the log line is its visible effect.
    ASSERT_TRUE(Start());
    bool logged = false;
    for (auto const& message : engine.Messages())
        logged |= message.text == "DirectSound reports no 3d sound support!";
    EXPECT_TRUE(logged);
}

TEST_F(SoundManagerTest, TwoDAndThreeDSamplesFollowTheCallOrder)
{
    ASSERT_TRUE(Start());
    m_manager->SetEarsPosition(WorldVec3(west, Vec3(10.0f, 0.0f, 0.0f)));
    SoundDescriptor d = LoadWav("a.wav");
    d.volume = 0.5f;
    m_manager->SetVolumeSetMultiplier(VOLUME_SET_EFFECTS, 0.5f);
    // Cleared after the load and the volume change, so the list that follows holds the calls of
    // this one play.
    m_control.ClearCalls();
    ASSERT_TRUE(m_manager->Play2D(d, true));
    int const flat = LastCreated();
    EXPECT_EQ(m_control.CallNames(),
              (StringList{"CreateSample", "LoadFromMemory", "SetVolume", "SetPlaybackRate", "Play"}));
    // Descriptor volume 0.5 x effects set 0.5 x master 1 = 0.25.
    EXPECT_FLOAT_EQ(LastVolume(flat), 0.25f);
    EXPECT_EQ(m_control.GetSoundInfo(flat).is3d, 0);

    m_control.ClearCalls();
    d.looping = true;
    d.falloff = 7.0f;
    // A position in the east region, heard from the west one.
    d.position = WorldVec3(east, Vec3(-1000.0f, 2.0f, 3.0f));
    ASSERT_TRUE(m_manager->Play3D(d, true));
    int const spatial = LastCreated();
    // The fall-off and the position are sent before Play, so the sound does not begin at a place
    // it was never given.
    EXPECT_EQ(m_control.CallNames(), (StringList{"CreateSample", "LoadFromMemory", "SetVolume", "SetPlaybackRate",
                                                 "SetFalloffDistances", "Set3dPosition", "Play"}));
    HeadlessSoundInfo const info = m_control.GetSoundInfo(spatial);
    EXPECT_EQ(info.is3d, 1);
    // A looping descriptor reaches the module as the count -1.
    EXPECT_EQ(info.loopCount, -1);
    EXPECT_FLOAT_EQ(info.nearDistance, 7.0f);
    EXPECT_FLOAT_EQ(info.farDistance, 100.0f);
    // The east region starts 1024 units along x from the west one, so -1000 becomes 24. The
    // position is relative to the listener's region, not to the ears: subtracting their x of 10
    // would give 14.
    EXPECT_FLOAT_EQ(info.position[0], 24.0f);
    EXPECT_FLOAT_EQ(info.position[1], 2.0f);
    EXPECT_EQ(m_manager->GetNumPlaying(), 2);
}

TEST_F(SoundManagerTest, RefusedPlaysTable)
{
    ASSERT_TRUE(Start());
    m_manager->SetEarsPosition(WorldVec3(west, Vec3()));
    SoundDescriptor const loaded = LoadWav("a.wav");
    // Load has given it a resource, but nothing has asked for its bytes yet. A play with
    // ensureLoaded false does not fetch them and is refused.
    SoundDescriptor notLoaded = LoadWav("b.wav");

    struct Case
    {
        char const* name;
        bool threeD;
        bool ensureLoaded;
        // Breaks one condition for the row, through the descriptor copy, the manager or the
        // module's knobs, so that a refusal has a single cause.
        std::function<void(SoundDescriptor&, SoundManager&, HeadlessSoundKnobs&)> setUp;
    };
    // The quiet rows use 0.00005, which is half of the 0.0001 below which a set counts as silent,
    // so they test the limit and not just zero. The sets 6 and -1 lie outside the known ones on
    // either side.
    Case const cases[] = {
        {"not loaded", false, false, [&](SoundDescriptor& d, auto&, auto&) { d = notLoaded; }},
        {"set 6", false, true, [](SoundDescriptor& d, auto&, auto&) { d.volumeSet = 6; }},
        {"negative set", true, true, [](SoundDescriptor& d, auto&, auto&) { d.volumeSet = -1; }},
        {"effects quiet", false, true,
         [](auto&, SoundManager& m, auto&) { m.SetVolumeSetMultiplier(VOLUME_SET_EFFECTS, 0.00005f); }},
        {"master quiet", true, true,
         [](auto&, SoundManager& m, auto&) { m.SetVolumeSetMultiplier(VOLUME_SET_MASTER, 0.00005f); }},
        {"2D disabled", false, true, [](auto&, SoundManager& m, auto&) { m.Disable2D(); }},
        {"3D disabled", true, true, [](auto&, SoundManager& m, auto&) { m.Disable3D(); }},
        {"listener nowhere", true, true, [](auto&, SoundManager& m, auto&) { m.SetEarsPosition(WorldVec3()); }},
        {"no id", false, true, [](SoundDescriptor& d, auto&, auto&) { d.id = -1; }},
        {"create fails", false, true, [](auto&, auto&, HeadlessSoundKnobs& k) { k.createSampleFails = 1; }},
        {"load fails", true, true, [](auto&, auto&, HeadlessSoundKnobs& k) { k.loadFromMemoryFails = 1; }},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy per row keeps a spoiled id or set from reaching the next row.
        SoundDescriptor d = loaded;
        HeadlessSoundKnobs knobs = m_control.GetKnobs();
        c.setUp(d, *m_manager, knobs);
        m_control.SetKnobs(knobs);
        m_control.ClearCalls();
        EXPECT_FALSE(c.threeD ? m_manager->Play3D(d, c.ensureLoaded) : m_manager->Play2D(d, c.ensureLoaded));
        // In the balance that follows, a row refused before a sample exists compares 0 with 0. The
        // row "load fails" does get to LoadFromMemory, so there the sample has to be destroyed
        // again.
        EXPECT_EQ(m_manager->GetNumPlaying(), 0);
        // A sample that was made and refused went back to the plug-in.
        EXPECT_EQ(m_control.CountCalls("DestroySound"), m_control.CountCalls("LoadFromMemory"));
        EXPECT_EQ(m_control.GetSystemInfo().liveSounds, 0);
        // The manager lives through the whole table, so what a row changed in it has to be undone
        // here. Reset covers the module's knobs; the lines after it cover the manager. A new row
        // that touches other manager state needs its own line.
        m_control.Reset();
        m_manager->Enable2D();
        m_manager->Enable3D();
        m_manager->SetVolumeSetMultiplier(VOLUME_SET_EFFECTS, 1.0f);
        m_manager->SetVolumeSetMultiplier(VOLUME_SET_MASTER, 1.0f);
        m_manager->SetEarsPosition(WorldVec3(west, Vec3()));
    }
    // The same unloaded sample plays once it was queued and loaded.
    notLoaded.PreLoad(RESOURCE_PRIORITY_HIGH);
    EXPECT_TRUE(m_manager->Play2D(notLoaded, true));
}

// Files that pass the resource's four-byte check and that the device refuses
// when asked to play them: the refusal is logged once for the sound, with
// its name, not at every play; another sound's refusal is its own. A new
// image (the sound unloaded and loaded again) may be refused anew, and is
// told anew.
TEST_F(SoundManagerTest, ASoundTheDeviceRefusesIsLoggedOnceForItsImage)
{
    ASSERT_TRUE(Start());
    m_manager->SetEarsPosition(WorldVec3(west, Vec3()));
    // 4410 frames at 44100 Hz are 100 ms of sound, the intact image from which the spoiled one is
    // cut.
    std::string const good = GAME::Test::WavFileBytes(44100, 1, 16, 4410);
    struct Case
    {
        char const* name;
        std::string bytes;
    };
    Case const cases[] = {
        {"cut.wav", good.substr(0, good.size() / 2)},
        {"noise.wav", RiffNoise(good.size(), 7)},
    };
    std::vector<SoundDescriptor> refused;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(GAME::Test::WriteFileContents(m_dir.File(c.name), c.bytes));
        SoundDescriptor d;
        ASSERT_TRUE(m_manager->Load(c.name, d));
        d.position = WorldVec3(west, Vec3(1.0f, 0.0f, 0.0f));
        // Three rounds of a 2D and a 3D play make six refusals, which together may leave one line
        // in the log.
        for (int play = 0; play < 3; ++play) {
            EXPECT_FALSE(m_manager->Play2D(d, true));
            EXPECT_FALSE(m_manager->Play3D(d, true));
        }
        EXPECT_EQ(CountRefusals(c.name), 1);
        EXPECT_TRUE(d.resource->IsRefusedByDevice());
        // Kept for its resource pointer: the part after the loop unloads and reloads that same
        // resource.
        refused.push_back(d);
    }
    EXPECT_EQ(m_control.GetSystemInfo().liveSounds, 0);
    SoundDescriptor const fine = LoadWav("fine.wav");
    EXPECT_TRUE(m_manager->Play2D(fine, true));
    EXPECT_FALSE(fine.resource->IsRefusedByDevice());

    // Unloaded, as eviction unloads it, and loaded again from the file:
    // mended, it plays untold; spoiled again, it is told once more.
    SoundDescriptor const& cut = refused[0];
    // The new bytes are written first and the old image is dropped after that, so the next play,
    // which has ensureLoaded set, reads the new file. The cast is needed because a descriptor
    // holds its resource as const. A failed ASSERT leaves the lambda, not the test.
    auto reload = [this, &cut](std::string const& bytes) {
        ASSERT_TRUE(GAME::Test::WriteFileContents(m_dir.File("cut.wav"), bytes));
        const_cast<SoundResource*>(cut.resource)->Unload(0);
        EXPECT_FALSE(cut.resource->IsRefusedByDevice()) << "forgotten with the image";
    };
    reload(good);
    EXPECT_TRUE(m_manager->Play2D(cut, true));
    EXPECT_FALSE(cut.resource->IsRefusedByDevice());
    EXPECT_EQ(CountRefusals("cut.wav"), 1);
    // Here cases[0] has to be the row that refused[0] came from, so cut.wav must stay first in the
    // table.
    reload(cases[0].bytes);
    EXPECT_FALSE(m_manager->Play2D(cut, true));
    EXPECT_FALSE(m_manager->Play2D(cut, true));
    // One line for the first image and one for the image just loaded, although that one was
    // refused twice. The mended image in between added none.
    EXPECT_EQ(CountRefusals("cut.wav"), 2);
    EXPECT_EQ(CountRefusals("noise.wav"), 1);
}

// A sound nothing played is put to the device as a play would put it,
// without playing: one the device refuses (cut short, cut past its first
// bytes, noise after "RIFF") is noted and told once, also when a play
// follows; one it takes is left as it was, nothing sounding. A sound whose
// load was only queued is loaded for the question. Without a running device
// there is no one to ask.
TEST_F(SoundManagerTest, ASoundIsPutToTheDeviceWithoutPlayingIt)
{
    ASSERT_TRUE(Start());
    m_manager->SetEarsPosition(WorldVec3(west, Vec3()));
    std::string const good = GAME::Test::WavFileBytes(44100, 1, 16, 4410);
    struct Case
    {
        char const* name;
        std::string bytes;
        bool taken;
    };
    // The three refused rows still begin with "RIFF", so loading accepts them and the refusal is
    // left to the device. Twelve bytes get past the four-byte check but hold hardly more.
    Case const cases[] = {
        {"fine.wav", good, true},
        {"half.wav", good.substr(0, good.size() / 2), false},
        {"twelve.wav", good.substr(0, 12), false},
        {"noise.wav", RiffNoise(good.size(), 11), false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(GAME::Test::WriteFileContents(m_dir.File(c.name), c.bytes));
        SoundDescriptor d;
        ASSERT_TRUE(m_manager->Load(c.name, d));
        d.PreLoad(RESOURCE_PRIORITY_HIGH);
        // The module's calls are not cleared between rows, and a row with a good sound adds a Play
        // further down. So the count is compared with its value just before the question.
        int const plays = m_control.CountCalls("Play");
        EXPECT_EQ(m_manager->CheckWithDevice(*d.resource), c.taken);
        EXPECT_EQ(d.resource->IsRefusedByDevice(), !c.taken);
        // The second answer has to agree with the first, and for a refused sound it must not add a
        // second log line; the count below covers both questions and the play.
        EXPECT_EQ(m_manager->CheckWithDevice(*d.resource), c.taken) << "asked again";
        EXPECT_EQ(m_control.CountCalls("Play"), plays) << "nothing played";
        EXPECT_EQ(m_control.GetSystemInfo().liveSounds, 0) << "no sample kept";
        EXPECT_EQ(m_manager->Play2D(d, true), c.taken);
        EXPECT_EQ(CountRefusals(c.name), c.taken ? 0 : 1);
        // The stop followed by a frame gives back the slot of a sound that did play. The next row
        // then finds no live sound, and the Unload below does not have to wait for a playing
        // instance.
        m_manager->StopAll();
        Frames(1);
        if (c.taken) {
            // This manager was never initialised. It is asked about a sound the device takes, so
            // the false can only come from the missing device.
            SoundManager notRunning(&m_loader);
            EXPECT_FALSE(notRunning.CheckWithDevice(*d.resource)) << "no running device";
        }
        m_manager->Unload(d);
    }
}

TEST_F(SoundManagerTest, TheHundredAndTwentyNinthSoundWaitsForAFreedSlot)
{
    ASSERT_TRUE(Start());
    SoundDescriptor d = LoadWav("a.wav");
    ASSERT_TRUE(m_manager->Play2D(d, true));
    // The serial is kept from the first play, because later plays of the same descriptor make
    // samples of their own.
    int const first = LastCreated();
    // One sound is already playing, so the loop adds 127 to reach the 128 slots. One descriptor
    // may fill them all.
    for (int i = 1; i < SoundManager::kMaxConcurrentSounds; ++i)
        ASSERT_TRUE(m_manager->Play2D(d, true)) << i;
    EXPECT_FALSE(m_manager->Play2D(d, true));
    EXPECT_EQ(m_manager->GetNumPlaying(), 128);

    // Ending the sound in the module does not free its slot: the manager still counts 128. The
    // next Update collects it, which gives 127, and one more play fills the slot again.
    ASSERT_EQ(m_control.EndSound(first), 1);
    EXPECT_FALSE(m_manager->Play2D(d, true)) << "freed only by the next Update";
    Frames(1);
    EXPECT_EQ(m_manager->GetNumPlaying(), 127);
    EXPECT_EQ(m_control.GetSoundInfo(first).alive, 0);
    EXPECT_TRUE(m_manager->Play2D(d, true));
    EXPECT_EQ(m_manager->GetNumPlaying(), 128);
}

TEST_F(SoundManagerTest, LoopCountsReplayThenFree)
{
    ASSERT_TRUE(Start());
    SoundDescriptor d = LoadWav("a.wav");
    HeadlessSoundKnobs knobs = m_control.GetKnobs();
    knobs.initialLoopCount = 3;
    m_control.SetKnobs(knobs);
    ASSERT_TRUE(m_manager->Play2D(d, true));
    int const counted = LastCreated();
    // The count starts at 3. The first and second end are each answered by a replay in the next
    // frame, and the third end frees the sound: 1 + 2 = 3 plays.
    for (int end = 0; end < 3; ++end) {
        m_control.EndSound(counted);
        Frames(1);
    }
    EXPECT_EQ(m_control.GetSoundInfo(counted).playCount, 3) << "the first play and two replays";
    EXPECT_EQ(m_control.GetSoundInfo(counted).alive, 0);
    EXPECT_FALSE(m_manager->IsPlaying(d));

    // The knob still offers a count of 3, but a looping descriptor replaces it with the endless
    // one, so five ends bring five replays and 1 + 5 = 6 plays.
    d.looping = true;
    ASSERT_TRUE(m_manager->Play2D(d, true));
    int const endless = LastCreated();
    for (int end = 0; end < 5; ++end) {
        m_control.EndSound(endless);
        Frames(1);
    }
    EXPECT_EQ(m_control.GetSoundInfo(endless).playCount, 6);
    EXPECT_TRUE(m_manager->IsPlaying(d));
    m_control.ClearCalls();
    m_manager->StopPlaying(d);
    EXPECT_EQ(m_control.CallNames(), (StringList{"Stop"}));
    // Stopping has to clear the endless count as well. If it stayed at -1, the next Update would
    // take the stopped sound for one that ended and play it again.
    EXPECT_EQ(m_control.GetSoundInfo(endless).loopCount, 0);
    Frames(1);
    EXPECT_FALSE(m_manager->IsPlaying(d));
    EXPECT_EQ(m_control.GetSoundInfo(endless).alive, 0);
}

TEST_F(SoundManagerTest, PlayTimeAdvancesWithTheModulesClock)
{
    ASSERT_TRUE(Start());
    SoundDescriptor d = LoadWav("a.wav", 250);
    ASSERT_TRUE(m_manager->Play2D(d, true));
    EXPECT_EQ(m_manager->GetPlayLength(d), 250);
    int const sound = LastCreated();
    Frames(1);
    // The clock is moved before each frame so that the frame sees the new time. Of the steps 100,
    // 200 and 300, the last is the first one past the length of 250 ms.
    for (int ms = 100; ms <= 300; ms += 100) {
        m_control.SetClock(ms);
        Frames(1);
    }
    EXPECT_EQ(m_control.GetSoundInfo(sound).state, 0) << "ended at 250 ms";
    Frames(1);
    EXPECT_FALSE(m_manager->IsPlaying(d));
    // The length is that of a playing instance, so once the sound has been freed the answer is -1,
    // though the descriptor is still loaded.
    EXPECT_EQ(m_manager->GetPlayLength(d), -1);
}

// The fade step is the frame time capped at 100 ms.
TEST_F(SoundManagerTest, FadeReachesSilenceThenStopsTable)
{
    struct Case
    {
        int frameMs;
        // The fade lasts 1000 ms. Frames of 50 ms need 1000 / 50 = 20 updates; frames of 250 ms
        // count as 100 each and need 1000 / 100 = 10.
        int updatesToSilence;
    };
    for (Case const c : {Case{50, 20}, Case{250, 10}}) {
        SCOPED_TRACE(c.frameMs);
        // Each row starts the manager anew, because the end of the row before has shut it down.
        ASSERT_TRUE(Start());
        SoundDescriptor d = LoadWav("a.wav");
        d.volume = 1.0f;
        ASSERT_TRUE(m_manager->Play2D(d, true));
        int const sound = LastCreated();
        ASSERT_TRUE(m_manager->FadeSound(d.id, 1000, 0, false));
        // A sound that is already fading refuses a second fade, so the first one keeps its length.
        // The volumes below would fall twice as fast otherwise.
        EXPECT_FALSE(m_manager->FadeSound(d.id, 500, 0, false));
        Frames(1, c.frameMs);
        // After one frame the volume is 1 - 0.05 = 0.95 for 50 ms and 1 - 0.1 = 0.9 for 250 ms.
        EXPECT_NEAR(LastVolume(sound), 1.0f - std::min(c.frameMs, 100) / 1000.0f, 1e-5f);
        Frames(c.updatesToSilence - 1, c.frameMs);
        EXPECT_FLOAT_EQ(LastVolume(sound), 0.0f);
        // The end takes three updates: the one that reaches volume 0 leaves the sound playing, the
        // next one stops it, and the one after that frees the slot.
        EXPECT_EQ(m_control.GetSoundInfo(sound).state, 1);
        Frames(1, c.frameMs);
        EXPECT_EQ(m_control.GetSoundInfo(sound).state, 0);
        Frames(1, c.frameMs);
        EXPECT_FALSE(m_manager->IsPlaying(d));
        m_manager->Shutdown();
        m_control.Reset();
        m_control.SetClock(0);
    }
}

TEST_F(SoundManagerTest, VolumeRulesTable)
{
    ASSERT_TRUE(Start());
    m_manager->SetEarsPosition(WorldVec3(west, Vec3()));
    SoundDescriptor effect = LoadWav("a.wav");
    SoundDescriptor exempt = LoadWav("b.wav");
    // This flag is what sets the second sound apart: it has to keep both its state and its volume
    // through the pause.
    exempt.ignorePause = true;
    exempt.volume = 0.6f;
    SoundDescriptor music;
    ASSERT_TRUE(m_manager->Load("song.ogg", music));
    EXPECT_TRUE(music.streamed);
    EXPECT_EQ(music.volumeSet, VOLUME_SET_MUSIC);
    music.volume = 0.5f;

    ASSERT_TRUE(m_manager->Play2D(effect, true));
    int const effectSound = LastCreated();
    ASSERT_TRUE(m_manager->Play2D(exempt, true));
    int const exemptSound = LastCreated();
    ASSERT_TRUE(m_manager->Play2D(music, true));
    int const musicSound = LastCreated();
    EXPECT_EQ(m_control.CallsOn(musicSound).front().ints[0], 0) << "CreateFileStream flags";

    m_manager->FastPause();
    EXPECT_EQ(m_control.GetSoundInfo(effectSound).state, 2);
    EXPECT_EQ(m_control.GetSoundInfo(exemptSound).state, 1);
    EXPECT_FLOAT_EQ(LastVolume(effectSound), 0.0f);
    EXPECT_FLOAT_EQ(LastVolume(exemptSound), 0.6f);
    EXPECT_FLOAT_EQ(LastVolume(musicSound), 0.001f) << "a stream never goes below 0.001";
    Frames(3);
    EXPECT_TRUE(m_manager->IsPlaying(effect)) << "paused sounds are not ended";

    m_manager->UnPause();
    // 0.8 is the descriptor volume no one changed; the set and master multipliers are 1 and the
    // pause factor is back to 1.
    EXPECT_FLOAT_EQ(LastVolume(effectSound), 0.8f);
    EXPECT_FLOAT_EQ(LastVolume(musicSound), 0.5f);

    m_manager->StopAll();
    Frames(1);
    EXPECT_FALSE(m_manager->IsPlaying(effect));
    EXPECT_FALSE(m_manager->IsPlaying(music));
    // A sound that ignores the pause is passed over by StopAll too, so code that wants it silent
    // has to stop it in another way.
    EXPECT_TRUE(m_manager->IsPlaying(exempt));

    // A set dropping below 0.0001 stops its playing sounds.
    ASSERT_TRUE(m_manager->Play2D(effect, true));
    GetOptions().SetFloat(Options::effectsVolume, 0.00005f);
    // The first frame takes over the option and stops the sound. A stopped sound gives back its
    // slot in a later Update, hence the second frame.
    Frames(2);
    EXPECT_FALSE(m_manager->IsPlaying(effect));
    EXPECT_FLOAT_EQ(m_manager->GetVolumeSetMultiplier(VOLUME_SET_EFFECTS), 0.00005f);
    // A set number out of range reads as 0, that is as silent, which agrees with the refusal of
    // such plays.
    EXPECT_EQ(m_manager->GetVolumeSetMultiplier(6), 0.0f);
}

TEST_F(SoundManagerTest, SpeakerTypeOptionIsMappedOnChange)
{
    ASSERT_TRUE(Start());
    m_control.ClearCalls();
    std::vector<int> passed;
    // The fixture starts with option 1. The change to 7 is sent as 1, the second 7 sends nothing,
    // the change back to 1 sends 1 again, and 3 goes through as it is. So the manager compares
    // option values, not the mapped ones: 7 and 1 give the same call, yet going from one to the
    // other still makes it.
    for (int option : {7, 7, 1, 3}) {
        GetOptions().SetInt(Options::speakerType, option);
        Frames(1);
    }
    for (HeadlessSoundCall const& call : m_control.Calls()) {
        if (std::string(call.name) == "SetSpeakerType")
            passed.push_back(call.ints[0]);
    }
    EXPECT_EQ(passed, (std::vector<int>{1, 1, 3}));
}

// Squared distances around 5000 from the listener.
TEST_F(SoundManagerTest, LoopingThreeDSoundStopsBeyondTheDistanceCheck)
{
    ASSERT_TRUE(Start());
    m_manager->SetEarsPosition(WorldVec3(west, Vec3()));
    struct Case
    {
        // Squared, as the manager compares it: 5000 is a distance of about 70.7 units.
        float d2;
        bool fading;
        bool plays;
    };
    for (Case const c : {Case{4999.0f, false, true}, Case{5001.0f, false, false}, Case{5001.0f, true, true}}) {
        SCOPED_TRACE(c.d2);
        // Two rows share the distance 5001, so the suffix "f" gives the fading one a file and a
        // resource of its own.
        SoundDescriptor d = LoadWav("loop" + std::to_string(int(c.d2)) + (c.fading ? "f" : "") + ".wav");
        d.looping = true;
        d.position = WorldVec3(west, Vec3(0.0f, 0.0f, std::sqrt(c.d2)));
        ASSERT_TRUE(m_manager->Play3D(d, true));
        int const sound = LastCreated();
        if (c.fading) {
            // While a sound fades, the distance check leaves it to its fade. The fade is made so
            // long that two frames of 16 ms take away only 32 / 100000 of the volume, so it cannot
            // end within the test.
            ASSERT_TRUE(m_manager->FadeSound(d.id, 100000, 0, false));
        }
        // One frame to stop the sound that is too far away and one to free it.
        Frames(2);
        EXPECT_EQ(m_manager->IsPlaying(d), c.plays);
        if (c.plays && !c.fading) {
            // Inside the limit a loop keeps its full volume: at a squared distance of 4999 it is
            // still 0.8.
            EXPECT_FLOAT_EQ(LastVolume(sound), 0.8f);
        }
        m_manager->StopAll();
        Frames(1);
    }
}

TEST_F(SoundManagerTest, WorkerThreadPlayIsQueuedUntilUpdate)
{
    ASSERT_TRUE(Start());
    SoundDescriptor d = LoadWav("a.wav");
    m_manager->SetVolumeSetMultiplier(VOLUME_SET_AMBIENT, 0.0f);
    // Both flags start at the opposite of the expected value, so a play that never ran cannot
    // pass.
    bool accepted = false;
    bool refused = true;
    // The worker gets its answers at once, without a frame. The silent ambient set is refused on
    // the worker's own thread, while an accepted play is merely noted for the main thread.
    std::thread worker([&] {
        accepted = m_manager->Play2D(d, true);
        SoundDescriptor quiet = d;
        quiet.volumeSet = VOLUME_SET_AMBIENT;
        refused = m_manager->Play2D(quiet, true);
    });
    // Joining before the flags are read makes the worker's writes visible here.
    worker.join();
    EXPECT_TRUE(accepted);
    EXPECT_FALSE(refused);
    EXPECT_EQ(m_manager->GetNumPlaying(), 0);
    // No sample exists before the next frame: the module is called from the thread that runs
    // Update, and a worker's play must not reach it directly.
    EXPECT_EQ(m_control.CountCalls("CreateSample"), 0);
    Frames(1);
    EXPECT_EQ(m_manager->GetNumPlaying(), 1);
    EXPECT_TRUE(m_manager->IsPlaying(d));
}

// Plays from a worker while the main thread runs frames that change the
// volume sets and stop everything: each accepted play is queued and played
// or refused by a later frame, never lost into a slot twice.
TEST_F(SoundManagerTest, WorkerPlaysMeetFramesThatChangeTheVolumes)
{
    ASSERT_TRUE(Start());
    SoundDescriptor const d = LoadWav("a.wav");
    // Written by the worker and read by this thread while both run, so the flag and the count are
    // atomic. The flag is set after the last play.
    std::atomic<bool> done{false};
    std::atomic<int> accepted{0};
    std::thread worker([&] {
        for (int i = 0; i < 200; ++i)
            accepted += m_manager->Play2D(d, true) ? 1 : 0;
        done = true;
    });
    // Runs until the worker is done and for at least two frames, so that both volume values are
    // used even if the worker finishes first.
    for (int frame = 0; !done || frame < 2; ++frame) {
        // Both values are far above the silent limit of 0.0001, so no play is refused because of
        // its volume set.
        GetOptions().SetFloat(Options::effectsVolume, frame % 2 == 0 ? 0.5f : 1.0f);
        Frames(1);
        if (frame % 3 == 0)
            m_manager->StopAll();
    }
    worker.join();
    // After the join no new plays can arrive. These frames play out what is still queued and free
    // what was stopped.
    Frames(2);
    // How many plays are accepted depends on how the threads meet, so no exact number can be
    // expected.
    EXPECT_GT(accepted.load(), 0);
    EXPECT_LE(m_manager->GetNumPlaying(), SoundManager::kMaxConcurrentSounds);
    // The books have to balance: a sample that was created is either destroyed or still alive. A
    // slot overwritten by a second sound would leave one that is neither.
    EXPECT_EQ(m_control.CountCalls("CreateSample"),
              m_control.CountCalls("DestroySound") + m_control.GetSystemInfo().liveSounds);
}

TEST_F(SoundManagerTest, ShutdownReturnsEverySoundThenClosesAndDestroys)
{
    ASSERT_TRUE(Start());
    SoundDescriptor d = LoadWav("a.wav");
    ASSERT_TRUE(m_manager->Play2D(d, true));
    ASSERT_TRUE(m_manager->Play2D(d, true));
    float const block[4] = {0.0f, 0.1f, 0.2f, 0.3f};
    // The external stream is the third sound object, next to the two samples, that has to be
    // returned.
    m_manager->PlayExternalStream(SoundManager::EXT_STREAM_VIDEO, block, 4, 2, 44100);
    m_control.ClearCalls();
    // Deleting the manager shuts it down; the test makes no call to Shutdown.
    m_manager.reset();
    StringList const names = m_control.CallNames({"Stop", "DestroySound", "Close", "DestroySoundSystem"});
    ASSERT_GE(names.size(), 5u);
    EXPECT_EQ(names.front(), "Stop");
    // The number of Stop calls is left open, so the fixed tail is compared: three sounds destroyed
    // before the system that made them is closed and destroyed. The size check above keeps end() -
    // 5 inside the list.
    EXPECT_EQ(StringList(names.end() - 5, names.end()),
              (StringList{"DestroySound", "DestroySound", "DestroySound", "Close", "DestroySoundSystem"}));
    EXPECT_EQ(m_control.GetSystemInfo().liveSounds, 0);
    EXPECT_EQ(m_control.GetSystemInfo().liveSystems, 0);
    bool logged = false;
    for (auto const& message : engine.Messages())
        logged |= message.text.rfind("SoundManager Shutdown Time: ", 0) == 0;
    EXPECT_TRUE(logged);
}

TEST_F(SoundManagerTest, DeviceOptionChangeRestartsInsideUpdate)
{
    ASSERT_TRUE(Start());
    SoundDescriptor d = LoadWav("a.wav");
    ASSERT_TRUE(m_manager->Play2D(d, true));
    m_control.ClearCalls();
    // Changing the option does nothing by itself; Update compares it with the device in use and
    // restarts there.
    GetOptions().SetInt(Options::soundDevice, 1);
    Frames(1);
    // The old system has to be gone, with its sounds, before the new one is created. Otherwise two
    // systems would be alive for a while and the old sounds would outlive their maker.
    EXPECT_EQ(m_control.CallNames({"DestroySound", "Close", "DestroySoundSystem", "CreateSoundSystem", "Open"}),
              (StringList{"DestroySound", "Close", "DestroySoundSystem", "CreateSoundSystem", "Open"}));
    int openedDevice = -1;
    for (HeadlessSoundCall const& call : m_control.Calls()) {
        if (std::string(call.name) == "Open")
            openedDevice = call.ints[0];
    }
    EXPECT_EQ(openedDevice, 1);
    EXPECT_EQ(m_manager->GetState(), SoundManager::STATE_RUNNING);
    // One live system shows that the restart replaced the old one and did not add to it.
    EXPECT_EQ(m_control.GetSystemInfo().liveSystems, 1);
    // The pool was freed with the old system and refills on demand.
    SoundDescriptor again = LoadWav("b.wav");
    EXPECT_TRUE(m_manager->Play2D(again, true));
}

TEST_F(SoundManagerTest, ExternalStreamsTable)
{
    ASSERT_TRUE(Start());
    float const samples[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    // The cast picks the float overload; a bare nullptr would fit the byte overload just as well.
    // A null block creates no stream.
    m_manager->PlayExternalStream(SoundManager::EXT_STREAM_VIDEO, static_cast<float const*>(nullptr), 4, 2, 44100);
    EXPECT_EQ(m_control.CountCalls("CreateStream"), 0);
    // The first block creates the stream, is handed over, finds the stream not playing and starts
    // it. The second goes into the same stream and finds it playing, so there is no second
    // CreateStream or Play.
    m_manager->PlayExternalStream(SoundManager::EXT_STREAM_VIDEO, samples, 4, 2, 44100);
    m_manager->PlayExternalStream(SoundManager::EXT_STREAM_VIDEO, samples, 4, 2, 44100);
    EXPECT_EQ(m_control.CallNames({"CreateStream", "StreamData", "IsPlaying", "Play"}),
              (StringList{"CreateStream", "StreamData", "IsPlaying", "Play", "StreamData", "IsPlaying"}));

    // A stream that refuses every block never starts.
    HeadlessSoundKnobs knobs = m_control.GetKnobs();
    knobs.streamsRefuseData = 1;
    m_control.SetKnobs(knobs);
    m_control.ClearCalls();
    uint8_t const bytes[4] = {1, 2, 3, 4};
    m_manager->PlayExternalStream(SoundManager::EXT_STREAM_VOICE, bytes, 4, 1, 22050);
    // Since the block was refused, the manager does not even ask whether the stream is playing.
    // The stream object exists all the same, and its serial is used below.
    EXPECT_EQ(m_control.CallNames(), (StringList{"CreateStream", "StreamData"}));
    int const voice = m_control.LastSound("CreateStream");

    // Multiplier and option get the same value, so it makes no difference which of the two the
    // frame goes by. A stream that never started still receives its volume.
    m_manager->SetVolumeSetMultiplier(VOLUME_SET_VOICE, 0.25f);
    GetOptions().SetFloat(Options::voiceVolume, 0.25f);
    Frames(1);
    EXPECT_FLOAT_EQ(LastVolume(voice), 0.25f);
    m_control.ClearCalls();
    m_manager->StopExternalStream(SoundManager::EXT_STREAM_VOICE);
    // The second stop finds no stream and does nothing, so one Stop and one DestroySound are
    // expected for two calls.
    m_manager->StopExternalStream(SoundManager::EXT_STREAM_VOICE);
    EXPECT_EQ(m_control.CallNames(), (StringList{"Stop", "DestroySound"}));
    EXPECT_EQ(m_manager->GetExternalStreamTime(SoundManager::EXT_STREAM_VOICE), 0.0f);
}

TEST_F(SoundManagerTest, UnloadWaitsForTheLastPlayingInstance)
{
    ASSERT_TRUE(Start());
    SoundDescriptor d = LoadWav("a.wav");
    BaseResourceManager* resources = m_manager->GetSoundResourceManager();
    SoundResource const* resource = d.resource;
    ASSERT_TRUE(m_manager->Play2D(d, true));
    // The count is 1 from the load; the play adds nothing to it.
    EXPECT_EQ(resources->GetReferenceCount(resource), 1u);
    // The sound still plays from this resource, so the unload is put off: the descriptor keeps its
    // pointer and the count stays 1, also over the next frame. The frame that frees the ended
    // sound then releases it and brings the count to 0.
    m_manager->Unload(d);
    EXPECT_EQ(d.resource, resource) << "kept while it plays";
    Frames(1);
    EXPECT_EQ(resources->GetReferenceCount(resource), 1u);
    m_control.EndSound(0);
    Frames(1);
    EXPECT_EQ(resources->GetReferenceCount(resource), 0u);

    SoundDescriptor idle = LoadWav("b.wav");
    // Unloading a sound that does not play clears the pointer in the descriptor at once, so it is
    // saved here for asking for the count afterwards.
    SoundResource const* idleResource = idle.resource;
    m_manager->Unload(idle);
    EXPECT_EQ(idle.resource, nullptr);
    EXPECT_EQ(resources->GetReferenceCount(idleResource), 0u);
}

TEST_F(SoundManagerTest, ListenerAndPositionsAreRegionRelative)
{
    ASSERT_TRUE(Start());
    m_manager->SetEarsPosition(WorldVec3(west, Vec3(1.0f, 2.0f, 3.0f)));
    // The order is up first and then forward, as the two checks on the module's side show.
    m_manager->SetEarsOrientation(Vec3(0.0f, 1.0f, 0.0f), Vec3(1.0f, 0.0f, 0.0f));
    HeadlessSoundSystemInfo info = m_control.GetSystemInfo();
    EXPECT_FLOAT_EQ(info.listenerPosition[2], 3.0f);
    EXPECT_FLOAT_EQ(info.listenerForward[0], 1.0f);
    EXPECT_FLOAT_EQ(info.listenerUp[1], 1.0f);

    SoundDescriptor d = LoadWav("a.wav");
    d.position = WorldVec3(west, Vec3(5.0f, 0.0f, 0.0f));
    ASSERT_TRUE(m_manager->Play3D(d, true));
    int const sound = LastCreated();
    m_manager->UpdatePosition(d, WorldVec3(east, Vec3(0.0f, 0.0f, 0.0f)));
    // The origin of the east region seen from the west one. It is 1024 and not 1023: the x of the
    // ears is not subtracted.
    EXPECT_FLOAT_EQ(m_control.GetSoundInfo(sound).position[0], 1024.0f);
    // Moving into the east region re-sends every 3D position.
    m_manager->SetEarsPosition(WorldVec3(east, Vec3()));
    // The sound has not moved, but the listener's region is now its own, so the same place is sent
    // as 0.
    EXPECT_FLOAT_EQ(m_control.GetSoundInfo(sound).position[0], 0.0f);
    // A listener without a region is no error: the module gets the position 0.
    m_manager->SetEarsPosition(WorldVec3());
    info = m_control.GetSystemInfo();
    EXPECT_FLOAT_EQ(info.listenerPosition[0], 0.0f);
}

TEST_F(SoundManagerTest, MovingSoundFollowsItsEntityWhileItIsInTheWorld)
{
    // Drops an object manager left by earlier code, so the walker is created in a fresh one.
    ObjectManager::Destroy();
    ASSERT_TRUE(Start());
    m_manager->SetEarsPosition(WorldVec3(west, Vec3()));
    auto* walker = RegistryCast<SoundWalker>(ObjectManager::Get()->CreateObject("SoundWalker"));
    ASSERT_NE(walker, nullptr);
    walker->Place(WorldCoords(west, Coords(Vec3(3.0f, 0.0f, 0.0f))));
    SoundDescriptor d = LoadWav("a.wav");
    d.position = WorldVec3(west, Vec3());
    ASSERT_TRUE(m_manager->Play3D(d, true));
    int const sound = LastCreated();
    // The record holds the object's id, not a pointer, and each frame reads the place of that
    // entity.
    m_manager->RegisterMovingObject(d, int(walker->GetObjectId()));
    Frames(1);
    // The descriptor says x = 0. The 3 comes from the walker, so the entity's place wins over the
    // one the sound was started with.
    EXPECT_FLOAT_EQ(m_control.GetSoundInfo(sound).position[0], 3.0f);
    walker->Place(WorldCoords(west, Coords(Vec3(5.0f, 0.0f, 0.0f))));
    Frames(1);
    EXPECT_FLOAT_EQ(m_control.GetSoundInfo(sound).position[0], 5.0f);

    // Out of the world the record goes, and later moves are not followed.
    walker->Place(WorldCoords(nullptr));
    Frames(1);
    walker->Place(WorldCoords(west, Coords(Vec3(9.0f, 0.0f, 0.0f))));
    Frames(1);
    EXPECT_FLOAT_EQ(m_control.GetSoundInfo(sound).position[0], 5.0f);

    // Removing a playing moving sound stops it.
    m_manager->RegisterMovingObject(d, int(walker->GetObjectId()));
    m_manager->RemoveMovingObject(d);
    EXPECT_EQ(m_control.GetSoundInfo(sound).state, 0);

    // Destroying takes two steps: the first call marks the walker and the second one deletes it.
    // That has to happen before the manager that holds it is destroyed.
    ObjectManager::Get()->DestroyObjectEx(walker, __FILE__, __LINE__);
    ObjectManager::Get()->DestroyPendingObjects(ObjectManager::kDestroyAll);
    ObjectManager::Destroy();
    UniqueIdMap::Destroy();
}

TEST_F(SoundManagerTest, FrustumHeldWithTwentyUnitsOfMargin)
{
    ASSERT_TRUE(Start());
    // No Update has handed over a frustum yet, so any position is accepted, however far away.
    EXPECT_TRUE(m_manager->IsValidPositionInFrustum(WorldVec3(west, Vec3(0.0f, 0.0f, -1000.0f))));
    Frustum planes;
    // In front of z = 0.
    planes.AddPlane(Plane(Vec3(0.0f, 0.0f, 1.0f), 0.0f));
    WorldFrustum const frustum(west, planes);
    m_manager->Update(16, &frustum);
    // The plane keeps z >= 0 and the margin widens that to z >= -20, so -19 is inside and -21 is
    // outside.
    EXPECT_TRUE(m_manager->IsValidPositionInFrustum(WorldVec3(west, Vec3(0.0f, 0.0f, -19.0f))));
    EXPECT_FALSE(m_manager->IsValidPositionInFrustum(WorldVec3(west, Vec3(0.0f, 0.0f, -21.0f))));
    // A frustum without planes is not the same as no frustum: with it no position is valid, while
    // the null passed further down lifts the test altogether.
    WorldFrustum const empty(west, Frustum());
    m_manager->Update(16, &empty);
    EXPECT_FALSE(m_manager->IsValidPositionInFrustum(WorldVec3(west, Vec3())));
    m_manager->Update(16, nullptr);
    EXPECT_TRUE(m_manager->IsValidPositionInFrustum(WorldVec3(west, Vec3())));
}

TEST_F(SoundManagerTest, MasterFadesAndDisableTable)
{
    ASSERT_TRUE(Start());
    m_manager->MasterFadeOut(1000);
    Frames(1, 250);
    // The master fade takes the full frame time: 250 of 1000 ms give 0.75. The cap of 100 ms that
    // holds for single sounds would give 0.9.
    EXPECT_FLOAT_EQ(m_control.GetSystemInfo().masterVolume, 0.75f);
    Frames(3, 250);
    EXPECT_FLOAT_EQ(m_manager->GetDeviceVolume(), 0.0f);
    m_manager->MasterFadeIn(100);
    m_manager->DisableSound();
    m_control.ClearCalls();
    Frames(1, 50);
    // The fade runs on while sound is disabled: 50 of 100 ms give 0.5, which is kept in the
    // manager and not sent.
    EXPECT_FLOAT_EQ(m_manager->GetDeviceVolume(), 0.5f);
    EXPECT_EQ(m_control.CountCalls("SetMasterVolume"), 0) << "nothing reaches the device while disabled";
    m_manager->EnableSound();
    // Enabling sends full volume, not the 0.5 the fade had reached.
    EXPECT_FLOAT_EQ(m_control.GetSystemInfo().masterVolume, 1.0f);
}

TEST_F(SoundManagerTest, DevicesAndCaptureAreForwarded)
{
    // The old entry tells two cases apart: without a plug-in the list is left untouched, and with
    // one it is replaced, not added to.
    std::vector<std::string> names{"left over"};
    m_manager->GetSoundDeviceNames(names);
    std::vector<uint8_t> captured{1, 2};
    EXPECT_EQ(m_manager->GetCapturedAudioData(captured), 0u);
    EXPECT_EQ(names, (StringList{"left over"})) << "nothing without a plug-in";

    // The flag chooses the list: false for playback devices, true for capture devices.
    m_control.SetDeviceNames(false, {"Speakers", "Headphones"});
    m_control.SetDeviceNames(true, {"Microphone"});
    ASSERT_TRUE(Start());
    m_manager->GetSoundDeviceNames(names);
    EXPECT_EQ(names, (StringList{"Speakers", "Headphones"}));
    m_manager->GetCaptureDeviceNames(names);
    EXPECT_EQ(names, (StringList{"Microphone"}));

    GetOptions().SetInt(Options::captureDevice, 4);
    // Takes the option over at once, with no frame in between. The next change, to 5, is left for
    // Update to notice.
    m_manager->ReinitializeCapture();
    EXPECT_EQ(m_control.GetSystemInfo().captureDevice, 4);
    GetOptions().SetInt(Options::captureDevice, 5);
    Frames(1);
    EXPECT_EQ(m_control.GetSystemInfo().captureDevice, 5);
    m_manager->SetCaptureEnabled(true);
    EXPECT_EQ(m_manager->GetCapturedAudioData(captured), 0u);
    EXPECT_EQ(m_control.CountCalls("SetCaptureEnabled"), 1);
    EXPECT_EQ(m_control.CountCalls("SetCaptureDevice"), 3) << "start-up, reinitialisation, option change";
}

TEST_F(SoundManagerTest, TestSoundPathIsASetting)
{
    // The fixture's Start sets an empty path, so this test calls Initialize itself; otherwise its
    // own path would be overwritten.
    ASSERT_EQ(std::string(m_manager->GetTestSoundPath()), SoundManager::kDefaultTestSoundPath);
    ASSERT_TRUE(GAME::Test::WriteFileContents(m_dir.File("beep.wav"), GAME::Test::WavFileBytes(44100, 1, 16, 10)));
    m_manager->SetTestSoundPath("beep.wav");
    ASSERT_TRUE(m_manager->Initialize(&m_window, "headlesssound"));
    // The test sound is the one resource, so it was the start-up that loaded it.
    EXPECT_EQ(m_manager->GetSoundResourceManager()->GetNumResources(), 1u);
}

// The statistics of a stream, two 3D sounds and a 2D one, heard from the east
// region; the 3D sounds are listed nearest first and marked in the world.
TEST_F(SoundManagerTest, StatisticsListStreamsThenThreeDSoundsNearestFirst)
{
    // Starts with an empty debug queue. It is emptied again before the display is switched on, so
    // that what is counted at the end comes from that single frame.
    Singleton<DebugRenderManager>::Destroy();
    HeadlessSoundKnobs knobs = m_control.GetKnobs();
    // 125000 ms is shown as 2m5s, and the clock set to 61000 further down as 1m1s.
    knobs.forceLengthMs = 125000;
    m_control.SetKnobs(knobs);
    ASSERT_TRUE(Start());
    GetOptions().SetFloat(Options::effectsVolume, 0.5f);
    m_manager->SetEarsPosition(WorldVec3(east, Vec3(1.0f, 2.0f, 3.0f)));
    SoundDescriptor const song = LoadSong(0.5f);
    // Played before the near sound but 40 units from the ears against its 10, so listing by
    // distance has to swap the two. The square, 1600, is well inside the distance check, so the
    // loop goes on playing.
    SoundDescriptor const far = LoadPlaced("far.wav", WorldVec3(east, Vec3(1.0f, 2.0f, 43.0f)), true);
    SoundDescriptor near = LoadPlaced("near.wav", WorldVec3(east, Vec3(1.0f, 2.0f, 13.0f)), false);
    near.frequency = 22050;
    SoundDescriptor click = LoadWav("click.wav");
    ASSERT_TRUE(m_manager->Play2D(song, true));
    ASSERT_TRUE(m_manager->Play3D(far, true));
    ASSERT_TRUE(m_manager->Play3D(near, true));
    ASSERT_TRUE(m_manager->Play2D(click, true));
    Frames(1);
    m_control.SetClock(61000);
    Frames(1);
    std::vector<uint8_t> const pcm(400, 0);
    m_manager->PlayExternalStream(SoundManager::EXT_STREAM_VOICE, pcm.data(), unsigned(pcm.size()), 1, 22050);
    Singleton<DebugRenderManager>::Destroy();
    // Cleared so that the check for an empty log covers the display alone.
    engine.ClearMessages();

    m_manager->EnableStats(true);
    Frames(1);
    std::string const dashes(78, '-');
    // The ears are shown twice: at 1024 + 1 = 1025 along x in the world and at 1 within their
    // region. The effects set at 0.5 turns a volume of 0.80 into an effective 0.40. The external
    // stream has its own section and is not among the four slots.
    StringList const expected = {
        MegabytesLine(),
        "4 / 128 sound slots used",
        "ears @ 1025.00, 2.00, 3.00",
        dashes,
        "Jukebox:",
        dashes,
        "Ears Pos: 1.000000, 2.000000, 3.000000",
        "Ears Z  : 0.000000, 0.000000, 1.000000",
        "Ears Y  : 0.000000, 1.000000, 0.000000",
        "Current Streams: 1",
        "1: song.ogg (1m1s / 2m5s) (v0.50)",
        "Current Sound Effects: 3",
        "<3D> 3: near.wav v(0.80), av(0.40), r(22050)",
        "     region1 1.0, 2.0, 13.0",
        "<3D> 2: far.wav v(0.80), av(0.40), r(44100), f(0.00) [L]",
        "     region1 1.0, 2.0, 43.0",
        " 2D  4: click.wav v(0.80), av(0.40), r(44100)",
        dashes,
        "1 external sound streams",
        "Source 1000, dt=0.00, 0/400 bytes played",
    };
    EXPECT_EQ(engine.StatisticLines(), expected);
    EXPECT_TRUE(engine.Messages().empty()) << "the display writes nothing to the log";

    // The ears (a circle and two lines), then for each 3D sound two circles
    // and a label.
    mem::vector<DebugRenderPrimitive*> const& queue = Singleton<DebugRenderManager>::Get()->GetQueue();
    // 3 for the ears and 2 x 3 for the 3D sounds; the song and the click are 2D and draw nothing.
    ASSERT_EQ(queue.size(), 9u);
    auto const* ears = dynamic_cast<DebugRenderCircle const*>(queue[0]);
    ASSERT_NE(ears, nullptr);
    EXPECT_EQ(ears->region, east);
    EXPECT_FLOAT_EQ(ears->radius, 0.25f);
    // Entries 3 to 5 belong to the nearest sound, so number 4 is its second circle, which shows
    // the fall-off distance around the sound.
    auto const* reach = dynamic_cast<DebugRenderCircle const*>(queue[4]);
    ASSERT_NE(reach, nullptr);
    EXPECT_FLOAT_EQ(reach->radius, near.falloff);
    EXPECT_FLOAT_EQ(reach->center.z, 13.0f);
    Singleton<DebugRenderManager>::Destroy();
}

// The effective volume: set multiplier x Master x volume x pause factor, and
// for a looping 3D sound also 1 - falloffHelp.
TEST_F(SoundManagerTest, StatisticsShowTheEffectiveVolumeTable)
{
    struct Case
    {
        char const* name;
        bool is3d;
        bool looping;
        bool distanceCheck;
        bool paused;
        float master;
        // The av values, with the effects set at 0.5: a is 0.5 x 0.5 x 0.8 = 0.20, b is 0 through
        // the pause factor, c is 0.5 x 1 x 0.8 x (1 - 0) = 0.40 and d is 0 because 1 - 1 = 0.
        char const* line;
    } const cases[] = {
        {"a", false, false, true, false, 0.5f, " 2D  1: a.wav v(0.80), av(0.20), r(44100)"},
        {"b", false, true, true, true, 1.0f, " 2D  1: b.wav v(0.80), av(0.00), r(44100) [L]"},
        {"c", true, true, true, false, 1.0f, "<3D> 1: c.wav v(0.80), av(0.40), r(44100), f(0.00) [L]"},
        // Without the distance check a looping sound keeps the full fall-off
        // it starts with, and is silent.
        {"d", true, true, false, false, 1.0f, "<3D> 1: d.wav v(0.80), av(0.00), r(44100), f(1.00) [L]"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Start());
        GetOptions().SetFloat(Options::effectsVolume, 0.5f);
        GetOptions().SetFloat(Options::masterVolume, c.master);
        // Takes over the two options before the play, so the sound starts with the row's volumes.
        Frames(1);
        m_manager->SetEarsPosition(WorldVec3(west, Vec3()));
        if (!c.distanceCheck)
            m_manager->DisableDistanceCheck();
        SoundDescriptor const d =
            LoadPlaced(std::string(c.name) + ".wav", WorldVec3(west, Vec3(0.0f, 0.0f, 10.0f)), c.looping);
        ASSERT_TRUE(c.is3d ? m_manager->Play3D(d, true) : m_manager->Play2D(d, true));
        if (c.paused)
            m_manager->FastPause();
        m_manager->EnableStats(true);
        engine.ClearMessages();
        Frames(1);
        StringList const lines = engine.StatisticLines();
        // Just the row's own line is looked for; on a failure the whole display is printed.
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end()) << ::testing::PrintToString(lines);
        m_manager->EnableStats(false);
        m_manager->EnableDistanceCheck();
        m_manager->Shutdown();
        // The expected lines all carry the number 1, which takes a manager that has handled no
        // sound yet. A new one also drops the pause, which the loop never lifts.
        m_manager = std::make_unique<SoundManager>(&m_loader);
    }
    // Removes what the display queued for drawing, so that it does not reach another test.
    Singleton<DebugRenderManager>::Destroy();
}

TEST_F(SoundManagerTest, DebuggingAddsOneLinePerSlotAndLogsNothing)
{
    ASSERT_TRUE(Start());
    SoundDescriptor a = LoadWav("a.wav");
    SoundDescriptor b = LoadWav("b.wav");
    ASSERT_TRUE(m_manager->Play2D(a, true));
    ASSERT_TRUE(m_manager->Play2D(b, true));
    m_manager->EnableDebugging(true);
    engine.ClearMessages();
    Frames(2);
    // Two slots over two frames give four lines, as the lines of both frames add up. The number is
    // the slot, counted from 0, not the number of the sound.
    EXPECT_EQ(engine.StatisticLines(), (StringList{"0 a.wav", "1 b.wav", "0 a.wav", "1 b.wav"}));
    EXPECT_TRUE(engine.Messages().empty());
}

TEST_F(SoundManagerTest, DumpReportsStreamsThenEffectsWithTheirRegion)
{
    ASSERT_TRUE(Start());
    m_manager->SetEarsPosition(WorldVec3(west, Vec3()));
    SoundDescriptor const song = LoadSong(0.25f);
    SoundDescriptor const hum = LoadPlaced("hum.wav", WorldVec3(west, Vec3(0.0f, 0.0f, 5.0f)), true);
    SoundDescriptor click = LoadWav("click.wav");
    ASSERT_TRUE(m_manager->Play2D(song, true));
    ASSERT_TRUE(m_manager->Play3D(hum, true));
    ASSERT_TRUE(m_manager->Play2D(click, true));
    Frames(1);
    // From here on the log holds nothing but the report, so it can be compared line by line.
    engine.ClearMessages();
    m_manager->Dump();
    StringList lines;
    for (auto const& message : engine.Messages()) {
        EXPECT_EQ(message.priority, LOG_NORMAL);
        lines.push_back(message.text);
    }
    std::string const dashes(78, '-');
    // A 3D sound is followed by its region, volume, fall-off and distance check, while a 2D one
    // has just its name. Numbers go on across both sections: the song is 1, so the effects begin
    // at 2.
    EXPECT_EQ(lines, (StringList{MegabytesLine(), "", "Current Streams: 1", dashes, "1: song.ogg (v0.25)", "",
                                 "Current Sound Effects: 2", dashes, "2: hum.wav", "        -Playing in   : region0",
                                 "        -Volume       : 0.800000", "        -Falloff Help : 0.000000",
                                 "        -DoDistanceCheck : 1", "3: click.wav"}));
    // The report goes to the log and leaves the display alone, the reverse of what the statistics
    // do.
    EXPECT_TRUE(engine.StatisticLines().empty());
}

} // namespace
} // namespace GAME
