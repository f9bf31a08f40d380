#include "core/BinaryReader.h"
#include "engine/Options.h"
#include "platform/FileIO.h"
#include "platform/FolderRemoteStorage.h"
#include "platform/ReadOnlyFile.h"
#include "resources/AtomicFile.h"
#include "resources/FileSystem.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FailedSteps.h"
#include "tests/support/FileContents.h"
#include "tests/support/OpenWatch.h"
#include "tests/support/PairWaits.h"
#include "tests/support/RecordingEngine.h"
#include "tests/support/StickyFolders.h"
#include "tests/support/StrangersFolder.h"
#include "tests/support/SeamGuards.h"
#include "tests/support/TempDir.h"
#include "tests/support/TimeOut.h"
#include "tests/support/UnprivilegedFiles.h"
#include "tests/support/WorldFileWriter.h"
#include "world/InstanceGroup.h"
#include "world/Region.h"
#include "world/SectorData.h"
#include "world/SectorDataManager.h"
#include "world/World.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <type_traits>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statfs.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace GAME {
namespace {

using GAME::Test::Accounts;
using GAME::Test::RunAs;
using GAME::Test::StickyFolderAccounts;
using GAME::Test::StickyFolderRows;
using GAME::Test::TempFoldersTellNamesByCase;

constexpr int kRegions = 40;
constexpr char const* kWorldFile = "saved.wrl";
constexpr char const* kSectorFile = "saved.sd";

// The region name and the sector data record name of a save's region or
// record: each save of the tests is a generation of its own, named in both.
std::string RegionName(int generation, int index)
{
    return "levels/g" + std::to_string(generation) + "_" + std::to_string(index) + ".lvl";
}
std::string RecordName(int generation, int index)
{
    return "g" + std::to_string(generation) + "_" + std::to_string(index);
}
// Generations differ in the number of their records too.
int SectorRecords(int generation)
{
    return generation % 2 == 0 ? 30 : 20;
}

// The generation of the save each of a loaded world's files came from; -1
// for none (refused, missing, cut, or mixed within the file).
struct Found
{
    int world = -1;
    int sectors = -1;

    // Both files of one save.
    bool IsPair() const { return world >= 0 && world == sectors; }
    bool IsPairOf(int generation) const { return IsPair() && world == generation; }
    std::string Describe() const
    {
        return "world " + std::to_string(world) + ", sector data " + std::to_string(sectors);
    }
};

// What a load of a world found, and how many of its lines say that a file
// is left alone, that a save cut short cannot be told, and how many
// warnings and errors it said about the world's folder in all.
struct SeenLoad
{
    Found found;
    int leftAlone = 0;
    int undecided = 0;
    int said = 0;
};

// What loads of the world over and over found.
struct LoadTally
{
    int loads = 0;
    int mixed = 0;
    int refused = 0;
    // The first loads that found no pair.
    std::string wrong;

    void Count(Found const& found)
    {
        ++loads;
        refused += found.world < 0;
        mixed += found.world >= 0 && !found.IsPair();
        if (!found.IsPair() && wrong.size() < 2000)
            wrong += "\n  load " + std::to_string(loads) + ": " + found.Describe();
    }
};

// A drive a player saves to, as an image its file system's tools make and
// FUSE mounts.
struct DriveImage
{
    char const* what;
    // The program that makes the file system on the image, and its options
    // before the image.
    char const* mkfs;
    std::vector<std::string> mkfsOptions;
    // The FUSE program that mounts it, and its options before the image (or
    // its loop device) and the folder.
    char const* fuse;
    std::vector<std::string> fuseOptions;
    // Mounted from a loop device of the image: the program wants a block
    // device.
    bool loop = false;
    // It gives a file it renames the time the file was made: no pair save
    // can be cut there and told, so each is refused.
    bool datesRenamedFilesAnew = false;
};

class WorldSaveTest : public ::testing::Test
{
protected:
    // Saves cut short on a mounted image of `drive` (see its tests).
    void SaveCutShortOnADrive(DriveImage const& drive);

    WorldSaveTest()
    {
        InstanceGroupManager::Destroy();
        m_fileSystem.AddSource(FileSystem::PARTITION_MAIN, m_dir.Path().c_str(), nullptr, false, false, false);
        m_engine.SetFileSystem(&m_fileSystem);
    }
    ~WorldSaveTest() override
    {
        InjectFileFault(FileFault::None);
        SetReplacementPairPatience(kDefaultPairPatienceMilliseconds);
        m_world.Unload();
        InstanceGroupManager::Destroy();
    }

    // The world of a generation: 40 regions, each with its records and an
    // icon, and 20 or 30 named fog records: a world file of some 9 KB and a
    // sector data file of 3 to 5 KB.
    void Fill(int generation, char const* name = kWorldFile)
    {
        m_world.Unload();
        m_world.SetFileName(name);
        std::vector<uint8_t> const icon = GAME::Test::MakeRegionIconRecord(7, 4, 4, std::vector<uint8_t>(64, 9));
        for (int i = 0; i < kRegions; ++i) {
            std::string const name = RegionName(generation, i);
            int const index =
                m_world.AddRegion(name, IntVec3(i * 128, 0, 0), ABBox(Vec3(0, 0, 0), Vec3(64, 64, 64)),
                                  RegionId{static_cast<uint32_t>(i + 1), static_cast<uint32_t>(generation), 3, 4});
            Region* region = m_world.GetRegion(index);
            region->SetZoneRecord("records/zones/" + name + ".dbr");
            region->SetShrineRecord("records/shrines/" + name + ".dbr");
            BinaryReader reader(icon.data(), icon.size());
            EXPECT_TRUE(region->LoadRegionIcon(reader));
        }
        SectorDataManager& sectors = *m_engine.GetSectorDataManager();
        for (int i = 0; i < SectorRecords(generation); ++i) {
            sectors.NewSectorData(SECTOR_DATA_FOG);
            sectors.GetSectorData(SECTOR_DATA_FOG, static_cast<unsigned>(i))->name = RecordName(generation, i);
        }
    }

    // Loads the saved world as a new start would and says which save each of
    // its files came from.
    Found Load(char const* name = kWorldFile)
    {
        m_world.Unload();
        return m_world.Load(name, false, false) ? Holds() : Found{};
    }

    // World 1 saved at `name` by `player`, then world 2 filled in for the
    // save a row cuts; whether world 1 was saved.
    bool SaveOneThenFillTwo(uid_t player, std::string const& name)
    {
        Fill(1, name.c_str());
        bool const saved = GAME::Test::RunAs(player, [&] { return m_world.Save(); });
        Fill(2, name.c_str());
        return saved;
    }

    // Loads the saved world as Load does, counting the lines it says.
    SeenLoad LoadSeen(char const* name)
    {
        m_engine.ClearMessages();
        SeenLoad seen;
        seen.found = Load(name);
        seen.leftAlone = static_cast<int>(m_engine.CountLogged("is left alone"));
        seen.undecided = static_cast<int>(m_engine.CountLogged("cannot be told from a file of the save cut short"));
        seen.said = static_cast<int>(SaidAbout(std::filesystem::path(m_dir.File(name)).parent_path().string()).size());
        return seen;
    }

    // The warnings and errors said since the messages were last cleared that
    // name anything in `folder`: a refusal is one of them.
    std::vector<std::string> SaidAbout(std::string const& folder) const
    {
        std::vector<std::string> lines;
        for (GAME::Test::RecordingEngine::Message const& message : m_engine.Messages()) {
            bool const warned = message.priority == LOG_ERROR || message.priority == LOG_WARNING;
            if (warned && message.text.find(folder + "/") != std::string::npos)
                lines.push_back(message.text);
        }
        return lines;
    }

    // Which save each of the world's files, as the world holds them now,
    // came from.
    Found Holds() const
    {
        Found found;
        if (m_world.GetNumRegions() != kRegions)
            return found;
        int const world = GenerationOf(m_world.GetRegion(0)->GetName(), "levels/g");
        for (int i = 0; i < kRegions; ++i) {
            if (m_world.GetRegion(i)->GetName() != RegionName(world, i))
                return found;
        }
        found.world = world;
        SectorDataManager const& sectors = *m_engine.GetSectorDataManager();
        SectorData const* first = sectors.GetSectorData(SECTOR_DATA_FOG, 0u);
        int const generation = first != nullptr ? GenerationOf(first->name, "g") : -1;
        if (generation < 0 || sectors.GetNumSectorData(SECTOR_DATA_FOG) != SectorRecords(generation))
            return found;
        for (int i = 0; i < SectorRecords(generation); ++i) {
            if (sectors.GetSectorData(SECTOR_DATA_FOG, static_cast<unsigned>(i))->name != RecordName(generation, i))
                return found;
        }
        found.sectors = generation;
        return found;
    }

    // The world of a generation saved, as a saving child does it.
    bool SaveGeneration(int generation)
    {
        Fill(generation);
        return m_world.Save();
    }

    // Loads the world over and over while `running` and until `end`.
    LoadTally LoadUntil(bool running, std::chrono::steady_clock::time_point end)
    {
        LoadTally tally;
        while (running && std::chrono::steady_clock::now() < end)
            tally.Count(Load());
        return tally;
    }

    // The generation a name after `prefix` starts with; -1 for none.
    static int GenerationOf(std::string const& name, std::string const& prefix)
    {
        if (name.compare(0, prefix.size(), prefix) != 0)
            return -1;
        int const generation = std::atoi(name.c_str() + prefix.size());
        return generation > 0 ? generation : -1;
    }

    GAME::Test::TempDir m_dir;
    FileSystem m_fileSystem;
    GAME::Test::RecordingEngine m_engine;
    World& m_world = *m_engine.MakeWorld();
};

// A save that fails at any of its steps, or whose process is killed there,
// leaves the world and its sector data of the previous save or of this one,
// never one file of each: once the sector data is in place, the next load
// puts the world file that goes with it in place too.
TEST_F(WorldSaveTest, AFailureAtAnyStepOfASaveLeavesTheOldWorldAndSectorDataOrTheNew)
{
    bool finished = false;
    GAME::Test::FailedSteps const failed = GAME::Test::ForEachFailedStep(
        [&] {
            Fill(1);
            ASSERT_TRUE(m_world.Save());
            Fill(2);
        },
        [&] { return m_world.Save(); },
        [&](GAME::Test::FaultAtStep const& step) {
            Found const found = Load();
            EXPECT_TRUE(found.IsPairOf(1) || found.IsPairOf(2))
                << step.what << " at step " << step.count << ": " << found.Describe();
            finished = finished || found.IsPairOf(2);
        });
    EXPECT_EQ(failed.writes, 2u) << "one write for each file";
    EXPECT_EQ(failed.flushes, 1u);
    EXPECT_EQ(failed.renames, 4u) << "the world file's staging file renamed to try the file system's times, then "
                                     "renamed ready, then each file into place";
    EXPECT_GT(failed.kills, failed.writes + 2 * failed.renames);
    EXPECT_TRUE(finished) << "no failed save was finished by the next load";
    EXPECT_TRUE(Load().IsPairOf(2));
}

// Sets the write time of each file, as one whose clock read `when` wrote it.
bool WrittenAt(std::vector<std::string> const& files, timespec when)
{
    timespec const times[2] = {when, when};
    return std::all_of(files.begin(), files.end(), [&](std::string const& file) {
        return utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
    });
}

// What a file of the table below holds: nothing, the whole file of the first
// or the second save, or the first half of the second save's.
enum Held
{
    NONE,
    FIRST,
    SECOND,
    CUT,
};

// The files a save killed at some moment leaves (the world file, its sector
// data, the world file's and the sector data's staging files and the world
// file made ready), and the save whose world and sector data the next load
// finds (0 for none).
struct LeftBehind
{
    char const* moment;
    Held world;
    Held sectors;
    Held stagedWorld;
    Held stagedSectors;
    Held readyWorld;
    int found;
};

// Every moment a save can be killed at, on a first save too: the next load
// finds the world and sector data of one save, the one in place before the
// killed save's sector data was, or the killed save's after. So does a load
// after a load killed at each step of its own clean-up (the load killed
// finds that pair or none), and a load after a save made over what the
// killed save left, failing or killed at any step itself (or that save's).
TEST_F(WorldSaveTest, ALoadAfterASaveKilledAtAnyMomentFindsTheOldWorldAndSectorDataOrTheNew)
{
    std::string const worldPath = m_dir.File(kWorldFile);
    std::string const sectorPath = m_dir.File(kSectorFile);
    std::string const paths[] = {worldPath, sectorPath, worldPath + ".tmp", sectorPath + ".tmp", worldPath + ".new"};
    Fill(1);
    ASSERT_TRUE(m_world.Save());
    std::string const first[] = {*GAME::Test::ReadFileContents(worldPath), *GAME::Test::ReadFileContents(sectorPath)};
    Fill(2);
    ASSERT_TRUE(m_world.Save());
    std::string const second[] = {*GAME::Test::ReadFileContents(worldPath), *GAME::Test::ReadFileContents(sectorPath)};

    LeftBehind const cases[] = {
        {"after a save", FIRST, FIRST, NONE, NONE, NONE, 1},
        {"staging the world file", FIRST, FIRST, CUT, NONE, NONE, 1},
        {"staging the sector data", FIRST, FIRST, NONE, CUT, NONE, 1},
        {"with both files staged", FIRST, FIRST, SECOND, SECOND, NONE, 1},
        {"with the world file ready", FIRST, FIRST, NONE, SECOND, SECOND, 1},
        {"with the sector data in place", FIRST, SECOND, NONE, NONE, SECOND, 2},
        {"with both files in place", SECOND, SECOND, NONE, NONE, NONE, 2},
        {"a first save with the world file ready", NONE, NONE, NONE, SECOND, SECOND, 0},
        {"a first save with the sector data in place", NONE, SECOND, NONE, NONE, SECOND, 2},
    };
    // As many steps as a load's clean-up takes (its lock taken among them,
    // twice where a ready file needs the pair to itself): the last kill
    // meets none.
    constexpr size_t kKillSteps = 6;
    for (LeftBehind const& left : cases) {
        SCOPED_TRACE(std::string("killed ") + left.moment);
        Held const held[] = {left.world, left.sectors, left.stagedWorld, left.stagedSectors, left.readyWorld};
        auto const leave = [&] {
            for (size_t i = 0; i < std::size(paths); ++i) {
                std::filesystem::remove(paths[i]);
                std::string const& whole = (held[i] == FIRST ? first : second)[i % 2];
                if (held[i] != NONE) {
                    ASSERT_TRUE(GAME::Test::WriteFileContents(
                        paths[i], held[i] == CUT ? whole.substr(0, whole.size() / 2) : whole));
                }
            }
            // The one write time the killed save's commit gave its files,
            // later than the versions in place.
            if (left.readyWorld != NONE) {
                ASSERT_TRUE(WrittenAt({paths[4], paths[left.stagedSectors != NONE ? 3 : 1]}, {time(nullptr) + 60, 0}));
            }
        };
        auto const expected = [&](Found const& found) {
            return left.found == 0 ? found.world < 0 : found.IsPairOf(left.found);
        };
        leave();
        std::vector<std::string> steps;
        RecordFileSteps(&steps);
        Load();
        RecordFileSteps(nullptr);
        EXPECT_LE(steps.size(), kKillSteps) << "a kill after the last step the loop tries would meet more";
        for (size_t kill = 0; kill <= kKillSteps; ++kill) {
            leave();
            InjectFileFault(FileFault::KilledAtStep, kill);
            Found const killed = Load();
            InjectFileFault(FileFault::None);
            EXPECT_TRUE(killed.world < 0 || expected(killed)) << "killed at step " << kill << " of the next load, it "
                                                              << "found " << killed.Describe();
            Found const found = Load();
            EXPECT_TRUE(expected(found)) << "the load after a load killed at step " << kill << " found "
                                         << found.Describe();
        }
        // What the killed save left is gone once a load met no fault.
        std::vector<std::string> const files = GAME::Test::ListFolder(m_dir.Path());
        std::vector<std::string> const pair = {kSectorFile, kWorldFile};
        std::vector<std::string> const sectorsOnly = {kSectorFile};
        EXPECT_TRUE(files == pair || files == sectorsOnly || files.empty()) << files.size() << " files are left";

        GAME::Test::ForEachFailedStep(
            [&] {
                leave();
                Fill(3);
            },
            [&] { return m_world.Save(); },
            [&](GAME::Test::FaultAtStep const& step) {
                Found const found = Load();
                EXPECT_TRUE(expected(found) || found.IsPairOf(3))
                    << "then " << step.what << " at step " << step.count << " of the next save: " << found.Describe();
            });
        EXPECT_TRUE(Load().IsPairOf(3));
    }
}

// Worlds whose names have no extension, in a folder whose name has a dot,
// each keep a sector data file of their own beside them.
TEST_F(WorldSaveTest, WorldsWithoutAnExtensionInADottedFolderKeepTheirOwnSectorData)
{
    Fill(1, "maps.v2/east");
    ASSERT_TRUE(m_world.Save());
    Fill(2, "maps.v2/west");
    ASSERT_TRUE(m_world.Save());
    EXPECT_TRUE(Load("maps.v2/east").IsPairOf(1));
    EXPECT_TRUE(Load("maps.v2/west").IsPairOf(2));
    EXPECT_EQ(GAME::Test::ListFolder(m_dir.File("maps.v2")),
              (std::vector<std::string>{"east", "east.sd", "west", "west.sd"}));
    EXPECT_FALSE(std::filesystem::exists(m_dir.File("maps.sd")));
}

// A folder source before the world's own: the pair is recovered, held and
// read in one source, never one file from each. A save cut in the world's
// folder with its sector data in place is finished there and its pair
// loaded, though sector data copied into the earlier folder without their
// world file stand before it; a world file copied there without its sector
// data loads with none, which one line says. A save then writes both files
// where saves go, the earlier folder, and the next load reads them there.
TEST_F(WorldSaveTest, APairIsReadWholeFromOneOfTwoFolderSources)
{
    struct Case
    {
        char const* what;
        // The file of the first save copied into the earlier folder.
        char const* copied;
        // The save each file loaded came from (-1: none), and the one line
        // the load logs.
        Found found;
        char const* line;
    } const cases[] = {
        {"nothing in the earlier folder", nullptr, {2, 2}, nullptr},
        {"the world file alone in the earlier folder",
         kWorldFile,
         {1, -1},
         "Sector data saved.sd cannot be opened, so there is none: file not found"},
        {"the sector data alone in the earlier folder", kSectorFile, {2, 2}, nullptr},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        GAME::Test::TempDir earlier;
        // The pair and what a case before left of its cut save beside it.
        for (std::string const& name : GAME::Test::ListFolder(m_dir.Path()))
            std::filesystem::remove(m_dir.File(name));
        Fill(1);
        ASSERT_TRUE(m_world.Save());
        if (c.copied != nullptr)
            std::filesystem::copy_file(m_dir.File(c.copied), earlier.File(c.copied));
        // The second save killed once its sector data are in place, its
        // world file only made ready (the rename that tries the file
        // system's times first).
        Fill(2);
        InjectFileFault(FileFault::KilledAtRename, 3);
        bool const killed = !m_world.Save();
        InjectFileFault(FileFault::None);
        ASSERT_TRUE(killed);
        ASSERT_TRUE(
            m_fileSystem.AddSource(FileSystem::PARTITION_0, earlier.Path().c_str(), nullptr, false, false, false));
        m_engine.ClearMessages();
        Found const found = Load();
        std::vector<GAME::Test::RecordingEngine::Message> const lines = m_engine.Messages();
        EXPECT_TRUE(found.world == c.found.world && found.sectors == c.found.sectors) << found.Describe();
        if (found.world >= 0 && c.found.sectors < 0) {
            EXPECT_EQ(m_engine.GetSectorDataManager()->GetNumSectorData(SECTOR_DATA_FOG), 0);
        }
        if (c.line == nullptr) {
            EXPECT_TRUE(lines.empty()) << lines[0].text;
        } else {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_NE(lines[0].text.find(c.line), std::string::npos) << lines[0].text;
        }

        Fill(3);
        EXPECT_TRUE(m_world.Save());
        EXPECT_EQ(GAME::Test::ListFolder(earlier.Path().string()), (std::vector<std::string>{kSectorFile, kWorldFile}));
        EXPECT_TRUE(Load().IsPairOf(3));
        m_fileSystem.RemoveSourcesFromPartition(FileSystem::PARTITION_0);
    }
}

// World b loaded straight after world a, with no unload between, while b's
// sector data file is missing, is empty or holds no sector data: b loads
// with none of a's sector data, one line says why, and b's next save writes
// none of a's records.
TEST_F(WorldSaveTest, AWorldLoadedStraightAfterAnotherKeepsNoneOfItsSectorData)
{
    namespace fs = std::filesystem;
    struct Case
    {
        char const* what;
        std::function<void(std::string const& path)> make;
        char const* line;
    } const cases[] = {
        {"missing", [](std::string const& path) { fs::remove(path); },
         "Sector data b.sd cannot be opened, so there is none: file not found"},
        {"empty", [](std::string const& path) { GAME::Test::WriteFileContents(path, ""); },
         "Sector data b.sd is empty or cannot be read, so there is none"},
        {"a world file",
         [&](std::string const& path) {
             fs::copy_file(m_dir.File("b.wrl"), path, fs::copy_options::overwrite_existing);
         },
         "Sector data b.sd is refused or damaged; the kinds from the failed one on are empty"},
    };
    std::string const path = m_dir.File("b.sd");
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Fill(2, "b.wrl");
        ASSERT_TRUE(m_world.Save());
        c.make(path);
        Fill(1, "a.wrl");
        ASSERT_TRUE(m_world.Save());
        ASSERT_TRUE(Load("a.wrl").IsPairOf(1));
        m_engine.ClearMessages();
        EXPECT_TRUE(m_world.Load("b.wrl", false, false));
        ASSERT_EQ(m_world.GetNumRegions(), kRegions);
        EXPECT_EQ(m_world.GetRegion(0)->GetName(), RegionName(2, 0));
        SectorDataManager const& sectors = *m_engine.GetSectorDataManager();
        EXPECT_EQ(sectors.GetNumSectorData(SECTOR_DATA_FOG), 0);
        EXPECT_EQ(sectors.GetSectorData(SECTOR_DATA_FOG, 0u), nullptr);
        std::vector<GAME::Test::RecordingEngine::Message> const lines = m_engine.Messages();
        EXPECT_EQ(lines.size(), 1u);
        if (!lines.empty()) {
            EXPECT_EQ(lines[0].text, c.line);
        }

        ASSERT_TRUE(m_world.Save());
        Found const saved = Load("b.wrl");
        EXPECT_EQ(saved.world, 2);
        EXPECT_EQ(m_engine.GetSectorDataManager()->GetNumSectorData(SECTOR_DATA_FOG), 0);
    }
}

