#pragma once

#include "resources/File.h"

#include <memory>
#include <string>
#include <vector>

namespace GAME {

class FileSource;
class FileStream;
class ReplacementPairLock;
struct FileTime;

// The one place through which the engine opens game files. Sources (folders
// and mounted archives) sit in three partitions searched 0, 1 (the mod's),
// then 2 (the main one); within a partition sources are searched in the order
// they were added and the first that has a path serves it. Paths are looked up
// normalised: lower case with '/'.
//
// Lookups may run on any thread at once; the partitions are changed only by
// the host and the mod loader while no other thread uses the file system.
class FileSystem
{
public:
    enum Partition
    {
        PARTITION_0 = 0,
        PARTITION_MOD = 1,
        PARTITION_MAIN = 2,
    };
    static constexpr int kNumPartitions = 3;

    FileSystem();
    virtual ~FileSystem();
    FileSystem(FileSystem const&) = delete;
    FileSystem& operator=(FileSystem const&) = delete;

    virtual bool IsFileWriteable(char const* path);
    // Null when no source opens it, errno saying why: ENOENT when none has
    // the file, else the refusal of the first that has it (EACCES, ...).
    virtual File* OpenFile(char const* path, FileMode mode);
    // As OpenFile; a folder source opens only when the file's normalised full
    // path equals `check`.
    virtual File* OpenFileWithCheck(char const* path, char const* check, FileMode mode);
    // As OpenFile, errno too, for a path that starts with a folder source's
    // own full path.
    virtual File* OpenFullFilePath(char const* path, FileMode mode);
    // Closes through the file's own source and clears the pointer. A file
    // opened for writing and neither committed nor abandoned is put in place
    // whole at the close (File::Commit).
    virtual void CloseFile(File*& file);
    virtual FileStream* OpenFileStream(char const* path);
    virtual void CloseFileStream(FileStream*& stream);
    // As OpenFile, from `source` only (a source of this file system); null,
    // errno ENOENT, for a null source.
    File* OpenFileFrom(FileSource* source, char const* path, FileMode mode);
    // Before either file of a pair that File::CommitPair puts in place is
    // written again: finishes or undoes an interrupted commit of the two in
    // `source`, with the pair's lock held (it waits a while for a save of the
    // pair in another process or thread to end). False, logged with the
    // reason, when it could not be finished (the files then hold one new
    // version and one previous), another save held the pair too long, or its
    // lock could not be taken: neither file should then be read or replaced.
    // True when `source` is null or does not write them (an archive). With
    // `keep`, the pair stays held in `source` until it is released.
    bool RecoverFilePair(FileSource* source, char const* first, char const* last, ReplacementPairLock* keep = nullptr);
    // Before the files of such a pair are read: `source` becomes the one
    // source both are read from, in which the pair is recovered (as above)
    // and held in `keep` until it is released, so that both come from one
    // save. It is the first source in search order that has `last` once an
    // interrupted commit there is finished: one that has only `first` is
    // recovered too, since a commit cut short may have put `first` in place
    // and left `last` ready. Where none has `last`, the first that writes
    // them (null when none does). False as RecoverFilePair, `source` the one
    // that failed.
    bool RecoverFilePairToRead(char const* first, char const* last, ReplacementPairLock& keep, FileSource*& source);
    // Whether the two paths lead to one file in `source` (FileSource::LeadToOneFile):
    // false for a null source.
    bool LeadToOneFile(FileSource* source, char const* first, char const* second);
    // Leaves `time` as it was when no source has the file.
    virtual bool GetFileTime(char const* path, FileTime& time);

    // A folder source on `basePath` (+ "/" + `subFolder`), or with `archives`
    // every ".arc" archive in that folder, mounted under `subFolder`.
    bool AddSource(int partition, char const* basePath, char const* subFolder, bool unused, bool archives,
                   bool closeWhenIdle);
    bool AddSourceArchive(int partition, char const* archivePath, char const* mountPrefix, bool closeWhenIdle);
    void RemoveSourcesFromPartition(int partition);

    int GetFileSize(char const* path);
    bool DoesFileExist(char const* path);
    // -1 when the file's time is earlier, 0 when equal, 1 when later; a file
    // no source has counts as time 0.
    int CompareFileTimes(char const* path, FileTime const& time);
    int CompareFileTimes(char const* path, char const* otherPath);
    bool FindFullFilePath(char const* path, std::string& fullPath);
    // Every file of every source, sorted, each once.
    void GetFileList(std::vector<std::string>& files);
    // The matches of `pattern` of the sources named `sourceName` (every
    // source when empty). The whole list, earlier entries included, is then
    // sorted and made unique, or with `sort` false made unique keeping the
    // first occurrence of each.
    void GetMatchingFiles(char const* sourceName, char const* pattern, bool lowerCase, std::vector<std::string>& files,
                          bool sort);
    // False when the name holds an upper-case ASCII letter or a backslash.
    static bool ValidateFileName(char const* name);

    // The sources of a partition in search order.
    std::vector<FileSource*> GetSources(int partition) const;
    // One statistics line per partition, then one per source with its path.
    void DebugLog() const;

private:
    void AddToPartition(int partition, std::unique_ptr<FileSource> source);
    // Calls `ask` on each source in search order until it returns true.
    template <class Ask> bool AskSources(Ask const& ask) const;

    std::vector<std::unique_ptr<FileSource>> m_partitions[kNumPartitions];
};

} // namespace GAME
