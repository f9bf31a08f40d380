#pragma once

#include "platform/FileIO.h"

#include <cstddef>
#include <cstdint>

namespace GAME {

// A regular file opened for reading at any position (the operating system's
// positional read), for archives and streamed folder files that read ranges
// of a file they keep open. Reads from several threads at once are safe;
// Open and Close belong to the owner.
class ReadOnlyFile
{
public:
    ReadOnlyFile() = default;
    ~ReadOnlyFile();
    ReadOnlyFile(ReadOnlyFile&& other) noexcept;
    ReadOnlyFile& operator=(ReadOnlyFile&& other) noexcept;
    ReadOnlyFile(ReadOnlyFile const&) = delete;
    ReadOnlyFile& operator=(ReadOnlyFile const&) = delete;

    // Opens a regular file, never waiting to (a pipe with no writer is
    // refused at once); false (and closed) for a missing path, a folder or
    // any other kind of file, and for what a load must not use in a folder
    // every account may write (EACCES): another account's file, a link it
    // put at the name, or its folder or link on the way below `root`
    // (CheckFoldersOnTheWay; null: every folder of the path).
    bool Open(char const* path, char const* root = nullptr);
    void Close();
    bool IsOpen() const { return m_handle >= 0; }
    // Size and last write time as they were when the file was opened.
    FileStatus const& GetStatus() const { return m_status; }
    // Size and last write time at this moment (another process may have
    // changed the file since it was opened); false when closed or unreadable.
    bool GetCurrentStatus(FileStatus& status) const;

    // Reads up to `count` bytes from `position`, retrying interrupted and
    // short reads; fewer at the end of the file. `failed` (when given) says
    // whether a read error, not the end of the file, stopped it.
    size_t ReadAt(uint64_t position, void* buffer, size_t count, bool* failed = nullptr) const;

private:
    // Maps ranges of the open file (platform/MappedFile.h).
    friend class MappedView;

    int m_handle = -1;
    FileStatus m_status;
};

} // namespace GAME