// World b's own sector data there but unreadable (without read permission,
// a pipe or a folder at their name, or their file under another spelling of
// the name alone and without read permission) refuse b in one line that
// names it and says why: the world stays a's, with a's sector data, and b's
// are kept for a load that can read them. A spelling of the name that
// cannot be read, beside b's own sector data, is not taken for them,
// whether the folder source listed both at Attach or found them after: b
// loads whole and its next save writes its own file again, the other left
// as it was.
TEST_F(WorldSaveTest, SectorDataThereButUnreadableRefuseTheirWorldInOneLine)
{
    namespace fs = std::filesystem;
    auto const unreadable = [](std::string const& folder, char const* from, char const* to) {
        fs::copy_file(folder + "/" + from, folder + "/" + to, fs::copy_options::overwrite_existing);
        fs::permissions(folder + "/" + to, fs::perms::none);
    };
    struct Case
    {
        char const* what;
        // Done to b's saved pair in its folder.
        std::function<void(std::string const& folder)> make;
        // Whether two names differ only in case.
        bool spelling;
        // Whether the folder source is attached after `make`, listing what
        // it made, rather than before.
        bool listed;
        // The refusal's reason; none where b loads whole.
        char const* reason;
        // Whether b.sd are left as they are and a read of them fails, as on
        // a disk that cannot give them back.
        bool failedRead = false;
    } const cases[] = {
        {"b.sd without read permission", [](std::string const& f) { fs::permissions(f + "/b.sd", fs::perms::none); },
         false, false, "permission denied"},
        {"a pipe at b.sd",
         [](std::string const& f) {
             fs::remove(f + "/b.sd");
             ASSERT_EQ(mkfifo((f + "/b.sd").c_str(), 0600), 0);
         },
         false, false, "not a file"},
        {"a folder at b.sd",
         [](std::string const& f) {
             fs::remove(f + "/b.sd");
             fs::create_directory(f + "/b.sd");
         },
         false, false, "not a file"},
        {"b's sector data only at B.SD, without read permission",
         [&](std::string const& f) {
             unreadable(f, "b.sd", "B.SD");
             fs::remove(f + "/b.sd");
         },
         true, false, "permission denied"},
        {"b's sector data only at B.SD, without read permission, listed at Attach",
         [&](std::string const& f) {
             unreadable(f, "b.sd", "B.SD");
             fs::remove(f + "/b.sd");
         },
         true, true, "permission denied"},
        {"a's sector data at B.SD, without read permission, beside b.sd",
         [&](std::string const& f) { unreadable(f, "a.sd", "B.SD"); }, true, false, nullptr},
        {"a's sector data at B.SD, without read permission, beside b.sd, both listed at Attach",
         [&](std::string const& f) { unreadable(f, "a.sd", "B.SD"); }, true, true, nullptr},
        {"b.sd that fail to read", [](std::string const&) {}, false, false, "Input/output error", true},
    };
    bool const tellsCase = TempFoldersTellNamesByCase();
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.spelling && !tellsCase)
            continue;
        GAME::Test::TempDir folder;
        std::string const path = folder.Path().string();
        auto const attach = [&] {
            m_fileSystem.RemoveSourcesFromPartition(FileSystem::PARTITION_0);
            return m_fileSystem.AddSource(FileSystem::PARTITION_0, path.c_str(), nullptr, false, false, false);
        };
        ASSERT_TRUE(attach());
        Fill(2, "b.wrl");
        ASSERT_TRUE(m_world.Save());
        std::optional<std::string> const sectors = GAME::Test::ReadFileContents(folder.File("b.sd"));
        Fill(1, "a.wrl");
        ASSERT_TRUE(m_world.Save());
        ASSERT_TRUE(Load("a.wrl").IsPairOf(1));
        c.make(path);
        ASSERT_TRUE(!c.listed || attach());
        std::vector<std::string> const before = GAME::Test::ListFolder(path);
        m_engine.ClearMessages();
        bool loaded = false;
        std::string const refusal =
            "World::Load(): b.wrl is not loaded: its sector data b.sd are there but cannot be read: ";
        // Never waiting for a pipe to open, nor for the test command's limit.
        GAME::Test::RunWithTimeOut(
            "a load of a world whose sector data are there but unreadable",
            [&] {
                // As the folder's owner, not as a root that reads anything.
                GAME::Test::UnprivilegedFiles const unprivileged;
                if (!c.failedRead) {
                    loaded = m_world.Load("b.wrl", false, false);
                    return;
                }
                // Each read of the load fails in turn, those of the world
                // file first, until one of b.sd's has.
                for (size_t reads = 0; reads < 1000; ++reads) {
                    m_engine.ClearMessages();
                    InjectFileFault(FileFault::FailedRead, reads);
                    loaded = m_world.Load("b.wrl", false, false);
                    InjectFileFault(FileFault::None);
                    std::vector<std::string> const errors = m_engine.ErrorLines();
                    if (loaded || (!errors.empty() && errors[0].starts_with(refusal)))
                        return;
                }
            },
            GAME::Test::kWaitLimit);
        if (c.reason != nullptr) {
            EXPECT_FALSE(loaded);
            EXPECT_EQ(m_engine.Messages().size(), 1u);
            EXPECT_EQ(m_engine.ErrorLines(), std::vector<std::string>{refusal + c.reason});
            EXPECT_EQ(m_world.GetFileName(), "a.wrl");
            EXPECT_TRUE(Holds().IsPairOf(1)) << Holds().Describe();
        } else {
            EXPECT_TRUE(loaded);
            EXPECT_TRUE(m_engine.Messages().empty()) << m_engine.Messages()[0].text;
            EXPECT_TRUE(Holds().IsPairOf(2)) << Holds().Describe();
            EXPECT_TRUE(m_world.Save());
            EXPECT_EQ(GAME::Test::ListFolder(path), before);
            EXPECT_EQ(GAME::Test::ReadFileContents(folder.File("b.sd")), sectors);
            EXPECT_TRUE(Load("b.wrl").IsPairOf(2));
        }
        EXPECT_EQ(GAME::Test::ListFolder(path), before);
        m_fileSystem.RemoveSourcesFromPartition(FileSystem::PARTITION_0);
    }
    if (!tellsCase)
        GTEST_SKIP() << "the rows whose names differ only in case did not run: the file system of the temporary "
                        "folder does not tell names by their case";
}

// A world file that is missing or cannot be read is refused in one line
// that names it and says why; the world stays as it was.
TEST_F(WorldSaveTest, AWorldFileThatCannotBeOpenedIsRefusedInOneLine)
{
    Fill(1, "a.wrl");
    ASSERT_TRUE(m_world.Save());
    Fill(2, "b.wrl");
    ASSERT_TRUE(m_world.Save());
    std::filesystem::permissions(m_dir.File("b.wrl"), std::filesystem::perms::none);
    ASSERT_TRUE(Load("a.wrl").IsPairOf(1));
    struct Case
    {
        char const* name;
        char const* reason;
    } const cases[] = {
        {"absent.wrl", "file not found"},
        {"b.wrl", "permission denied"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        m_engine.ClearMessages();
        bool loaded;
        {
            GAME::Test::UnprivilegedFiles const unprivileged;
            loaded = m_world.Load(c.name, false, false);
        }
        EXPECT_FALSE(loaded);
        std::vector<GAME::Test::RecordingEngine::Message> const lines = m_engine.Messages();
        EXPECT_EQ(lines.size(), 1u);
        if (!lines.empty()) {
            EXPECT_EQ(lines[0].priority, LOG_ERROR);
            EXPECT_NE(lines[0].text.find(std::string("World::Load(): ") + c.name + " is not loaded"), std::string::npos)
                << lines[0].text;
            EXPECT_NE(lines[0].text.find(c.reason), std::string::npos) << lines[0].text;
        }
        EXPECT_EQ(m_world.GetFileName(), "a.wrl");
        ASSERT_EQ(m_world.GetNumRegions(), kRegions);
        EXPECT_EQ(m_world.GetRegion(0)->GetName(), RegionName(1, 0));
        EXPECT_EQ(m_engine.GetSectorDataManager()->GetNumSectorData(SECTOR_DATA_FOG), SectorRecords(1));
    }
    std::filesystem::permissions(m_dir.File("b.wrl"), std::filesystem::perms::owner_read);
}

// A world below another account's folder in a folder every account may
// write is refused in one line, which names that folder and why it is not
// used: the world's files left alone for it are not said again. The other
// account's folder is the test's own, counted as another's through the
// stand-in accounts the rules take, so that it runs without root.
TEST_F(WorldSaveTest, AWorldBelowAnotherAccountsFolderIsRefusedSayingEachThingOnce)
{
    std::string const folder = m_dir.File("shared");
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    std::filesystem::permissions(folder, std::filesystem::perms::all | std::filesystem::perms::sticky_bit);
    Fill(1, "shared/theirs/w.wrl");
    ASSERT_TRUE(m_world.Save());
    m_world.Unload();
    m_engine.ClearMessages();
    bool loaded;
    {
        GAME::Test::StandInAccounts const accounts(GAME::Test::kStandInAccount, GAME::Test::kStandInFolderOwner,
                                                   folder.c_str());
        loaded = m_world.Load("shared/theirs/w.wrl", false, false);
    }
    EXPECT_FALSE(loaded);
    std::vector<GAME::Test::RecordingEngine::Message> const lines = m_engine.Messages();
    std::string all;
    for (auto const& line : lines)
        all += "\n  " + line.text;
    ASSERT_EQ(lines.size(), 1u) << all;
    EXPECT_NE(lines[0].text.find("'" + folder + "/theirs' is not used: another account put it there"),
              std::string::npos)
        << all;
}

// A world whose one file would be its own sector data, by its name
// ("castle.sd", in any case) or by where the player's own link leads (the
// world file a link to its sector data, whether that is there yet or not or
// by another path, or its sector data a link to the world file), is refused
// by a save in one line, with nothing written, and by a load in one line,
// with the world left as it was.
TEST_F(WorldSaveTest, AWorldWhoseFileWouldBeItsOwnSectorDataIsNeitherSavedNorLoaded)
{
    namespace fs = std::filesystem;
    Fill(1);
    ASSERT_TRUE(m_world.Save());
    fs::create_directories(m_dir.File("maps"));
    struct Case
    {
        char const* how;
        char const* name;
        char const* sectors;
        // The link and where it leads; none where the world's own name is
        // the file.
        char const* link;
        char const* target;
        // The saved file copied where the name leads first, as a copy would
        // put it there; none: it leads nowhere yet.
        char const* copied;
    } const cases[] = {
        {"named as its sector data", "castle.sd", "castle.sd", nullptr, nullptr, kWorldFile},
        {"named as its sector data in another case", "maps/Castle.SD", "maps/Castle.sd", nullptr, nullptr, kWorldFile},
        {"a link to its sector data", "castle.wrl", "castle.sd", "castle.wrl", "castle.sd", kSectorFile},
        {"a link to its sector data, not there yet", "keep.wrl", "keep.sd", "keep.wrl", "keep.sd", nullptr},
        {"a link to its sector data by another path", "maps/tower.wrl", "maps/tower.sd", "maps/tower.wrl",
         "../maps/./tower.sd", kSectorFile},
        {"its sector data a link to it", "gate.wrl", "gate.sd", "gate.sd", "gate.wrl", kWorldFile},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.how) + ": " + c.name);
        std::string const leadsTo =
            c.link == nullptr ? m_dir.File(c.name) : (fs::path(m_dir.File(c.link)).parent_path() / c.target).string();
        if (c.copied != nullptr)
            fs::copy_file(m_dir.File(c.copied), leadsTo, fs::copy_options::overwrite_existing);
        if (c.link != nullptr)
            fs::create_symlink(c.target, m_dir.File(c.link));
        std::optional<std::string> const held = GAME::Test::ReadFileContents(leadsTo);
        std::vector<std::string> const before = GAME::Test::ListFolder(m_dir.Path());
        std::vector<std::string> const beforeMaps = GAME::Test::ListFolder(m_dir.File("maps"));

        Fill(2, c.name);
        m_engine.ClearMessages();
        EXPECT_FALSE(m_world.Save());
        EXPECT_EQ(m_engine.Messages().size(), 1u);
        EXPECT_EQ(m_engine.ErrorLines(),
                  std::vector<std::string>{std::string("World::Save(): ") + c.name +
                                           " is not written: its sector data would be that same file (" + c.sectors +
                                           ")"});
        EXPECT_EQ(GAME::Test::ListFolder(m_dir.Path()), before);
        EXPECT_EQ(GAME::Test::ListFolder(m_dir.File("maps")), beforeMaps);
        EXPECT_EQ(GAME::Test::ReadFileContents(leadsTo), held);
        EXPECT_TRUE(c.link == nullptr || fs::is_symlink(m_dir.File(c.link)));

        ASSERT_TRUE(Load().IsPairOf(1));
        m_engine.ClearMessages();
        EXPECT_FALSE(m_world.Load(c.name, false, false));
        EXPECT_EQ(m_engine.Messages().size(), 1u);
        EXPECT_EQ(m_engine.ErrorLines(),
                  std::vector<std::string>{std::string("World::Load(): ") + c.name +
                                           " is not loaded: its sector data would be that same file (" + c.sectors +
                                           ")"});
        EXPECT_EQ(m_world.GetFileName(), kWorldFile);
        EXPECT_EQ(m_engine.GetSectorDataManager()->GetNumSectorData(SECTOR_DATA_FOG), SectorRecords(1));
        EXPECT_EQ(GAME::Test::ListFolder(m_dir.Path()), before);
    }
}

// A world whose name an earlier folder source holds as a folder is saved in
// the next source that takes it, and its sector data beside it there, not in
// the earlier source, which would take a file of their name: the pair is
// whole where the world file is.
TEST_F(WorldSaveTest, TheSectorDataOfASaveGoWhereItsWorldFileGoes)
{
    namespace fs = std::filesystem;
    GAME::Test::TempDir earlier;
    fs::create_directory(earlier.File(kWorldFile));
    ASSERT_TRUE(m_fileSystem.AddSource(FileSystem::PARTITION_0, earlier.Path().c_str(), nullptr, false, false, false));
    Fill(1);
    m_engine.ClearMessages();
    EXPECT_TRUE(m_world.Save());
    EXPECT_EQ(m_engine.ErrorLines(), std::vector<std::string>{});
    EXPECT_EQ(GAME::Test::ListFolder(earlier.Path().string()), std::vector<std::string>{kWorldFile});
    EXPECT_EQ(GAME::Test::ListFolder(m_dir.Path()), (std::vector<std::string>{kSectorFile, kWorldFile}));
    m_fileSystem.RemoveSourcesFromPartition(FileSystem::PARTITION_0);
    EXPECT_TRUE(Load().IsPairOf(1));
}

