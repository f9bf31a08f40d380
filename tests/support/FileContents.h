#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace GAME::Test {

// Plain file access for writing fixtures and checking what the engine wrote,
// independent of the engine's own readers and writers. Any thread.

// The file's bytes; nothing when it cannot be read.
std::optional<std::string> ReadFileContents(std::string const& path);
// Creates or replaces the file, making its folders first; false when it cannot.
bool WriteFileContents(std::string const& path, std::string const& bytes);
bool WriteFileContents(std::string const& path, std::vector<uint8_t> const& bytes);
// The names in a folder (links and folders too), sorted; empty when it cannot
// be listed. What a save left beside the files it wrote shows here.
std::vector<std::string> ListFolder(std::string const& folder);
// Whether the file system of the temporary folder tells "X" from "x", for
// the tests of names that differ only in case.
bool TempFoldersTellNamesByCase();

} // namespace GAME::Test
