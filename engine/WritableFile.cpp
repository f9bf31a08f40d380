/*
 * Adds owner read and write bits to a path's existing permissions; failures land in an error_code
 * instead of being thrown.
 */
#include "engine/WritableFile.h"

#include <filesystem>
#include <system_error>

namespace GAME {

void MakeFileWritable(std::string const& path)
{
    std::error_code error;
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add, error);
}

} // namespace GAME