// A link another account put at the sector data's name alone, in a sticky
// folder every account may write, refuses the save, and its one line says
// that the link is not followed, not that a lock or a missing world file
// failed it. Through the stand-in accounts without root; with another account for
// real too where root is there.
TEST_F(WorldSaveTest, ASaveRefusedForAnotherAccountsLinkAtItsSectorDataSaysWhy)
{
    namespace fs = std::filesystem;
    GAME::Test::TempDir elsewhere;
    std::string const victim = elsewhere.File("player.sd");
    ASSERT_TRUE(GAME::Test::WriteFileContents(victim, "the player's"));
    // The other account reaches the rows' folders.
    fs::permissions(m_dir.Path(), fs::perms::owner_all | fs::perms::others_exec);
    char const* skipped = nullptr;
    for (bool const real : {false, true}) {
        SCOPED_TRACE(real ? "another account for real" : "the stand-in accounts");
        std::string const folder = real ? "real" : "standin";
        std::string const link = m_dir.File(folder + "/w.sd");
        ASSERT_TRUE(fs::create_directory(m_dir.File(folder)));
        fs::permissions(m_dir.File(folder), fs::perms::all | fs::perms::sticky_bit);
        if (real && !GAME::Test::OtherAccountMayWriteIn(m_dir.File(folder), skipped))
            continue;
        if (real)
            ASSERT_TRUE(GAME::Test::RunAsOtherAccount([&] { return symlink(victim.c_str(), link.c_str()) == 0; }));
        else
            fs::create_symlink(victim, link);
        Fill(2, (folder + "/w.wrl").c_str());
        m_engine.ClearMessages();
        bool saved;
        {
            GAME::Test::StandInAccounts const accounts(real ? kRealFileAccount : GAME::Test::kStandInAccount,
                                                       real ? kRealFileAccount : GAME::Test::kStandInFolderOwner);
            saved = m_world.Save();
        }
        EXPECT_FALSE(saved);
        std::vector<std::string> const said = SaidAbout(m_dir.File(folder));
        ASSERT_EQ(said.size(), 1u);
        EXPECT_NE(said[0].find("'" + link + "' is not followed"), std::string::npos) << said[0];
        EXPECT_EQ(GAME::Test::ReadFileContents(victim), "the player's");
        EXPECT_EQ(GAME::Test::ListFolder(elsewhere.Path().string()), std::vector<std::string>{"player.sd"});
        EXPECT_EQ(GAME::Test::ListFolder(m_dir.File(folder)), std::vector<std::string>{"w.sd"});
    }
    if (skipped != nullptr)
        GTEST_SKIP() << "the row with another account for real did not run: " << skipped;
}

// A save that fails says so in one line that names the world and the
// system's reason, wherever it failed.
TEST_F(WorldSaveTest, AFailedSaveIsSaidInOneLineWithItsReason)
{
    Fill(1);
    ASSERT_TRUE(m_world.Save());
    std::filesystem::create_directory(m_dir.File("readonly"));
    std::filesystem::permissions(m_dir.File("readonly"),
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    struct Case
    {
        char const* what;
        char const* name;
        FileFault fault;
        size_t count;
        char const* reason;
    } const cases[] = {
        {"a full disk", kWorldFile, FileFault::ShortWrite, 1000, "No space left on device"},
        {"a failed flush", kWorldFile, FileFault::FailedSync, 0, "Input/output error"},
        {"a failed rename", kWorldFile, FileFault::FailedRename, 0, "Input/output error"},
        {"the last rename failed", kWorldFile, FileFault::FailedRename, 2, "Input/output error"},
        {"a read-only folder", "readonly/saved.wrl", FileFault::None, 0, "Permission denied"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Fill(2, c.name);
        m_engine.ClearMessages();
        bool saved;
        {
            GAME::Test::UnprivilegedFiles const unprivileged;
            InjectFileFault(c.fault, c.count);
            saved = m_world.Save();
            InjectFileFault(FileFault::None);
        }
        EXPECT_FALSE(saved);
        std::vector<std::string> const errors = m_engine.ErrorLines();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find("saved.wrl"), std::string::npos) << errors[0];
        EXPECT_NE(errors[0].find(c.reason), std::string::npos) << errors[0];
        if (c.name == std::string(kWorldFile)) {
            Found const found = Load();
            EXPECT_TRUE(found.IsPairOf(1) || found.IsPairOf(2)) << found.Describe();
        }
    }
    std::filesystem::permissions(m_dir.File("readonly"), std::filesystem::perms::owner_all);
}

using GAME::Test::ReadByte;

// A child process saves world after world, each a generation of its own, and
// is killed at a random moment; each of 100 kills leaves the world and its
// sector data of one save: the last whole one before the kill, or a later
// one.
TEST_F(WorldSaveTest, SavesKilledAtRandomMomentsLeaveTheOldWorldAndSectorDataOrTheNew)
{
    Fill(1);
    ASSERT_TRUE(m_world.Save());
    // The kills spread over two saves' time from the child's start.
    auto const started = std::chrono::steady_clock::now();
    int saved = 1;
    for (int i = 0; i < 4; ++i) {
        Fill(++saved);
        ASSERT_TRUE(m_world.Save());
    }
    auto const spread = (std::chrono::steady_clock::now() - started) / 2;
    unsigned const seed = std::random_device()();
    std::mt19937 random(seed);
    std::uniform_int_distribution<int64_t> moment(
        0, std::chrono::duration_cast<std::chrono::microseconds>(spread).count());

    constexpr int kRounds = 100;
    int pairs = 0;
    int mixed = 0;
    std::string wrong;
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
            for (int generation = saved + 1; std::chrono::steady_clock::now() < end; ++generation) {
                Fill(generation);
                m_world.Save();
            }
            _exit(0);
        }
        close(ends[1]);
        bool const running = ReadByte(ends[0]);
        close(ends[0]);
        // Not a bet on timing: any moment must leave one save's pair; the
        // random one only spreads the kills over every step of the saves.
        if (running)
            std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(running) << "the saving process did not start";
        Found const found = Load();
        bool const pair = found.IsPair() && found.world >= saved;
        pairs += pair;
        mixed += found.world >= 0 && found.sectors >= 0 && found.world != found.sectors;
        if (!pair)
            wrong += "\n  round " + std::to_string(round) + ", after save " + std::to_string(saved) + ": " +
                     found.Describe();
        saved = std::max(saved, found.world);
    }
    EXPECT_EQ(pairs, kRounds) << pairs << " of " << kRounds
                              << " kills left the world and sector data of one save (seed " << seed << "), " << mixed
                              << " a world beside another save's sector data:" << wrong;
    std::printf("%d of %d killed saves left the world and sector data of one save; %d mixed two saves\n", pairs,
                kRounds, mixed);
}

// What a saving child holds its save at: the rename that puts the sector
// data in place, after the world file was made ready.
struct HeldAtSectorRename
{
    int told;
    int resume;
};

void HoldAtSectorRename(char const* step, void* context)
{
    auto const& held = *static_cast<HeldAtSectorRename const*>(context);
    std::string const line(step);
    std::string const end = std::string("/") + kSectorFile;
    if (line.compare(0, 7, "rename ") != 0 || line.size() < end.size() ||
        line.compare(line.size() - end.size(), end.size(), end) != 0)
        return;
    char byte = 'h';
    if (write(held.told, &byte, 1) != 1 || read(held.resume, &byte, 1) != 1)
        _exit(2);
}

// Another process's save held between its world file made ready and its
// sector data put in place: a load meanwhile is refused, with the reason, or
// waits for it, and so is a save, neither touching a file of the pair; the
// held save then puts its whole pair in place, which the load that waited
// finds.
TEST_F(WorldSaveTest, ASaveHeldBetweenItsRenamesKeepsOtherProcessesOffItsPair)
{
    Fill(1);
    ASSERT_TRUE(m_world.Save());
    Fill(2);
    int resume[2];
    ASSERT_EQ(pipe(resume), 0);
    int told = -1;
    pid_t const pid = GAME::Test::ForkWithPipe(told);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(resume[1]);
        HeldAtSectorRename held{told, resume[0]};
        SetFileStepHook(&HoldAtSectorRename, &held);
        _exit(m_world.Save() ? 0 : 1);
    }
    GAME::Test::ChildProcess saver(pid);
    close(resume[0]);
    ASSERT_TRUE(ReadByte(told)) << "the save did not reach its sector data's rename";
    close(told);
    std::vector<std::string> const held = GAME::Test::ListFolder(m_dir.Path());
    EXPECT_EQ(held.size(), 4u) << "the pair, the world file made ready and the staged sector data, and no lock file";

    // Without waiting: refused, with the reason, every file left as it is.
    SetReplacementPairPatience(0);
    m_engine.ClearMessages();
    Found const refused = Load();
    std::vector<std::string> const loadErrors = m_engine.ErrorLines();
    Fill(3);
    m_engine.ClearMessages();
    bool const savedMeanwhile = m_world.Save();
    std::vector<std::string> const saveErrors = m_engine.ErrorLines();
    SetReplacementPairPatience(kDefaultPairPatienceMilliseconds);
    EXPECT_LT(refused.world, 0) << refused.Describe();
    EXPECT_FALSE(savedMeanwhile);
    for (auto const* errors : {&loadErrors, &saveErrors}) {
        ASSERT_FALSE(errors->empty());
        EXPECT_NE((*errors)[0].find("another save or load of it is under way"), std::string::npos) << (*errors)[0];
    }
    EXPECT_EQ(GAME::Test::ListFolder(m_dir.Path()), held);

    // Waiting: the load holds off until the held save has its pair in place.
    SetReplacementPairPatience(static_cast<uint32_t>(std::chrono::milliseconds(GAME::Test::kWaitLimit).count()));
    Found waited;
    std::thread loader([&] { waited = Load(); });
    char const go = 'g';
    EXPECT_EQ(write(resume[1], &go, 1), 1);
    loader.join();
    close(resume[1]);
    SetReplacementPairPatience(kDefaultPairPatienceMilliseconds);
    EXPECT_EQ(saver.Wait(), 0) << "the held save did not put its pair in place";
    EXPECT_TRUE(waited.IsPairOf(2)) << waited.Describe();
    EXPECT_TRUE(Load().IsPairOf(2));
    EXPECT_EQ(GAME::Test::ListFolder(m_dir.Path()), (std::vector<std::string>{kSectorFile, kWorldFile}));
}

// A save waits one patience for its pair, its recovery's wait and its
// commit's together: kept waiting 6 s of its 10 before its recovery, it has
// 4 s left for its commit, which a holder keeps waiting past them. The save
// is refused with the reason, the saved pair as it was.
TEST_F(WorldSaveTest, ASaveWaitsOnePatienceForItsRecoveryAndItsCommit)
{
    Fill(1);
    ASSERT_TRUE(m_world.Save());
    Fill(2);
    std::string const world = m_dir.File(kWorldFile);
    GAME::Test::HeldPairClock clock;
    GAME::Test::LockStepGate gate(2);
    ReplacementPairLock holder;
    ASSERT_TRUE(holder.Acquire(world.c_str(), ReplacementPairLock::Use::Change));
    m_engine.ClearMessages();
    bool saved = true;
    std::thread saver([&] {
        gate.Watch();
        saved = m_world.Save();
    });
    // Held before its commit takes the pair, which the holder has again.
    bool const waited = GAME::Test::WaitTwice(
        clock, gate, saver.get_id(), holder,
        [&] { return holder.Acquire(world.c_str(), ReplacementPairLock::Use::Change); }, 6000, 5000);
    holder.Release();
    saver.join();
    ASSERT_TRUE(waited) << "the save did not wait where the test held it";
    EXPECT_FALSE(saved);
    std::vector<std::string> const errors = m_engine.ErrorLines();
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors[0].find("another save or load of it is under way"), std::string::npos) << errors[0];
    EXPECT_TRUE(Load().IsPairOf(1));
    EXPECT_EQ(GAME::Test::ListFolder(m_dir.Path()), (std::vector<std::string>{kSectorFile, kWorldFile}));
}

// A child process that saves the world, generation after generation from
// `first` on, until `running` has passed; it says through the pipe it is
// given the reading end of when it starts, and at its end how many saves it
// made and how many failed.
pid_t StartWorldSaver(std::function<bool(int generation)> const& save, int first,
                      std::chrono::steady_clock::duration running, int& fromSaver)
{
    pid_t const child = GAME::Test::ForkWithPipe(fromSaver);
    if (child != 0)
        return child;
    int32_t counts[2] = {0, 0};
    char const start = 's';
    if (write(fromSaver, &start, 1) != 1)
        _exit(1);
    auto const end = std::chrono::steady_clock::now() + running;
    for (int generation = first; std::chrono::steady_clock::now() < end; generation += 2) {
        ++counts[0];
        counts[1] += !save(generation);
    }
    _exit(write(fromSaver, counts, sizeof(counts)) == sizeof(counts) ? 0 : 1);
}

// A load waits one patience for its pair, however many sources it recovers
// it in: kept waiting 6 s of its 10 in a folder source before the world's
// own, which holds its sector data alone, it has 4 s left for the world's
// folder, which a holder keeps it waiting past them. The load is refused
// with the reason; the next finds the pair.
TEST_F(WorldSaveTest, ALoadWaitsOnePatienceForItsPairInEverySourceItRecovers)
{
    Fill(1);
    ASSERT_TRUE(m_world.Save());
    GAME::Test::TempDir earlier;
    std::filesystem::copy_file(m_dir.File(kSectorFile), earlier.File(kSectorFile));
    ASSERT_TRUE(m_fileSystem.AddSource(FileSystem::PARTITION_0, earlier.Path().c_str(), nullptr, false, false, false));
    GAME::Test::HeldPairClock clock;
    GAME::Test::LockStepGate gate(2);
    ReplacementPairLock holder;
    ASSERT_TRUE(holder.Acquire(earlier.File(kWorldFile).c_str(), ReplacementPairLock::Use::Change));
    ReplacementPairLock worldsHolder;
    m_engine.ClearMessages();
    Found found{1, 1};
    std::thread loader([&] {
        gate.Watch();
        found = Load();
    });
    bool const waited = GAME::Test::WaitTwice(
        clock, gate, loader.get_id(), holder,
        [&] { return worldsHolder.Acquire(m_dir.File(kWorldFile).c_str(), ReplacementPairLock::Use::Change); }, 6000,
        5000);
    worldsHolder.Release();
    loader.join();
    ASSERT_TRUE(waited) << "the load did not wait where the test held it";
    EXPECT_LT(found.world, 0) << found.Describe();
    std::vector<std::string> const errors = m_engine.ErrorLines();
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors[0].find("another save or load of it is under way"), std::string::npos) << errors[0];
    EXPECT_TRUE(Load().IsPairOf(1));
    m_fileSystem.RemoveSourcesFromPartition(FileSystem::PARTITION_0);
}

// Two processes save one world, each its own generations, while this one
// loads it over and over: every load finds the world and sector data of one
// save, none is refused, no save fails, and the pair left at the end is
// whole. Runs 3 seconds; ENGINE_WORLD_STRESS_SECONDS sets another length.
TEST_F(WorldSaveTest, TwoProcessesSavingOneWorldWhileAThirdLoadsItNeverMixTwoSaves)
{
    char const* const seconds = std::getenv("ENGINE_WORLD_STRESS_SECONDS");
    auto const length = std::chrono::seconds(seconds != nullptr && std::atoi(seconds) > 0 ? std::atoi(seconds) : 3);
    Fill(1);
    ASSERT_TRUE(m_world.Save());
    auto const save = [&](int generation) { return SaveGeneration(generation); };
    int fromSavers[2] = {-1, -1};
    pid_t const pids[2] = {StartWorldSaver(save, 1000, length, fromSavers[0]),
                           StartWorldSaver(save, 1001, length, fromSavers[1])};
    ASSERT_GT(pids[0], 0);
    ASSERT_GT(pids[1], 0);
    GAME::Test::ChildProcess savers[2] = {GAME::Test::ChildProcess(pids[0]), GAME::Test::ChildProcess(pids[1])};
    bool running = ReadByte(fromSavers[0]) && ReadByte(fromSavers[1]);
    LoadTally const tally = LoadUntil(running, std::chrono::steady_clock::now() + length);
    int32_t counts[2][2] = {};
    for (int i = 0; i < 2; ++i) {
        running = GAME::Test::ReadFromPipe(fromSavers[i], counts[i], sizeof(counts[i])) && running;
        close(fromSavers[i]);
        EXPECT_EQ(savers[i].Wait(), 0);
    }
    ASSERT_TRUE(running) << "a saving process did not run to its end";
    Found const last = Load();
    EXPECT_EQ(tally.mixed, 0) << tally.mixed << " of " << tally.loads << " loads mixed two saves:" << tally.wrong;
    EXPECT_EQ(tally.refused, 0) << tally.refused << " of " << tally.loads << " loads were refused:" << tally.wrong;
    EXPECT_EQ(counts[0][1] + counts[1][1], 0) << "saves failed";
    EXPECT_GT(counts[0][0], 0);
    EXPECT_GT(counts[1][0], 0);
    EXPECT_GT(tally.loads, 0);
    EXPECT_TRUE(last.IsPair() && last.world >= 1000) << last.Describe();
    EXPECT_EQ(GAME::Test::ListFolder(m_dir.Path()), (std::vector<std::string>{kSectorFile, kWorldFile}));
    std::printf("%d loads while two processes saved one world %d and %d times (%d and %d failed): %d mixed, %d "
                "refused\n",
                tally.loads, counts[0][0], counts[1][0], counts[0][1], counts[1][1], tally.mixed, tally.refused);
}

// A host with a folder source before the world's own loads the world while
// another process, whose only source is the world's folder, saves it over
// and over for a second and a half: every load reads both files where it
// holds the pair's lock and finds the world and sector data of one save, none
// is refused, and nothing is made in the earlier folder.
TEST_F(WorldSaveTest, AWorldInASecondFolderSourceLoadsOneSaveWhileAnotherProcessSavesIt)
{
    auto const length = std::chrono::milliseconds(1500);
    Fill(1);
    ASSERT_TRUE(m_world.Save());
    int fromSaver = -1;
    pid_t const pid =
        StartWorldSaver([&](int generation) { return SaveGeneration(generation); }, 1000, length, fromSaver);
    ASSERT_GT(pid, 0);
    GAME::Test::ChildProcess saver(pid);
    GAME::Test::TempDir earlier;
    ASSERT_TRUE(m_fileSystem.AddSource(FileSystem::PARTITION_0, earlier.Path().c_str(), nullptr, false, false, false));
    bool running = ReadByte(fromSaver);
    LoadTally const tally = LoadUntil(running, std::chrono::steady_clock::now() + length);
    int32_t saves[2] = {0, 0};
    running = GAME::Test::ReadFromPipe(fromSaver, saves, sizeof(saves)) && running;
    close(fromSaver);
    EXPECT_EQ(saver.Wait(), 0);
    ASSERT_TRUE(running) << "the saving process did not run to its end";
    Found const last = Load();
    m_fileSystem.RemoveSourcesFromPartition(FileSystem::PARTITION_0);
    EXPECT_EQ(tally.mixed, 0) << tally.mixed << " of " << tally.loads << " loads mixed two saves:" << tally.wrong;
    EXPECT_EQ(tally.refused, 0) << tally.refused << " of " << tally.loads << " loads were refused:" << tally.wrong;
    EXPECT_GT(tally.loads, 0);
    EXPECT_GT(saves[0], 0);
    EXPECT_EQ(saves[1], 0) << "saves failed";
    EXPECT_TRUE(last.IsPair() && last.world >= 1000) << last.Describe();
    EXPECT_EQ(GAME::Test::ListFolder(earlier.Path().string()), std::vector<std::string>{});
    std::printf("%d loads through two folder sources while another process saved the world in the second %d times "
                "(%d failed): %d mixed, %d refused\n",
                tally.loads, saves[0], saves[1], tally.mixed, tally.refused);
}

