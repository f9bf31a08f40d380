#include "core/BinaryReader.h"
#include "platform/FileIO.h"
#include "resources/FileSystem.h"
#include "tests/support/FailedSteps.h"
#include "tests/support/RecordingEngine.h"
#include "tests/support/TempDir.h"
#include "tests/support/TimeOut.h"
#include "tests/support/WorldFileWriter.h"
#include "world/InstanceGroup.h"
#include "world/Region.h"
#include "world/SectorData.h"
#include "world/SectorDataManager.h"
#include "world/World.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <random>
#include <string>
#include <thread>

#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace GAME {
namespace {

constexpr int kRegions = 40;
constexpr char const* kWorldFile = "saved.wrl";

// Which of the two versions the tests save a file holds: 'a' or 'b', or '?'
// for neither (refused, missing, cut or mixed within the file).
struct Found
{
    char world = '?';
    char sectors = '?';

    bool IsWhole() const { return world != '?' && sectors != '?'; }
    std::string Describe() const { return std::string("world ") + world + ", sector data " + sectors; }
};

class WorldSaveTest : public ::testing::Test
{
protected:
    WorldSaveTest()
    {
        InstanceGroupManager::Destroy();
        m_fileSystem.AddSource(FileSystem::PARTITION_MAIN, m_dir.Path().c_str(), nullptr, false, false, false);
        m_engine.SetFileSystem(&m_fileSystem);
    }
    ~WorldSaveTest() override
    {
        InjectFileFault(FileFault::None);
        m_world.Unload();
        InstanceGroupManager::Destroy();
    }

    static int SectorRecords(char version) { return version == 'a' ? 20 : 30; }

    // Version 'a' or 'b' of a world of 40 regions, each with its records and
    // an icon, and sector data of 20 or 30 fog records: a world file of some
    // 9 KB and a sector data file of 3 to 5 KB.
    void Fill(char version)
    {
        m_world.Unload();
        m_world.SetFileName(kWorldFile);
        std::vector<uint8_t> const icon = GAME::Test::MakeRegionIconRecord(7, 4, 4, std::vector<uint8_t>(64, 9));
        for (int i = 0; i < kRegions; ++i) {
            std::string const name = std::string("levels/") + version + std::to_string(i) + ".lvl";
            int const index =
                m_world.AddRegion(name, IntVec3(i * 128, 0, 0), ABBox(Vec3(0, 0, 0), Vec3(64, 64, 64)),
                                  RegionId{static_cast<uint32_t>(i + 1), static_cast<uint32_t>(version), 3, 4});
            Region* region = m_world.GetRegion(index);
            region->SetZoneRecord("records/zones/" + name + ".dbr");
            region->SetShrineRecord("records/shrines/" + name + ".dbr");
            BinaryReader reader(icon.data(), icon.size());
            EXPECT_TRUE(region->LoadRegionIcon(reader));
        }
        SectorDataManager& sectors = *m_engine.GetSectorDataManager();
        for (int i = 0; i < SectorRecords(version); ++i)
            sectors.NewSectorData(SECTOR_DATA_FOG);
    }

    // Loads the saved world as a new start would and says which version of
    // each file it found.
    Found Load()
    {
        m_world.Unload();
        Found found;
        if (!m_world.Load(kWorldFile, false, false) || m_world.GetNumRegions() != kRegions)
            return found;
        char const version = m_world.GetRegion(0)->GetName()[7];
        for (int i = 0; i < kRegions; ++i) {
            if (m_world.GetRegion(i)->GetName() != std::string("levels/") + version + std::to_string(i) + ".lvl")
                return found;
        }
        found.world = version;
        int const records = m_engine.GetSectorDataManager()->GetNumSectorData(SECTOR_DATA_FOG);
        found.sectors = records == SectorRecords('a') ? 'a' : records == SectorRecords('b') ? 'b' : '?';
        return found;
    }

