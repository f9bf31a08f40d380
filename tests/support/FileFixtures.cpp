/*
 * Writes fixture bytes through a binary stream once the parent folders are made, with the byte
 * form going through the text form.
 */
#include "tests/support/FileFixtures.h"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace GAME::Test {

bool WriteTestFile(std::string const& path, std::vector<uint8_t> const& bytes)
{
    return WriteTestFile(path, std::string(bytes.begin(), bytes.end()));
}

bool WriteTestFile(std::string const& path, std::string const& text)
{
    std::error_code error;
    // Passing `error` keeps this from throwing; a folder that is still missing makes the open
    // fail.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    std::ofstream file(path, std::ios::binary);
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    return static_cast<bool>(file);
}

} // namespace GAME::Test