// A link at the world file's ready name, into another folder, or a second
// name of a file there, is none of a save's: a load leaves it and the world
// alone, and a save writes the world where it always did, never through the
// link.
TEST_F(WorldSaveTest, ALinkAtTheWorldFilesReadyNameIsLeftAlone)
{
    Fill(1);
    ASSERT_TRUE(m_world.Save());
    GAME::Test::TempDir elsewhere;
    std::string const victim = elsewhere.File("other.wrl");
    ASSERT_TRUE(GAME::Test::WriteFileContents(victim, "another world"));
    std::string const link = m_dir.File(std::string(kWorldFile) + ".abcdefghij.new");
    struct Case
    {
        char const* what;
        std::function<void()> make;
    } const cases[] = {
        {"a symbolic link", [&] { std::filesystem::create_symlink(victim, link); }},
        {"a hard link", [&] { std::filesystem::create_hard_link(victim, link); }},
    };
    int generation = 1;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        c.make();
        std::string const world = *GAME::Test::ReadFileContents(m_dir.File(kWorldFile));
        EXPECT_TRUE(Load().IsPairOf(generation));
        EXPECT_FALSE(std::filesystem::is_symlink(m_dir.File(kWorldFile)));
        EXPECT_EQ(GAME::Test::ReadFileContents(m_dir.File(kWorldFile)), world);
        EXPECT_TRUE(std::filesystem::equivalent(link, victim));
        Fill(++generation);
        ASSERT_TRUE(m_world.Save());
        EXPECT_TRUE(Load().IsPairOf(generation));
        EXPECT_TRUE(std::filesystem::equivalent(link, victim));
        EXPECT_EQ(GAME::Test::ReadFileContents(victim), "another world");
        EXPECT_EQ(GAME::Test::ListFolder(elsewhere.Path().string()), std::vector<std::string>{"other.wrl"});
        std::filesystem::remove(link);
    }
}

// The test's folder as a folder of one account that other accounts may read
// but not write, its files readable by all; the umask as it was afterwards.
class SharedFolder
{
public:
    explicit SharedFolder(std::string const& folder) : m_mask(022)
    {
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                                 std::filesystem::perms::group_exec |
                                                 std::filesystem::perms::others_read |
                                                 std::filesystem::perms::others_exec);
    }
    SharedFolder(SharedFolder const&) = delete;
    SharedFolder& operator=(SharedFolder const&) = delete;

private:
    GAME::Test::FileCreationMask const m_mask;
};

// Starts a child that becomes another account, which may read the test's
// folder but not write it, and runs `loads` there; it says 's' through the
// pipe when it has become that account and can read the world file, 'x'
// when it cannot.
pid_t StartOtherAccount(std::string const& worldPath, std::function<void(int pipe)> const& loads, int& fromChild)
{
    pid_t const child = GAME::Test::ForkWithPipe(fromChild);
    if (child != 0)
        return child;
    bool const become = GAME::Test::BecomeOtherAccount() && access(worldPath.c_str(), R_OK) == 0 &&
                        access(worldPath.c_str(), W_OK) != 0;
    char const said = become ? 's' : 'x';
    if (write(fromChild, &said, 1) != 1 || !become)
        _exit(1);
    loads(fromChild);
    _exit(0);
}

// Starts the other account's child and reads its first byte; the reason to
// skip with when it could not become that account.
char const* OtherAccountStarted(pid_t pid, int fromChild)
{
    char said = 0;
    if (pid <= 0 || !GAME::Test::ReadFromPipe(fromChild, &said, 1))
        return "a child of another account did not start";
    return said == 's' ? nullptr : "another account cannot become, read and not write the test's folder here";
}

// The folder's owner saves the world over and over while another account,
// which may read the folder but not write it, loads it for two seconds:
// every load finds the world and sector data of one save and none is
// refused.
TEST_F(WorldSaveTest, AnotherAccountLoadingWhileTheOwnerSavesNeverMixesTwoSaves)
{
    char const* reason = nullptr;
    if (!GAME::Test::CanBecomeOtherAccount(reason))
        GTEST_SKIP() << reason;
    SharedFolder const shared(m_dir.Path());
    auto const length = std::chrono::seconds(2);
    Fill(1);
    ASSERT_TRUE(m_world.Save());
    int fromSaver = -1;
    pid_t const saverPid =
        StartWorldSaver([&](int generation) { return SaveGeneration(generation); }, 1000, length, fromSaver);
    ASSERT_GT(saverPid, 0);
    GAME::Test::ChildProcess saver(saverPid);
    int fromLoader = -1;
    pid_t const loaderPid = StartOtherAccount(
        m_dir.File(kWorldFile),
        [&](int pipe) {
            // Loads, loads that found one save's pair, mixed, refused.
            int32_t counts[4] = {0, 0, 0, 0};
            auto const end = std::chrono::steady_clock::now() + length;
            while (std::chrono::steady_clock::now() < end) {
                Found const found = Load();
                ++counts[0];
                counts[1] += found.IsPair();
                counts[2] += found.world >= 0 && !found.IsPair();
                counts[3] += found.world < 0;
            }
            if (write(pipe, counts, sizeof(counts)) != sizeof(counts))
                _exit(1);
        },
        fromLoader);
    GAME::Test::ChildProcess loader(loaderPid);
    if (char const* why = OtherAccountStarted(loaderPid, fromLoader))
        GTEST_SKIP() << why;
    bool const saving = ReadByte(fromSaver);
    int32_t loads[4] = {0, 0, 0, 0};
    bool const loaded = GAME::Test::ReadFromPipe(fromLoader, loads, sizeof(loads));
    int32_t saves[2] = {0, 0};
    bool const saved = GAME::Test::ReadFromPipe(fromSaver, saves, sizeof(saves));
    close(fromLoader);
    close(fromSaver);
    EXPECT_EQ(loader.Wait(), 0);
    EXPECT_EQ(saver.Wait(), 0);
    ASSERT_TRUE(saving && loaded && saved) << "the saving or the loading process did not run to its end";
    EXPECT_EQ(loads[2], 0) << loads[2] << " of " << loads[0] << " loads mixed two saves";
    EXPECT_EQ(loads[3], 0) << loads[3] << " of " << loads[0] << " loads were refused";
    EXPECT_GT(loads[1], 0);
    EXPECT_GT(saves[0], 0);
    EXPECT_EQ(saves[1], 0) << "saves failed";
    Found const last = Load();
    EXPECT_TRUE(last.IsPair() && last.world >= 1000) << last.Describe();
    std::printf("%d loads by another account while the owner saved %d times (%d failed): %d whole, %d mixed, %d "
                "refused\n",
                loads[0], saves[0], saves[1], loads[1], loads[2], loads[3]);
}

// What a child of the test told, running as `account` (its own where that
// is the test's): what `work` returned, bytes a pipe carries as they are;
// nullopt when the child did not tell within the wait limit (it waited for
// a file to open, and is killed).
template <typename Told> std::optional<Told> ToldWithinWaitLimit(uid_t account, std::function<Told()> const& work)
{
    static_assert(std::is_trivially_copyable_v<Told>);
    int fromChild = -1;
    pid_t const pid = GAME::Test::ForkWithPipe(fromChild);
    if (pid == 0) {
        if (account != geteuid() && !GAME::Test::BecomeAccount(account))
            _exit(1);
        Told const told = work();
        _exit(write(fromChild, &told, sizeof(told)) == static_cast<ssize_t>(sizeof(told)) ? 0 : 1);
    }
    GAME::Test::ChildProcess child(pid);
    Told told{};
    bool const received = pid > 0 && GAME::Test::ReadFromPipe(fromChild, &told, sizeof(told));
    if (pid > 0)
        close(fromChild);
    if (!received)
        return std::nullopt;
    return told;
}

// The save each file of a world came from, or for a settings file the
// generation it holds in both, as a child running as `account` found it.
std::optional<Found> FoundWithinWaitLimit(uid_t account, std::function<Found()> const& work)
{
    return ToldWithinWaitLimit(account, work);
}

// The settings of a generation, as a settings file holds them.
std::string SettingsOf(int generation)
{
    return "generation " + std::to_string(generation) + "\n";
}

// Reads a settings file as the options do, and says the generation it holds.
Found LoadSettings(std::string const& path)
{
    PrepareAtomicRead(path.c_str());
    std::unique_ptr<uint8_t[]> bytes;
    size_t length = 0;
    if (!ReadWholeFile(path.c_str(), bytes, length))
        return Found{};
    std::string const text(reinterpret_cast<char const*>(bytes.get()), length);
    int const generation = text == SettingsOf(1) ? 1 : 666;
    return Found{generation, generation};
}

// What the other account may still do to the file at `path`: write into it.
bool WritesInto(uid_t account, std::string const& path)
{
    return GAME::Test::RunAsAccount(account, [&] {
        int const fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        bool const wrote = fd >= 0 && write(fd, "theirs", 6) == 6;
        if (fd >= 0)
            close(fd);
        return wrote;
    });
}

// Everything that reads what a pipe's writers put in it, without waiting.
std::string DrainPipe(int reader)
{
    std::string received;
    for (char bytes[4096]; reader >= 0;) {
        ssize_t const got = read(reader, bytes, sizeof(bytes));
        if (got <= 0)
            break;
        received.append(bytes, static_cast<size_t>(got));
    }
    if (reader >= 0)
        close(reader);
    return received;
}

// Makes, as `account`, its named pipe or its plain file with `bytes` at
// `path`, either of which every account may write; whether it did.
bool MakeTheirs(uid_t account, std::string const& path, bool pipe, std::string const& bytes)
{
    return RunAs(account, [&] {
        bool const made = pipe ? mkfifo(path.c_str(), 0666) == 0 : GAME::Test::MakeNewFile(path, bytes);
        return made && chmod(path.c_str(), 0666) == 0;
    });
}

