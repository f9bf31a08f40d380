#pragma once

#include <optional>
#include <string>

namespace GAME::Test {

// Plain file access for checking what the engine wrote, independent of the
// engine's own readers and writers.

// The file's bytes; nothing when it cannot be read.
std::optional<std::string> ReadFileContents(std::string const& path);
// Creates or replaces the file; false when it cannot.
bool WriteFileContents(std::string const& path, std::string const& bytes);

} // namespace GAME::Test
