#pragma once

#include "resources/Archive.h"
#include "resources/File.h"

#include <cstdlib>
#include <memory>

namespace GAME {

class FileSourceArchive;

// What a FileArchive reads into: the lock buffer and the part cache. The
// source hands a set from each closed file to the next one that locks, so
// that opening a file does not allocate again what an earlier one already
// did.
struct ArchiveReadBuffers
{
    struct FreeBuffer
    {
        void operator()(uint8_t* buffer) const { std::free(buffer); }
    };

    std::unique_ptr<uint8_t, FreeBuffer> lock;
    uint32_t lockCapacity = 0;
    Archive::PartCache partCache;
};

// The File of one archive entry. Locked ranges are read (and decoded) into a
// buffer the file keeps for the next lock; whole parts are decoded straight
// into it, and the last part decoded for a partial range is cached.
// Read-only. One thread at a time.
class FileArchive : public File
{
public:
    FileArchive(FileSourceArchive* source, Archive::FileEntry const* entry, int index);
    ~FileArchive() override;
    FileArchive(FileArchive const&) = delete;
    FileArchive& operator=(FileArchive const&) = delete;

    FileSource* GetSource() const override;
    // Null for an empty range, a second lock before Unlock, a range past the
    // end of the entry or data that cannot be read.
    void* Lock(uint32_t offset, uint32_t length) override;
    void* Lock() override { return Lock(0, GetLength()); }
    void Unlock() override { m_locked = false; }
    bool Write(uint32_t offset, void const* bytes, uint32_t length) override;
    bool Commit() override { return false; }
    bool CommitPair(File&) override { return false; }
    uint32_t GetLength() const override { return m_entry->unpackedSize; }

private:
    FileSourceArchive* m_source;
    Archive::FileEntry const* m_entry;
    int m_index;
    bool m_locked = false;
    // Taken from the source at the first lock, given back at destruction.
    std::unique_ptr<ArchiveReadBuffers> m_buffers;
};

} // namespace GAME