// In a folder with the sticky bit that every account may write, the player's
// or root's (where the player is not root), what another account made there
// before the player's first save (a named pipe it reads, a plain file every
// account may write, its link or its folder at a folder on the way, or its
// folder or link where the player's own link leads) at the world's, the
// sector data's or a settings file's name: no byte of the player's reaches
// that account, nothing of the player's becomes writable by it, no save goes
// into its folder, no load is mixed, none gives what it put there and none
// waits for a file to open; a refusal is said in one line. The player's own
// pipe and own link on the way work as before.
TEST_F(WorldSaveTest, WhatAnotherAccountMadeInAFolderEveryAccountMayWriteNeitherTakesNorMixesASave)
{
    char const* reason = nullptr;
    if (!GAME::Test::CanBecomeOtherAccount(reason))
        GTEST_SKIP() << reason;
    namespace fs = std::filesystem;
    StickyFolderRows const sticky(m_dir.Path());
    enum class Target
    {
        World,
        Sectors,
        Settings,
    };
    enum class Made
    {
        TheirPipe,
        TheirFile,
        TheirLinkOnTheWay,
        TheirFolderOnTheWay,
        OwnPipe,
        OwnLinkOnTheWay,
        // The player's link at the file's name into a folder the other
        // account made after it ("w.wrl" to "dir/w.wrl").
        OwnLinkIntoTheirFolder,
        // The player's link on the way ("sub" to "sub2") to the other
        // account's link to its folder ("sub2" to "theirs").
        OwnLinkToTheirLink,
        // The working folder in the other account's folder ("theirs"), the
        // file named relative to it.
        TheirFolderAroundTheWorkingFolder,
    };
    struct Row
    {
        char const* what;
        Made made;
        Target target;
    };
    Row const rows[] = {
        {"their pipe at the world's name", Made::TheirPipe, Target::World},
        {"their pipe at the sector data's name", Made::TheirPipe, Target::Sectors},
        {"their pipe at the settings file's name", Made::TheirPipe, Target::Settings},
        {"their file at the world's name", Made::TheirFile, Target::World},
        {"their file at the sector data's name", Made::TheirFile, Target::Sectors},
        {"their file at the settings file's name", Made::TheirFile, Target::Settings},
        {"their link at a folder on the way to the world", Made::TheirLinkOnTheWay, Target::World},
        {"their link at a folder on the way to the settings file", Made::TheirLinkOnTheWay, Target::Settings},
        {"their folder on the way to the world", Made::TheirFolderOnTheWay, Target::World},
        {"their folder on the way to the settings file", Made::TheirFolderOnTheWay, Target::Settings},
        {"their folder where the player's link at the world's name leads", Made::OwnLinkIntoTheirFolder, Target::World},
        {"their folder where the player's link at the sector data's name leads", Made::OwnLinkIntoTheirFolder,
         Target::Sectors},
        {"their folder where the player's link at the settings file's name leads", Made::OwnLinkIntoTheirFolder,
         Target::Settings},
        {"their link where the player's link on the way to the world leads", Made::OwnLinkToTheirLink, Target::World},
        {"their link where the player's link on the way to the settings file leads", Made::OwnLinkToTheirLink,
         Target::Settings},
        {"their folder around the working folder, the settings file named relative",
         Made::TheirFolderAroundTheWorkingFolder, Target::Settings},
        // As ever:
        {"the player's pipe at the world's name", Made::OwnPipe, Target::World},
        {"the player's pipe at the settings file's name", Made::OwnPipe, Target::Settings},
        {"the player's link at a folder on the way to the world", Made::OwnLinkOnTheWay, Target::World},
        {"the player's link at a folder on the way to the settings file", Made::OwnLinkOnTheWay, Target::Settings},
    };
    Fill(666, "theirs.wrl");
    ASSERT_TRUE(m_world.Save());
    std::string const theirWorld = *GAME::Test::ReadFileContents(m_dir.File("theirs.wrl"));
    std::string const theirSectors = *GAME::Test::ReadFileContents(m_dir.File("theirs.sd"));
    int index = 0;
    for (Accounts const& who : StickyFolderAccounts()) {
        for (Row const& row : rows) {
            SCOPED_TRACE(std::string(row.what) + ", in " + who.what);
            std::string const caseName = "case" + std::to_string(index++);
            std::string const folder = m_dir.File(caseName);
            ASSERT_TRUE(StickyFolderRows::MakeFolder(folder));
            bool const onTheWay = row.made == Made::TheirLinkOnTheWay || row.made == Made::TheirFolderOnTheWay ||
                                  row.made == Made::OwnLinkOnTheWay || row.made == Made::OwnLinkToTheirLink;
            // Below their folder, a save would first make a folder of its own.
            std::string const within = caseName + (row.made == Made::TheirFolderOnTheWay ? "/maps/sub/"
                                                   : onTheWay                            ? "/maps/"
                                                                                         : "/");
            // Their folder, where what the player's link leads to would go.
            bool const relative = row.made == Made::TheirFolderAroundTheWorkingFolder;
            bool const theirsAtTheEnd = row.made == Made::OwnLinkIntoTheirFolder || relative;
            bool const intoTheirs =
                theirsAtTheEnd || row.made == Made::OwnLinkToTheirLink || row.made == Made::TheirLinkOnTheWay;
            std::string const worldName = within + "w.wrl";
            std::string const target = relative
                                           ? std::string("settings.cfg")
                                           : m_dir.File(within + (row.target == Target::World     ? "w.wrl"
                                                                  : row.target == Target::Sectors ? "w.sd"
                                                                                                  : "settings.cfg"));
            std::string const way = folder + "/maps";
            std::string const theirs = folder + "/theirs";
            std::string const mine = m_dir.File("mine" + std::to_string(index));
            // What a save cut short would have left in their folder: a load
            // there would remove it.
            std::string const staged = fs::path(target).filename().string() + ".abcdefghij" + kAtomicStagingSuffix;
            // Their file holds a whole world, sector data or settings of their own.
            std::string const theirBytes = row.target == Target::World     ? theirWorld
                                           : row.target == Target::Sectors ? theirSectors
                                                                           : SettingsOf(666);
            bool planted = true;
            switch (row.made) {
            case Made::TheirPipe:
            case Made::TheirFile:
                planted = MakeTheirs(who.stranger, target, row.made == Made::TheirPipe, theirBytes);
                break;
            case Made::TheirLinkOnTheWay:
                planted = RunAs(who.stranger, [&] {
                    return mkdir(theirs.c_str(), 0777) == 0 && chmod(theirs.c_str(), 0777) == 0 &&
                           GAME::Test::MakeNewFile(theirs + "/" + staged, "theirs") &&
                           symlink("theirs", way.c_str()) == 0;
                });
                break;
            case Made::TheirFolderOnTheWay:
                planted = RunAs(who.stranger, [&] {
                    return mkdir(way.c_str(), 0777) == 0 && chmod(way.c_str(), 0777) == 0 &&
                           GAME::Test::MakeNewFile(way + "/" + staged, "theirs");
                });
                break;
            case Made::OwnPipe:
                planted = RunAs(who.player, [&] { return mkfifo(target.c_str(), 0600) == 0; });
                break;
            case Made::OwnLinkOnTheWay:
                planted = fs::create_directory(mine) && chown(mine.c_str(), who.player, who.player) == 0 &&
                          RunAs(who.player, [&] { return symlink(mine.c_str(), way.c_str()) == 0; });
                break;
            case Made::OwnLinkIntoTheirFolder:
                // Their folder holds a whole file of theirs where the link leads.
                planted =
                    RunAs(who.player,
                          [&] {
                              return symlink(("theirs/" + fs::path(target).filename().string()).c_str(),
                                             target.c_str()) == 0;
                          }) &&
                    RunAs(who.stranger, [&] {
                        return mkdir(theirs.c_str(), 0777) == 0 && chmod(theirs.c_str(), 0777) == 0 &&
                               GAME::Test::MakeNewFile(theirs + "/" + staged, "theirs") &&
                               GAME::Test::MakeNewFile(theirs + "/" + fs::path(target).filename().string(), theirBytes);
                    });
                break;
            case Made::TheirFolderAroundTheWorkingFolder:
                planted = RunAs(who.stranger, [&] {
                    return mkdir(theirs.c_str(), 0777) == 0 && chmod(theirs.c_str(), 0777) == 0 &&
                           GAME::Test::MakeNewFile(theirs + "/" + staged, "theirs") &&
                           GAME::Test::MakeNewFile(theirs + "/" + target, theirBytes);
                });
                break;
            case Made::OwnLinkToTheirLink:
                planted =
                    RunAs(who.player, [&] { return symlink("maps2", way.c_str()) == 0; }) && RunAs(who.stranger, [&] {
                        return mkdir(theirs.c_str(), 0777) == 0 && chmod(theirs.c_str(), 0777) == 0 &&
                               GAME::Test::MakeNewFile(theirs + "/" + staged, "theirs") &&
                               symlink("theirs", (folder + "/maps2").c_str()) == 0;
                    });
                break;
            }
            ASSERT_TRUE(planted) << "what the row needs could not be made";
            std::optional<GAME::Test::WorkingFolder> working;
            if (relative)
                working.emplace(theirs);
            bool const pipe = row.made == Made::TheirPipe || row.made == Made::OwnPipe;
            // The pipe's reader, standing for whoever reads it.
            int const reader = pipe ? open(target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
            ASSERT_TRUE(!pipe || reader >= 0);
            // Only the folder's owner, or root, may rename over another's file.
            bool const replaces = who.player == geteuid();
            bool const refused = row.made == Made::TheirPipe || row.made == Made::TheirFolderOnTheWay || intoTheirs ||
                                 (row.made == Made::TheirFile && !replaces);
            if (row.target != Target::Settings)
                Fill(1, worldName.c_str());
            bool const savedAsSaid = RunAs(who.player, [&] {
                m_engine.ClearMessages();
                std::string const settings = SettingsOf(1);
                bool const saved = row.target == Target::Settings
                                       ? WriteFileAtomic(target.c_str(), settings.data(), settings.size(), true)
                                       : m_world.Save();
                return saved == !refused && (!refused || m_engine.CountLogged("another account put it there") == 1);
            });
            EXPECT_TRUE(savedAsSaid) << (refused ? "the save was not refused with one line saying why"
                                                 : "the save was refused");
            std::string const received = DrainPipe(reader);
            if (row.made == Made::TheirPipe) {
                EXPECT_EQ(received.size(), 0u) << "bytes of the player's went into the other account's pipe";
            }
            if (row.made == Made::OwnPipe) {
                EXPECT_FALSE(received.empty());
                if (row.target == Target::Settings) {
                    EXPECT_EQ(received, SettingsOf(1));
                }
            }
            if (row.made == Made::OwnLinkOnTheWay) {
                EXPECT_FALSE(GAME::Test::ListFolder(mine).empty());
            }
            if (row.made == Made::TheirFile) {
                struct stat info;
                ASSERT_EQ(lstat(target.c_str(), &info), 0);
                EXPECT_EQ(info.st_uid == who.stranger, !replaces);
                EXPECT_TRUE(!replaces || (info.st_mode & S_IWOTH) == 0)
                    << "the player's file is writable by every account";
                EXPECT_TRUE(replaces || GAME::Test::ReadFileContents(target) == theirBytes);
                EXPECT_TRUE(!replaces || !WritesInto(who.stranger, target))
                    << "the other account wrote into the player's file";
            }
            // A load never waits for a file to open, and finds the player's
            // save whole or nothing.
            std::optional<Found> const found = FoundWithinWaitLimit(who.player, [&] {
                return row.target == Target::Settings ? LoadSettings(target) : Load(worldName.c_str());
            });
            EXPECT_TRUE(found.has_value()) << "a load waited past " << GAME::Test::kWaitLimit.count() << " s";
            if (!found.has_value())
                continue;
            if (row.made != Made::OwnPipe) {
                EXPECT_TRUE(found->world < 0 || found->IsPairOf(1)) << found->Describe();
            }
            if (intoTheirs || row.made == Made::TheirFolderOnTheWay) {
                std::vector<std::string> theirNames{staged};
                if (theirsAtTheEnd)
                    theirNames.push_back(fs::path(target).filename().string());
                std::sort(theirNames.begin(), theirNames.end());
                EXPECT_EQ(GAME::Test::ListFolder(intoTheirs ? theirs : way), theirNames)
                    << "a save or a load went into its folder";
            }
            if (theirsAtTheEnd) {
                EXPECT_EQ(GAME::Test::ReadFileContents(theirs + "/" + fs::path(target).filename().string()),
                          theirBytes);
            }
            if (!refused && row.made != Made::OwnPipe) {
                EXPECT_TRUE(found->IsPairOf(1)) << found->Describe();
            }
        }
    }
}

// What a load of the player's world, and a save of it once loaded, found.
struct LoadAndSave
{
    Found loaded;
    // The lines of errors, of a refusal for unreadable sector data, and of
    // files left alone as another account's.
    int errors = 0;
    int refusals = 0;
    int notices = 0;
    bool saved = false;
    Found reloaded;
};

// In a folder with the sticky bit that every account may write, the
// player's or root's (where the player is not root), another account's file
// or pipe at "W.SD" beside the player's world "w.wrl" and its sector data
// "w.sd", whether the folder source listed them at Attach or found them
// after: the load takes the player's own sector data, never the other
// account's, and the next save writes "w.sd" again, "W.SD" left as it was.
// Where the player has no "w.sd", the other account's file is the one the
// name reaches: it cannot be read, and the world is refused in one line, as
// for the player's own sector data that cannot be read, rather than loaded
// without sector data a save would then put over that name.
TEST_F(WorldSaveTest, AnotherAccountsSpellingOfTheSectorDataNameNeverStandsForThePlayersOwn)
{
    char const* reason = nullptr;
    if (!GAME::Test::CanBecomeOtherAccount(reason))
        GTEST_SKIP() << reason;
    if (!TempFoldersTellNamesByCase())
        GTEST_SKIP() << "the file system of the temporary folder does not tell names by their case";
    namespace fs = std::filesystem;
    StickyFolderRows const sticky(m_dir.Path());
    struct Row
    {
        char const* what;
        bool pipe;
        bool ownSectorData;
        // Whether the folder source is attached after everything is made,
        // listing it, rather than before.
        bool listed;
    } const rows[] = {
        {"their file beside the player's", false, true, false},
        {"their file beside the player's, listed at Attach", false, true, true},
        {"their pipe beside the player's", true, true, false},
        {"their pipe beside the player's, listed at Attach", true, true, true},
        {"their file alone", false, false, false},
        {"their file alone, listed at Attach", false, false, true},
        {"their pipe alone", true, false, false},
        {"their pipe alone, listed at Attach", true, false, true},
    };
    Fill(666, "theirs.wrl");
    ASSERT_TRUE(m_world.Save());
    std::string const theirSectors = *GAME::Test::ReadFileContents(m_dir.File("theirs.sd"));
    int index = 0;
    for (Accounts const& who : StickyFolderAccounts()) {
        for (Row const& row : rows) {
            SCOPED_TRACE(std::string(row.what) + ", in " + who.what);
            std::string const folder = m_dir.File("spelling" + std::to_string(index++));
            std::string const theirs = folder + "/W.SD";
            std::string const own = folder + "/w.sd";
            ASSERT_TRUE(StickyFolderRows::MakeFolder(folder));
            auto const attach = [&] {
                m_fileSystem.RemoveSourcesFromPartition(FileSystem::PARTITION_0);
                return m_fileSystem.AddSource(FileSystem::PARTITION_0, folder.c_str(), nullptr, false, false, false);
            };
            ASSERT_TRUE(attach());
            ASSERT_TRUE(RunAs(who.player, [&] {
                Fill(1, "w.wrl");
                return m_world.Save();
            }));
            if (!row.ownSectorData) {
                ASSERT_TRUE(fs::remove(own));
            }
            std::optional<std::string> const ownBytes = GAME::Test::ReadFileContents(own);
            struct stat info;
            ino_t const ownBefore = lstat(own.c_str(), &info) == 0 ? info.st_ino : 0;
            ASSERT_TRUE(MakeTheirs(who.stranger, theirs, row.pipe, theirSectors));
            // The pipe's reader, standing for the other account reading it.
            int const reader = row.pipe ? open(theirs.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
            ASSERT_TRUE(!row.pipe || reader >= 0);
            ASSERT_TRUE(!row.listed || attach());
            std::vector<std::string> const names = GAME::Test::ListFolder(folder);
            ASSERT_EQ(names.size(), row.ownSectorData ? 3u : 2u);

            std::optional<LoadAndSave> const seen = ToldWithinWaitLimit<LoadAndSave>(who.player, [&] {
                m_engine.ClearMessages();
                LoadAndSave told;
                told.loaded = Load("w.wrl");
                told.errors = static_cast<int>(m_engine.ErrorLines().size());
                told.refusals = static_cast<int>(
                    m_engine.CountLogged("World::Load(): w.wrl is not loaded: its sector data w.sd are there "
                                         "but cannot be read: permission denied"));
                told.notices = static_cast<int>(m_engine.CountLogged("another account put it there"));
                told.saved = told.loaded.world >= 0 && m_world.Save();
                told.reloaded = told.saved ? Load("w.wrl") : Found{};
                return told;
            });
            m_fileSystem.RemoveSourcesFromPartition(FileSystem::PARTITION_0);
            EXPECT_EQ(DrainPipe(reader).size(), 0u) << "bytes of the player's went into the other account's pipe";
            ASSERT_TRUE(seen.has_value()) << "a load waited past " << GAME::Test::kWaitLimit.count() << " s";
            if (row.ownSectorData) {
                EXPECT_TRUE(seen->loaded.IsPairOf(1)) << seen->loaded.Describe();
                EXPECT_EQ(seen->errors, 0);
                EXPECT_EQ(seen->notices, 0) << "the other account's file was opened";
                EXPECT_TRUE(seen->saved);
                EXPECT_TRUE(seen->reloaded.IsPairOf(1)) << seen->reloaded.Describe();
                EXPECT_EQ(GAME::Test::ReadFileContents(own), ownBytes);
                EXPECT_TRUE(lstat(own.c_str(), &info) == 0 && info.st_ino != ownBefore)
                    << "the save did not write the player's sector data";
            } else {
                EXPECT_EQ(seen->loaded.world, -1) << "loaded without the sector data its name reaches";
                EXPECT_EQ(seen->errors, 1);
                EXPECT_EQ(seen->refusals, 1);
                EXPECT_EQ(seen->notices, 1);
            }
            EXPECT_EQ(GAME::Test::ListFolder(folder), names);
            ASSERT_EQ(lstat(theirs.c_str(), &info), 0);
            EXPECT_EQ(info.st_uid, who.stranger);
            EXPECT_EQ(S_ISFIFO(info.st_mode), row.pipe);
            EXPECT_TRUE(row.pipe || GAME::Test::ReadFileContents(theirs) == theirSectors);
            EXPECT_TRUE(!row.ownSectorData || (lstat(own.c_str(), &info) == 0 && info.st_uid == who.player));
        }
    }
}

// The folders rows of a save cut short run in: the player's plain folder,
// and the two kinds of folder with the sticky bit that every account may
// write (StickyFolderAccounts), the player's and root's, the player then
// not root. Where no child can become another account, the test is the
// player in root's folder too, whose owner a stand-in account plays
// (StandInAccounts).
struct CutSaveFolder
{
    std::string what;
    bool sticky;
    uid_t player;
    bool standIn;
};
std::vector<CutSaveFolder> CutSaveFolders()
{
    char const* reason = nullptr;
    bool const accounts = GAME::Test::CanBecomeOtherAccount(reason);
    std::vector<CutSaveFolder> folders{{"the player's plain folder", false, geteuid(), false}};
    for (Accounts const& who : StickyFolderAccounts()) {
        bool const standIn = who.player != geteuid() && !accounts;
        folders.push_back({std::string(who.what) + (standIn ? " (its owner a stand-in)" : ""), true,
                           standIn ? geteuid() : who.player, standIn});
    }
    return folders;
}

// Makes a row's folder of `kind` in the test's folder (StickyFolderRows
// alive), and for a stand-in owner, keeps the stand-ins until it ends.
class CutSaveFolderMade
{
public:
    CutSaveFolderMade(CutSaveFolder const& kind, std::string const& folder)
    {
        if (kind.sticky) {
            m_made = StickyFolderRows::MakeFolder(folder);
        } else {
            m_made = std::filesystem::create_directory(folder) &&
                     (kind.player == geteuid() || chown(folder.c_str(), kind.player, kind.player) == 0);
        }
        if (kind.standIn)
            m_accounts.emplace(kRealFileAccount, GAME::Test::kStandInFolderOwner, folder.c_str());
    }
    bool IsMade() const { return m_made; }

private:
    bool m_made = false;
    std::optional<GAME::Test::StandInAccounts> m_accounts;
};

// The fault seam set for a scope.
class InjectedFault
{
public:
    InjectedFault(FileFault fault, size_t count) { InjectFileFault(fault, count); }
    ~InjectedFault() { InjectFileFault(FileFault::None); }
    InjectedFault(InjectedFault const&) = delete;
    InjectedFault& operator=(InjectedFault const&) = delete;
};

// The renames a pair save makes before its ready rename: the world file's
// staging file moved to another staging name, to try whether the file
// system keeps a renamed file's write time.
constexpr size_t kTryRenames = 1;

// For the object's life, a pair save is killed after `renames` of the
// renames that put a file at a name of the pair's own (the world file's
// ready rename, then the sector data's into place).
class CutAfterRenames : public InjectedFault
{
public:
    explicit CutAfterRenames(size_t renames) : InjectedFault(FileFault::KilledAtRename, kTryRenames + renames) {}
};

// The tag of the ready file "w.wrl.<tag>.new" a save cut short left in
// `folder`; empty for none.
std::string ReadyTagIn(std::string const& folder)
{
    std::string const ready = std::string("w.wrl.0123456789") + kAtomicReadySuffix;
    for (std::string const& name : GAME::Test::ListFolder(folder)) {
        if (name.size() == ready.size() && name.compare(0, 6, "w.wrl.") == 0 &&
            name.compare(16, std::string::npos, kAtomicReadySuffix) == 0)
            return name.substr(6, 10);
    }
    return std::string();
}

// A save of world 2 over world 1 cut after 1 rename (its world file made
// ready, its sector data staged) or after 2 (its sector data in place too),
// then a second name given to a file it left (the player's "cp -al" or "ln"
// of the save's folder, or another account's link where the kernel lets it
// link others' files), in the player's plain folder and in both kinds of
// folder every account may write: the load finishes or undoes the save on
// what its own files say, whatever other names they have, and gives the
// pair of one save, never one file of each; once the second names are gone,
// the save is recovered whole and nothing it left stays beside the pair.
// Files at the save's own names that are none of its files count for
// nothing either: after 2 renames, the sector data in place, or a file
// written after the save, given the sector data's staging name (neither
// shares the save's write time while later than the sector data in place)
// never undo the save; after 1 rename, a second name of the world's ready
// file at another ready name is left alone while the ready file is there,
// and refused, saying why, once it is that file's only name.
TEST_F(WorldSaveTest, ASaveCutShortIsSettledOnItsOwnFilesWhateverOtherNamesTheyHave)
{
    namespace fs = std::filesystem;
    StickyFolderRows const sticky(m_dir.Path());
    enum class Named
    {
        Staged,
        Ready,
        Both,
        SectorDataAtStaging,
        LaterFileAtStaging,
        ReadyAtAnotherReadyName,
    };
    struct Row
    {
        char const* what;
        size_t renames;
        Named named;
    } const rows[] = {
        {"cut after 1 rename, a second name of the sector data's staging file", 1, Named::Staged},
        {"cut after 1 rename, a second name of the world's ready file", 1, Named::Ready},
        {"cut after 1 rename, second names of both", 1, Named::Both},
        {"cut after 2 renames, a second name of the world's ready file", 2, Named::Ready},
        {"cut after 2 renames, the sector data in place at their staging name", 2, Named::SectorDataAtStaging},
        {"cut after 2 renames, a later file at the sector data's staging name", 2, Named::LaterFileAtStaging},
        {"cut after 1 rename, the world's ready file at another ready name", 1, Named::ReadyAtAnotherReadyName},
    };
    int index = 0;
    for (CutSaveFolder const& kind : CutSaveFolders()) {
        for (Row const& row : rows) {
            SCOPED_TRACE(std::string(row.what) + ", in " + kind.what);
            std::string const caseName = "cut" + std::to_string(index++);
            std::string const folder = m_dir.File(caseName);
            CutSaveFolderMade const made(kind, folder);
            ASSERT_TRUE(made.IsMade());
            std::string const name = caseName + "/w.wrl";
            ASSERT_TRUE(SaveOneThenFillTwo(kind.player, name));
            {
                CutAfterRenames const killed(row.renames);
                ASSERT_TRUE(RunAs(kind.player, [&] { return !m_world.Save(); })) << "the save was not cut";
            }
            std::string const tag = ReadyTagIn(folder);
            ASSERT_FALSE(tag.empty()) << "the cut save left no ready file";
            std::string const staged = folder + "/w.sd." + tag + kAtomicStagingSuffix;
            std::string const ready = folder + "/w.wrl." + tag + kAtomicReadySuffix;
            std::string const otherReady = folder + "/w.wrl.zzzzzzzzzz" + kAtomicReadySuffix;
            ASSERT_EQ(fs::exists(staged), row.renames == 1);
            std::string const copies = m_dir.File("copies" + std::to_string(index));
            ASSERT_TRUE(fs::create_directory(copies));
            if (row.named == Named::Staged || row.named == Named::Both) {
                ASSERT_EQ(link(staged.c_str(), (copies + "/staged").c_str()), 0);
            }
            if (row.named == Named::Ready || row.named == Named::Both) {
                ASSERT_EQ(link(ready.c_str(), (copies + "/ready").c_str()), 0);
            }
            if (row.named == Named::SectorDataAtStaging) {
                ASSERT_EQ(link((folder + "/w.sd").c_str(), staged.c_str()), 0);
            }
            if (row.named == Named::LaterFileAtStaging) {
                std::string const later = copies + "/later";
                struct stat stamped;
                ASSERT_EQ(lstat(ready.c_str(), &stamped), 0);
                ASSERT_TRUE(GAME::Test::WriteFileContents(later, "written after the save"));
                ASSERT_EQ(chown(later.c_str(), kind.player, kind.player), 0);
                ASSERT_TRUE(WrittenAt({later}, {stamped.st_mtim.tv_sec + 3600, 0}));
                ASSERT_EQ(link(later.c_str(), staged.c_str()), 0);
            }
            if (row.named == Named::ReadyAtAnotherReadyName) {
                ASSERT_EQ(link(ready.c_str(), otherReady.c_str()), 0);
            }
            int const expected = row.renames == 1 ? 1 : 2;
            auto const load = [&] {
                return ToldWithinWaitLimit<SeenLoad>(kind.player, [&] { return LoadSeen(name.c_str()); });
            };
            std::optional<SeenLoad> const named = load();
            ASSERT_TRUE(named.has_value());
            EXPECT_TRUE(named->found.IsPairOf(expected)) << "with the second names: " << named->found.Describe();
            // A file at the staging name with another name stays while it
            // has it, and so does the other ready name; each said once.
            bool const stays = (row.named == Named::Staged || row.named == Named::Both) && row.renames == 1;
            bool const atStaging =
                stays || row.named == Named::SectorDataAtStaging || row.named == Named::LaterFileAtStaging;
            EXPECT_EQ(named->leftAlone, atStaging || row.named == Named::ReadyAtAnotherReadyName ? 1 : 0);
            EXPECT_EQ(fs::exists(staged), atStaging);
            fs::remove_all(copies);
            if (row.named == Named::SectorDataAtStaging) {
                ASSERT_TRUE(fs::remove(staged));
            }
            if (row.named == Named::ReadyAtAnotherReadyName) {
                std::optional<SeenLoad> const alone = load();
                ASSERT_TRUE(alone.has_value());
                EXPECT_EQ(alone->found.world, -1) << "its only name: " << alone->found.Describe();
                EXPECT_EQ(alone->undecided, 1) << "the refusal does not say why";
                EXPECT_EQ(alone->said, 1) << "the refusal is said in more than one line";
                ASSERT_TRUE(fs::remove(otherReady));
            }
            std::optional<SeenLoad> const after = load();
            ASSERT_TRUE(after.has_value());
            EXPECT_TRUE(after->found.IsPairOf(expected)) << "once they are gone: " << after->found.Describe();
            EXPECT_EQ(after->leftAlone, 0);
            EXPECT_EQ(GAME::Test::ListFolder(folder), (std::vector<std::string>{"w.sd", "w.wrl"}));
        }
    }
}

// Saves cut short, or whole, whose files' write times a clock set back, or a
// file system that keeps whole seconds, make alike, in the player's plain
// folder and in both kinds of folder every account may write. No load gives
// one file of each save, and nothing a line says is left alone is removed:
// - a save cut after 1 rename where the sector data in place were written
//   an hour ahead of the clock (set back since): the save is undone;
// - a save cut after 1 rename whose sector data's staging file was dated an
//   hour before the sector data in place (by a save made while the clock was
//   set back, which stamped nothing): the load is refused, saying why, the
//   staging file kept, and the staging file a later save killed part-way
//   left removed;
// - two whole saves sharing one write time, with another name of the
//   earlier world at a ready name (made before the second save): the load
//   finds the second save, the earlier world left alone;
// - saves on a file system that keeps only every other second, rounded down
//   (FAT), or that drops a write time set with the access time left as it
//   is (two FUSE file systems), both files in place dated at one even second
//   an hour ahead (as saves within one tick of the file system's clock leave
//   them), cut after 1 rename (undone) or 2 (finished);
// - a save on a file system that keeps no write time later than the one both
//   files in place have (its latest): refused, said in one line, the previous
//   pair whole and nothing of the save left.
TEST_F(WorldSaveTest, SavesOfOneWriteTimeOrAClockSetBackNeverMixOrLoseAPair)
{
    namespace fs = std::filesystem;
    StickyFolderRows const sticky(m_dir.Path());
    enum class Made
    {
        SectorDataAhead,
        StagedDatedBack,
        OneWriteTime,
        InPlaceAhead,
        InPlaceAtLatest,
    };
    struct Row
    {
        char const* what;
        Made made;
        WriteTimeKeeping keeping;
        size_t renames;
    } const rows[] = {
        {"the sector data in place written an hour ahead", Made::SectorDataAhead, WriteTimeKeeping::Exact, 1},
        {"the sector data's staging file dated an hour back", Made::StagedDatedBack, WriteTimeKeeping::Exact, 1},
        {"two saves of one write time, another name of the earlier world ready", Made::OneWriteTime,
         WriteTimeKeeping::Exact, 0},
        {"every other second kept, cut after 1 rename", Made::InPlaceAhead, WriteTimeKeeping::EvenSeconds, 1},
        {"every other second kept, cut after 2 renames", Made::InPlaceAhead, WriteTimeKeeping::EvenSeconds, 2},
        {"a write time set alone dropped, cut after 1 rename", Made::InPlaceAhead, WriteTimeKeeping::DroppedAlone, 1},
        {"a write time set alone dropped, cut after 2 renames", Made::InPlaceAhead, WriteTimeKeeping::DroppedAlone, 2},
        {"both files in place at the latest time kept", Made::InPlaceAtLatest, WriteTimeKeeping::UpTo, 0},
    };
    timespec const now{time(nullptr), 0};
    // An even second, as FAT keeps them.
    timespec const ahead{(now.tv_sec + 3600) & ~static_cast<time_t>(1), 0};
    // The latest time ext4 with 128-byte inodes keeps.
    timespec const latest{2147483647, 0};
    int index = 0;
    for (CutSaveFolder const& kind : CutSaveFolders()) {
        for (Row const& row : rows) {
            SCOPED_TRACE(std::string(row.what) + ", in " + kind.what);
            GAME::Test::KeptWriteTimes const keeping(row.keeping, latest.tv_sec);
            std::string const caseName = "time" + std::to_string(index++);
            std::string const folder = m_dir.File(caseName);
            CutSaveFolderMade const made(kind, folder);
            ASSERT_TRUE(made.IsMade());
            std::string const name = caseName + "/w.wrl";
            std::string const world = folder + "/w.wrl";
            std::string const sectors = folder + "/w.sd";
            ASSERT_TRUE(SaveOneThenFillTwo(kind.player, name));
            std::string staged;
            std::string ready = world + ".aaaaaaaaaa" + kAtomicReadySuffix;
            if (row.made == Made::OneWriteTime) {
                ASSERT_EQ(link(world.c_str(), ready.c_str()), 0);
                ASSERT_TRUE(RunAs(kind.player, [&] { return m_world.Save(); }));
                ASSERT_TRUE(WrittenAt({world, sectors, ready}, now));
            } else if (row.made == Made::InPlaceAtLatest) {
                ASSERT_TRUE(WrittenAt({world, sectors}, latest));
                ASSERT_TRUE(RunAs(kind.player, [&] {
                    m_engine.ClearMessages();
                    if (m_world.Save())
                        return false;
                    std::vector<std::string> const said = SaidAbout(folder);
                    return said.size() == 1 &&
                           said[0].find("keeps no write time later than that of the versions in place") !=
                               std::string::npos;
                })) << "the save was not refused, or not said to be in one line";
            } else {
                if (row.made == Made::SectorDataAhead) {
                    ASSERT_TRUE(WrittenAt({sectors}, {now.tv_sec + 3600, 0}));
                }
                if (row.made == Made::InPlaceAhead) {
                    ASSERT_TRUE(WrittenAt({world, sectors}, ahead));
                }
                {
                    CutAfterRenames const killed(row.renames);
                    ASSERT_TRUE(RunAs(kind.player, [&] { return !m_world.Save(); })) << "the save was not cut";
                }
                std::string const tag = ReadyTagIn(folder);
                ASSERT_FALSE(tag.empty()) << "the cut save left no ready file";
                staged = sectors + "." + tag + kAtomicStagingSuffix;
                ready = world + "." + tag + kAtomicReadySuffix;
                if (row.made == Made::StagedDatedBack) {
                    struct stat inPlace;
                    ASSERT_EQ(lstat(sectors.c_str(), &inPlace), 0);
                    ASSERT_TRUE(WrittenAt({staged}, {inPlace.st_mtim.tv_sec - 3600, 0}));
                    // A later save killed as it takes the pair's lock, its
                    // world file staged.
                    GAME::Test::FaultBeforeStep const killed(FileFault::KilledAtStep, [](std::string const& step) {
                        return step.compare(0, 5, "lock ") == 0;
                    });
                    ASSERT_TRUE(RunAs(kind.player, [&] { return !m_world.Save(); })) << "the later save was not cut";
                    ASSERT_EQ(GAME::Test::ListFolder(folder).size(), 5u) << "the later save left no staging file";
                }
            }
            std::optional<std::string> const stagedBytes =
                staged.empty() ? std::nullopt : GAME::Test::ReadFileContents(staged);
            int const expected =
                row.made == Made::OneWriteTime || (row.made == Made::InPlaceAhead && row.renames == 2) ? 2 : 1;
            // A save cut short that stamped nothing of its own is refused.
            bool const refused = row.made == Made::StagedDatedBack;
            std::optional<SeenLoad> const seen =
                ToldWithinWaitLimit<SeenLoad>(kind.player, [&] { return LoadSeen(name.c_str()); });
            ASSERT_TRUE(seen.has_value());
            Found const* const found = &seen->found;
            if (refused) {
                EXPECT_EQ(found->world, -1) << found->Describe();
                EXPECT_EQ(seen->leftAlone, 1);
                EXPECT_EQ(seen->undecided, 1) << "the refusal does not say why";
                EXPECT_EQ(seen->said, 1) << "the refusal is said in more than one line";
                EXPECT_EQ(GAME::Test::ReadFileContents(staged), stagedBytes) << "a file left alone was removed";
                EXPECT_TRUE(fs::exists(ready));
                // What the later killed save staged goes, though the pair
                // stays refused: nothing piles up while it waits.
                EXPECT_EQ(GAME::Test::ListFolder(folder),
                          (std::vector<std::string>{"w.sd", fs::path(staged).filename().string(), "w.wrl",
                                                    fs::path(ready).filename().string()}));
            } else {
                EXPECT_TRUE(found->IsPairOf(expected)) << found->Describe();
                EXPECT_EQ(seen->leftAlone, row.made == Made::OneWriteTime ? 1 : 0);
                std::vector<std::string> pair{"w.sd", "w.wrl"};
                if (row.made == Made::OneWriteTime)
                    pair.push_back(fs::path(ready).filename().string());
                EXPECT_EQ(GAME::Test::ListFolder(folder), pair);
            }
        }
    }
}

// Saves of world 2 over world 1 on a file system that gives a file it
// renames the write time it was made with (as fusefat does), in the
// player's plain folder and in both kinds of folder every account may
// write, not cut, or cut between each rename the save would make and what
// follows it (the stamp set again there included): a save cut there would
// leave files no recovery can tell, so the save is refused, said in one
// line, before any rename a recovery judges, and every load gives world 1
// whole, nothing of the save left. Where such a file system dates files
// anew only after the save has tried it, the save puts its stamp back after
// each rename and world 2 is saved whole; where the stamp cannot be put
// back on the world's ready file, the save is undone, said in one line.
TEST_F(WorldSaveTest, ASaveOnAFileSystemThatDatesARenamedFileAnewIsRefusedOrKeepsItsStamp)
{
    StickyFolderRows const sticky(m_dir.Path());
    struct Row
    {
        char const* what;
        // Renames the file system keeps a file's time through first.
        size_t keptRenames;
        // The renames the save makes before it is cut; none: not cut.
        std::optional<size_t> cutAfter;
        // The stamp set again on the world's ready file fails.
        bool readyStampFails;
        // The world each load finds, and the line the save says.
        int expected;
        char const* line;
    } const rows[] = {
        {"not cut", 0, std::nullopt, false, 1, "dates a file anew when it is renamed"},
        {"cut after the rename that tries it", 0, 1, false, 1, nullptr},
        {"cut after the world's ready rename", 0, 2, false, 1, nullptr},
        {"cut after the sector data's rename", 0, 3, false, 1, nullptr},
        {"dated anew only after that try, not cut", 1, std::nullopt, false, 2, nullptr},
        {"dated anew only after that try, the ready file's stamp failing", 1, std::nullopt, true, 1,
         "does not keep a file's write time through a rename"},
    };
    int index = 0;
    for (CutSaveFolder const& kind : CutSaveFolders()) {
        for (Row const& row : rows) {
            SCOPED_TRACE(std::string(row.what) + ", in " + kind.what);
            std::string const caseName = "anew" + std::to_string(index++);
            std::string const folder = m_dir.File(caseName);
            CutSaveFolderMade const made(kind, folder);
            ASSERT_TRUE(made.IsMade());
            std::string const name = caseName + "/w.wrl";
            ASSERT_TRUE(SaveOneThenFillTwo(kind.player, name));
            {
                GAME::Test::KeptWriteTimes const anew(WriteTimeKeeping::DatedAnewAtRename, 0, row.keptRenames);
                std::optional<GAME::Test::FaultBeforeStep> cut;
                if (row.cutAfter.has_value())
                    cut.emplace(FileFault::KilledAtStep, GAME::Test::AfterRenames(*row.cutAfter));
                if (row.readyStampFails) {
                    cut.emplace(FileFault::FailedStamp, [](std::string const& step) {
                        return step.compare(0, 6, "stamp ") == 0 && step.size() > std::strlen(kAtomicReadySuffix) &&
                               step.compare(step.size() - std::strlen(kAtomicReadySuffix), std::string::npos,
                                            kAtomicReadySuffix) == 0;
                    });
                }
                m_engine.ClearMessages();
                bool const saved = RunAs(kind.player, [&] {
                    bool const done = m_world.Save();
                    // Said in one line where the save says why.
                    return row.line == nullptr
                               ? done == (row.expected == 2)
                               : !done && m_engine.CountLogged(row.line) == 1 && SaidAbout(folder).size() == 1;
                });
                EXPECT_TRUE(saved) << "the save did not end as the row says, or said it in other lines";
            }
            for (int load = 0; load < 2; ++load) {
                std::optional<SeenLoad> const seen =
                    ToldWithinWaitLimit<SeenLoad>(kind.player, [&] { return LoadSeen(name.c_str()); });
                ASSERT_TRUE(seen.has_value());
                EXPECT_TRUE(seen->found.IsPairOf(row.expected)) << "load " << load << ": " << seen->found.Describe();
                EXPECT_EQ(seen->said, 0) << "load " << load;
            }
            EXPECT_EQ(GAME::Test::ListFolder(folder), (std::vector<std::string>{"w.sd", "w.wrl"}));
        }
    }
}

// What a child with a mount of its own says first: that it could mount
// nothing ('m', then the reason), or what it found ('f', then its findings).
[[noreturn]] void SayNotMounted(int pipe, int32_t reason)
{
    char const cannot = 'm';
    _exit(write(pipe, &cannot, 1) == 1 && write(pipe, &reason, sizeof(reason)) == sizeof(reason) ? 0 : 1);
}
[[noreturn]] void SayFound(int pipe, void const* said, size_t size)
{
    char const found = 'f';
    _exit(write(pipe, &found, 1) == 1 && write(pipe, said, size) == static_cast<ssize_t>(size) ? 0 : 1);
}

// In the test: what the child said, its findings read into `said` (`size`
// bytes); where it could mount nothing, the system's reason in `notMounted`.
// Fails where it said neither within the wait limit.
::testing::AssertionResult ReadFindings(int pipe, void* said, size_t size, std::string& notMounted)
{
    char first = 0;
    int32_t reason = 0;
    if (!GAME::Test::ReadFromPipe(pipe, &first, 1))
        return ::testing::AssertionFailure() << "the child did not say what it found";
    if (first == 'm') {
        GAME::Test::ReadFromPipe(pipe, &reason, sizeof(reason));
        notMounted = std::strerror(reason);
        return ::testing::AssertionSuccess();
    }
    if (!GAME::Test::ReadFromPipe(pipe, said, size))
        return ::testing::AssertionFailure() << "the child did not say all it found";
    return ::testing::AssertionSuccess();
}

// The path of the program `name` in the search path or the system's
// administration folders (where mkfs.vfat is); empty where there is none.
std::string FindProgram(char const* name)
{
    char const* const path = std::getenv("PATH");
    std::string const folders = std::string(path != nullptr ? path : "") + ":/usr/sbin:/sbin:/usr/bin:/bin";
    for (size_t start = 0; start <= folders.size();) {
        size_t const end = std::min(folders.find(':', start), folders.size());
        std::string const program = folders.substr(start, end - start) + "/" + name;
        if (end > start && access(program.c_str(), X_OK) == 0)
            return program;
        start = end + 1;
    }
    return std::string();
}

// Starts `argv` in a child, its output dropped, killed when the process
// that started it ends; -1 when it cannot be.
pid_t StartProgram(std::vector<std::string> const& argv)
{
    pid_t const pid = fork();
    if (pid != 0)
        return pid;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    int const null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
    }
    std::vector<char*> args;
    for (std::string const& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
}

// Runs `argv` to its end, bounded by the wait limit; whether it exited 0.
bool RunProgram(std::vector<std::string> const& argv)
{
    pid_t const pid = StartProgram(argv);
    if (pid < 0)
        return false;
    int status = 0;
    bool const ended = GAME::Test::WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; });
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Attaches `image` to a free loop device with `losetup`; its path, or empty
// where none can be had.
std::string MakeLoopDevice(std::string const& losetup, std::string const& image)
{
    std::string const command = losetup + " -f --show '" + image + "' 2>/dev/null";
    std::FILE* const out = popen(command.c_str(), "r");
    if (out == nullptr)
        return std::string();
    char line[256] = {};
    bool const read = std::fgets(line, sizeof(line), out) != nullptr;
    bool const ended = pclose(out) == 0;
    std::string device = read && ended ? line : "";
    while (!device.empty() && (device.back() == '\n' || device.back() == ' '))
        device.pop_back();
    return device;
}

// A save of world 2 over world 1 on a real drive (an image its file
// system's tools make, mounted through FUSE), within one tick of the file
// system's clock (world 1 copied there from a save elsewhere, both files
// dated at one even second an hour ahead), not cut or cut between each
// rename it would make and what follows it (the stamp set again there
// included): every load gives one whole pair, the same each time, and
// nothing the save left stays. Where the file system gives a file it
// renames the time it was made (fusefat), the save is refused in one line
// before any rename a recovery judges, and world 1 stays; elsewhere it is
// saved, undone or finished. Each row saves in a folder of its own made in
// the volume's root folder, which keeps no time, after the rows before it
// had it listed. Runs in a child with a mount of its own; skipped where no
// image can be mounted.
void WorldSaveTest::SaveCutShortOnADrive(DriveImage const& drive)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root mounts an image through FUSE here, in a mount namespace of the test's own";
    std::string const mkfs = FindProgram(drive.mkfs);
    std::string const fuse = FindProgram(drive.fuse);
    std::string const losetup = drive.loop ? FindProgram("losetup") : std::string("none needed");
    if (mkfs.empty() || fuse.empty() || losetup.empty())
        GTEST_SKIP() << drive.mkfs << ", " << drive.fuse << (drive.loop ? " and losetup" : "") << " are not installed";
    if (access("/dev/fuse", R_OK | W_OK) != 0)
        GTEST_SKIP() << "/dev/fuse cannot be opened: " << std::strerror(errno);
    std::string const image = m_dir.File("drive.img");
    std::string const mount = m_dir.File("fat");
    ASSERT_TRUE(std::filesystem::create_directory(mount));
    {
        std::ofstream made(image, std::ios::binary);
    }
    std::filesystem::resize_file(image, 8 << 20);
    std::vector<std::string> made{mkfs};
    made.insert(made.end(), drive.mkfsOptions.begin(), drive.mkfsOptions.end());
    made.push_back(image);
    ASSERT_TRUE(RunProgram(made)) << drive.mkfs << " failed";
    // The renames a save makes before it is cut (none: not cut): the one
    // that tries the file system's times, the world's ready rename, the
    // sector data's; and the world each load finds after it.
    struct Cut
    {
        char const* what;
        size_t renames;
        int kept;
        int anew;
    } const cuts[] = {
        {"not cut", 0, 2, 1},
        {"cut after the rename that tries the file system's times", 1, 1, 1},
        {"cut after the world's ready rename", 2, 1, 1},
        {"cut after the sector data's rename", 3, 2, 1},
    };
    constexpr size_t kRows = std::size(cuts);
    // What each row found: the save as the row says, the world each of two
    // loads found, lines said about the folder by the loads, the pair alone
    // left.
    enum
    {
        kSaved,
        kFirst,
        kSecond,
        kSaid,
        kPairOnly,
        kFindings,
    };
    int fromChild = -1;
    pid_t const pid = GAME::Test::ForkWithPipe(fromChild);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Why no image can be mounted here; else what each row's load found.
        if (unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            SayNotMounted(fromChild, errno);
        // A loop device is let go as soon as the mount is made: it goes with
        // the daemon that holds it, however the child ends.
        std::string const device = drive.loop ? MakeLoopDevice(losetup, image) : image;
        if (device.empty())
            SayNotMounted(fromChild, ENXIO);
        std::vector<std::string> mounting{fuse};
        mounting.insert(mounting.end(), drive.fuseOptions.begin(), drive.fuseOptions.end());
        mounting.insert(mounting.end(), {device, mount});
        pid_t const daemon = StartProgram(mounting);
        if (daemon < 0)
            SayNotMounted(fromChild, errno);
        constexpr long kFuseMagic = 0x65735546;
        bool const mounted = GAME::Test::WaitUntil([&] {
            struct statfs info;
            return waitpid(daemon, nullptr, WNOHANG) != 0 ||
                   (statfs(mount.c_str(), &info) == 0 && info.f_type == kFuseMagic);
        });
        struct statfs info;
        bool const isMounted = mounted && statfs(mount.c_str(), &info) == 0 && info.f_type == kFuseMagic;
        if (drive.loop)
            RunProgram({losetup, "-d", device});
        if (!isMounted)
            SayNotMounted(fromChild, ENODEV);
        timespec const ahead{(time(nullptr) + 3600) & ~static_cast<time_t>(1), 0};
        int32_t said[kRows][kFindings] = {};
        for (size_t row = 0; row < kRows; ++row) {
            std::string const caseName = "fat/cut" + std::to_string(row);
            std::string const folder = m_dir.File(caseName);
            std::string const elsewhere = "elsewhere" + std::to_string(row);
            std::filesystem::create_directory(folder);
            std::filesystem::create_directory(m_dir.File(elsewhere));
            std::string const name = caseName + "/w.wrl";
            // World 1 saved elsewhere and copied there, as a player does.
            Fill(1, (elsewhere + "/w.wrl").c_str());
            bool setUp = m_world.Save();
            // Copied byte by byte: fusefat implements no copy of the
            // system's.
            for (char const* file : {"w.wrl", "w.sd"}) {
                std::optional<std::string> const bytes =
                    GAME::Test::ReadFileContents(m_dir.File(elsewhere + "/" + file));
                setUp = setUp && bytes.has_value() && GAME::Test::WriteFileContents(folder + "/" + file, *bytes);
            }
            setUp = setUp && WrittenAt({folder + "/w.wrl", folder + "/w.sd"}, ahead);
            Fill(2, name.c_str());
            m_engine.ClearMessages();
            bool done = false;
            {
                std::optional<GAME::Test::FaultBeforeStep> cut;
                if (cuts[row].renames > 0)
                    cut.emplace(FileFault::KilledAtStep, GAME::Test::AfterRenames(cuts[row].renames));
                done = m_world.Save();
            }
            bool const refusedInOneLine =
                m_engine.CountLogged("dates a file anew when it is renamed") == 1 && SaidAbout(folder).size() == 1;
            bool const savedAsSaid =
                drive.datesRenamedFilesAnew ? !done && refusedInOneLine : done == (cuts[row].renames == 0);
            SeenLoad const first = LoadSeen(name.c_str());
            SeenLoad const second = LoadSeen(name.c_str());
            said[row][kSaved] = setUp && savedAsSaid;
            said[row][kFirst] = first.found.IsPair() ? first.found.world : -1;
            said[row][kSecond] = second.found.IsPair() ? second.found.world : -1;
            said[row][kSaid] = first.said + second.said;
            said[row][kPairOnly] = GAME::Test::ListFolder(folder) == std::vector<std::string>{"w.sd", "w.wrl"};
        }
        // The loads let go of the folders they reached: the mount goes.
        ReleaseKeptFolders();
        umount2(mount.c_str(), MNT_DETACH);
        waitpid(daemon, nullptr, 0);
        SayFound(fromChild, said, sizeof(said));
    }
    GAME::Test::ChildProcess child(pid);
    int32_t said[kRows][kFindings] = {};
    std::string notMounted;
    bool const told = ReadFindings(fromChild, said, sizeof(said), notMounted);
    close(fromChild);
    ASSERT_TRUE(told);
    if (!notMounted.empty())
        GTEST_SKIP() << "an " << drive.what << " image cannot be mounted through " << drive.fuse
                     << " in a mount namespace of the test's own here: " << notMounted;
    EXPECT_EQ(child.Wait(), 0);
    for (size_t row = 0; row < kRows; ++row) {
        SCOPED_TRACE(cuts[row].what);
        int const expected = drive.datesRenamedFilesAnew ? cuts[row].anew : cuts[row].kept;
        EXPECT_TRUE(said[row][kSaved]) << "world 1 was not put there, or the save did not end as the row says";
        EXPECT_EQ(said[row][kFirst], expected) << "the first load";
        EXPECT_EQ(said[row][kSecond], expected) << "the second load";
        EXPECT_EQ(said[row][kSaid], 0) << "the loads said lines about the folder";
        EXPECT_TRUE(said[row][kPairOnly]) << "the cut save left files beside the pair";
    }
}

