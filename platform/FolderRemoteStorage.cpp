#include "platform/FolderRemoteStorage.h"

#include "platform/FileIO.h"
#include "platform/FolderListing.h"
#include "platform/ReadOnlyFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace GAME {
namespace {

// A write goes first to a staging name that ends with this suffix; such
// names are the store's own and never shown or accepted as a user's file.
constexpr char kStagingSuffix[] = ".standin-staging";

bool EndsWith(std::string const& text, std::string const& suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

int32_t ClampedSize(uint64_t size)
{
    return static_cast<int32_t>(std::min<uint64_t>(size, INT32_MAX));
}

} // namespace

void FolderRemoteStorage::Attach(std::string const& folder, int32_t quota)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_folder = folder;
    m_quota = std::max<int32_t>(quota, 0);
    m_listing.clear();
    // A root refused, or one that cannot be made, is used by no call: each
    // would only meet the refusal again, or find its way round it.
    if (!m_folder.empty() && !MakeFolder(m_folder.c_str(), true))
        m_folder.clear();
}

void FolderRemoteStorage::Detach()
{
    Attach(std::string(), 0);
}

bool FolderRemoteStorage::PathFor(char const* name, std::string& path, std::string* storedName) const
{
    if (m_folder.empty() || name == nullptr)
        return false;
    size_t const length = strnlen(name, kMaxFileNameLength);
    if (length == 0 || length >= static_cast<size_t>(kMaxFileNameLength))
        return false;
    std::string relative(name, length);
    std::replace(relative.begin(), relative.end(), '\\', '/');
    if (relative.front() == '/' || EndsWith(relative, kStagingSuffix))
        return false;
    size_t start = 0;
    while (start <= relative.size()) {
        size_t end = relative.find('/', start);
        if (end == std::string::npos)
            end = relative.size();
        std::string const part = relative.substr(start, end - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        start = end + 1;
    }
    path = m_folder + "/" + relative;
    if (storedName != nullptr)
        *storedName = std::move(relative);
    return true;
}

std::vector<std::pair<std::string, int32_t>> FolderRemoteStorage::ListLocked() const
{
    std::vector<std::pair<std::string, int32_t>> files;
    if (!m_folder.empty())
        ListInto(m_folder, std::string(), files);
    std::sort(files.begin(), files.end());
    return files;
}

void FolderRemoteStorage::ListInto(std::string const& folder, std::string const& prefix,
                                   std::vector<std::pair<std::string, int32_t>>& files)
{
    // Each folder is read where the walk of the whole way to it reached:
    // nothing is listed through another account's link or folder, and a
    // link in the storage is not followed.
    FolderStamp stamp;
    std::vector<FolderEntry> entries;
    if (ListFolderOnTheWay(folder.c_str(), nullptr, true, stamp, entries) != FolderLook::Listed)
        return;
    for (FolderEntry const& entry : entries) {
        if (entry.strangers)
            continue;
        std::string const relative = prefix + entry.name;
        if (entry.kind == FolderEntryKind::Folder)
            ListInto(folder + "/" + entry.name, relative + "/", files);
        else if (entry.kind == FolderEntryKind::File && !EndsWith(relative, kStagingSuffix))
            ListReadable(folder + "/" + entry.name, relative, files);
    }
}

void FolderRemoteStorage::ListReadable(std::string const& path, std::string const& relative,
                                       std::vector<std::pair<std::string, int32_t>>& files)
{
    // Listed as the looks see it, opened as a read would open it: a file
    // this account cannot read is not there for any call.
    ReadOnlyFile file;
    if (file.Open(path.c_str(), nullptr))
        files.emplace_back(relative, ClampedSize(file.GetStatus().size));
}

bool FolderRemoteStorage::WriteLocked(char const* name, void const* data, size_t size)
{
    std::string path;
    std::string relative;
    if (!PathFor(name, path, &relative) || size > static_cast<size_t>(kMaxFileSize) || (data == nullptr && size > 0))
        return false;
    // The quota counts every other file; the one replaced gives its room back.
    uint64_t used = 0;
    for (auto const& [fileName, fileSize] : ListLocked()) {
        if (fileName != relative)
            used += static_cast<uint64_t>(fileSize);
    }
    if (used + size > static_cast<uint64_t>(m_quota))
        return false;
    // The folders a name holds are made as this account, only along a way
    // a save may go.
    return MakeFoldersOnTheWay(path.c_str(), nullptr) &&
           ReplaceFileDurably(path.c_str(), kStagingSuffix, data, size, true);
}

bool FolderRemoteStorage::FileWrite(char const* name, void const* data, int32_t size)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return size >= 0 && WriteLocked(name, data, static_cast<size_t>(size));
}

