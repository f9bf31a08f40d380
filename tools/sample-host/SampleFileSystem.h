#pragma once

#include "resources/FileSystem.h"

#include <mutex>
#include <set>
#include <string>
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

private:
    void NoteMissing(char const* path);
    // Whether no source is the archive `name` and no file is there to be it.
    bool IsArchiveMissing(std::string const& name);

    mutable std::mutex m_lock;
    std::set<std::string> m_missing;
};

// The files the engine asked for and did not find, parted by whether the data
// set needs them.
struct MissingFiles
{
    // Named by the data set's own data (its records, maps and levels,
    // effects and meshes), the engine's texts, or files the engine draws
    // content the data set has with (the shaders of the canvas, the ground
    // and its grass, the clutter its terrain types grow, the water and the
    // weather its templates make): the run cannot show the data set whole.
    std::vector<std::string> needed;
    // Nothing in the data set names them, and the engine does without them.
    std::vector<std::string> optional;
};

// Parts `missing` by reading the data set's data through the engine's file
// system and records. With `glow` the host draws the engine's glow, whose
// shaders are then needed too. Main thread, while the engine runs.
MissingFiles SortMissingFiles(GAME::Engine& engine, std::vector<std::string> const& missing, bool glow);
