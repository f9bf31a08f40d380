#pragma once

#include "core/BinaryWriter.h"
#include "resources/IOStream.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace GAME {

// Writes a tagged property stream (see IOStream): the whole stream is
// collected in memory and Shutdown writes it to its file, or leaves it for
// the caller to take (type 2). One thread uses a stream at a time.
class IOStreamWrite : public IOStream
{
public:
    // Type 2 collects the bytes in memory starting with `size` bytes of room
    // (1024 when 0); the other types keep `path` and start with 1024 bytes.
    IOStreamWrite(char const* path, IOStreamType type, size_t size);

    bool StreamPropertyEx(char const* name, MD5Digest& value) override;
    bool StreamPropertyEx(char const* name, UniqueId& value) override;
    bool StreamPropertyEx(char const* name, WorldCoords& value) override;
    bool StreamPropertyEx(char const* name, Vec3& value) override;
    bool StreamPropertyEx(char const* name, Coords& value) override;
    bool StreamPropertyEx(char const* name, Name& value) override;
    bool StreamPropertyEx(char const* name, std::wstring& value) override;
    bool StreamPropertyEx(char const* name, std::string& value) override;
    bool StreamPropertyEx(char const* name, bool& value) override;
    bool StreamPropertyEx(char const* name, float& value) override;
    bool StreamPropertyEx(char const* name, unsigned int& value) override;
    bool StreamPropertyEx(char const* name, unsigned short& value) override;
    bool StreamPropertyEx(char const* name, unsigned char& value) override;
    bool StreamPropertyEx(char const* name, int& value) override;
    bool StreamPropertyEx(char const* name, short& value) override;
    bool StreamPropertyEx(char const* name, char& value) override;

    bool IsReading() const override { return false; }
    // Type 1 writes the bytes to the path, type 0 to the path taken in the
    // process's current folder; false when the file cannot be written whole.
    // Type 2 writes nothing and gives false. A stream whose buffer could not
    // grow holds a hole and is never written.
    bool Shutdown() override;
    bool IsValid() const override { return true; }
    void BeginBlock() override;
    void EndBlock() override;
    // Writes the name; true unless the buffer could not take it.
    bool HandlePropertyTag(char const* name) override;
    // Later writes overwrite from the first byte; the length written so far
    // stays.
    void Rewind() override;

    size_t GetFileLength() const { return m_writer.GetLength(); }
    uint8_t const* GetFileBuffer() const { return m_writer.GetBuffer(); }
    std::string const& GetPath() const { return m_path; }

protected:
    // Writes the whole buffer to `path` on disk.
    bool WriteToDisk(std::string const& path) const;
    bool HasFailed() const { return m_writer.HasFailed(); }
    // False, with a logged reason, when the buffer could not take every
    // write: such a stream is never written to `path`.
    bool IsWhole(std::string const& path) const;

private:
    template <class T> bool WriteFixed(char const* name, T value);

    std::string m_path;
    BinaryWriter m_writer;
};

} // namespace GAME
