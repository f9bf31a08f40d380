#include "resources/FileDirectory.h"

#include "core/Log.h"
#include "platform/FileIO.h"
#include "resources/AtomicFile.h"
#include "resources/FileSourceDirectory.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace GAME {

FileDirectory::FileDirectory(FileSourceDirectory* source) : m_source(source) {}

FileDirectory::~FileDirectory()
{
    // A host that writes and closes, as files were always written, gets its
    // file; a version whose write failed is refused here, and said so.
    if (m_replacement.IsPending())
        Commit();
}

bool FileDirectory::Open(std::string const& fullPath, FileMode mode)
{
    m_mode = mode;
    m_fullPath = fullPath;
    // Folders on the way below the source's root that another account made
    // where every account may write are neither made into nor read from.
    char const* const root = m_source != nullptr ? m_source->GetFullPath().c_str() : nullptr;
    if (mode == FILE_MODE_WRITE) {
        if (!MakeFoldersOnTheWay(fullPath.c_str(), root))
            return false;
        return m_replacement.Begin(fullPath.c_str(), kAtomicStagingSuffix, root);
    }
    if (!m_file.Open(fullPath.c_str(), root))
        return false;
    m_length = static_cast<uint32_t>(m_file.GetStatus().size);
    return true;
}

FileSource* FileDirectory::GetSource() const
{
    return m_source;
}

void* FileDirectory::Lock(uint32_t offset, uint32_t length)
{
    if (!m_file.IsOpen() || m_locked || length == 0 || uint64_t(offset) + length > m_length)
        return nullptr;
    if (length <= kLargestReadLock) {
        // A short read means the file was cut short since it was opened.
        if (m_bufferCapacity < length) {
            m_buffer.reset();
            m_buffer = std::make_unique_for_overwrite<uint8_t[]>(length);
            m_bufferCapacity = length;
        }
        if (m_file.ReadAt(offset, m_buffer.get(), length) != length)
            return nullptr;
        m_locked = true;
        return m_buffer.get();
    }
    // Touching a view past the end of a file cut short since it was opened
    // would kill the process, so the range is checked against the file now.
    FileStatus now;
    if (!m_file.GetCurrentStatus(now) || uint64_t(offset) + length > now.size ||
        !m_view.Map(m_file, offset, length, MappedView::COPY_ON_WRITE))
        return nullptr;
    m_locked = true;
    return m_view.GetData();
}

void FileDirectory::Unlock()
{
    m_view.Unmap();
    m_locked = false;
}

bool FileDirectory::Write(uint32_t offset, void const* bytes, uint32_t length)
{
    // A file's length here is 32 bits: a file that ended past that would be
    // read back short of its end.
    if (uint64_t{offset} + length > UINT32_MAX) {
        m_replacement.Spoil(EFBIG);
        errno = EFBIG;
        return false;
    }
    return m_replacement.WriteAt(offset, bytes, length);
}

namespace {

// The one line a commit that failed leaves, naming the file or files: the
// new version is in place already when only the folder sync after its rename
// failed.
void LogNotReplaced(std::string const& names, bool several, bool inPlace, int reason)
{
    if (inPlace)
        Log(LOG_ERROR, "%s: %s in place but may not yet be on the disk: %s", names.c_str(),
            several ? "their new versions are" : "its new version is", DescribeFileError(reason));
    else
        Log(LOG_ERROR, "%s %s not replaced: %s", names.c_str(), several ? "are" : "is", DescribeFileError(reason));
}

} // namespace

bool FileDirectory::Commit()
{
    if (m_replacement.Commit(true))
        return true;
    int const reason = errno;
    LogNotReplaced("'" + m_fullPath + "'", false, m_replacement.IsInPlace(), reason);
    errno = reason;
    return false;
}

void FileDirectory::Abandon()
{
    m_replacement.Abandon();
}

bool FileDirectory::CommitPair(File& first)
{
    // A file of this source is a FileDirectory; one of another source may
    // not be.
    if (first.GetSource() != m_source || &first == this) {
        Log(LOG_ERROR, "'%s' is not replaced: it is paired with a file of another source", m_fullPath.c_str());
        return false;
    }
    FileDirectory& other = static_cast<FileDirectory&>(first);
    FileNoticeWatch const notices;
    if (FileReplacement::CommitPair(other.m_replacement, m_replacement, kAtomicReadySuffix, true))
        return true;
    int const reason = errno;
    // A pair refused where the file calls said why (a file system that keeps
    // no later write time) is not said again; one in place is said either way.
    if (m_replacement.IsInPlace() || notices.NoneSaid())
        LogNotReplaced("'" + other.m_fullPath + "' and '" + m_fullPath + "'", true, m_replacement.IsInPlace(), reason);
    errno = reason;
    return false;
}

} // namespace GAME
