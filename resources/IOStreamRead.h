#pragma once

#include "resources/IOStream.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace GAME {

class BinaryReader;
class File;
class FileSystem;

// Reads a tagged property stream (see IOStream) from the engine's file
// system, a file on disk or memory. The bytes are outside data (saved state,
// shipped files): every length is checked against the bytes left, and a
// value that is not all there leaves its variable as it was.
//
// A property is read only when its name is the next entry's, so properties
// must be asked for in the order they were written; one the data lacks keeps
// its value and the next one can still match. The first property asked for
// that did not match is remembered with the name found in its place, and the
// first whose name matched but whose value was refused (a string longer than
// 0x100000 bytes or past the end, a value cut short), so a caller can tell
// that the data was not what it expected. A refused string leaves the cursor
// after its length field, as stored streams expect; the names after it then
// mismatch and keep their values.
//
// EndBlock skips what is left of a block by scanning the bytes for the
// entries "end_block" and "begin_block" (a u32 9 or 11 and the name). The
// scan does not parse the entries it passes, so those bytes inside a string
// value count as markers too; existing files rely on this scan, so it stays.
//
// One thread uses a stream at a time.
class IOStreamRead : public IOStream
{
public:
    // See Initialize.
    IOStreamRead(char const* path, IOStreamType type, size_t size);
    // A valid memory stream over the caller's bytes, which must outlive it.
    IOStreamRead(void const* data, size_t size);
    // Releases a type-0 stream's file when Shutdown was not called.
    ~IOStreamRead() override;

    // Type 0: the whole file, opened through the engine's FileSystem and
    // locked in memory; valid when it opens. Type 1: the whole file on disk;
    // valid when it can be read and is not empty. Type 2: `path` is taken as
    // the address of `size` bytes of data, but the stream stays not valid
    // (stored callers expect that). The cursor starts at the first byte.
    void Initialize(char const* path, IOStreamType type, size_t size);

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

    bool IsReading() const override { return true; }
    // Unlocks and closes a type-0 stream's file (its data is gone then);
    // true.
    bool Shutdown() override;
    bool IsValid() const override { return m_valid; }
    // Consumes a "begin_block" entry when it is next; data written without
    // one is read all the same.
    void BeginBlock() override;
    // Consumes the "end_block" entry of the current block, skipping whatever
    // of the block was not read (nested blocks included). Without one the
    // cursor ends at the end of the data.
    void EndBlock() override;
    // Consumes the next entry's name when it is `name` and gives true;
    // otherwise consumes nothing, remembers the first mismatch and gives
    // false. At the end of the data nothing matches.
    bool HandlePropertyTag(char const* name) override;
    void Rewind() override;

    size_t GetFileLength() const { return m_length; }
    uint8_t const* GetFileBuffer() const { return m_data; }
    size_t GetPosition() const;

    // The first property asked for that was not the next entry, and the name
    // of that entry (empty at the end of the data or for an unreadable name);
    // both empty until the first mismatch.
    std::string const& GetMismatchWanted() const { return m_mismatchWanted; }
    std::string const& GetMismatchFound() const { return m_mismatchFound; }
    bool HasMismatch() const { return m_hasMismatch; }
    // The first property whose name matched but whose value was refused.
    std::string const& GetRefusedProperty() const { return m_refusedProperty; }
    bool HasRefusedValue() const { return m_hasRefusedValue; }

protected:
    // An empty stream for a derived class that initialises it later.
    IOStreamRead();

private:
    // Consumes the next entry (its name and its int value) when it is
    // `name`.
    bool ConsumeEntry(std::string_view name);
    // Remembers the first refused value; false, for the caller to give.
    bool Refuse(char const* name);
    template <class T> bool ReadFixed(char const* name, T& value);
    // Lets go of the file or block and points the reader at nothing.
    void Release();
    void SetData(uint8_t const* data, size_t length);

    FileSystem* m_fileSystem = nullptr;
    File* m_file = nullptr;
    bool m_valid = false;
    uint8_t const* m_data = nullptr;
    // The bytes of a type-1 file.
    std::vector<uint8_t> m_block;
    std::unique_ptr<BinaryReader> m_reader;
    std::string m_mismatchWanted;
    std::string m_mismatchFound;
    bool m_hasMismatch = false;
    std::string m_refusedProperty;
    bool m_hasRefusedValue = false;
    size_t m_length = 0;
};

} // namespace GAME