TEST_F(WorldSaveTest, ASaveCutShortOnARealFatDriveIsRefusedAndLeavesThePairWhole)
{
    SaveCutShortOnADrive({"FAT", "mkfs.vfat", {"-n", "ENGINE"}, "fusefat", {"-f", "-o", "rw+"}, false, true});
}

// The same on exFAT through FUSE (mount.exfat-fuse, which wants a block
// device: a loop device of the image), which keeps whole seconds here,
// drops a write time set without the access time and keeps a file's time
// through a rename.
TEST_F(WorldSaveTest, ASaveCutShortOnARealExFatDriveIsSettledOnItsOwnFiles)
{
    SaveCutShortOnADrive({"exFAT", "mkfs.exfat", {}, "mount.exfat-fuse", {}, true});
}

// The names each way below loads or stages at, beside the file it loads:
// what a folder of another account's, a third's or the player's holds.
char const* const kLoadedNames[] = {
    "game.sav",
    "game.sav.aaaaaaaaaa.tmp",
    "game.sav.bak",
    "game.sav.bak.aaaaaaaaaa.tmp",
    "settings.txt",
    "settings.txt.aaaaaaaaaa.tmp",
    "settings.txt.bak.aaaaaaaaaa.tmp",
    "w.sd",
    "w.sd.aaaaaaaaaa.tmp",
    "w.wrl",
    "w.wrl.aaaaaaaaaa.tmp",
};

