#pragma once

#include <cstdint>

namespace GAME {

class FileSource;

// How a file is opened.
enum FileMode
{
    FILE_MODE_READ = 0,
    FILE_MODE_WRITE = 1,
};

// An open file, handed out by a FileSource through the FileSystem and closed
// through it again. Its bytes are reached by locking a range; at most one lock
// is outstanding, so Unlock before the next Lock. One thread uses a file at a
// time.
class File
{
public:
    virtual ~File() = default;

    virtual FileSource* GetSource() const = 0;
    // A pointer to `length` bytes of the file from `offset`, valid until
    // Unlock; null when the range is not wholly in the file or cannot be read.
    virtual void* Lock(uint32_t offset, uint32_t length) = 0;
    // The whole file.
    virtual void* Lock() = 0;
    virtual void Unlock() = 0;
    // Files opened for writing only; true when every byte was written. The
    // bytes go to a new version of the file, which replaces the previous one
    // only when it is committed or closed. A write that would end past what
    // a 32-bit length holds is refused (EFBIG) and spoils the version.
    virtual bool Write(uint32_t offset, void const* bytes, uint32_t length) = 0;
    // Files opened for writing only: puts the new version in place of the
    // previous one, in one step that reaches the disk. True when every Write
    // succeeded and the version is in place; false, logged with the reason,
    // when not: the previous version is then as it was. Closing a file that
    // is neither committed nor abandoned commits it, as writing files always
    // did, unless a Write failed: that version is dropped at the close, with
    // a logged line saying why.
    virtual bool Commit() = 0;
    // Files opened for writing only, both through the same folder source:
    // puts `first`'s new version in place, then this file's, as a pair. A
    // process killed at any moment, or a step that fails, leaves the two at
    // both previous versions or both new ones once FileSystem::RecoverFilePair
    // has run for them. True when both are in place.
    virtual bool CommitPair(File& first) = 0;
    virtual uint32_t GetLength() const = 0;
    // Files opened for writing only: drops the new version; the previous one
    // stays as it was, and the close puts nothing in place.
    virtual void Abandon() {}
};

} // namespace GAME