    GAME::Test::TempDir m_dir;
    FileSystem m_fileSystem;
    GAME::Test::RecordingEngine m_engine;
    World& m_world = *m_engine.MakeWorld();
};

// A save that fails at any of its steps, or whose process is killed there,
// leaves a world that loads whole with its sector data: the previous version,
// the new one, or the previous world beside the new sector data (the world
// file is replaced last), which loads whole too.
TEST_F(WorldSaveTest, AFailureAtAnyStepOfASaveLeavesAWorldThatLoadsWhole)
{
    bool mixed = false;
    GAME::Test::FailedSteps const failed = GAME::Test::ForEachFailedStep(
        [&] {
            Fill('a');
            ASSERT_TRUE(m_world.Save());
            Fill('b');
        },
        [&] { return m_world.Save(); },
        [&](GAME::Test::FaultAtStep const& step) {
            Found const found = Load();
            EXPECT_TRUE(found.IsWhole()) << step.what << " at step " << step.count << ": " << found.Describe();
            mixed = mixed || (found.world == 'a' && found.sectors == 'b');
        });
    EXPECT_EQ(failed.writes, 2u) << "one write for each file";
    EXPECT_EQ(failed.flushes, 1u);
    EXPECT_EQ(failed.renames, 2u) << "one rename for each file";
    EXPECT_GT(failed.kills, failed.writes + 2 * failed.renames);
    EXPECT_TRUE(mixed) << "no step left the previous world beside the new sector data";
    Found const saved = Load();
    EXPECT_EQ(saved.world, 'b');
    EXPECT_EQ(saved.sectors, 'b');
}

// Waits, bounded in time, for a byte from the pipe; false when none comes.
bool ReadByte(int pipe)
{
    pollfd ready{pipe, POLLIN, 0};
    char byte = 0;
    return poll(&ready, 1, static_cast<int>(std::chrono::milliseconds(GAME::Test::kWaitLimit).count())) == 1 &&
           read(pipe, &byte, 1) == 1;
}

// A child process saves the two versions of a 40-region world by turns and
// is killed at a random moment; each of 100 kills leaves a world that loads
// whole with its sector data.
TEST_F(WorldSaveTest, SavesKilledAtRandomMomentsLeaveAWorldThatLoadsWhole)
{
    Fill('a');
    ASSERT_TRUE(m_world.Save());
    // The kills spread over two saves' time from the child's start.
    auto const started = std::chrono::steady_clock::now();
    for (char version : {'b', 'a', 'b', 'a'}) {
        Fill(version);
        ASSERT_TRUE(m_world.Save());
    }
    auto const spread = (std::chrono::steady_clock::now() - started) / 2;
    unsigned const seed = std::random_device()();
    std::mt19937 random(seed);
    std::uniform_int_distribution<int64_t> moment(
        0, std::chrono::duration_cast<std::chrono::microseconds>(spread).count());

    constexpr int kRounds = 100;
    int whole = 0;
    int mixed = 0;
    std::string broken;
    for (int round = 0; round < kRounds; ++round) {
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        pid_t const child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Nothing of the test's process runs here but the saves; the
            // child never outlives the test.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            close(ends[0]);
            char const start = 's';
            if (write(ends[1], &start, 1) != 1)
                _exit(1);
            auto const end = std::chrono::steady_clock::now() + GAME::Test::kWaitLimit;
            for (int save = 0; std::chrono::steady_clock::now() < end; ++save) {
                Fill(save % 2 == 0 ? 'b' : 'a');
                m_world.Save();
            }
            _exit(0);
        }
        close(ends[1]);
        bool const running = ReadByte(ends[0]);
        close(ends[0]);
        // Not a bet on timing: any moment must leave a whole world; the
        // random one only spreads the kills over every step of the saves.
        if (running)
            std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(running) << "the saving process did not start";
        Found const found = Load();
        whole += found.IsWhole();
        mixed += found.world != found.sectors && found.IsWhole();
        if (!found.IsWhole())
            broken += "\n  round " + std::to_string(round) + ": " + found.Describe();
    }
    EXPECT_EQ(whole, kRounds) << whole << " of " << kRounds << " kills left a world that loads whole (seed " << seed
                              << "), " << mixed << " of them the previous world beside the new sector data:" << broken;
    std::printf("%d of %d killed saves left a world that loads whole, %d of them with the next save's sector data\n",
                whole, kRounds, mixed);
}

} // namespace
} // namespace GAME