// What a folder holds, names and bytes, for a test that nothing in it was
// removed or changed.
std::vector<std::pair<std::string, std::optional<std::string>>> FolderHolds(std::string const& folder)
{
    std::vector<std::pair<std::string, std::optional<std::string>>> holds;
    for (std::string const& name : GAME::Test::ListFolder(folder))
        holds.emplace_back(name, GAME::Test::ReadFileContents(folder + "/" + name));
    return holds;
}

// A load's folder on the way that is not there when the load looks, whose
// name another account takes after the look, in a folder with the sticky
// bit that every account may write: its link to its own folder, its link to
// a third account's folder holding files at the names a save stages and
// keeps backups at, its own folder renamed there, or its link to the
// player's folder. A folder that is not there holds nothing: each way a
// file is loaded by a path finds no file, and nothing in those folders is
// read, listed or removed, whichever walk of the load the name is taken
// after (each an attempt of its own). As root: the player root in its own
// folder, and another account in root's; without root, what the test puts
// at that name counts as another account's (the stand-in accounts).
TEST_F(WorldSaveTest, AFolderMissingOnALoadsWayHoldsNothingWhateverTakesItsNameAfterTheLook)
{
    namespace fs = std::filesystem;
    StickyFolderRows const sticky(m_dir.Path());
    // The world of another account's, put in its folder.
    Fill(9, "made/w.wrl");
    ASSERT_TRUE(m_world.Save());
    struct Way
    {
        char const* what;
        // Whether it found the file "sub/<name>" in the shared folder, whose
        // path (below the folder source's root: `relative`) is `shared`.
        std::function<bool(std::string const& shared, std::string const& relative)> found;
    };
    std::string const sub = "/sub/game.sav";
    Way const ways[] = {
        {"ReadWholeFile",
         [&](std::string const& shared, std::string const&) {
             std::unique_ptr<uint8_t[]> bytes;
             size_t length = 0;
             return ReadWholeFile((shared + sub).c_str(), bytes, length);
         }},
        {"ReadSoleFile",
         [&](std::string const& shared, std::string const&) {
             std::unique_ptr<uint8_t[]> bytes;
             size_t length = 0;
             return ReadSoleFile((shared + sub).c_str(), bytes, length);
         }},
        {"OpenFileToRead",
         [&](std::string const& shared, std::string const&) {
             std::FILE* const file = OpenFileToRead((shared + sub).c_str());
             return file != nullptr && std::fclose(file) == 0;
         }},
        {"ReadOnlyFile::Open",
         [&](std::string const& shared, std::string const&) {
             ReadOnlyFile file;
             return file.Open((shared + sub).c_str(), nullptr);
         }},
        {"Options::Load",
         [](std::string const& shared, std::string const&) {
             Options options;
             return options.Load((shared + "/sub/settings.txt").c_str());
         }},
        {"PrepareAtomicRead",
         [&](std::string const& shared, std::string const&) { return PrepareAtomicRead((shared + sub).c_str()); }},
        {"a world's load, its pair recovered first",
         [&](std::string const&, std::string const& relative) {
             return Load((relative + "/sub/w.wrl").c_str()).world >= 0;
         }},
        {"the remote storage's FileRead",
         [](std::string const& shared, std::string const&) {
             FolderRemoteStorage storage;
             storage.Attach(shared, 1 << 20);
             char bytes[64];
             return storage.FileRead("sub/game.sav", bytes, sizeof(bytes)) > 0;
         }},
        {"the remote storage's FileExists",
         [](std::string const& shared, std::string const&) {
             FolderRemoteStorage storage;
             storage.Attach(shared, 1 << 20);
             return storage.FileExists("sub/game.sav");
         }},
    };
    enum class Taken
    {
        LinkToItsFolder,
        LinkToThirdsFolder,
        ItsFolder,
        LinkToPlayersFolder,
    };
    struct Row
    {
        char const* what;
        Taken taken;
    } const rows[] = {
        {"its link to its own folder", Taken::LinkToItsFolder},
        {"its link to a third account's folder", Taken::LinkToThirdsFolder},
        {"its own folder, renamed there", Taken::ItsFolder},
        {"its link to the player's folder", Taken::LinkToPlayersFolder},
    };
    bool const root = geteuid() == 0;
    char const* reason = nullptr;
    std::vector<Accounts> who{{"the test's own account, stand-ins at that name", geteuid(), geteuid()}};
    if (root && GAME::Test::CanBecomeOtherAccount(reason))
        who = StickyFolderAccounts();
    uid_t const third = GAME::Test::kOtherAccount - 4;
    // Fills `folder` (of `mode`) with the loaded names, each holding `bytes`
    // (the files loaded of `fileMode`, the staged ones only their owner's),
    // as `owner`'s own (where the test may give it).
    auto const fill = [&](std::string const& folder, std::string const& bytes, uid_t owner, mode_t mode,
                          mode_t fileMode) {
        bool made = fs::create_directory(folder) && chmod(folder.c_str(), mode) == 0;
        for (char const* name : kLoadedNames) {
            std::string const path = folder + "/" + name;
            std::string const name_(name);
            bool const world = name_ == "w.wrl" || name_ == "w.sd";
            made = made && (world ? GAME::Test::WriteFileContents(
                                        path, GAME::Test::ReadFileContents(m_dir.File("made/" + name_)).value_or(""))
                                  : GAME::Test::WriteFileContents(path, bytes));
            mode_t const kept = name_.ends_with(".tmp") ? 0600 : fileMode;
            made = made && chmod(path.c_str(), kept) == 0 && (!root || chown(path.c_str(), owner, owner) == 0);
        }
        return made && (!root || chown(folder.c_str(), owner, owner) == 0);
    };
    int index = 0;
    for (Accounts const& account : who) {
        for (Row const& row : rows) {
            for (Way const& way : ways) {
                SCOPED_TRACE(std::string(way.what) + ", " + row.what + ", " + account.what);
                std::string const relative = "missing" + std::to_string(index++);
                std::string const folder = m_dir.File(relative);
                std::string const shared = folder + "/shared";
                std::string const theirs = shared + "/theirs";
                std::string const thirds = folder + "/third";
                std::string const players = folder + "/players";
                ASSERT_TRUE(fs::create_directory(folder));
                ASSERT_TRUE(StickyFolderRows::MakeFolder(shared));
                // Its files and the third's every account may read, the
                // third's in a folder every account may change.
                ASSERT_TRUE(fill(theirs, "theirs", account.stranger, 0755, 0644));
                ASSERT_TRUE(fill(thirds, "the third's", third, 0777, 0644));
                ASSERT_TRUE(fill(players, "the player's", account.player, 0755, 0600));
                auto const before = std::make_tuple(FolderHolds(theirs), FolderHolds(thirds), FolderHolds(players));
                std::string const at = shared + "/sub";
                std::string const leadsTo = row.taken == Taken::LinkToItsFolder      ? theirs
                                            : row.taken == Taken::LinkToThirdsFolder ? thirds
                                                                                     : players;
                uid_t const stranger = account.stranger;
                auto const take = [&at, &leadsTo, &theirs, stranger, root, &row] {
                    if (row.taken == Taken::ItsFolder)
                        return rename(theirs.c_str(), at.c_str()) == 0;
                    return symlink(leadsTo.c_str(), at.c_str()) == 0 &&
                           (!root || lchown(at.c_str(), stranger, stranger) == 0);
                };
                std::optional<GAME::Test::StandInAccounts> standIns;
                if (account.player == account.stranger)
                    standIns.emplace(GAME::Test::kStandInAccount, GAME::Test::kStandInFolderOwner, shared.c_str());
                GAME::Test::OpenWatch watch(std::vector<std::string>{theirs, thirds, players});
                ASSERT_TRUE(watch.IsWatching());
                // After each look on the way to the missing folder in turn,
                // one attempt each: a folder source's look-up of a name's
                // letter case lists the shared folder rather than walk to
                // the folder in it.
                size_t attempts = 0;
                for (size_t walk = 1; walk <= 16; ++walk) {
                    SCOPED_TRACE("taken after walk " + std::to_string(walk));
                    bool found = true;
                    bool came = false;
                    {
                        GAME::Test::PlantedAfterWalk const planted(shared, walk, take);
                        found = !RunAs(account.player, [&] { return !way.found(shared, relative + "/shared"); });
                        came = planted.Came();
                        EXPECT_EQ(planted.Planted(), came);
                    }
                    EXPECT_FALSE(found) << "the load found a file";
                    EXPECT_FALSE(watch.WasOpened()) << "a folder the name led to, or a file in it, was opened";
                    // Their folder back at its own name, the name free again.
                    if (came) {
                        ASSERT_EQ(
                            row.taken == Taken::ItsFolder ? rename(at.c_str(), theirs.c_str()) : unlink(at.c_str()), 0);
                    }
                    if (!came)
                        break;
                    ++attempts;
                }
                EXPECT_GT(attempts, 0u) << "no walk reached the shared folder";
                standIns.reset();
                auto const after = std::make_tuple(FolderHolds(theirs), FolderHolds(thirds), FolderHolds(players));
                EXPECT_TRUE(after == before) << "a file the name led to was removed or changed";
                fs::remove_all(folder);
            }
        }
    }
}

// In both kinds of folder every account may write, another name of the
// player's settings file, saved after the world, at the world's ready name
// (which another account can give it where the kernel lets it link others'
// files): while the settings file has its own name too, the world loads,
// that name left alone in one line; once it is the settings' earlier
// version's only name, the load is refused, saying why, and the world file
// keeps its bytes; once that name is gone, the world loads again.
TEST_F(WorldSaveTest, AnotherNameOfThePlayersSettingsAtAReadyNameNeverReplacesTheWorld)
{
    StickyFolderRows const sticky(m_dir.Path());
    int index = 0;
    for (CutSaveFolder const& kind : CutSaveFolders()) {
        if (!kind.sticky)
            continue;
        SCOPED_TRACE(kind.what);
        std::string const caseName = "settings" + std::to_string(index++);
        std::string const folder = m_dir.File(caseName);
        CutSaveFolderMade const made(kind, folder);
        ASSERT_TRUE(made.IsMade());
        std::string const name = caseName + "/w.wrl";
        std::string const options = folder + "/settings.cfg";
        std::string const ready = folder + "/w.wrl.aaaaaaaaaa" + kAtomicReadySuffix;
        Fill(1, name.c_str());
        ASSERT_TRUE(RunAs(kind.player, [&] { return m_world.Save(); }));
        std::optional<std::string> const world = GAME::Test::ReadFileContents(folder + "/w.wrl");
        auto const saveSettings = [&](int generation) {
            std::string const settings = SettingsOf(generation);
            return RunAs(kind.player, [&] {
                return WriteFileAtomic(options.c_str(), settings.data(), settings.size(), true) &&
                       WrittenAt({options}, {time(nullptr) + 60, 0});
            });
        };
        ASSERT_TRUE(saveSettings(1));
        ASSERT_EQ(link(options.c_str(), ready.c_str()), 0);
        auto const load = [&] {
            return ToldWithinWaitLimit<SeenLoad>(kind.player, [&] { return LoadSeen(name.c_str()); });
        };
        std::optional<SeenLoad> const named = load();
        ASSERT_TRUE(named.has_value());
        EXPECT_TRUE(named->found.IsPairOf(1)) << named->found.Describe();
        EXPECT_EQ(named->leftAlone, 1);
        // The next save keeps that version as its backup, by another name;
        // the one after it, not.
        ASSERT_TRUE(saveSettings(2));
        ASSERT_TRUE(saveSettings(3));
        std::optional<SeenLoad> const alone = load();
        ASSERT_TRUE(alone.has_value());
        EXPECT_EQ(alone->found.world, -1) << alone->found.Describe();
        EXPECT_EQ(alone->undecided, 1) << "the refusal does not say why";
        EXPECT_EQ(alone->said, 1) << "the refusal is said in more than one line";
        EXPECT_EQ(GAME::Test::ReadFileContents(folder + "/w.wrl"), world) << "the world file was replaced";
        EXPECT_EQ(GAME::Test::ReadFileContents(ready), SettingsOf(1));
        ASSERT_TRUE(std::filesystem::remove(ready));
        std::optional<SeenLoad> const after = load();
        ASSERT_TRUE(after.has_value());
        EXPECT_TRUE(after->found.IsPairOf(1)) << after->found.Describe();
        EXPECT_EQ(after->leftAlone, 0);
    }
}

