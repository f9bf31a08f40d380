#include "resources/FileSourceDirectory.h"

#include "core/AsciiCase.h"
#include "core/Log.h"
#include "core/PathUtils.h"
#include "platform/FileIO.h"
#include "platform/FolderListing.h"
#include "resources/AtomicFile.h"
#include "resources/FileDirectory.h"
#include "resources/FileStreamDirectory.h"
#include "resources/FileTime.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>
#include <vector>

namespace GAME {
namespace {

constexpr size_t kReservedFileCount = 30000;
// A folder whose time is older than this has had its last change stamped: a
// later change moves the time. File systems stamp with a granularity of
// milliseconds to a second or two.
constexpr auto kSettledAge = std::chrono::seconds(3);

std::string Normalized(std::string text)
{
    NormalizeFileName(text);
    return text;
}

// Whether the name `a` (another account's, in a folder every account may
// write, when `aStrangers`) is taken before `b` in one folder by a look-up of
// `asked`, the three folding alike: the name as asked, else this account's or
// the folder owner's, else the smaller.
bool IsNameTakenFirst(std::string_view a, bool aStrangers, std::string_view b, bool bStrangers, std::string_view asked)
{
    bool const aAsked = a == asked;
    bool const bAsked = b == asked;
    if (aAsked != bAsked)
        return aAsked;
    if (aStrangers != bStrangers)
        return bStrangers;
    return a < b;
}

// Whether the path `a` is taken before `b` by a look-up of `asked`, the
// three folding alike: at the first folder or file name where they differ,
// as IsNameTakenFirst takes them. Only a file name can be another account's
// (`aStrangers`, `bStrangers`): the list made at Attach holds no path through
// such a folder.
bool IsPreferred(std::string const& a, bool aStrangers, std::string const& b, bool bStrangers, std::string const& asked)
{
    for (size_t start = 0; start < asked.size();) {
        size_t const end = std::min(asked.find('/', start), asked.size());
        size_t const length = end - start;
        if (a.compare(start, length, b, start, length) != 0) {
            bool const last = end == asked.size();
            return IsNameTakenFirst(std::string_view(a).substr(start, length), last && aStrangers,
                                    std::string_view(b).substr(start, length), last && bStrangers,
                                    std::string_view(asked).substr(start, length));
        }
        start = end + 1;
    }
    return false;
}

} // namespace

FileSourceDirectory::FileSourceDirectory() = default;

FileSourceDirectory::~FileSourceDirectory() = default;

bool FileSourceDirectory::Attach(char const* path)
{
    if (!path)
        return false;
    std::string folder = path;
    if (folder.empty() || folder.front() != '/')
        folder = GetWorkingDirectory() + "/" + folder;
    while (folder.size() > 1 && IsPathSeparator(folder.back()))
        folder.pop_back();
    if (!IsDirectory(folder)) {
        errno = IsExistingFile(folder.c_str()) ? ENOTDIR : ENOENT;
        return false;
    }
    std::string const root = folder + "/";
    FolderStamp stamp;
    std::vector<FolderEntry> probe;
    FolderLook const look = ListFolderOnTheWay(root.c_str(), root.c_str(), false, stamp, probe);
    if (look != FolderLook::Listed) {
        if (look != FolderLook::Unreadable)
            errno = ENOENT;
        return false;
    }

    CriticalSectionLock hold(m_lock);
    m_root = root;
    m_exactPaths.clear();
    m_normalisedIndex.clear();
    m_fileList.clear();
    m_strangers.clear();
    m_listings.clear();
    m_fileList.reserve(kReservedFileCount);
    ScanFolder(std::string());
    // Views of the list's strings, taken once the list no longer grows.
    for (size_t i = 0; i < m_fileList.size(); ++i) {
        m_exactPaths.insert(m_fileList[i]);
        m_normalisedIndex.emplace(Normalized(m_fileList[i]), i);
    }
    return true;
}

void FileSourceDirectory::ScanFolder(std::string const& relative)
{
    std::vector<FolderEntry> entries;
    FolderStamp stamp;
    // Quietly: a look-up or an open of a path through what is refused here
    // says why.
    if (ListFolderOnTheWay((m_root + relative).c_str(), m_root.c_str(), false, stamp, entries) != FolderLook::Listed)
        return;
    std::vector<FolderEntry const*> files;
    std::vector<std::string> folders;
    for (FolderEntry const& entry : entries) {
        // Links to folders are neither listed nor walked, so a link cannot
        // make the walk endless; another account's folder in a folder every
        // account may write is not read.
        if (entry.leadsToFolder)
            continue;
        if (entry.kind != FolderEntryKind::Folder)
            files.push_back(&entry);
        else if (!entry.strangers && entry.name.front() != '.')
            folders.push_back(entry.name);
    }
    // Sorted so that the listing does not depend on the order of the folder
    // on disk.
    std::sort(files.begin(), files.end(), [](FolderEntry const* a, FolderEntry const* b) { return a->name < b->name; });
    std::sort(folders.begin(), folders.end());
    for (FolderEntry const* file : files) {
        m_fileList.push_back(relative + file->name);
        m_strangers.push_back(file->strangers);
    }
    for (std::string const& name : folders)
        ScanFolder(relative + name + "/");
}

bool FileSourceDirectory::ResolvePath(std::string const& path, std::string& diskPath, bool* missing) const
{
    if (missing)
        *missing = false;
    std::string relative = path;
    ToForwardSlashes(relative);
    if (!IsContainedPath(relative))
        return false;
    if (m_exactPaths.count(relative) != 0) {
        diskPath = m_root + relative;
        return true;
    }
    auto const [first, last] = m_normalisedIndex.equal_range(Normalized(relative));
    if (first != last) {
        // Only a name not there as asked, then or since Attach, is taken
        // for one spelt otherwise; a way the walk refuses is there as asked
        // for all a look-up may know, and its open says why.
        diskPath = m_root + relative;
        if (LookAtName(diskPath.c_str(), m_root.c_str()) != NameLook::Missing)
            return true;
        size_t const preferred = PreferredSpelling(first, last, relative);
        // Another account's spelling stands for the name only where the
        // folders show none of this account's made since.
        if (!m_strangers[preferred]) {
            diskPath = m_root + m_fileList[preferred];
            return true;
        }
    }
    bool notThere = false;
    diskPath = m_root + MatchCaseOnDisk(relative, notThere);
    if (missing)
        *missing = notThere;
    return true;
}

size_t FileSourceDirectory::PreferredSpelling(NormalisedIndex::const_iterator first,
                                              NormalisedIndex::const_iterator last, std::string const& relative) const
{
    auto const taken = std::min_element(first, last, [&](auto const& a, auto const& b) {
        return IsPreferred(m_fileList[a.second], m_strangers[a.second], m_fileList[b.second], m_strangers[b.second],
                           relative);
    });
    return taken->second;
}

FileSourceDirectory::FolderListing const* FileSourceDirectory::GetListing(std::string const& folder) const
{
    auto found = m_listings.find(folder);
    if (found == m_listings.end())
        found = m_listings.emplace(folder, FolderListing()).first;
    FolderListing& listing = found->second;
    FolderStamp stamp;
    std::vector<FolderEntry> entries;
    // Quietly: the open of the path as the look-up leaves it says why the
    // way is refused, once.
    FolderLook const look = ListFolderOnTheWay((m_root + folder).c_str(), m_root.c_str(), false, stamp, entries,
                                               listing.settled ? &listing.modified : nullptr);
    if (look == FolderLook::Unchanged)
        return &listing;
    if (look == FolderLook::Missing) {
        m_listings.erase(found);
        return nullptr;
    }
    listing.look = look;
    listing.modified = stamp;
    listing.entries = std::move(entries);
    listing.folded.clear();
    for (size_t i = 0; i < listing.entries.size(); ++i)
        listing.folded.emplace(Normalized(listing.entries[i].name), i);
    auto const now = std::chrono::system_clock::now().time_since_epoch();
    auto const changed = std::chrono::seconds(stamp.seconds) + std::chrono::nanoseconds(stamp.nanoseconds);
    listing.settled = look == FolderLook::Listed && stamp.IsKept() && changed < now - kSettledAge;
    return &listing;
}

std::string FileSourceDirectory::MatchCaseOnDisk(std::string const& relative, bool& missing) const
{
    std::string resolved;
    missing = !MatchCaseBelow(relative, 0, resolved);
    return resolved;
}

bool FileSourceDirectory::MatchCaseBelow(std::string const& relative, size_t start, std::string& resolved) const
{
    while (start < relative.size()) {
        size_t const end = std::min(relative.find('/', start), relative.size());
        bool const last = end == relative.size();
        std::string_view const asked = std::string_view(relative).substr(start, end - start);
        std::string component(asked);
        if (!component.empty() && component != ".") {
            FolderListing const* listing = GetListing(resolved);
            if (!listing) {
                // No folder to look in: nothing below it exists.
                resolved += relative.substr(start);
                return false;
            }
            if (listing->look == FolderLook::Refused ||
                (listing->look == FolderLook::Unreadable &&
                 LookAtName((m_root + resolved + component).c_str(), m_root.c_str()) == NameLook::Missing)) {
                // A way the walk refuses is left as written for the open to
                // refuse; in a folder that may be passed but not listed, the
                // name as written is all there is to try.
                resolved += relative.substr(start);
                return true;
            }
            if (listing->look == FolderLook::Listed) {
                auto const [first, past] = listing->folded.equal_range(Normalized(component));
                std::vector<FolderEntry const*> twins;
                for (auto it = first; it != past; ++it)
                    twins.push_back(&listing->entries[it->second]);
                if (twins.empty()) {
                    resolved += relative.substr(start);
                    return false;
                }
                std::sort(twins.begin(), twins.end(), [asked](FolderEntry const* a, FolderEntry const* b) {
                    return IsNameTakenFirst(a->name, a->strangers, b->name, b->strangers, asked);
                });
                if (!last && twins.size() > 1) {
                    // The first twin that holds the rest, as the list made at
                    // Attach takes them; where none does, the first.
                    std::string firstTry;
                    for (FolderEntry const* twin : twins) {
                        std::string attempt = resolved + twin->name + "/";
                        if (MatchCaseBelow(relative, end + 1, attempt)) {
                            resolved = std::move(attempt);
                            return true;
                        }
                        if (firstTry.empty())
                            firstTry = std::move(attempt);
                    }
                    resolved = std::move(firstTry);
                    return false;
                }
                component = twins.front()->name;
            }
        }
        resolved += component;
        if (!last)
            resolved += '/';
        start = end + 1;
    }
    return true;
}

bool FileSourceDirectory::IsFileWriteable(std::string const& path)
{
    CriticalSectionLock hold(m_lock);
    std::string diskPath;
    if (!ResolvePath(path, diskPath))
        return false;
    FileStatus status;
    if (!GetFileStatus(diskPath.c_str(), status))
        return true;
    // Windows' read-only attribute: nobody may write it.
    return status.writable;
}

File* FileSourceDirectory::OpenFile(std::string const& path, FileMode mode, char const* check)
{
    std::string diskPath;
    {
        // Only the name's resolution reads the listings; the open itself
        // needs no lock, so that threads loading at once open side by side.
        CriticalSectionLock hold(m_lock);
        bool missing = false;
        if ((check && !EqualsIgnoringCase(Normalized(m_root + path), check)) ||
            !ResolvePath(path, diskPath, &missing) || (missing && mode == FILE_MODE_READ)) {
            errno = ENOENT;
            return nullptr;
        }
    }
    auto* file = new FileDirectory(this);
    if (!file->Open(diskPath, mode)) {
        int const reason = errno;
        delete file;
        errno = reason;
        return nullptr;
    }
    return file;
}

File* FileSourceDirectory::OpenFullFilePath(std::string const& path, FileMode mode)
{
    std::string const root = Normalized(m_root);
    std::string const wanted = Normalized(path);
    if (wanted.compare(0, root.size(), root) != 0)
        return nullptr;
    return OpenFile(path.substr(root.size()), mode, nullptr);
}

void FileSourceDirectory::CloseFile(File*& file)
{
    delete file;
    file = nullptr;
}

FileStream* FileSourceDirectory::OpenFileStream(std::string const& path)
{
    CriticalSectionLock hold(m_lock);
    std::string diskPath;
    if (!ResolvePath(path, diskPath))
        return nullptr;
    auto* stream = new FileStreamDirectory(this);
    if (!stream->Open(diskPath)) {
        delete stream;
        return nullptr;
    }
    return stream;
}

void FileSourceDirectory::CloseFileStream(FileStream*& stream)
{
    delete stream;
    stream = nullptr;
}

void FileSourceDirectory::GetMatchingFiles(std::string const& pattern, bool lowerCase, std::vector<std::string>& files)
{
    std::string_view const suffix = StripPatternPrefix(pattern);
    for (std::string const& path : m_fileList) {
        if (!suffix.empty() && (path.size() < pattern.size() || !EndsWithIgnoringCase(path, suffix)))
            continue;
        files.push_back(lowerCase ? Normalized(path) : path);
    }
}

bool FileSourceDirectory::FindFilePath(std::string const& path, std::string& fullPath)
{
    if (m_normalisedIndex.find(Normalized(path)) == m_normalisedIndex.end())
        return false;
    fullPath = m_root + path;
    return true;
}

FilePairState FileSourceDirectory::RecoverFilePair(std::string const& first, std::string const& last,
                                                   ReplacementPairLock* keep)
{
    std::string firstPath;
    std::string lastPath;
    {
        CriticalSectionLock hold(m_lock);
        if (!ResolvePath(first, firstPath) || !ResolvePath(last, lastPath))
            return FilePairState::NotHere;
    }
    // Held here when the caller keeps none, so that a lock the file system
    // cannot take is said either way.
    ReplacementPairLock own;
    ReplacementPairLock& pair = keep != nullptr ? *keep : own;
    FileNoticeWatch const notices;
    PairRecovery const recovery = RecoverReplacementPair(firstPath.c_str(), lastPath.c_str(), kAtomicStagingSuffix,
                                                         kAtomicReadySuffix, &pair, m_root.c_str());
    int const reason = errno;
    switch (recovery) {
    case PairRecovery::Whole:
        if (pair.GetUnlockedReason() != 0)
            Log(LOG_WARNING, "'%s' and '%s' are used without their lock, which their file system does not take: %s",
                lastPath.c_str(), firstPath.c_str(), DescribeFileError(pair.GetUnlockedReason()));
        return FilePairState::Whole;
    case PairRecovery::NotLocked:
        if (reason == EBUSY)
            Log(LOG_ERROR, "'%s' and '%s' are left alone: %s", lastPath.c_str(), firstPath.c_str(),
                DescribeFileError(reason));
        else
            Log(LOG_ERROR, "'%s' and '%s' are left alone: the lock on their folder cannot be taken: %s",
                lastPath.c_str(), firstPath.c_str(), DescribeFileError(reason));
        return FilePairState::Held;
    case PairRecovery::NotFollowed:
        // Another account's link or folder on the way is said by the walk.
        if (notices.NoneSaid())
            Log(LOG_ERROR, "'%s' and '%s' are left alone: a name of theirs cannot be followed where it leads: %s",
                lastPath.c_str(), firstPath.c_str(), DescribeFileError(reason));
        return FilePairState::Held;
    case PairRecovery::NotFinished:
        break;
    }
    // A ready file that cannot be told is said by the recovery, naming it.
    if (notices.NoneSaid())
        Log(LOG_ERROR, "'%s' cannot be put in place with '%s' after an interrupted save: %s", lastPath.c_str(),
            firstPath.c_str(), DescribeFileError(reason));
    return FilePairState::Mixed;
}

bool FileSourceDirectory::LeadToOneFile(std::string const& first, std::string const& second)
{
    std::string firstPath;
    std::string secondPath;
    {
        CriticalSectionLock hold(m_lock);
        if (!ResolvePath(first, firstPath) || !ResolvePath(second, secondPath))
            return false;
    }
    return LeadToOneName(firstPath.c_str(), secondPath.c_str(), m_root.c_str());
}

bool FileSourceDirectory::GetFileTime(std::string const& path, FileTime& time)
{
    // Only for the folder listings a look-up on disk may read.
    CriticalSectionLock hold(m_lock);
    std::string diskPath;
    FileStatus status;
    if (!ResolvePath(path, diskPath) || !GetFileStatus(diskPath.c_str(), status))
        return false;
    time = FileTimeOf(status);
    return true;
}

} // namespace GAME
