#pragma once

#include <cstdint>

namespace GAME {

// The handle of an asynchronous Steam call; 0 means the call was not made.
using SteamAPICall_t = uint64_t;
constexpr SteamAPICall_t k_uAPICallInvalid = 0;

// The user's files in Steam remote storage (cloud saves), as the Steam client
// library offers them. File names are relative paths with "/" (or "\")
// between folders. Any thread may call it; calls are serialised inside.
class ISteamRemoteStorage
{
public:
    // Longest file name accepted, in bytes with the terminator, and the most
    // one file may hold.
    static constexpr int32_t kMaxFileNameLength = 260;
    static constexpr int32_t kMaxFileSize = 100 * 1024 * 1024;

    virtual ~ISteamRemoteStorage() = default;

    // Replaces the file with `size` bytes; false when it was not stored.
    virtual bool FileWrite(char const* name, void const* data, int32_t size) = 0;
    // Starts the same write without waiting for it; k_uAPICallInvalid when
    // it could not be started (or, in the stand-in, could not be stored).
    virtual SteamAPICall_t FileWriteAsync(char const* name, void const* data, uint32_t size) = 0;
    // Reads at most `size` bytes; returns how many were read (0 on failure).
    virtual int32_t FileRead(char const* name, void* data, int32_t size) = 0;
    virtual bool FileExists(char const* name) = 0;
    // 0 when the file does not exist.
    virtual int32_t GetFileSize(char const* name) = 0;
    // Seconds since 1970 of the last write; 0 when the file does not exist.
    virtual int64_t GetFileTimestamp(char const* name) = 0;
    virtual bool FileDelete(char const* name) = 0;

    // Takes a fresh list of the files; GetFileNameAndSize reads that list,
    // and its names stay valid until the next GetFileCount.
    virtual int32_t GetFileCount() = 0;
    // Null when the index is outside the list.
    virtual char const* GetFileNameAndSize(int32_t index, int32_t* size) = 0;

    // The user's quota and what is left of it, in bytes.
    virtual bool GetQuota(int32_t* totalBytes, int32_t* availableBytes) = 0;
};

} // namespace GAME
