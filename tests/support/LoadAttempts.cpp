/*
 * Opens one path in two ways and keeps the errno of each failure, so a test can compare them.
 */
#include "tests/support/LoadAttempts.h"

#include "platform/FileIO.h"
#include "platform/ReadOnlyFile.h"

#include <cerrno>
#include <memory>

namespace GAME::Test {

LoadErrors TryLoads(std::string const& path, char const* root)
{
    LoadErrors errors;
    std::unique_ptr<uint8_t[]> data;
    size_t length = 0;
    errno = 0;
    errors.whole = ReadWholeFile(path.c_str(), data, length) ? 0 : errno;
    ReadOnlyFile file;
    // Cleared again, so an error left by the first attempt is not taken for the second's.
    errno = 0;
    errors.ranges = file.Open(path.c_str(), root) ? 0 : errno;
    return errors;
}

} // namespace GAME::Test
