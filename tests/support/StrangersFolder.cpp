#include "tests/support/StrangersFolder.h"

#include "tests/support/FileContents.h"
#include "tests/support/FileNotices.h"
#include "tests/support/OpenWatch.h"

#include "platform/FileIO.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <new>
#include <string_view>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace GAME::Test {
namespace {

char const kPlayersBytes[] = "the player's own";

} // namespace

StrangersFolder::StrangersFolder(std::string const& testFolder, bool strangers, char const* name)
    : m_folder(testFolder + "/" + name), m_players(testFolder + "/players.sav"),
      m_playersFolder(testFolder + "/players")
{
    namespace fs = std::filesystem;
    std::error_code error;
    fs::create_directory(m_folder, error);
    // Creation alone would leave the folder's write bits to the umask, so the mode is set again in
    // full.
    fs::permissions(m_folder, fs::perms::all | fs::perms::sticky_bit, error);
    fs::create_directory(m_playersFolder, error);
    WriteFileContents(m_players, kPlayersBytes);
    m_accounts = std::make_unique<StandInAccounts>(strangers ? kStandInAccount : kRealFileAccount, kStandInFolderOwner,
                                                   m_folder.c_str());
}

StrangersFolder::~StrangersFolder()
{
    m_accounts.reset();
    if (m_pipe >= 0)
        close(m_pipe);
}

bool StrangersFolder::LinkToPlayersFile(std::string const& name) const
{
    // A name already taken makes symlink fail rather than replace what is there, so the answer is
    // then false.
    return symlink(m_players.c_str(), name.c_str()) == 0;
}

bool StrangersFolder::LinkToPlayersFolder(std::string const& name) const
{
    return symlink(m_playersFolder.c_str(), name.c_str()) == 0;
}

