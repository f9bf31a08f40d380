#include "platform/FolderRemoteStorage.h"

#include "platform/FileIO.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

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
    if (!m_folder.empty())
        MakeFolder(m_folder.c_str(), true);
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
    if (m_folder.empty())
        return files;
    std::filesystem::path const root(m_folder);
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        std::error_code entryError;
        if (!it->is_regular_file(entryError))
            continue;
        std::string const relative = it->path().lexically_relative(root).generic_string();
        if (EndsWith(relative, kStagingSuffix))
            continue;
        uint64_t const size = it->file_size(entryError);
        files.emplace_back(relative, entryError ? 0 : ClampedSize(size));
    }
    std::sort(files.begin(), files.end());
    return files;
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
    return PathFor(name, path) && IsExistingFile(path.c_str());
}

FileStatus FolderRemoteStorage::StatusOf(char const* name) const
{
    std::string path;
    FileStatus status;
    if (PathFor(name, path))
        GetFileStatus(path.c_str(), status);
    return status;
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
    return PathFor(name, path) && IsExistingFile(path.c_str()) && RemoveFileIfPresent(path.c_str());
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