// In a folder only its owner and its group may write, members of the group
// save each other's worlds: a replacement keeps the group's permissions.
TEST_F(WorldSaveTest, MembersOfAFolderGroupSaveEachOthersWorlds)
{
    char const* reason = nullptr;
    if (!GAME::Test::CanBecomeOtherAccount(reason))
        GTEST_SKIP() << reason;
    namespace fs = std::filesystem;
    GAME::Test::FileCreationMask const groupMask(007);
    fs::permissions(m_dir.Path(), fs::perms::owner_all | fs::perms::others_exec);
    std::string const folder = m_dir.File("group");
    ASSERT_TRUE(fs::create_directory(folder));
    ASSERT_EQ(chown(folder.c_str(), static_cast<uid_t>(-1), GAME::Test::kOtherAccount), 0);
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_all | fs::perms::set_gid);
    std::string const name = "group/w.wrl";
    Fill(1, name.c_str());
    ASSERT_TRUE(GAME::Test::RunAsOtherAccount([&] { return m_world.Save(); }));
    Fill(2, name.c_str());
    EXPECT_TRUE(m_world.Save());
    struct stat info;
    ASSERT_EQ(stat(m_dir.File(name).c_str(), &info), 0);
    EXPECT_NE(info.st_mode & S_IWGRP, 0u);
    Fill(3, name.c_str());
    EXPECT_TRUE(GAME::Test::RunAsOtherAccount([&] { return m_world.Save(); }));
    EXPECT_TRUE(Load(name.c_str()).IsPairOf(3));
}

// A load writes nothing and needs no lock file: where none could be made (a
// file of another account's, mode 600, at the name an earlier version kept
// its lock at; a world whose name leaves no room for a suffix) the whole
// pair loads, with no error, and nothing is made beside it.
TEST_F(WorldSaveTest, APairLoadsWhereNoLockFileCouldBeMade)
{
    Fill(1);
    ASSERT_TRUE(m_world.Save());
    std::string const longest(251, 'w');
    struct Case
    {
        char const* what;
        std::string name;
        std::function<void(std::string const& world)> make;
    } const cases[] = {
        {"a lock file of another account's, mode 600", kWorldFile,
         [&](std::string const& world) {
             int const fd = open((world + ".lock").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
             ASSERT_GE(fd, 0);
             if (fchown(fd, GAME::Test::kOtherAccount, GAME::Test::kOtherAccount) != 0)
                 fchmod(fd, 0);
             close(fd);
         }},
        {"a world name of 251 bytes", longest.substr(0, 247) + ".wrl", nullptr},
        {"a world name of 255 bytes", longest + ".wrl", nullptr},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        std::string const world = m_dir.File(c.name);
        std::string const sectors = world.substr(0, world.size() - 4) + ".sd";
        if (c.name != kWorldFile) {
            std::filesystem::copy_file(m_dir.File(kWorldFile), world);
            std::filesystem::copy_file(m_dir.File(kSectorFile), sectors);
        }
        if (c.make)
            c.make(world);
        std::vector<std::string> const before = GAME::Test::ListFolder(m_dir.Path());
        m_engine.ClearMessages();
        Found found;
        {
            // As the folder's owner, not as a root that opens anything.
            GAME::Test::UnprivilegedFiles const unprivileged;
            found = Load(c.name.c_str());
        }
        EXPECT_TRUE(found.IsPairOf(1)) << found.Describe();
        EXPECT_EQ(m_engine.ErrorLines(), std::vector<std::string>{});
        EXPECT_EQ(GAME::Test::ListFolder(m_dir.Path()), before);
        if (c.name != kWorldFile) {
            std::filesystem::remove(world);
            std::filesystem::remove(sectors);
        } else {
            std::filesystem::remove(world + ".lock");
        }
    }
}

// On a disk with no free inode, where no file can be made, the pair still
// loads whole. Runs in a child with a mount of its own: a small file system
// in memory, filled with empty files.
TEST_F(WorldSaveTest, APairLoadsFromADiskWithNoFreeInode)
{
    std::string const full = m_dir.File("full");
    std::filesystem::create_directory(full);
    int fromChild = -1;
    pid_t const pid = GAME::Test::ForkWithPipe(fromChild);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Why no file system can be mounted here; else what the load found
        // once no file could be made.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", full.c_str(), "tmpfs", 0, "size=4m,nr_inodes=32") != 0)
            SayNotMounted(fromChild, errno);
        Fill(1, "full/saved.wrl");
        bool const saved = m_world.Save();
        int filler = 0;
        for (; filler < 64; ++filler) {
            int const fd =
                open((full + "/filler" + std::to_string(filler)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            if (fd < 0)
                break;
            close(fd);
        }
        int const noInode = errno;
        m_engine.ClearMessages();
        Found const found = Load("full/saved.wrl");
        int32_t const said[4] = {saved && filler < 64 && noInode == ENOSPC, found.world, found.sectors,
                                 static_cast<int32_t>(m_engine.ErrorLines().size())};
        SayFound(fromChild, said, sizeof(said));
    }
    GAME::Test::ChildProcess child(pid);
    int32_t said[4] = {0, -1, -1, -1};
    std::string notMounted;
    bool const told = ReadFindings(fromChild, said, sizeof(said), notMounted);
    close(fromChild);
    ASSERT_TRUE(told);
    if (!notMounted.empty())
        GTEST_SKIP() << "a small file system cannot be mounted in a mount namespace of the test's own here: "
                     << notMounted;
    EXPECT_EQ(child.Wait(), 0);
    ASSERT_TRUE(said[0]) << "the world was not saved, or the disk was not filled to its last inode";
    EXPECT_EQ(said[1], 1);
    EXPECT_EQ(said[2], 1);
    EXPECT_EQ(said[3], 0) << "error lines";
}

// A pair whose lock cannot be taken, in a folder that may be searched but
// not listed, is refused, and the log line says that of the lock, not of a
// save it never met.
TEST_F(WorldSaveTest, ALockThatCannotBeTakenIsSaidAsOne)
{
    Fill(1, "unlisted/saved.wrl");
    ASSERT_TRUE(m_world.Save());
    std::filesystem::permissions(m_dir.File("unlisted"),
                                 std::filesystem::perms::owner_write | std::filesystem::perms::owner_exec);
    m_engine.ClearMessages();
    bool loaded;
    {
        GAME::Test::UnprivilegedFiles const unprivileged;
        m_world.Unload();
        loaded = m_world.Load("unlisted/saved.wrl", false, false);
    }
    std::filesystem::permissions(m_dir.File("unlisted"), std::filesystem::perms::owner_all);
    EXPECT_FALSE(loaded);
    std::vector<std::string> const errors = m_engine.ErrorLines();
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors[0].find("the lock on their folder cannot be taken: Permission denied"), std::string::npos)
        << errors[0];
    for (std::string const& error : errors)
        EXPECT_EQ(error.find("interrupted"), std::string::npos) << error;
    EXPECT_TRUE(Load("unlisted/saved.wrl").IsPairOf(1));
}

// What the other account of the race below did: how many times it moved its
// pipe or its file to a name of the player's, and the bytes it read from its
// pipes.
struct RaceTally
{
    uint32_t moved = 0;
    uint32_t received = 0;
};

// The other account's side of the race: for `running`, moves its pipe, held
// open for reading, and its own file every account may write (each made
// again when the player's save took its name) in and out of each of
// `names` in `folder`, some 30 microseconds at each, reading its pipes all
// the while. Runs in a child that has become `account`; what it did goes to
// `pipe` at the end.
[[noreturn]] void MoveInAndOut(std::string const& folder, std::vector<std::string> const& names,
                               std::chrono::steady_clock::duration running, int pipe)
{
    std::string const hide = folder + "/hide";
    std::string const things[2] = {hide + "/pipe", hide + "/file"};
    if (mkdir(hide.c_str(), 0700) != 0)
        _exit(1);
    std::vector<int> readers;
    auto const make = [&](int which) {
        if (which == 0) {
            int const reader = mkfifo(things[0].c_str(), 0666) == 0 && chmod(things[0].c_str(), 0666) == 0
                                   ? open(things[0].c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)
                                   : -1;
            if (reader >= 0)
                readers.push_back(reader);
            return reader >= 0;
        }
        return GAME::Test::MakeNewFile(things[1], "theirs") && chmod(things[1].c_str(), 0666) == 0;
    };
    RaceTally tally;
    char buffer[4096];
    auto const drain = [&] {
        for (int reader : readers)
            for (ssize_t got; (got = read(reader, buffer, sizeof(buffer))) > 0;)
                tally.received += static_cast<uint32_t>(got);
    };
    char const ready = 'r';
    if (!make(0) || !make(1) || write(pipe, &ready, 1) != 1)
        _exit(1);
    auto const end = std::chrono::steady_clock::now() + running;
    for (size_t turn = 0; std::chrono::steady_clock::now() < end; ++turn) {
        int const which = static_cast<int>(turn % 2);
        std::string const name = folder + "/" + names[(turn / 2) % names.size()];
        struct stat info;
        if (lstat(things[which].c_str(), &info) != 0 && !make(which))
            _exit(1);
        if (rename(things[which].c_str(), name.c_str()) == 0) {
            ++tally.moved;
            for (auto const until = std::chrono::steady_clock::now() + std::chrono::microseconds(30);
                 std::chrono::steady_clock::now() < until;)
                ;
            // Gone when a save of the player's took the name meanwhile.
            rename(name.c_str(), things[which].c_str());
        }
        drain();
    }
    drain();
    _exit(write(pipe, &tally, sizeof(tally)) == sizeof(tally) ? 0 : 1);
}

// Whether the player's file at `path` is as a save of `bytes` leaves it: a
// plain file of the player's, with those bytes, that no other account may
// write and that has no other name.
bool IsPlayersOwn(std::string const& path, uid_t player, std::string const& bytes)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == player &&
           (info.st_mode & (S_IWGRP | S_IWOTH)) == 0 && info.st_nlink == 1 &&
           GAME::Test::ReadFileContents(path) == bytes;
}

// Removes the player's own file at `path`, never one of another account's.
void RemoveOwn(std::string const& path, uid_t player)
{
    struct stat info;
    if (lstat(path.c_str(), &info) == 0 && info.st_uid == player)
        unlink(path.c_str());
}

// Loads the settings file at `path`, which is none of the player's, over and
// over for `length`: whether none of them read a byte (another account's
// file may come and go at the name meanwhile).
bool LoadsNeverReadTheirs(std::string const& path, std::chrono::steady_clock::duration length)
{
    int loads = 0;
    int read = 0;
    for (auto const end = std::chrono::steady_clock::now() + length; std::chrono::steady_clock::now() < end; ++loads) {
        std::unique_ptr<uint8_t[]> bytes;
        size_t size = 0;
        read += ReadWholeFile(path.c_str(), bytes, size);
    }
    std::fprintf(stderr, "%d loads, %d of them read a file\n", loads, read);
    return read == 0 && loads > 0;
}

// In a folder with the sticky bit that every account may write, the player's
// or root's (where the player is not root), another account moves its pipe,
// which it holds open for reading, and its own file that every account may
// write in and out of the free names of a world, its sector data and a
// settings file, some 30 microseconds at each, while the player makes first
// saves of them over and over, or loads the settings file at its free name
// (2.5 s of each kind; ENGINE_WORLD_STRESS_SECONDS sets another length): no
// save is reported true without the player's own files at their names
// holding what it saved, none of them another account may write, no load
// reads a byte of the other account's, no byte of the player's reaches the
// pipe, and no name of the other account's file is left beside the
// player's.
TEST_F(WorldSaveTest, FirstSavesWhileAnotherAccountMovesItsPipeAndFileThroughTheirNamesKeepThePlayersFiles)
{
    char const* reason = nullptr;
    if (!GAME::Test::CanBecomeOtherAccount(reason))
        GTEST_SKIP() << reason;
    namespace fs = std::filesystem;
    char const* const seconds = std::getenv("ENGINE_WORLD_STRESS_SECONDS");
    auto const length =
        std::chrono::milliseconds(seconds != nullptr && std::atoi(seconds) > 0 ? 1000 * std::atoi(seconds) : 2500);
    StickyFolderRows const sticky(m_dir.Path());
    enum class Saved
    {
        World,
        Settings,
        // No save: loads of a settings file that is not there.
        LoadedOnly,
    };
    std::string const settings = SettingsOf(1);
    int index = 0;
    uint32_t moved = 0;
    for (Accounts const& who : StickyFolderAccounts()) {
        for (Saved const saved : {Saved::World, Saved::Settings, Saved::LoadedOnly}) {
            SCOPED_TRACE(std::string(saved == Saved::World      ? "the world"
                                     : saved == Saved::Settings ? "a settings file"
                                                                : "loads of a settings file") +
                         ", in " + who.what);
            std::string const caseName = "race" + std::to_string(index++);
            std::string const folder = m_dir.File(caseName);
            ASSERT_TRUE(StickyFolderRows::MakeFolder(folder));
            std::vector<std::string> const names = saved == Saved::World ? std::vector<std::string>{"w.wrl", "w.sd"}
                                                   : saved == Saved::Settings
                                                       ? std::vector<std::string>{"settings.cfg", "settings.cfg.bak"}
                                                       : std::vector<std::string>{"settings.cfg"};
            int fromStranger = -1;
            pid_t const pid = GAME::Test::ForkWithPipe(fromStranger);
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                if (!GAME::Test::BecomeAccount(who.stranger))
                    _exit(1);
                MoveInAndOut(folder, names, length, fromStranger);
            }
            GAME::Test::ChildProcess stranger(pid);
            ASSERT_TRUE(GAME::Test::ReadByte(fromStranger)) << "the other account did not start";
            if (saved == Saved::World)
                Fill(1, (caseName + "/w.wrl").c_str());
            std::string const world = folder + "/w.wrl";
            std::string const sectors = folder + "/w.sd";
            std::string const options = folder + "/settings.cfg";
            // The bytes of a whole save of the world, as the player's first
            // one that goes through writes them.
            std::string worldBytes;
            std::string sectorBytes;
            std::string wrong;
            bool const raced = RunAs(who.player, [&] {
                if (saved == Saved::LoadedOnly)
                    return LoadsNeverReadTheirs(options, length);
                int saves = 0;
                int done = 0;
                for (auto const end = std::chrono::steady_clock::now() + length;
                     std::chrono::steady_clock::now() < end && wrong.empty(); ++saves) {
                    for (std::string const& name : names)
                        RemoveOwn(folder + "/" + name, who.player);
                    if (!(saved == Saved::World
                              ? m_world.Save()
                              : WriteFileAtomic(options.c_str(), settings.data(), settings.size(), true)))
                        continue;
                    ++done;
                    if (saved == Saved::World && worldBytes.empty()) {
                        worldBytes = GAME::Test::ReadFileContents(world).value_or("");
                        sectorBytes = GAME::Test::ReadFileContents(sectors).value_or("");
                    }
                    bool const whole = saved == Saved::World ? IsPlayersOwn(world, who.player, worldBytes) &&
                                                                   IsPlayersOwn(sectors, who.player, sectorBytes)
                                                             : IsPlayersOwn(options, who.player, settings);
                    if (!whole)
                        wrong = "save " + std::to_string(saves) + " was reported true without the player's own files";
                }
                std::fprintf(stderr, "%d first saves, %d of them reported true%s%s\n", saves, done,
                             wrong.empty() ? "" : ": ", wrong.c_str());
                return wrong.empty() && saves > 0;
            });
            EXPECT_TRUE(raced) << "a save reported true left a file that is not the player's own whole one";
            RaceTally tally;
            ASSERT_TRUE(GAME::Test::ReadFromPipe(fromStranger, &tally, sizeof(tally)))
                << "the other account did not say what it did";
            close(fromStranger);
            EXPECT_EQ(stranger.Wait(), 0);
            EXPECT_EQ(tally.received, 0u) << "bytes of the player's went into the other account's pipe";
            moved += tally.moved;
            // Every name but its own hiding place is the player's: no name
            // of the other account's file was made beside them.
            for (std::string const& name : GAME::Test::ListFolder(folder)) {
                struct stat info;
                ASSERT_EQ(lstat((folder + "/" + name).c_str(), &info), 0);
                EXPECT_TRUE(name == "hide" || info.st_uid == who.player) << name << " is another account's";
            }
            struct stat theirs;
            if (lstat((folder + "/hide/file").c_str(), &theirs) == 0) {
                EXPECT_EQ(theirs.st_nlink, 1u) << "the other account's file has a name of the player's making";
            }
            std::printf("%s, in %s: the other account moved its pipe or file to a name %u times\n",
                        saved == Saved::World      ? "world"
                        : saved == Saved::Settings ? "settings"
                                                   : "loads",
                        who.what, tally.moved);
        }
    }
    if (moved == 0)
        GTEST_SKIP() << "the other account never moved anything to a name of the player's: nothing was raced";
}

// Another name of the player's world file at a name a save gives its ready
// file ("w.wrl.aaaaaaaaaa.new"), made by the administrator (or by another
// account, where the system lets it link others' files): once the player's
// next save, an hour later, has replaced the world, that name is the earlier
// world's only one, a plain file of the player's, but older than the world
// in place. No load or save takes it for a save cut short: the world is
// never rolled back to an earlier save, and each load finds the last pair
// saved. In a folder with the sticky bit that every account may write, the
// player's and root's (where the player is not root).
TEST_F(WorldSaveTest, AnotherNameOfThePlayersWorldAtAReadyNameNeverRollsItBack)
{
    char const* reason = nullptr;
    if (!GAME::Test::CanBecomeOtherAccount(reason))
        GTEST_SKIP() << reason;
    namespace fs = std::filesystem;
    StickyFolderRows const sticky(m_dir.Path());
    int index = 0;
    for (Accounts const& who : StickyFolderAccounts()) {
        SCOPED_TRACE(who.what);
        std::string const caseName = "ready" + std::to_string(index++);
        ASSERT_TRUE(StickyFolderRows::MakeFolder(m_dir.File(caseName)));
        std::string const name = caseName + "/w.wrl";
        std::string const world = m_dir.File(name);
        Fill(1, name.c_str());
        ASSERT_TRUE(RunAs(who.player, [&] { return m_world.Save(); }));
        timespec const anHourAgo[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
        for (std::string const& file : {world, m_dir.File(caseName + "/w.sd")})
            ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), anHourAgo, AT_SYMLINK_NOFOLLOW), 0);
        ASSERT_EQ(link(world.c_str(), (world + ".aaaaaaaaaa" + kAtomicReadySuffix).c_str()), 0);
        for (int generation : {2, 3}) {
            Fill(generation, name.c_str());
            ASSERT_TRUE(RunAs(who.player, [&] { return m_world.Save(); })) << "save " << generation;
            std::optional<Found> const found = FoundWithinWaitLimit(who.player, [&] { return Load(name.c_str()); });
            ASSERT_TRUE(found.has_value());
            EXPECT_TRUE(found->IsPairOf(generation)) << found->Describe();
        }
    }
}

} // namespace
} // namespace GAME
