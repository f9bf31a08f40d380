#pragma once

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace GAME::Test {

// A folder with the sticky bit that every account may write, made in a
// test's folder, where for the object's life whatever the test makes counts
// as another account's (the stand-in accounts, at and below that folder
// only), and a file of the player's outside it: for a test that what another
// account puts at a name the library opens or makes there is never followed,
// written, read or waited on. Runs without root.
class StrangersFolder
{
public:
    // With `strangers` false, what the test makes there counts as the
    // player's own instead (the folder's owner still a stand-in). The
    // folder is `name` in `testFolder`.
    explicit StrangersFolder(std::string const& testFolder, bool strangers = true, char const* name = "shared");
    ~StrangersFolder();
    StrangersFolder(StrangersFolder const&) = delete;
    StrangersFolder& operator=(StrangersFolder const&) = delete;

    std::string const& Path() const { return m_folder; }
    // The path of `name` in the folder.
    std::string File(std::string const& name) const { return m_folder + "/" + name; }
    // The player's file, outside the folder.
    std::string const& PlayersFile() const { return m_players; }
    // The player's folder beside it, where LinkToPlayersFolder's links lead.
    std::string const& PlayersFolder() const { return m_playersFolder; }

    // Puts another account's link at `name` (a path in the folder) leading
    // to the player's file; whether it did.
    bool LinkToPlayersFile(std::string const& name) const;
    // Puts another account's link at `name` leading to the player's own
    // folder beside the player's file, so that a path through `name` goes
    // into the player's folder; whether it did.
    bool LinkToPlayersFolder(std::string const& name) const;
    // Puts another account's pipe (every account may write it) at `name`,
    // held open at both ends by the test so that an open of it never waits:
    // whether it did.
    bool MakePipe(std::string const& name);
    // Whether a byte reached the pipe.
    bool PipeGotBytes() const;
    // The player's file holds what it held at the start, and the player's
    // folder nothing but what the test put there.
    bool PlayersFilesAreAsTheyWere() const;

private:
    std::string m_folder;
    std::string m_players;
    std::string m_playersFolder;
    int m_pipe = -1;
    std::unique_ptr<StandInAccounts> m_accounts;
};

// For the object's life, runs `plant` once, at the first step the fault
// seam counts (the file made, written, renamed or removed), on the thread
// taking it, before that step is taken: after the call taking it has looked
// at the way, as another account that puts its folder or link at a name
// that was free exactly then would. Deterministic, where a thread racing the
// call would only hit that moment now and then.
class PlantedAtFirstStep
{
public:
    explicit PlantedAtFirstStep(std::function<bool()> plant);
    ~PlantedAtFirstStep();
    PlantedAtFirstStep(PlantedAtFirstStep const&) = delete;
    PlantedAtFirstStep& operator=(PlantedAtFirstStep const&) = delete;

    // Whether a step came, and `plant` said it planted there.
    bool Planted() const { return m_came.load() && m_planted.load(); }
    bool StepCame() const { return m_came.load(); }

private:
    static void Step(char const* step, void* context);

    std::function<bool()> m_plant;
    std::atomic<bool> m_came{false};
    std::atomic<bool> m_planted{false};
};
// For the object's life, a hand of the test's (a child with the test's
// account, which dies with it) runs `plant` once, after the `walk`-th walk
// of a way the library makes (SetFileWalkHook) that reaches a path at or
// below `where`, before the call that walked goes on, in whichever process
// of the test makes it: the test's own, or a child it forks (a player of
// another account), which reaches the hand through pipes. As another
// account that puts its folder or link at a name that was free exactly when
// the call looked: deterministic, where a racing process would only hit
// that moment now and then. `plant` runs in a forked copy of a process that
// may have threads: system calls only.
class PlantedAfterWalk
{
public:
    PlantedAfterWalk(std::string where, size_t walk, std::function<bool()> plant);
    ~PlantedAfterWalk();
    PlantedAfterWalk(PlantedAfterWalk const&) = delete;
    PlantedAfterWalk& operator=(PlantedAfterWalk const&) = delete;

    // Whether that walk came, and `plant` said it planted there.
    bool Came() const;
    bool Planted() const;

private:
    struct Shared;
    static void Walked(char const* reached, void* context);

    std::string m_where;
    size_t m_walk;
    Shared* m_shared = nullptr;
    int m_request[2] = {-1, -1};
    int m_reply[2] = {-1, -1};
    pid_t m_hand = -1;
};

// What another account puts in a StrangersFolder at a file's name "x", or
// on the way to "d/x", for a test that a file there is refused: `path` is
// the one asked for, in the folder.
struct FilePlant
{
    char const* what;
    std::function<bool(StrangersFolder& folder)> make;
    char const* path;
};
// Its link at the name to the player's file, its pipe and its plain file
// there, its folder on the way (a file of its own in it at the name), and
// its link on the way to the player's folder.
std::vector<FilePlant> FilePlants();
// For each FilePlant, in a StrangersFolder of its own in `testFolder`, puts
// it there and calls `use` with whether it could.
void ForEachFilePlant(std::string const& testFolder,
                      std::function<void(FilePlant const& plant, StrangersFolder& folder, bool made)> const& use);

// What another account puts in a StrangersFolder for a listing of a folder
// there that looks for files named `name`: at such a name in the folder
// listed, or at the folder listed or on the way to it, with a file of that
// name in its own folder or in the player's folder its link leads to.
struct ListingPlant
{
    char const* what;
    // The folder the listing is asked for, in the shared folder ("": the
    // shared folder itself).
    std::string folder;
    // Puts it there; the path that a listing that honours the rule never
    // opens (what is at the name, or the folder that holds the file), or
    // empty when it could not.
    std::function<std::string(StrangersFolder& folder, std::string const& name)> make;
};
// One row for each kind: its link, pipe and plain file at the name, its
// folder and its link at the folder listed, and on the way to it; each
// folder listed is named `leaf`.
std::vector<ListingPlant> ListingPlants(std::string const& leaf);
// For each ListingPlant, in a StrangersFolder named `leaf` of its own in
// `testFolder`, lists the plant's folder with `list` (given its path, whose
// last name is `leaf`; how many files of `name` it found) and says each
// fault in a line: a file found, what the listing may not open opened, or
// more than one line said about the files (SetFileNoticeSink), or one that
// names the file. Empty when none.
std::string ListingFaults(std::string const& testFolder, std::string const& name,
                          std::function<size_t(std::string const& folder)> const& list, std::string const& leaf = "d");

} // namespace GAME::Test
