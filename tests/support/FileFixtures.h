#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace GAME::Test {

// Writes a fixture file on disk, making its folders first; true on success.
bool WriteTestFile(std::string const& path, std::vector<uint8_t> const& bytes);
bool WriteTestFile(std::string const& path, std::string const& text);

} // namespace GAME::Test
