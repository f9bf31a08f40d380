#pragma once

#include "platform/FileIO.h"
#include "platform/ISteamRemoteStorage.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace GAME {

// The stand-in client's remote storage: the user's files kept in one folder
// on disk, each replaced whole and durably, and removed, listed and looked
// at only where the walk of the whole way to them goes (FileIO.h). Names
// that would leave the folder are refused. Without a folder attached, or
// with one the walk refuses (said once, when it is attached), every call
// fails. Any thread.
class FolderRemoteStorage final : public ISteamRemoteStorage
{
public:
    // An empty folder detaches.
    void Attach(std::string const& folder, int32_t quota);
    void Detach();

    bool FileWrite(char const* name, void const* data, int32_t size) override;
    SteamAPICall_t FileWriteAsync(char const* name, void const* data, uint32_t size) override;
    int32_t FileRead(char const* name, void* data, int32_t size) override;
    bool FileExists(char const* name) override;
    int32_t GetFileSize(char const* name) override;
    int64_t GetFileTimestamp(char const* name) override;
    bool FileDelete(char const* name) override;
    int32_t GetFileCount() override;
    char const* GetFileNameAndSize(int32_t index, int32_t* size) override;
    bool GetQuota(int32_t* totalBytes, int32_t* availableBytes) override;

private:
    // The disk path of a name, and the name as listed ("/" between folders);
    // false for a name that is empty, too long, absolute, has empty, "." or
    // ".." parts, or uses the staging suffix. The caller holds the lock.
    bool PathFor(char const* name, std::string& path, std::string* storedName = nullptr) const;
    // Zero size and time for a missing file or a refused name. The caller holds the lock.
    FileStatus StatusOf(char const* name) const;
    bool WriteLocked(char const* name, void const* data, size_t size);
    // Every stored file this account can read, with its size, sorted by
    // name: the files the quota counts too. The caller holds the lock.
    std::vector<std::pair<std::string, int32_t>> ListLocked() const;
    // Adds the stored files in `folder` and the folders in it, listed as
    // `prefix` and their names.
    static void ListInto(std::string const& folder, std::string const& prefix,
                         std::vector<std::pair<std::string, int32_t>>& files);
    // Adds the file at `path`, listed as `relative`, where a read opens it.
    static void ListReadable(std::string const& path, std::string const& relative,
                             std::vector<std::pair<std::string, int32_t>>& files);

    std::mutex m_mutex;
    std::string m_folder;
    int32_t m_quota = 0;
    std::vector<std::pair<std::string, int32_t>> m_listing;
    SteamAPICall_t m_lastCall = k_uAPICallInvalid;
};

} // namespace GAME