SteamAPICall_t FolderRemoteStorage::FileWriteAsync(char const* name, void const* data, uint32_t size)
{
    // The stand-in stores at once, so a call it hands out has already
    // succeeded and a failed store is reported as a call never made.
    std::lock_guard<std::mutex> guard(m_mutex);
    if (!WriteLocked(name, data, size))
        return k_uAPICallInvalid;
    return ++m_lastCall;
}

int32_t FolderRemoteStorage::FileRead(char const* name, void* data, int32_t size)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    std::string path;
    if (!PathFor(name, path) || size <= 0 || data == nullptr)
        return 0;
    std::unique_ptr<uint8_t[]> bytes;
    size_t length = 0;
    if (!ReadWholeFile(path.c_str(), bytes, length, static_cast<size_t>(kMaxFileSize)))
        return 0;
    size_t const count = std::min(length, static_cast<size_t>(size));
    if (count > 0)
        std::memcpy(data, bytes.get(), count);
    return static_cast<int32_t>(count);
}

bool FolderRemoteStorage::FileExists(char const* name)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    std::string path;
    ReadOnlyFile file;
    return PathFor(name, path) && file.Open(path.c_str(), nullptr);
}

FileStatus FolderRemoteStorage::StatusOf(char const* name) const
{
    // Looked at on the file the walk of the whole way reached, as a read
    // would open it.
    std::string path;
    ReadOnlyFile file;
    if (PathFor(name, path) && file.Open(path.c_str(), nullptr))
        return file.GetStatus();
    return FileStatus();
}

int32_t FolderRemoteStorage::GetFileSize(char const* name)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return ClampedSize(StatusOf(name).size);
}

int64_t FolderRemoteStorage::GetFileTimestamp(char const* name)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return StatusOf(name).modifiedTime;
}

bool FolderRemoteStorage::FileDelete(char const* name)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    std::string path;
    return PathFor(name, path) && RemoveFileOnTheWay(path.c_str());
}

int32_t FolderRemoteStorage::GetFileCount()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_listing = ListLocked();
    return static_cast<int32_t>(std::min<size_t>(m_listing.size(), INT32_MAX));
}

char const* FolderRemoteStorage::GetFileNameAndSize(int32_t index, int32_t* size)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (size != nullptr)
        *size = 0;
    if (index < 0 || static_cast<size_t>(index) >= m_listing.size())
        return nullptr;
    if (size != nullptr)
        *size = m_listing[static_cast<size_t>(index)].second;
    return m_listing[static_cast<size_t>(index)].first.c_str();
}

bool FolderRemoteStorage::GetQuota(int32_t* totalBytes, int32_t* availableBytes)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_folder.empty() || totalBytes == nullptr || availableBytes == nullptr)
        return false;
    uint64_t used = 0;
    for (auto const& file : ListLocked())
        used += static_cast<uint64_t>(file.second);
    *totalBytes = m_quota;
    *availableBytes = static_cast<int32_t>(used >= static_cast<uint64_t>(m_quota) ? 0 : m_quota - used);
    return true;
}

} // namespace GAME
