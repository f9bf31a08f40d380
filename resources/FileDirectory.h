#pragma once

#include "platform/FileIO.h"
#include "platform/MappedFile.h"
#include "resources/File.h"

#include <cstddef>
#include <memory>
#include <string>

namespace GAME {

class FileSourceDirectory;

// The File of a folder source. Read: a locked range of up to
// kLargestReadLock bytes is read into a buffer the file owns and keeps for
// the next lock; a larger one is mapped from the file (copy-on-write, so a
// caller may scribble on either). Write: a new version of the file, written
// at any offset beside it and put in its place by Commit or at the close, so
// that a writer that fails or dies part-way leaves the previous version whole.
// One thread at a time.
class FileDirectory : public File
{
public:
    // Measured on the build machine (bench/FolderReadBenchmark.cpp: a whole
    // file locked and every cache line read): reading into a buffer made for
    // the file matches a read into a kept buffer up to 16 MiB, while a fresh
    // mapping pays a fault per page and its unmapping a TLB flush on every
    // core running the process (at 16 MiB it is still a few per cent slower,
    // at 4 MiB half as fast). From 32 MiB a buffer of that size is itself a
    // fresh mapping of the allocator's and mapping the file wins.
    static constexpr uint32_t kLargestReadLock = 16u << 20;

    explicit FileDirectory(FileSourceDirectory* source);
    // The close: commits a new version neither committed nor abandoned.
    ~FileDirectory() override;
    FileDirectory(FileDirectory const&) = delete;
    FileDirectory& operator=(FileDirectory const&) = delete;

    // Opens the file on disk; writing creates its folders and starts the new
    // version, leaving the file itself as it is. On failure errno says why
    // (EISDIR for a folder, and in reading for anything but a plain file;
    // EACCES for a file that may not be written).
    bool Open(std::string const& fullPath, FileMode mode);

    FileSource* GetSource() const override;
    // Null for an empty range, a range past the end (also when the file was
    // cut short since it was opened), an empty file or a second lock before
    // Unlock.
    void* Lock(uint32_t offset, uint32_t length) override;
    void* Lock() override { return Lock(0, m_length); }
    void Unlock() override;
    bool Write(uint32_t offset, void const* bytes, uint32_t length) override;
    bool Commit() override;
    bool CommitPair(File& first) override;
    uint32_t GetLength() const override { return m_length; }
    void Abandon() override;

private:
    std::string m_fullPath;
    FileSourceDirectory* m_source;
    FileMode m_mode = FILE_MODE_READ;
    FileReplacement m_replacement;
    uint32_t m_length = 0;
    ReadOnlyFile m_file;
    bool m_locked = false;
    std::unique_ptr<uint8_t[]> m_buffer;
    uint32_t m_bufferCapacity = 0;
    MappedView m_view;
};

} // namespace GAME
