#include "resources/FileArchive.h"

#include "resources/FileSourceArchive.h"

namespace GAME {

FileArchive::FileArchive(FileSourceArchive* source, Archive::FileEntry const* entry, int index)
    : m_source(source), m_entry(entry), m_index(index)
{}

FileArchive::~FileArchive() = default;

FileSource* FileArchive::GetSource() const
{
    return m_source;
}

void* FileArchive::Lock(uint32_t offset, uint32_t length)
{
    Archive* archive = m_source->GetArchive();
    if (length == 0 || m_locked || !archive || uint64_t(offset) + length > GetLength())
        return nullptr;
    if (m_lockCapacity < length) {
        m_lockBuffer.reset();
        m_lockCapacity = 0;
        m_lockBuffer.reset(static_cast<uint8_t*>(std::malloc(length)));
        if (!m_lockBuffer)
            return nullptr;
        m_lockCapacity = length;
    }
    if (!archive->ReadFileData(m_index, m_lockBuffer.get(), offset, length, &m_partCache))
        return nullptr;
    m_locked = true;
    return m_lockBuffer.get();
}

bool FileArchive::Write(uint32_t, void const*, uint32_t)
{
    return false;
}

} // namespace GAME
