#include "resources/FileSourceArchive.h"

#include "core/AsciiCase.h"
#include "core/Log.h"
#include "core/PathUtils.h"
#include "resources/Archive.h"
#include "resources/FileArchive.h"

#include <string>
#include <string_view>

namespace GAME {
namespace {

constexpr size_t kMaxComponentLength = 64;
// Idle read buffers kept for later files: as many as threads commonly read
// one archive at once. A lock buffer larger than the last limit is freed with
// its file rather than kept.
constexpr size_t kMaxIdleBuffers = 4;
constexpr uint32_t kLargestKeptLockBuffer = 16u << 20;

// The end of the path component starting at `start`, or npos when it is
// longer than a source name can be.
size_t ComponentEnd(std::string_view path, size_t start)
{
    size_t end = start;
    while (end < path.size() && !IsPathSeparator(path[end])) {
        if (end - start >= kMaxComponentLength)
            return std::string_view::npos;
        ++end;
    }
    return end;
}

// The archive's full path: relative paths are taken from the current folder,
// with a leading "./" dropped.
std::string FullPathOf(std::string_view path)
{
    if (!path.empty() && IsPathSeparator(path.front()))
        return std::string(path);
    std::string full = GetWorkingDirectory();
    if (path.size() >= 2 && path[0] == '.' && IsPathSeparator(path[1]))
        path.remove_prefix(1);
    else
        full += '/';
    return full.append(path);
}

} // namespace

FileSourceArchive::FileSourceArchive(bool closeWhenIdle) : m_closeWhenIdle(closeWhenIdle) {}

FileSourceArchive::~FileSourceArchive() = default;

std::unique_ptr<ArchiveReadBuffers> FileSourceArchive::TakeReadBuffers()
{
    CriticalSectionLock hold(m_buffersLock);
    if (m_idleBuffers.empty())
        return std::make_unique<ArchiveReadBuffers>();
    std::unique_ptr<ArchiveReadBuffers> buffers = std::move(m_idleBuffers.back());
    m_idleBuffers.pop_back();
    return buffers;
}

void FileSourceArchive::GiveBackReadBuffers(std::unique_ptr<ArchiveReadBuffers> buffers)
{
    // The cached part belongs to the entry of the file that is closing.
    buffers->partCache.part = -1;
    if (buffers->lockCapacity > kLargestKeptLockBuffer) {
        buffers->lock.reset();
        buffers->lockCapacity = 0;
    }
    CriticalSectionLock hold(m_buffersLock);
    if (m_idleBuffers.size() < kMaxIdleBuffers)
        m_idleBuffers.push_back(std::move(buffers));
}

bool FileSourceArchive::Attach(char const* archivePath, char const* mountPrefix)
{
    CriticalSectionLock hold(m_lock);
    m_archive.reset();
    auto archive = std::make_unique<Archive>();
    // A mapping pays off only for an archive that stays open: mapping anew at
    // every reopen would fault each page in again.
    archive->SetReadsMapped(!m_closeWhenIdle);
    if (!archivePath || !archive->OpenRead(archivePath)) {
        Log(LOG_ERROR, "Unable to open archive file %s", archivePath ? archivePath : "");
        return false;
    }
    m_name = GetFileBaseName(archivePath);
    m_prefix = mountPrefix ? mountPrefix : "";
    m_fullPath = FullPathOf(archivePath);
    if (m_closeWhenIdle)
        archive->Close(true);
    m_archive = std::move(archive);
    return true;
}

void FileSourceArchive::Detach()
{
    CriticalSectionLock hold(m_lock);
    m_archive.reset();
}

bool FileSourceArchive::GetArchiveRelativePath(std::string_view path, std::string_view& inside) const
{
    size_t const start = path.find_first_not_of("./\\");
    if (start == std::string_view::npos)
        return false;
    size_t const firstEnd = ComponentEnd(path, start);
    if (firstEnd == std::string_view::npos)
        return false;
    std::string_view const first = path.substr(start, firstEnd - start);
    if (EqualsIgnoringCase(first, m_name)) {
        inside = path.substr(firstEnd);
        return true;
    }
    if (m_prefix.empty() || firstEnd >= path.size() || !EqualsIgnoringCase(first, m_prefix))
        return false;
    size_t const secondEnd = ComponentEnd(path, firstEnd + 1);
    if (secondEnd == std::string_view::npos)
        return false;
    std::string_view const second = path.substr(firstEnd + 1, secondEnd - firstEnd - 1);
    if (second.empty() || !EqualsIgnoringCase(second, m_name))
        return false;
    inside = path.substr(secondEnd);
    return true;
}

int FileSourceArchive::FindEntry(std::string const& path, std::string_view& inside) const
{
    if (!m_archive || !GetArchiveRelativePath(path, inside))
        return -1;
    return m_archive->FindFile(std::string(inside).c_str());
}

bool FileSourceArchive::IsFileWriteable(std::string const&)
{
    return false;
}

File* FileSourceArchive::OpenFile(std::string const& path, FileMode mode, char const*)
{
    // The whole open runs under the lock so that a reopen and an open of
    // another thread do not interleave.
    CriticalSectionLock hold(m_lock);
    std::string_view inside;
    if (mode != FILE_MODE_READ || !m_archive || !GetArchiveRelativePath(path, inside))
        return nullptr;
    // Reopened before the lookup: an archive rebuilt while closed has new
    // tables.
    if (!m_archive->IsOpen() && !m_archive->Reopen())
        return nullptr;
    int const index = m_archive->FindFile(std::string(inside).c_str());
    if (index < 0) {
        if (m_closeWhenIdle && m_openCount == 0)
            m_archive->Close(true);
        return nullptr;
    }
    File* file = new FileArchive(this, m_archive->GetFileEntry(index), index);
    ++m_openCount;
    return file;
}

File* FileSourceArchive::OpenFullFilePath(std::string const&, FileMode)
{
    return nullptr;
}

void FileSourceArchive::CloseFile(File*& file)
{
    delete file;
    file = nullptr;
    CriticalSectionLock hold(m_lock);
    if (m_openCount > 0)
        --m_openCount;
    if (m_closeWhenIdle && m_openCount == 0 && m_archive)
        m_archive->Close(true);
}

FileStream* FileSourceArchive::OpenFileStream(std::string const&)
{
    return nullptr;
}

void FileSourceArchive::CloseFileStream(FileStream*&) {}

void FileSourceArchive::GetMatchingFiles(std::string const& pattern, bool lowerCase, std::vector<std::string>& files)
{
    CriticalSectionLock hold(m_lock);
    if (!m_archive)
        return;
    std::string base = m_prefix.empty() ? std::string() : m_prefix + "/";
    base += m_name;
    base += '/';
    std::vector<int> indices;
    std::string_view const suffix = StripPatternPrefix(pattern);
    if (suffix.empty()) {
        for (int i = 0; i < m_archive->GetNumFiles(); ++i) {
            if (m_archive->GetFileEntry(i)->flags & Archive::ENTRY_IN_USE)
                indices.push_back(i);
        }
    } else {
        m_archive->FindMatchingFiles(indices, suffix);
    }
    for (int index : indices) {
        std::string path = base;
        path += m_archive->GetFileEntry(index)->GetName();
        if (lowerCase)
            NormalizeFileName(path);
        files.push_back(std::move(path));
    }
}

bool FileSourceArchive::FindFilePath(std::string const& path, std::string& fullPath)
{
    CriticalSectionLock hold(m_lock);
    std::string_view inside;
    if (FindEntry(path, inside) < 0)
        return false;
    fullPath = m_fullPath;
    fullPath += inside;
    return true;
}

bool FileSourceArchive::GetFileTime(std::string const& path, FileTime& time)
{
    CriticalSectionLock hold(m_lock);
    std::string_view inside;
    int const index = FindEntry(path, inside);
    if (index < 0)
        return false;
    time = m_archive->GetFileEntry(index)->time;
    return true;
}

} // namespace GAME
