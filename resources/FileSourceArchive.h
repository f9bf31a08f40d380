#pragma once

#include "core/CriticalSection.h"
#include "resources/FileSource.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace GAME {

class Archive;
struct ArchiveReadBuffers;

// A mounted ".arc" archive as a read-only FileSource. Its files are reached
// as "<name>/<entry>" or, with a mount prefix, also "<prefix>/<name>/<entry>",
// where the name is the archive's file name without folder and extension.
// With close-when-idle the file handle is held only while one of its files is
// open. Any thread may call it.
class FileSourceArchive : public FileSource
{
public:
    explicit FileSourceArchive(bool closeWhenIdle);
    ~FileSourceArchive() override;

    // Opens the archive; logs "Unable to open archive file %s" and returns
    // false when it cannot be read.
    bool Attach(char const* archivePath, char const* mountPrefix);
    void Detach();
    Archive* GetArchive() const { return m_archive.get(); }

    bool IsFileWriteable(std::string const& path) override;
    File* OpenFile(std::string const& path, FileMode mode, char const* check) override;
    File* OpenFullFilePath(std::string const& path, FileMode mode) override;
    void CloseFile(File*& file) override;
    FileStream* OpenFileStream(std::string const& path) override;
    void CloseFileStream(FileStream*& stream) override;
    void GetMatchingFiles(std::string const& pattern, bool lowerCase, std::vector<std::string>& files) override;
    bool FindFilePath(std::string const& path, std::string& fullPath) override;
    // An archive is never written.
    FilePairState RecoverFilePair(std::string const&, std::string const&, ReplacementPairLock*) override
    {
        return FilePairState::NotHere;
    }
    bool GetFileTime(std::string const& path, FileTime& time) override;
    std::string const& GetName() const override { return m_name; }
    std::string const& GetFullPath() const override { return m_fullPath; }

    // The path inside the archive (starting with its separator) of a path of
    // the file system; false when the path is not this archive's.
    bool GetArchiveRelativePath(std::string_view path, std::string_view& inside) const;

    // The read buffers of a closed file for the next file that locks (new
    // ones when none is left), and back again when that file is closed.
    std::unique_ptr<ArchiveReadBuffers> TakeReadBuffers();
    void GiveBackReadBuffers(std::unique_ptr<ArchiveReadBuffers> buffers);

private:
    int FindEntry(std::string const& path, std::string_view& inside) const;

    bool m_closeWhenIdle;
    int m_openCount = 0;
    std::unique_ptr<Archive> m_archive;
    std::string m_name;
    std::string m_prefix;
    std::string m_fullPath;
    mutable CriticalSection m_lock;
    // Taken alone, never while m_lock is held by the same call.
    CriticalSection m_buffersLock;
    std::vector<std::unique_ptr<ArchiveReadBuffers>> m_idleBuffers;
};

} // namespace GAME