bool StrangersFolder::MakePipe(std::string const& name)
{
    // The chmod undoes what the umask took from mkfifo's mode; without it other accounts might not
    // be able to write the pipe.
    if (mkfifo(name.c_str(), 0666) != 0 || chmod(name.c_str(), 0666) != 0)
        return false;
    if (m_pipe >= 0)
        close(m_pipe);
    // Opening for both reading and writing gives the pipe a reader and a writer at once, so
    // neither this open nor a later one waits for a partner. Only the latest pipe is held.
    m_pipe = open(name.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    return m_pipe >= 0;
}

bool StrangersFolder::PipeGotBytes() const
{
    char byte = 0;
    // The read takes the byte out, so a single byte is reported once. An empty pipe fails at once,
    // being non-blocking, and gives false.
    return m_pipe >= 0 && read(m_pipe, &byte, 1) > 0;
}

bool StrangersFolder::PlayersFilesAreAsTheyWere() const
{
    std::error_code error;
    // A folder that can't be read counts as changed, as does one that holds any entry.
    return ReadFileContents(m_players) == std::string(kPlayersBytes) &&
           std::filesystem::is_empty(m_playersFolder, error) && !error;
}

PlantedAtFirstStep::PlantedAtFirstStep(std::function<bool()> plant) : m_plant(std::move(plant))
{
    SetFileStepHook(&Step, this);
}

PlantedAtFirstStep::~PlantedAtFirstStep()
{
    SetFileStepHook(nullptr, nullptr);
}

void PlantedAtFirstStep::Step(char const*, void* context)
{
    auto* const self = static_cast<PlantedAtFirstStep*>(context);
    // The plant's own system calls may change errno, which the code taking the step may still
    // need.
    int const saved = errno;
    // The exchange lets one caller through, even with several threads. The flag is up before the
    // plant runs, so a step the plant itself causes returns here instead of planting again.
    if (!self->m_came.exchange(true))
        self->m_planted.store(self->m_plant());
    errno = saved;
}

// What the processes of the test share of a PlantedAfterWalk: each counts
// the walks it makes and says what came.
struct PlantedAfterWalk::Shared
{
    std::atomic<size_t> walks{0};
    std::atomic<bool> came{false};
    std::atomic<bool> planted{false};
};

PlantedAfterWalk::PlantedAfterWalk(std::string where, size_t walk, std::function<bool()> plant)
    : m_where(std::move(where)), m_walk(walk)
{
    // Walked expects a slash right after the prefix: with "/t/d/" kept as it is, "/t/d/x" would
    // not match.
    while (m_where.size() > 1 && m_where.back() == '/')
        m_where.pop_back();
    // Shared and anonymous, so that children forked later count in the same page instead of a
    // private copy.
    void* const shared = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    // On failure no hook is set, and Came and Planted stay false.
    if (shared == MAP_FAILED || pipe2(m_request, O_CLOEXEC) != 0 || pipe2(m_reply, O_CLOEXEC) != 0)
        return;
    m_shared = new (shared) Shared;
    // Forked before the hook is set, so walks made by the plant in the child are not counted.
    m_hand = fork();
    if (m_hand == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        char asked = 0;
        while (read(m_request[0], &asked, 1) == 1) {
            char const done = plant() ? 'p' : 'n';
            if (write(m_reply[1], &done, 1) != 1)
                break;
        }
        // Leaves without the exit handlers and buffered output that the child copied from the
        // test.
        _exit(0);
    }
    if (m_hand > 0)
        SetFileWalkHook(&Walked, this);
}

PlantedAfterWalk::~PlantedAfterWalk()
{
    // The hook goes first, since Walked uses the pipes and the shared page released below.
    SetFileWalkHook(nullptr, nullptr);
    for (int* end : {&m_request[0], &m_request[1], &m_reply[0], &m_reply[1]}) {
        if (*end >= 0)
            close(*end);
    }
    if (m_hand > 0) {
        // The hand holds its own copy of the request pipe's write end, so closing the test's ends
        // would not end its loop. The wait then reaps it.
        kill(m_hand, SIGKILL);
        waitpid(m_hand, nullptr, 0);
    }
    if (m_shared != nullptr)
        munmap(m_shared, sizeof(Shared));
}

bool PlantedAfterWalk::Came() const
{
    return m_shared != nullptr && m_shared->came.load();
}

bool PlantedAfterWalk::Planted() const
{
    return m_shared != nullptr && m_shared->planted.load();
}

void PlantedAfterWalk::Walked(char const* reached, void* context)
{
    auto const* const self = static_cast<PlantedAfterWalk const*>(context);
    std::string_view const path(reached);
    std::string_view const where(self->m_where);
    // With "/t/d" as the place, "/t/d" and "/t/d/x" count but "/t/dx" does not.
    bool const below = path.starts_with(where) && (path.size() == where.size() || path[where.size()] == '/');
    // fetch_add gives the count before this walk: for a walk of 2, the first gives 0 + 1 and
    // returns, the second 1 + 1 and goes on, the third is past it. Walks elsewhere are not
    // counted, and the count is one for all processes together.
    if (!below || self->m_shared->walks.fetch_add(1) + 1 != self->m_walk)
        return;
    self->m_shared->came.store(true);
    char const ask = 'a';
    char done = 0;
    // Waits for the hand's answer, so the plant is in place before the walking call continues.
    if (write(self->m_request[1], &ask, 1) == 1 && ReadFromPipe(self->m_reply[0], &done, 1))
        self->m_shared->planted.store(done == 'p');
}

std::vector<FilePlant> FilePlants()
{
    using Folder = StrangersFolder;
    return {
        {"its link at the name, to the player's file", [](Folder& f) { return f.LinkToPlayersFile(f.File("x")); }, "x"},
        {"its pipe at the name", [](Folder& f) { return f.MakePipe(f.File("x")); }, "x"},
        {"its plain file at the name", [](Folder& f) { return WriteFileContents(f.File("x"), "theirs"); }, "x"},
        {"its folder on the way, a file of its own in it",
         [](Folder& f) {
             std::error_code error;
             return std::filesystem::create_directory(f.File("d"), error) && WriteFileContents(f.File("d/x"), "theirs");
         },
         "d/x"},
        {"its link on the way, to the player's folder", [](Folder& f) { return f.LinkToPlayersFolder(f.File("d")); },
         "d/x"},
    };
}

void ForEachFilePlant(std::string const& testFolder,
                      std::function<void(FilePlant const& plant, StrangersFolder& folder, bool made)> const& use)
{
    int index = 0;
    for (FilePlant const& plant : FilePlants()) {
        std::string const rowFolder = testFolder + "/plant" + std::to_string(index++);
        std::error_code error;
        std::filesystem::create_directory(rowFolder, error);
        StrangersFolder folder(rowFolder);
        // The plant is made before `use` is called, and a failed one is passed on as false rather
        // than skipped.
        use(plant, folder, plant.make(folder));
    }
}

std::vector<ListingPlant> ListingPlants(std::string const& leaf)
{
    namespace fs = std::filesystem;
    using Folder = StrangersFolder;
    // A folder made at `path` holding a file `name`; `path` or empty.
    auto const withFile = [](std::string const& path, std::string const& name) {
        std::error_code error;
        fs::create_directories(path, error);
        // Gives back the folder rather than the file, as a listing has to open the folder to see
        // the file.
        return WriteFileContents(path + "/" + name, "listed") ? path : std::string();
    };
    // For the leaf "d" this is "way/d". The rows capture copies, as they are called after this
    // function has returned.
    std::string const onTheWay = "way/" + leaf;
    return {
        {"its link at the name, to the player's file", "",
         [](Folder& f, std::string const& name) {
             return f.LinkToPlayersFile(f.File(name)) ? f.PlayersFile() : std::string();
         }},
        {"its pipe at the name", "",
         [](Folder& f, std::string const& name) { return f.MakePipe(f.File(name)) ? f.File(name) : std::string(); }},
        {"its plain file at the name", "",
         [](Folder& f, std::string const& name) {
             return WriteFileContents(f.File(name), "theirs") ? f.File(name) : std::string();
         }},
        {"its folder listed", leaf, [=](Folder& f, std::string const& name) { return withFile(f.File(leaf), name); }},
        {"its link listed, to the player's folder", leaf,
         [=](Folder& f, std::string const& name) {
             return f.LinkToPlayersFolder(f.File(leaf)) ? withFile(f.PlayersFolder(), name) : std::string();
         }},
        {"its folder on the way", onTheWay,
         [=](Folder& f, std::string const& name) { return withFile(f.File(onTheWay), name); }},
        {"its link on the way, to the player's folder", onTheWay,
         [=](Folder& f, std::string const& name) {
             // The link stands at "way", so "way/d" resolves to "d" inside the player's folder,
             // where the file is put.
             return f.LinkToPlayersFolder(f.File("way")) ? withFile(f.PlayersFolder() + "/" + leaf, name)
                                                         : std::string();
         }},
    };
}

std::string ListingFaults(std::string const& testFolder, std::string const& name,
                          std::function<size_t(std::string const& folder)> const& list, std::string const& leaf)
{
    std::string faults;
    int index = 0;
    for (ListingPlant const& plant : ListingPlants(leaf)) {
        std::string const rowFolder = testFolder + "/listing" + std::to_string(index++);
        std::error_code error;
        std::filesystem::create_directory(rowFolder, error);
        // Named after the leaf, so that rows listing the shared folder itself also pass `list` a
        // path ending in it.
        StrangersFolder folder(rowFolder, true, leaf.c_str());
        std::string const unopened = plant.make(folder, name);
        auto const fault = [&](std::string const& what) { faults += std::string(plant.what) + ": " + what + "\n"; };
        // A plant that failed is a fault too; otherwise its row would pass without testing
        // anything.
        if (unopened.empty()) {
            fault("could not be put there");
            continue;
        }
        // Started after the plant is made, so the opens that made it are not taken for the
        // listing's.
        OpenWatch watch(unopened);
        RecordedFileNotices const notices;
        size_t const found = list(plant.folder.empty() ? folder.Path() : folder.File(plant.folder));
        if (found != 0)
            fault(std::to_string(found) + " found");
        // A watch that did not start would miss an open, so that is reported as well.
        if (!watch.IsWatching() || watch.WasOpened())
            fault(unopened + (watch.IsWatching() ? " opened" : " not watched"));
        // One line about the whole listing is allowed, provided it does not contain the file's
        // name.
        if (notices.Lines().size() > 1)
            fault(std::to_string(notices.Lines().size()) + " lines said");
        for (std::string const& line : notices.Lines()) {
            if (line.find(name) != std::string::npos)
                fault("said: " + line);
        }
    }
    return faults;
}

} // namespace GAME::Test
