#pragma once

#include "resources/File.h"

#include <string>
#include <vector>

namespace GAME {

class FileStream;
class ReplacementPairLock;
struct FileTime;

// What a source found of a pair of files that File::CommitPair puts in place.
enum class FilePairState
{
    // The source is not where the pair is written.
    NotHere,
    // Both files hold their previous versions or both their new ones.
    Whole,
    // An interrupted pair could not be finished: the files hold one of each.
    Mixed,
    // Another save holds the pair past the wait, its lock cannot be taken,
    // or a name of it cannot be followed: the files are left alone.
    Held,
};

// One place the FileSystem finds files in: a folder on disk or a mounted
// archive. Paths handed to a source are relative to it. Any thread may call a
// source; each guards its own state.
class FileSource
{
public:
    virtual ~FileSource() = default;

    virtual bool IsFileWriteable(std::string const& path) = 0;
    // `check`, when not null, is the normalised full path the file must have.
    virtual File* OpenFile(std::string const& path, FileMode mode, char const* check) = 0;
    virtual File* OpenFullFilePath(std::string const& path, FileMode mode) = 0;
    // Deletes the file and clears the pointer; a file opened for writing is
    // first put in place as File::Commit says.
    virtual void CloseFile(File*& file) = 0;
    virtual FileStream* OpenFileStream(std::string const& path) = 0;
    virtual void CloseFileStream(FileStream*& stream) = 0;
    // Appends the paths of the files whose names end with `pattern` (leading
    // '*' and '.' ignored; nothing left lists every file).
    virtual void GetMatchingFiles(std::string const& pattern, bool lowerCase, std::vector<std::string>& files) = 0;
    virtual bool FindFilePath(std::string const& path, std::string& fullPath) = 0;
    // Finishes or undoes a pair of new versions whose File::CommitPair was
    // interrupted (`last` is the file it was called on), and removes what it
    // left behind. With `keep`, a Whole pair stays held in it (no commit puts
    // either file in place) until it is released.
    virtual FilePairState RecoverFilePair(std::string const& first, std::string const& last,
                                          ReplacementPairLock* keep) = 0;
    // True when the source has the file.
    virtual bool GetFileTime(std::string const& path, FileTime& time) = 0;
    // Whether the two paths lead to one file, or the one a link that leads
    // nowhere yet would make: only a folder has links that can.
    virtual bool LeadToOneFile(std::string const& /*first*/, std::string const& /*second*/) { return false; }
    virtual std::string const& GetName() const = 0;
    virtual std::string const& GetFullPath() const = 0;
};

} // namespace GAME
