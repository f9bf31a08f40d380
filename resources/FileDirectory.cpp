#include "resources/FileDirectory.h"

#include "core/PathUtils.h"
#include "resources/FileSourceDirectory.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace GAME {

FileDirectory::FileDirectory(FileSourceDirectory* source) : m_source(source) {}

FileDirectory::~FileDirectory()
{
    if (m_writeStream)
        std::fclose(m_writeStream);
    Unlock();
    if (m_handle >= 0)
        close(m_handle);
}

bool FileDirectory::Open(std::string const& fullPath, FileMode mode)
{
    m_mode = mode;
    if (mode == FILE_MODE_WRITE) {
        CreateDirectoryTree(fullPath);
        m_writeStream = std::fopen(fullPath.c_str(), "wb");
        return m_writeStream != nullptr;
    }
    m_fullPath = fullPath;
    m_handle = open(fullPath.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info;
    if (m_handle < 0 || fstat(m_handle, &info) != 0)
        return false;
    if (!S_ISREG(info.st_mode)) {
        errno = EISDIR;
        return false;
    }
    m_length = static_cast<uint32_t>(info.st_size);
    return true;
}

FileSource* FileDirectory::GetSource() const
{
    return m_source;
}

void* FileDirectory::Lock(uint32_t offset, uint32_t length)
{
    if (m_handle < 0 || m_view || length == 0 || uint64_t(offset) + length > m_length)
        return nullptr;
    // Touching a view past the end of a file cut short since it was opened
    // would kill the process, so the range is checked against the file now.
    struct stat info;
    if (fstat(m_handle, &info) != 0 || uint64_t(offset) + length > uint64_t(info.st_size))
        return nullptr;
    // A view starts on a page boundary; the caller gets the asked byte.
    static long const pageSize = sysconf(_SC_PAGESIZE);
    uint32_t const remainder = offset % static_cast<uint32_t>(pageSize);
    size_t const size = size_t(remainder) + length;
    void* view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE, m_handle, off_t(offset - remainder));
    if (view == MAP_FAILED)
        return nullptr;
    m_view = view;
    m_viewSize = size;
    return static_cast<uint8_t*>(view) + remainder;
}

void FileDirectory::Unlock()
{
    if (m_view)
        munmap(m_view, m_viewSize);
    m_view = nullptr;
    m_viewSize = 0;
}

bool FileDirectory::Write(uint32_t offset, void const* bytes, uint32_t length)
{
    if (!m_writeStream || (length > 0 && !bytes))
        return false;
    if (std::fseek(m_writeStream, long(offset), SEEK_SET) != 0)
        return false;
    return std::fwrite(bytes, 1, length, m_writeStream) == length;
}

} // namespace GAME
