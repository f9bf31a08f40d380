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

// Puts the previous version back after a failed write, so that it is readable
// without PrepareAtomicRead. When even that fails it stays in the backup.
void RestoreBackup(std::string const& path, std::string const& backup)
{
    if (!RenameFile(backup.c_str(), path.c_str()))
        LogFailure("WriteFileAtomic: previous version left in backup of", path, errno);
}

} // namespace

bool WriteFileAtomic(char const* path, void const* data, size_t length, bool commit)
{
    if (path == nullptr || *path == '\0' || (data == nullptr && length > 0))
        return false;
    std::string const target(path);
    std::string const temporary = target + ".tmp";
    std::string const backup = target + ".bak";

    // A folder at the target is never moved; the final rename then fails.
    bool const movedToBackup = IsExistingFile(path);
    if (movedToBackup) {
        if (!RemoveFileIfPresent(backup.c_str()) || !RenameFile(path, backup.c_str())) {
            LogFailure("WriteFileAtomic: could not back up", target, errno);
            return false;
        }
    }

    if (!WriteWholeFile(temporary.c_str(), data, length, commit)) {
        int const error = errno;
        // A partial new version is worthless; a later read would discard it.
        RemoveFileIfPresent(temporary.c_str());
        LogFailure("WriteFileAtomic: could not write", temporary, error);
        if (movedToBackup)
            RestoreBackup(target, backup);
        return false;
    }

    if (!RenameFile(temporary.c_str(), path)) {
        // The complete new version stays in the ".tmp" file.
        LogFailure("WriteFileAtomic: could not move the new version into place at", target, errno);
        if (movedToBackup)
            RestoreBackup(target, backup);
        return false;
    }

    // One sync of the folder makes the backup and the final rename durable.
    if (commit && !SyncFolderOf(path)) {
        LogFailure("WriteFileAtomic: could not commit", target, errno);
        return false;
    }
    return true;
}

bool PrepareAtomicRead(char const* path)
{
    if (path == nullptr || *path == '\0')
        return false;
    std::string const target(path);
    std::string const temporary = target + ".tmp";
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
