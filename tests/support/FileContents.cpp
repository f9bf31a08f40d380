/*
 * Reads, writes and lists files through the standard library, telling of file failures by the
 * return value. The byte writer converts to a string and shares the other writer's path, and the
 * case probe puts the writer and the lister to work in a temporary folder.
 */
#include "tests/support/FileContents.h"

#include "tests/support/TempDir.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace GAME::Test {

std::optional<std::string> ReadFileContents(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return std::nullopt;
    return bytes;
}

bool WriteFileContents(std::string const& path, std::string const& bytes)
{
    // A folder that cannot be made shows as the open failing below.
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes what is still buffered, so a failure that late, such as a full disk, still
    // shows in the result.
    out.close();
    return !out.fail();
}

bool WriteFileContents(std::string const& path, std::vector<uint8_t> const& bytes)
{
    return WriteFileContents(path, std::string(bytes.begin(), bytes.end()));
}

std::vector<std::string> ListFolder(std::string const& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    // increment(error) reports a failure where ++ would throw. An error midway ends the loop with
    // the names found so far.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        names.push_back(it->path().filename().string());
    // Directory iteration has no set order, so sorting lets callers compare lists.
    std::sort(names.begin(), names.end());
    return names;
}

bool TempFoldersTellNamesByCase()
{
    TempDir probe;
    // Where case is ignored, the second write opens the first file again and the list holds one
    // name.
    return WriteFileContents(probe.File("X"), "") && WriteFileContents(probe.File("x"), "") &&
           ListFolder(probe.Path().string()).size() == 2u;
}

} // namespace GAME::Test
