#include "resources/FileSourceDirectory.h"

#include "core/AsciiCase.h"
#include "core/Log.h"
#include "core/PathUtils.h"
#include "platform/FileIO.h"
#include "resources/AtomicFile.h"
#include "resources/FileDirectory.h"
#include "resources/FileStreamDirectory.h"
#include "resources/FileTime.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <system_error>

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

// Whether `a` is taken before `b` by a look-up of `asked`, the three folding
// alike: at the first folder or file name where they differ, the name as
// asked, else the smaller, as a look-up on disk takes them.
bool IsPreferred(std::string const& a, std::string const& b, std::string const& asked)
{
    for (size_t start = 0; start < asked.size();) {
        size_t const end = std::min(asked.find('/', start), asked.size());
        size_t const length = end - start;
        int const order = a.compare(start, length, b, start, length);
        if (order != 0) {
            bool const aAsked = a.compare(start, length, asked, start, length) == 0;
            bool const bAsked = b.compare(start, length, asked, start, length) == 0;
            return aAsked != bAsked ? aAsked : order < 0;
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
    std::error_code unreadable;
    std::filesystem::directory_iterator probe(folder, unreadable);
    if (unreadable) {
        errno = unreadable.value();
        return false;
    }

    CriticalSectionLock hold(m_lock);
    m_root = folder + "/";
    m_exactPaths.clear();
    m_normalisedIndex.clear();
    m_fileList.clear();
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
    std::vector<std::string> files;
    std::vector<std::string> folders;
    std::error_code error;
    for (auto const& item : std::filesystem::directory_iterator(m_root + relative, error)) {
        std::string name = item.path().filename().string();
        std::error_code ignored;
        // Links to folders are neither listed nor walked, so a link cannot
        // make the walk endless.
        if (item.is_symlink(ignored) && item.is_directory(ignored))
            continue;
        if (!item.is_directory(ignored))
            files.push_back(std::move(name));
        else if (name.front() != '.')
            folders.push_back(std::move(name));
    }
    // Sorted so that the listing does not depend on the order of the folder
    // on disk.
    std::sort(files.begin(), files.end());
    std::sort(folders.begin(), folders.end());
    for (std::string const& name : files)
        m_fileList.push_back(relative + name);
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
        // for one spelt otherwise.
        diskPath = m_root + relative;
        std::error_code error;
        if (!std::filesystem::exists(std::filesystem::symlink_status(diskPath, error)))
            diskPath = m_root + PreferredSpelling(first, last, relative);
        return true;
    }
    bool notThere = false;
    diskPath = m_root + MatchCaseOnDisk(relative, notThere);
    if (missing)
        *missing = notThere;
    return true;
}

std::string const& FileSourceDirectory::PreferredSpelling(NormalisedIndex::const_iterator first,
                                                          NormalisedIndex::const_iterator last,
                                                          std::string const& relative) const
{
    auto const taken = std::min_element(first, last, [&](auto const& a, auto const& b) {
        return IsPreferred(m_fileList[a.second], m_fileList[b.second], relative);
    });
    return m_fileList[taken->second];
}

FileSourceDirectory::FolderListing const* FileSourceDirectory::GetListing(std::filesystem::path const& folder) const
{
    std::error_code error;
    auto const modified = std::filesystem::last_write_time(folder, error);
    std::string const key = folder.string();
    if (error) {
        m_listings.erase(key);
        return nullptr;
    }
    FolderListing& listing = m_listings[key];
    if (listing.settled && listing.modified == modified)
        return &listing;
    listing.names.clear();
    listing.folded.clear();
    std::filesystem::directory_iterator items(folder, error);
    listing.readable = !error;
    for (; !error && items != std::filesystem::directory_iterator(); items.increment(error)) {
        std::string name = items->path().filename().string();
        auto const [entry, added] = listing.folded.try_emplace(Normalized(name), name);
        if (!added && name < entry->second)
            entry->second = name;
        listing.names.insert(std::move(name));
    }
    listing.readable = listing.readable && !error;
    listing.modified = modified;
    listing.settled = listing.readable && modified < std::filesystem::file_time_type::clock::now() - kSettledAge;
    return &listing;
}

std::string FileSourceDirectory::MatchCaseOnDisk(std::string const& relative, bool& missing) const
{
    missing = false;
    std::filesystem::path folder = m_root.empty() ? std::filesystem::path(".") : std::filesystem::path(m_root);
    std::string resolved;
    size_t start = 0;
    while (start < relative.size()) {
        size_t end = relative.find('/', start);
        if (end == std::string::npos)
            end = relative.size();
        std::string component = relative.substr(start, end - start);
        if (!component.empty() && component != ".") {
            FolderListing const* listing = GetListing(folder);
            std::error_code error;
            if (!listing) {
                // No folder to look in: nothing below it exists.
                missing = true;
                return resolved + relative.substr(start);
            }
            if (!listing->readable) {
                // A folder that may be passed but not listed: the name as
                // written is all there is to try.
                if (!std::filesystem::exists(folder / component, error))
                    return resolved + relative.substr(start);
            } else if (listing->names.find(component) == listing->names.end()) {
                auto const match = listing->folded.find(Normalized(component));
                if (match == listing->folded.end()) {
                    missing = true;
                    return resolved + relative.substr(start);
                }
                component = match->second;
            }
        }
        folder /= component;
        resolved += component;
        if (end < relative.size())
            resolved += '/';
        start = end + 1;
    }
    return resolved;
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
        Log(LOG_ERROR, "'%s' and '%s' are left alone: a name of theirs cannot be followed where it leads: %s",
            lastPath.c_str(), firstPath.c_str(), DescribeFileError(reason));
        return FilePairState::Held;
    case PairRecovery::NotFinished:
        break;
    }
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
