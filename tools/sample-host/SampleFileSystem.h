#pragma once

#include "resources/FileSystem.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace GAME {
class Engine;
}

// The sample host's file system: the engine's, keeping the name of every file
// the engine asked to read that no source has, so that the run's report can
// name what it missed. Any thread.
class SampleFileSystem final : public GAME::FileSystem
{
public:
    GAME::File* OpenFileWithCheck(char const* path, char const* check, GAME::FileMode mode) override;
    GAME::FileStream* OpenFileStream(char const* path) override;

    // The files asked for and not found so far, normalised, sorted; then the
    // archive the engine lists its texts from, by its file name, when the data
    // set does not have it.
    std::vector<std::string> GetMissingFiles();

    // The next open of `name` (normalised) waits as it starts, on the thread
    // that makes it, until ReleaseHeldOpen: the load it is made for stays on
    // its way for as long as the host wants. Main thread.
    void HoldNextOpen(std::string const& name);
    // Whether the held open has come, waited for at most `limit`. Main
    // thread.
    bool WaitForHeldOpen(std::chrono::milliseconds limit);
    // Lets the held open go on, and no later one is held. Any thread.
    void ReleaseHeldOpen();

private:
    void NoteMissing(char const* path);
    // Waits while an open of `path` is to be held.
    void WaitIfHeld(char const* path);
    // Whether no source is the archive `name` and no file is there to be it.
    bool IsArchiveMissing(std::string const& name);

    mutable std::mutex m_lock;
    std::set<std::string> m_missing;
    // The name whose next open is held (empty: none), whether that open has
    // come, and the change of either; under m_lock.
    std::string m_held;
    bool m_holdReached = false;
    std::condition_variable m_holdChanged;
};

// A file of the data set that the run met and could not use, and why:
// "missing", "empty", "damaged" (its reader refused it) or "archive refused".
struct UnusableFile
{
    std::string name;
    std::string why;
};

// Unusable files parted by whether the run uses them.
struct UnusableFilesByUse
{
    // The run cannot show the data set whole without them: each fails it.
    std::vector<UnusableFile> needed;
    // Nothing in the run uses them, and it does without them.
    std::vector<UnusableFile> unused;
};

// What the run uses of a data set, decided here for every file it met and
// could not use, however it could not: a file that the data set's own data
// names (its records, maps and levels, effects and meshes); that the engine
// asks for by a name of its own for content the data set has (its texts; the
// shaders of the canvas, the ground and its grass, the clutter its terrain
// types grow, the water and the weather its templates select; with `glow`,
// which the host draws then, the glow's); or one of `hostFiles`, which the
// host's own demonstrations read by name. The host's own resources, the data
// set's files of no kind the engine reads (see IsEngineFileKind), are used
// too, and judged where they are read. Main thread, while the engine runs.
UnusableFilesByUse SortUnusableFiles(GAME::Engine& engine, std::vector<UnusableFile> const& files,
                                     std::vector<std::string> const& hostFiles, bool glow);

// Whether the engine reads files of `name`'s kind with a reader of its own
// (archives, the database, maps and levels, shaders, textures, meshes,
// animations, effects, fonts, sounds, scripts, videos). The data set's other
// files are plain data, which the host reads as resources of its own.
bool IsEngineFileKind(std::string_view name);
