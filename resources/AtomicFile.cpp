#include "resources/AtomicFile.h"

#include "core/Log.h"
#include "platform/FileIO.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

namespace GAME {
namespace {

void LogFailure(char const* what, std::string const& path, int error)
{
    Log(LOG_ERROR, "%s '%s': %s", what, path.c_str(), std::strerror(error));
}

} // namespace

std::string AtomicTemporaryPath(std::string const& path)
{
    return path + ".tmp";
}

std::string AtomicReadyPath(std::string const& path)
{
    return path + ".new";
}

bool WriteFileAtomic(char const* path, void const* data, size_t length, bool commit)
{
    if (path == nullptr || *path == '\0' || (data == nullptr && length > 0))
        return false;
    std::string const target(path);
    std::string const temporary = AtomicTemporaryPath(target);
    std::string const backup = target + ".bak";

    // The previous version stays at the target until the rename replaces it,
    // so no moment of the write leaves the target missing.
    FileReplacement replacement;
    if (!replacement.Begin(path, temporary.c_str()) || !replacement.WriteAt(0, data, length)) {
        LogFailure("WriteFileAtomic: could not write", temporary, errno);
        return false;
    }
    // Only a new version written whole replaces the backup.
    if (IsExistingFile(path) && !CopyWholeFile(path, backup.c_str())) {
        LogFailure("WriteFileAtomic: could not back up", target, errno);
        return false;
    }
    if (!replacement.Commit(commit)) {
        LogFailure("WriteFileAtomic: could not replace", target, errno);
        return false;
    }
    return true;
}

bool PrepareAtomicRead(char const* path)
{
    if (path == nullptr || *path == '\0')
        return false;
    std::string const target(path);
    std::string const temporary = AtomicTemporaryPath(target);
    std::string const backup = target + ".bak";

    if (!RemoveFileIfPresent(temporary.c_str()))
        LogFailure("PrepareAtomicRead: could not remove", temporary, errno);

    if (!IsExistingFile(path) && IsExistingFile(backup.c_str())) {
        // The copy goes through the ".tmp" name: a crash in the middle must
        // not leave a partial target, which would hide the good backup.
        std::unique_ptr<uint8_t[]> bytes;
        size_t length = 0;
        if (!ReadWholeFile(backup.c_str(), bytes, length) ||
            !ReplaceFileDurably(path, temporary.c_str(), bytes.get(), length, true))
            LogFailure("PrepareAtomicRead: could not restore the backup of", target, errno);
    }
    return IsExistingFile(path);
}

} // namespace GAME
