#pragma once

#include "core/CriticalSection.h"
#include "platform/FolderListing.h"
#include "resources/FileSource.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace GAME {

// A folder on disk as a FileSource. The game's paths ignore letter case and
// Linux names do not, so a path is resolved against the list of files found
// under the root when the source was attached (and, for a file made later,
// folder by folder on disk, through listings of the folders that are read
// again whenever a folder's time says it changed). A name there as asked is
// that file, listed or made since; another spelling stands only for a name
// not there as written: folder by folder the name as asked where there is
// one, else this account's or the folder owner's before another account's
// in a folder every account may write, else the smallest; a folder whose
// twins (names that differ only in case) do not hold the rest of the path
// gives way to the next twin that does, so that a file made after Attach is
// found as the list made at Attach would find it. Folders are listed only
// where a load may go (ListFolderOnTheWay): another account's folder in a
// folder every account may write, or one its link leads to, is neither
// listed nor walked, and a path through it is left as written for the open
// to refuse. A path never leaves the root: absolute paths and ".."
// components are refused. Any thread may call it; look-ups on disk run under
// the source's lock and the file list does not change after Attach.
class FileSourceDirectory : public FileSource
{
public:
    FileSourceDirectory();
    ~FileSourceDirectory() override;

    // Makes `path` (relative to the current folder unless absolute) the root
    // and lists its files; false, with errno saying why, when it is not a
    // folder or cannot be listed (a folder the process may not read would
    // otherwise pass as an empty one).
    bool Attach(char const* path);

    bool IsFileWriteable(std::string const& path) override;
    // Null when the file cannot be opened, errno saying why: ENOENT when the
    // source does not have it (or the path would leave the root), otherwise
    // what the system answered (EACCES, EISDIR, ...).
    File* OpenFile(std::string const& path, FileMode mode, char const* check) override;
    // Opens a path that starts with the root (compared normalised).
    File* OpenFullFilePath(std::string const& path, FileMode mode) override;
    void CloseFile(File*& file) override;
    FileStream* OpenFileStream(std::string const& path) override;
    void CloseFileStream(FileStream*& stream) override;
    void GetMatchingFiles(std::string const& pattern, bool lowerCase, std::vector<std::string>& files) override;
    bool FindFilePath(std::string const& path, std::string& fullPath) override;
    // Not here only for paths that would leave the root, as for a write.
    FilePairState RecoverFilePair(std::string const& first, std::string const& last,
                                  ReplacementPairLock* keep) override;
    bool GetFileTime(std::string const& path, FileTime& time) override;
    bool LeadToOneFile(std::string const& first, std::string const& second) override;
    std::string const& GetName() const override { return m_root; }
    std::string const& GetFullPath() const override { return m_root; }

    // The path on disk of `path` under the root, with the letter case found
    // there; false when the path would leave the root. `missing`, when given,
    // tells whether the folders on the way showed that no such file exists.
    // Call under the source's lock.
    bool ResolvePath(std::string const& path, std::string& diskPath, bool* missing = nullptr) const;
    // Every file under the root at Attach, relative to it, files of a folder
    // before those of its subfolders.
    std::vector<std::string> const& GetFileList() const { return m_fileList; }

private:
    // The names of one folder on disk, as last read.
    struct FolderListing
    {
        FolderStamp modified;
        // False while the folder may change again without its time moving
        // (it changed within the file system's time granularity of the
        // reading), when the file system keeps no time for it (FolderStamp::
        // IsKept) or when it could not be read: the listing is then read
        // again at the next look-up.
        bool settled = false;
        // Listed, Unreadable (may be passed, not listed) or Refused.
        FolderLook look = FolderLook::Missing;
        std::vector<FolderEntry> entries;
        // Normalised name to the index in `entries` of each name that folds
        // to it.
        std::unordered_multimap<std::string, size_t> folded;
    };

    // Normalised path to the index in the file list of each path that folds
    // to it.
    using NormalisedIndex = std::unordered_multimap<std::string, size_t>;

    void ScanFolder(std::string const& relative);
    // Of the listed paths in [first, last), which fold alike with
    // `relative`, the index of the one a look-up of `relative` takes, as
    // MatchCaseOnDisk takes it.
    size_t PreferredSpelling(NormalisedIndex::const_iterator first, NormalisedIndex::const_iterator last,
                             std::string const& relative) const;
    std::string MatchCaseOnDisk(std::string const& relative, bool& missing) const;
    // Resolves the names of `relative` from `start` on below the folder
    // `resolved` (relative to the root, empty or ending in '/'), adding them
    // to it; false when the folders showed that no such file exists.
    bool MatchCaseBelow(std::string const& relative, size_t start, std::string& resolved) const;
    // Null when there is no folder at `folder` (relative to the root).
    FolderListing const* GetListing(std::string const& folder) const;

    CriticalSection m_lock;
    std::string m_root;
    std::vector<std::string> m_fileList;
    // For each path of the file list, whether its file was another account's
    // entry in a folder every account may write at Attach.
    std::vector<bool> m_strangers;
    // The file list's paths as they are spelt, viewing its strings.
    std::unordered_set<std::string_view> m_exactPaths;
    NormalisedIndex m_normalisedIndex;
    // By folder path; under m_lock.
    mutable std::unordered_map<std::string, FolderListing> m_listings;
};

} // namespace GAME
