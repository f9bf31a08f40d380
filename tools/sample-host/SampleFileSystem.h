#pragma once

#include "resources/FileSystem.h"

#include <mutex>
#include <set>
#include <string>
#include <vector>

// The sample host's file system: the engine's, keeping the name of every file
// the engine asked to read that no source has, so that the run's report can
// name what it missed. Any thread.
class SampleFileSystem final : public GAME::FileSystem
{
public:
    GAME::File* OpenFileWithCheck(char const* path, char const* check, GAME::FileMode mode) override;
    GAME::FileStream* OpenFileStream(char const* path) override;

    // The files asked for and not found so far, normalised, sorted.
    std::vector<std::string> GetMissingFiles() const;

private:
    void NoteMissing(char const* path);

    mutable std::mutex m_lock;
    std::set<std::string> m_missing;
};

// The files the engine asked for and did not find, parted by whether the data
// set needs them.
struct MissingFiles
{
    // Named by the data set's own data (its records, maps and levels,
    // effects and meshes), or files the engine draws content the data set
    // has with (the shaders of the canvas, the ground and its grass, the
    // water and the weather): the run cannot show the data set whole.
    std::vector<std::string> needed;
    // Nothing in the data set names them, and the engine does without them.
    std::vector<std::string> optional;
};

// Parts `missing` by reading the data set's data through `fileSystem`. With
// `glow` the host draws the engine's glow, whose shaders are then needed too.
MissingFiles SortMissingFiles(GAME::FileSystem& fileSystem, std::vector<std::string> const& missing, bool glow);
