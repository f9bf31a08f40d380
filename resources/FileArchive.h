#pragma once

#include "resources/Archive.h"
#include "resources/File.h"

#include <cstdlib>
#include <memory>

namespace GAME {

class FileSourceArchive;

// The File of one archive entry. Locked ranges are read (and decoded) into a
// buffer the file keeps for the next lock; the last decoded part is cached.
// Read-only. One thread at a time.
class FileArchive : public File
{
public:
    FileArchive(FileSourceArchive* source, Archive::FileEntry const* entry, int index);
    ~FileArchive() override;

    FileSource* GetSource() const override;
    // Null for an empty range, a second lock before Unlock, a range past the
    // end of the entry or data that cannot be read.
    void* Lock(uint32_t offset, uint32_t length) override;
    void* Lock() override { return Lock(0, GetLength()); }
    void Unlock() override { m_locked = false; }
    bool Write(uint32_t offset, void const* bytes, uint32_t length) override;
    uint32_t GetLength() const override { return m_entry->unpackedSize; }

private:
    struct FreeBuffer
    {
        void operator()(uint8_t* buffer) const { std::free(buffer); }
    };

    FileSourceArchive* m_source;
    Archive::FileEntry const* m_entry;
    int m_index;
    bool m_locked = false;
    uint32_t m_lockCapacity = 0;
    std::unique_ptr<uint8_t, FreeBuffer> m_lockBuffer;
    Archive::PartCache m_partCache;
};

} // namespace GAME
