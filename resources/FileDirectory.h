#pragma once

#include "resources/File.h"

#include <cstddef>
#include <cstdio>
#include <string>

namespace GAME {

class FileSourceDirectory;

// The File of a folder source. Read: the locked range is mapped from the file
// (copy-on-write, so a caller may scribble on its view), nothing is copied.
// Write: a stream the bytes are written to at any offset. One thread at a time.
class FileDirectory : public File
{
public:
    explicit FileDirectory(FileSourceDirectory* source);
    ~FileDirectory() override;
    FileDirectory(FileDirectory const&) = delete;
    FileDirectory& operator=(FileDirectory const&) = delete;

    // Opens the file on disk; writing creates its folders and truncates it.
    // On failure errno says why (EISDIR for anything but a plain file).
    bool Open(std::string const& fullPath, FileMode mode);

    FileSource* GetSource() const override;
    // Null for an empty range, a range past the end, a file that cannot be
    // mapped (such as an empty one) or a second lock before Unlock.
    void* Lock(uint32_t offset, uint32_t length) override;
    void* Lock() override { return Lock(0, m_length); }
    void Unlock() override;
    bool Write(uint32_t offset, void const* bytes, uint32_t length) override;
    uint32_t GetLength() const override { return m_length; }

private:
    std::string m_fullPath;
    FileSourceDirectory* m_source;
    FileMode m_mode = FILE_MODE_READ;
    std::FILE* m_writeStream = nullptr;
    uint32_t m_length = 0;
    int m_handle = -1;
    void* m_view = nullptr;
    size_t m_viewSize = 0;
};

} // namespace GAME
