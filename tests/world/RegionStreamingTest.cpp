/*
 * Unloads and reloads small levels through StreamingFixture and checks what an entity brings back:
 * the value it had at the unload, or the level file's own. Saving unloads are tried in three
 * network roles, in the editor, where the state goes to a temporary file, and with an entity that
 * cannot be saved. The last two tests stop the loading thread inside a load with GateProp, so
 * post-loading and a forced load meet a region that is still marked as loading. A test that arms
 * the gate has to open it before the thread can go idle.
 */
#include "core/ObjectManager.h"
#include "core/PathUtils.h"
#include "platform/FileIO.h"
#include "platform/ThreadControl.h"
#include "tests/support/CaseName.h"
#include "tests/support/FileContents.h"
#include "tests/support/LevelFixture.h"
#include "tests/support/StreamingFixture.h"
#include "tests/support/TimeOut.h"
#include "world/Level.h"
#include "world/Region.h"
#include "world/World.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

namespace GAME {
namespace {

using GAME::Test::CounterProp;
using GAME::Test::GateProp;
using GAME::Test::StreamingFixture;
using GAME::Test::UnsaveableProp;

// A gate armed by the test must be open, or about to be opened by another thread, before this is
// called; otherwise the thread stays inside its load and the wait runs into the time limit.
void WaitForIdle()
{
    GAME::Test::RunWithTimeOut("the loading thread going idle",
                               [] { Singleton<LevelLoadingThread>::Get()->WaitForIdle(); });
}

// The network roles a level state is kept or dropped in.
enum class Role
{
    Offline,
    Server,
    Client,
};

struct UnloadCase
{
    char const* name;
    Role role;
    // Expected both of the saved state after the unload and of the entity's value after the
    // reload.
    bool kept;
};

class RegionStreamingTest : public ::testing::TestWithParam<UnloadCase>
{};

// The entity's counter is set to 42 before a saving unload. A role that keeps states gets 42 back
// on the same object id; the client gets a new entity from the level file with 0.
TEST_P(RegionStreamingTest, AStateKeepingEntityComesBackWithItsChangedValueWhereStatesAreKept)
{
    UnloadCase const& c = GetParam();
    // Declared before the fixture, so it is destroyed after it: the engine is given its address,
    // and a failed ASSERT leaves the test before the lines that take it back.
    GAME::Test::HostConnectionManager manager(1);
    StreamingFixture fixture;
    if (c.role != Role::Offline) {
        fixture.engine.SetNetwork(true, &manager);
        fixture.engine.SetNetworkRole(&manager, c.role == Role::Client);
    }
    fixture.WriteLevel("levels/keep.lvl", {"records/stream/counter.dbr", "records/stream/rock.dbr"});
    Region* const region = fixture.AddRegion("levels/keep.lvl");
    ASSERT_TRUE(region->LoadLevel(false, false));
    auto* const counter = fixture.Find<CounterProp>(region->GetLevelPtr());
    ASSERT_NE(counter, nullptr);
    counter->counter = 42;
    // Copied out now because the entity itself goes with the unload.
    uint32_t const objectId = counter->GetObjectId();

    region->UnloadLevel(true, false);
    EXPECT_EQ(region->GetLevelPtr(), nullptr);
    EXPECT_EQ(region->HasSavedState(), c.kept);
    EXPECT_EQ(region->GetSavedStateSize() > 0, c.kept);
    EXPECT_EQ(fixture.engine.Logged("Saved level state levels/keep.lvl, "), c.kept);
    // Objects the unload left pending go before the reload, and `counter` must not be used from
    // here on.
    fixture.DestroyPendingObjects();

    ASSERT_TRUE(region->LoadLevel(false, false));
    Level* const level = region->GetLevelPtr();
    // The level file's own copy is dropped where the state comes back.
    EXPECT_EQ(fixture.CountOfClass(level, CounterProp::GetStaticClassInfo()), 1u);
    auto* const back = fixture.Find<CounterProp>(level);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->counter, c.kept ? 42u : 0u);
    EXPECT_EQ(back->IsRestored(), c.kept);
    // The id is promised just for a restored entity, so the client's new one is not compared.
    if (c.kept) {
        EXPECT_EQ(back->GetObjectId(), objectId);
    }
    // The mark outlives the load; the bytes were used up.
    EXPECT_EQ(region->HasSavedState(), c.kept);
    // Holds in each role: the client had no bytes to begin with, the others spent theirs on the
    // load.
    EXPECT_EQ(region->GetSavedStateSize(), 0u);

