#include "resources/AtomicFile.h"

#include "core/Log.h"
#include "platform/FileIO.h"
#include "platform/ReadOnlyFile.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

namespace GAME {

bool WriteFileAtomic(char const* path, void const* data, size_t length, bool commit)
{
    if (path == nullptr || *path == '\0' || (data == nullptr && length > 0)) {
        errno = EINVAL;
        return false;
    }
    // The previous version stays at the target until the rename replaces it,
    // so no moment of the write leaves the target missing; only a new version
    // in place replaces the backup.
    FileNoticeWatch const notices;
    FileReplacement replacement;
    if (replacement.Begin(path, kAtomicStagingSuffix) && replacement.WriteAt(0, data, length) &&
        replacement.Commit(commit, kAtomicBackupSuffix))
        return true;
    int const reason = errno;
    // Still false when the new version is in place: the caller asked for it
    // on the disk beside the previous one, and that is not what it got.
    if (replacement.IsInPlace() && replacement.IsBackupBehind())
        Log(LOG_ERROR, "WriteFileAtomic: '%s' is saved, but its backup keeps the version before the previous one: %s",
            path, DescribeFileError(reason));
    else if (replacement.IsInPlace())
        Log(LOG_ERROR, "WriteFileAtomic: '%s' is saved but may not yet be on the disk: %s", path,
            DescribeFileError(reason));
    else if (notices.NoneSaid())
        Log(LOG_ERROR, "WriteFileAtomic: '%s' is not saved: %s", path, DescribeFileError(reason));
    errno = reason;
    return false;
}

namespace {

// Whether the file at `target` opens as a load opens it: decided on what is
// opened there, never on a look by its path. errno ENOENT when nothing is
// at its name or a folder on the way is not there.
bool OpensToRead(std::string const& target)
{
    ReadOnlyFile file;
    return file.Open(target.c_str(), nullptr);
}

} // namespace

bool PrepareAtomicRead(char const* path)
{
    if (path == nullptr || *path == '\0')
        return false;
    // Resolved once: a link that is not followed is said once, and nothing
    // beside it is touched.
    std::string const target = ResolveFileLinks(path);
    if (target.empty())
        return false;
    RemoveStagedFiles(target.c_str(), kAtomicStagingSuffix, kAtomicBackupSuffix);
    // What refuses the file (another account's at its name) is said once,
    // here, and nothing is restored over it.
    if (OpensToRead(target))
        return true;
    if (errno != ENOENT)
        return false;
    // The backup is beside the file a link leads to, as the write keeps
    // it; it is restored through a staging file, so that a crash in the
    // middle does not leave a partial target that would hide it.
    // A write renames its backup into place, so a link or a second
    // name of a file elsewhere there is none of its making, nor a file
    // another account put in a folder every account may write.
    std::string const backup = target + kAtomicBackupSuffix;
    std::unique_ptr<uint8_t[]> bytes;
    size_t length = 0;
    if (!MayBeReplacementFile(backup.c_str(), target.c_str()) || !ReadSoleFile(backup.c_str(), bytes, length)) {
        int const reason = errno;
        if (reason == ELOOP || reason == EMLINK || reason == EISDIR || reason == EPERM)
            Log(LOG_ERROR, "PrepareAtomicRead: '%s' is missing and is not restored from '%s': %s", path, backup.c_str(),
                reason == ELOOP    ? "it is a symbolic link"
                : reason == EMLINK ? "it is a second name of a file that has another (a hard link)"
                : reason == EPERM  ? "another account put it there, in a folder every account may write"
                                   : "it is not a file");
        else if (reason != ENOENT)
            Log(LOG_ERROR, "PrepareAtomicRead: '%s' cannot be restored from its backup: %s", path,
                std::strerror(reason));
    } else if (!ReplaceFileDurably(target.c_str(), kAtomicStagingSuffix, bytes.get(), length, true)) {
        Log(LOG_ERROR, "PrepareAtomicRead: '%s' cannot be restored from its backup: %s", path, std::strerror(errno));
    }
    return OpensToRead(target);
}

} // namespace GAME
