#pragma once

#include <string>

namespace GAME {

class Name;
class WorldCoords;
struct Coords;
struct MD5Digest;
struct UniqueId;
struct Vec3;

// A tagged property stream: the engine's generic object serialisation. An
// object streams itself in one routine that calls StreamPropertyEx for each
// member with its name; handed an IOStreamWrite the routine writes the
// object, handed an IOStreamRead it reads it back. Every value follows its
// name (a u32 length and the bytes), so a reader skips properties the data
// lacks and, with EndBlock, the rest of a block it does not know. Values,
// little-endian: char 1 byte, short 2, int and float 4, bool a u32 0 or 1,
// Name its 4-byte digest, strings a u32 byte length and the bytes, wide
// strings a u32 count of UTF-16 units and the units (UTF-16LE), Vec3 12,
// Coords 48 (rows X, Y, Z, then the origin), WorldCoords its 64-byte record,
// UniqueId its four words last first, MD5Digest its four words in order.
// Blocks are the entries "begin_block" (int 0xB01DFACE) and "end_block"
// (int 0xDEADC0DE); readers never check the two values.
//
// One thread uses a stream at a time.
class IOStream
{
public:
    // Where the bytes come from or go.
    enum IOStreamType
    {
        // Read through the engine's FileSystem; written relative to the
        // process's current folder.
        IOSTREAM_FILE_SYSTEM = 0,
        // A file on disk at the path.
        IOSTREAM_DISK_FILE = 1,
        // Memory only.
        IOSTREAM_MEMORY = 2,
    };

    static constexpr unsigned int kBeginBlockValue = 0xB01DFACE;
    static constexpr unsigned int kEndBlockValue = 0xDEADC0DE;

    explicit IOStream(IOStreamType type) : m_type(type) {}
    IOStream(IOStream const&) = delete;
    IOStream& operator=(IOStream const&) = delete;

    // Writing: writes the name and the value; always true. Reading: when the
    // next entry is `name`, reads its value into `value` and gives true;
    // otherwise, or when the whole value is not there, `value` keeps what it
    // held and the result is false.
    virtual bool StreamPropertyEx(char const* name, MD5Digest& value) = 0;
    virtual bool StreamPropertyEx(char const* name, UniqueId& value) = 0;
    virtual bool StreamPropertyEx(char const* name, WorldCoords& value) = 0;
    virtual bool StreamPropertyEx(char const* name, Vec3& value) = 0;
    virtual bool StreamPropertyEx(char const* name, Coords& value) = 0;
    virtual bool StreamPropertyEx(char const* name, Name& value) = 0;
    virtual bool StreamPropertyEx(char const* name, std::wstring& value) = 0;
    virtual bool StreamPropertyEx(char const* name, std::string& value) = 0;
    virtual bool StreamPropertyEx(char const* name, bool& value) = 0;
    virtual bool StreamPropertyEx(char const* name, float& value) = 0;
    virtual bool StreamPropertyEx(char const* name, unsigned int& value) = 0;
    virtual bool StreamPropertyEx(char const* name, unsigned short& value) = 0;
    virtual bool StreamPropertyEx(char const* name, unsigned char& value) = 0;
    virtual bool StreamPropertyEx(char const* name, int& value) = 0;
    virtual bool StreamPropertyEx(char const* name, short& value) = 0;
    virtual bool StreamPropertyEx(char const* name, char& value) = 0;

    virtual bool IsReading() const = 0;
    // Writes a write stream's bytes to where they go, releases a read
    // stream's file.
    virtual bool Shutdown() = 0;
    virtual bool IsValid() const = 0;
    virtual void BeginBlock() = 0;
    virtual void EndBlock() = 0;
    // Writing: writes the name. Reading: consumes the name when it is the
    // next entry's. True when the value is to follow.
    virtual bool HandlePropertyTag(char const* name) = 0;
    // Back to the first byte, for a second pass.
    virtual void Rewind() = 0;
    virtual ~IOStream() = default;

    IOStreamType GetStreamType() const { return m_type; }

protected:
    IOStreamType m_type;
};

} // namespace GAME