    // The world is emptied while the role still stands; then the engine lets go of the manager
    // before both are destroyed.
    fixture.world.Unload();
    fixture.engine.SetNetworkRole(nullptr, false);
    fixture.engine.SetNetwork(false, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Roles, RegionStreamingTest,
                         ::testing::Values(UnloadCase{"Offline", Role::Offline, true},
                                           UnloadCase{"Server", Role::Server, true},
                                           UnloadCase{"Client", Role::Client, false}),
                         GAME::Test::CaseName());

// In the editor a saving unload writes a file, and the region loads from that file until its saved
// state is forgotten.
TEST(RegionStreaming, TheEditorKeepsTheLevelInATemporaryFileOfItsOwnAndReadsItBack)
{
    // With and without a folder in the name: the level file itself is never
    // written.
    for (char const* name : {"levels/edit.lvl", "edit.lvl"}) {
        SCOPED_TRACE(name);
        StreamingFixture fixture;
        fixture.engine.SetEditorMode(true);
        fixture.WriteLevel(name, {"records/stream/counter.dbr"});
        // Read before the first load, so a write by any later step shows as a difference.
        auto const original = GAME::Test::ReadFileContents(fixture.folder.File(name));
        Region* const region = fixture.AddRegion(name);
        ASSERT_TRUE(region->LoadLevel(false, false));
        fixture.Find<CounterProp>(region->GetLevelPtr())->counter = 17;

        region->UnloadLevel(true, false);
        std::string const temporary = region->GetTemporaryLevelFileName();
        // With a start position of 0, rfind can match at the beginning alone, which makes this a
        // prefix test.
        EXPECT_EQ(temporary.rfind(GetTempDirectory(), 0), 0u) << temporary;
        // The search starts behind the directory's text, which therefore has to end in its slash.
        // Finding no other slash means that "levels/edit.lvl" lost its folder and the file lies
        // directly in the temporary one.
        EXPECT_EQ(temporary.find('/', GetTempDirectory().size()), std::string::npos) << temporary;
        EXPECT_NE(temporary, name);
        EXPECT_TRUE(IsExistingFile(temporary.c_str()));
        EXPECT_TRUE(region->HasSavedState());
        EXPECT_EQ(region->GetLoadFileName(), temporary);
        EXPECT_EQ(GAME::Test::ReadFileContents(fixture.folder.File(name)), original);
        fixture.DestroyPendingObjects();

        ASSERT_TRUE(region->LoadLevel(false, false));
        auto* const back = fixture.Find<CounterProp>(region->GetLevelPtr());
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->counter, 17u);

        // Forgetting the saved state reads the level file again.
        region->UnloadLevel(false, true);
        EXPECT_FALSE(region->HasSavedState());
        EXPECT_EQ(region->GetLoadFileName(), name);
    }
}

// For the object's life the system's temporary folder is `folder` (TMPDIR);
// the one before comes back at the end.
class TemporaryFolder
{
public:
    explicit TemporaryFolder(std::string const& folder)
    {
        // Copied before setenv runs, because changing the variable may invalidate the pointer
        // getenv returned.
        if (char const* before = std::getenv("TMPDIR"))
            m_before = before;
        setenv("TMPDIR", folder.c_str(), 1);
    }
    ~TemporaryFolder()
    {
        if (m_before.has_value())
            setenv("TMPDIR", m_before->c_str(), 1);
        else
            unsetenv("TMPDIR");
    }
    // A copy would put the old value back a second time, possibly while another object's folder is
    // still in force.
    TemporaryFolder(TemporaryFolder const&) = delete;
    TemporaryFolder& operator=(TemporaryFolder const&) = delete;

private:
    // Empty if TMPDIR was not set, which differs from set to an empty string: the destructor then
    // removes the variable.
    std::optional<std::string> m_before;
};

// The editor's temporary level file is made new, under a name no other
// account can foresee and take first, only this account may read it, each
// save makes another and lets the last go, and the region takes its file with
// it. A link in the temporary folder at the name a process and an address
// would give, as another account could put there first, is never followed.
TEST(RegionStreaming, TheEditorsTemporaryLevelFileIsANewFileOfItsOwnName)
{
    StreamingFixture fixture;
    fixture.engine.SetEditorMode(true);
    fixture.WriteLevel("edit.lvl", {"records/stream/counter.dbr"});
    Region* const region = fixture.AddRegion("edit.lvl");
    std::string const folder = fixture.folder.File("temporary");
    std::string const players = fixture.folder.File("players.sav");
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    ASSERT_TRUE(GAME::Test::WriteFileContents(players, "the player's own"));
    // Declared after the fixture, so the former TMPDIR is back before the fixture is destroyed.
    TemporaryFolder const temporary(folder);
    char foreseen[64];
    // The star takes the address width as an int: two hex digits a byte, 16 where pointers have 8
    // bytes. The name then has 8 + 1 + 16 + 9 = 34 characters and fits the buffer.
    std::snprintf(foreseen, sizeof(foreseen), "%08x_%0*" PRIxPTR "_edit.lvl",
                  static_cast<unsigned>(GetCurrentProcessKernelId()), static_cast<int>(2 * sizeof(uintptr_t)),
                  reinterpret_cast<uintptr_t>(region));
    // A save that wrote through the link would change the players file, and one that replaced the
    // link would leave no symlink; both are checked at the end.
    std::filesystem::create_symlink(players, folder + "/" + foreseen);

    std::vector<std::string> names;
    // Two different values, so a second round that read the first round's file again would show 17
    // in place of 18.
    for (uint32_t counter : {17u, 18u}) {
        ASSERT_TRUE(region->LoadLevel(false, false));
        fixture.Find<CounterProp>(region->GetLevelPtr())->counter = counter;
        region->UnloadLevel(true, false);
        fixture.DestroyPendingObjects();
        std::string const name = region->GetTemporaryLevelFileName();
        ASSERT_TRUE(region->HasSavedState());
        EXPECT_EQ(name.rfind(folder + "/edit.lvl.", 0), 0u) << name;
        struct stat info;
        // lstat describes the name itself where stat would follow a link, so a symlink fails the
        // regular-file check below.
        ASSERT_EQ(lstat(name.c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        names.push_back(name);
        ASSERT_TRUE(region->LoadLevel(false, false));
        EXPECT_EQ(fixture.Find<CounterProp>(region->GetLevelPtr())->counter, counter);
        // False for both: this unload neither saves again nor asks for the saved state to be
        // forgotten.
        region->UnloadLevel(false, false);
        fixture.DestroyPendingObjects();
    }
    EXPECT_NE(names[0], names[1]);
    EXPECT_FALSE(IsExistingFile(names[0].c_str()));
    EXPECT_EQ(GAME::Test::ReadFileContents(players), "the player's own");
    EXPECT_TRUE(std::filesystem::is_symlink(folder + "/" + foreseen));
    fixture.world.Unload();
    // The region is gone with the world by now, so the name comes from the copy in `names`.
    EXPECT_FALSE(IsExistingFile(names[1].c_str()));
}

// One entity that cannot be saved fails the whole save, so the counter's change is lost with it.
TEST(RegionStreaming, AFailedStateSaveKeepsNoStateAndTheLevelFileEntitiesComeBack)
{
    StreamingFixture fixture;
    fixture.WriteLevel("levels/fail.lvl", {"records/stream/counter.dbr", "records/stream/unsaveable.dbr"});
    Region* const region = fixture.AddRegion("levels/fail.lvl");
    ASSERT_TRUE(region->LoadLevel(false, false));
    fixture.Find<CounterProp>(region->GetLevelPtr())->counter = 5;

    region->UnloadLevel(true, false);
    EXPECT_TRUE(fixture.engine.Logged("Error saving level state levels/fail.lvl"));
    EXPECT_FALSE(region->HasSavedState());
    EXPECT_EQ(region->GetSavedStateSize(), 0u);
    fixture.DestroyPendingObjects();

    ASSERT_TRUE(region->LoadLevel(false, false));
    Level* const level = region->GetLevelPtr();
    EXPECT_EQ(fixture.CountOfClass(level, UnsaveableProp::GetStaticClassInfo()), 1u);
    // The level file names a single counter record; the second one counted is the unsaveable prop,
    // which passes as a CounterProp too.
    EXPECT_EQ(fixture.CountOfClass(level, CounterProp::GetStaticClassInfo()), 2u);
    EXPECT_EQ(fixture.Find<CounterProp>(level)->IsRestored(), false);
}

TEST(RegionStreaming, PostLoadWaitsForTheLoadingMarkAndThenTheEntitiesJoinTheWorld)
{
    StreamingFixture fixture;
    fixture.WriteLevel("levels/gate.lvl", {"records/stream/counter.dbr", "records/stream/gate.dbr"});
    Region* const region = fixture.AddRegion("levels/gate.lvl");
    // Armed before the load is queued, or the thread could run past the gate before the test waits
    // for it.
    GateProp::Arm();
    region->BackgroundLoadLevel(false);
    GAME::Test::RunWithTimeOut("the load reaching the gate", [] { GateProp::Entered().Wait(Event::kInfinite); });

    // The level exists and waits in the post-load list, still marked.
    EXPECT_TRUE(region->IsLoadingMarked());
    EXPECT_TRUE(fixture.world.IsRegionInPostLoadList(region));
    // A pass over a region that is still marked must leave it in the list and its level out of
    // use.
    fixture.world.PostLoadPass();
    EXPECT_TRUE(fixture.world.IsRegionInPostLoadList(region));
    EXPECT_FALSE(region->IsLevelLoaded());
    EXPECT_EQ(region->GetLevel(false), nullptr);

    // The thread has to finish and clear the mark first; otherwise some passes would find the
    // region still marked and the count below would vary.
    GateProp::Open();
    WaitForIdle();
    // The post-load goes one step a frame.
    int passes = 0;
    // The limit of 10 ends the loop if the region does not leave the list, and the count check
    // then reports it.
    while (fixture.world.IsRegionInPostLoadList(region) && passes < 10) {
        fixture.world.PostLoadPass();
        ++passes;
    }
    EXPECT_EQ(passes, 4);
    EXPECT_TRUE(region->IsLevelLoaded());
    EXPECT_EQ(fixture.world.GetNumLevelsLoaded(), 1);
    ASSERT_EQ(fixture.world.GetLoadedRegions().size(), 1u);
    auto* const counter = fixture.Find<CounterProp>(region->GetLevelPtr());
    ASSERT_NE(counter, nullptr);
    // Exactly 1: the entity joined once, not again at each of the four steps.
    EXPECT_EQ(counter->addedToWorld, 1);
}

// The forced load blocks the main thread until the loading thread lets the region go, and that
// thread stands at the gate, so a third thread has to open it.
TEST(RegionStreaming, AForcedLoadWaitsForTheLoadInProgressAndTheQueuedRequestThenFindsTheLevel)
{
    StreamingFixture fixture;
    fixture.WriteLevel("levels/gate.lvl", {"records/stream/gate.dbr"});
    Region* const region = fixture.AddRegion("levels/gate.lvl");
    GateProp::Arm();
    region->BackgroundLoadLevel(false);
    GAME::Test::RunWithTimeOut("the load reaching the gate", [] { GateProp::Entered().Wait(Event::kInfinite); });
    // The render data is asked for while the thread holds the region.
    std::thread opener([] { GateProp::Open(); });
    bool loaded = false;
    GAME::Test::RunWithTimeOut("the forced load", [&] { loaded = region->LoadLevel(true, false); });
    // Joined before the ASSERT below can return, since destroying a thread that is still joinable
    // ends the program.
    opener.join();
    EXPECT_TRUE(loaded);
    EXPECT_TRUE(fixture.engine.Logged("^gForcing load of level levels/gate.lvl render data in main thread."));
    ASSERT_NE(region->GetLevelPtr(), nullptr);
    EXPECT_TRUE(region->GetLevelPtr()->HasLoadedRenderData());
    EXPECT_TRUE(region->IsLevelLoaded());
    // The background request may still be in the queue after the forced load returns, so the marks
    // are read once the thread is done with it.
    WaitForIdle();
    EXPECT_FALSE(region->IsLoadingMarked());
    EXPECT_FALSE(region->IsRenderDataLoadingMarked());
}

} // namespace
} // namespace GAME
