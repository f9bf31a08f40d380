/*
 * Serves reads of one archive entry by copying each locked range into buffers borrowed from the
 * source, which must therefore outlive the file.
 */
#include "resources/FileArchive.h"

#include "resources/FileSourceArchive.h"

namespace GAME {

FileArchive::FileArchive(FileSourceArchive* source, Archive::FileEntry const* entry, int index)
    : m_source(source), m_entry(entry), m_index(index)
{}

FileArchive::~FileArchive()
{
    if (m_buffers)
        m_source->GiveBackReadBuffers(std::move(m_buffers));
}

FileSource* FileArchive::GetSource() const
{
    return m_source;
}

void* FileArchive::Lock(uint32_t offset, uint32_t length)
{
    Archive* archive = m_source->GetArchive();
    // Summed in 64 bits: offset 0xFFFFFFFF plus length 2 would wrap to 1 in 32 bits and pass.
    if (length == 0 || m_locked || !archive || uint64_t(offset) + length > GetLength())
        return nullptr;
    if (!m_buffers)
        m_buffers = m_source->TakeReadBuffers();
    ArchiveReadBuffers& buffers = *m_buffers;
    if (buffers.lockCapacity < length) {
        buffers.lock.reset();
        // Zeroed along with the freed block, so that after a failed malloc the next lock allocates
        // again.
        buffers.lockCapacity = 0;
        buffers.lock.reset(static_cast<uint8_t*>(std::malloc(length)));
        if (!buffers.lock)
            return nullptr;
        buffers.lockCapacity = length;
    }
    if (!archive->ReadFileData(m_index, buffers.lock.get(), offset, length, &buffers.partCache))
        return nullptr;
    // Set only once the read succeeded, so a failed lock needs no Unlock.
    m_locked = true;
    return buffers.lock.get();
}

bool FileArchive::Write(uint32_t, void const*, uint32_t)
{
    return false;
}

} // namespace GAME
