/*
 * Builds a tagged property stream in a growing memory buffer and stores it as one file at the end.
 * Each StreamPropertyEx overload puts the name down through HandlePropertyTag and the value
 * straight after it, so entries lie in call order. The overloads return the state of the whole
 * buffer, which Shutdown checks again before a file is touched.
 */
#include "resources/IOStreamWrite.h"

#include "core/Coords.h"
#include "core/Log.h"
#include "core/MD5.h"
#include "core/Name.h"
#include "core/PathUtils.h"
#include "core/UniqueId.h"
#include "core/Vec3.h"
#include "core/WorldCoords.h"
#include "platform/FileIO.h"

#include <cerrno>
#include <cstring>

namespace GAME {
namespace {

constexpr size_t kFileCapacity = 1024;

} // namespace

// `path` is not read as a string for a memory stream, and null gives an empty path.
IOStreamWrite::IOStreamWrite(char const* path, IOStreamType type, size_t size)
    : IOStream(type), m_path(path != nullptr && type != IOSTREAM_MEMORY ? path : ""),
      m_writer(type == IOSTREAM_MEMORY ? size : kFileCapacity)
{}

bool IOStreamWrite::Shutdown()
{
    switch (m_type) {
    case IOSTREAM_DISK_FILE:
        return WriteToDisk(m_path);
    case IOSTREAM_FILE_SYSTEM: {
        // The folder is looked up at Shutdown, not at construction, so a change of current folder
        // in between moves the output. With folder "/game", path "a/b.dat" becomes
        // "/game/a/b.dat".
        std::string const folder = GetWorkingDirectory();
        if (folder.empty()) {
            Log(LOG_ERROR, "IOStreamWrite: no current folder to write '%s' in", m_path.c_str());
            return false;
        }
        return WriteToDisk(folder + "/" + m_path);
    }
    default:
        return false;
    }
}

bool IOStreamWrite::IsWhole(std::string const& path) const
{
    if (HasFailed())
        Log(LOG_ERROR, "'%s' not written: the property stream could not be stored whole", path.c_str());
    return !HasFailed();
}

bool IOStreamWrite::WriteToDisk(std::string const& path) const
{
    if (!IsWhole(path))
        return false;
    // Must exist before the write: it tells whether the write already logged its own reason, so
    // that one failure is not reported twice.
    FileNoticeWatch const notices;
    if (!WriteWholeFile(ToNativePath(path).c_str(), GetFileBuffer(), GetFileLength(), false)) {
        if (notices.NoneSaid())
            Log(LOG_ERROR, "IOStreamWrite: could not write '%s': %s", path.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

void IOStreamWrite::Rewind()
{
    // Only the write position moves. After 100 bytes, a rewind and 40 new ones, Shutdown still
    // stores 100 bytes, the last 60 from the first pass.
    m_writer.Seek(0);
}

bool IOStreamWrite::HandlePropertyTag(char const* name)
{
    m_writer.WriteString(name != nullptr ? name : "");
    return !HasFailed();
}

void IOStreamWrite::BeginBlock()
{
    // The overload takes a non-const reference, hence the local. Its unsigned int type gives the
    // marker the same name-and-value layout as an ordinary property.
    unsigned int value = kBeginBlockValue;
    StreamPropertyEx("begin_block", value);
}

void IOStreamWrite::EndBlock()
{
    unsigned int value = kEndBlockValue;
    StreamPropertyEx("end_block", value);
}

// Copies the value's bytes as they lie in memory, so the size of T is the stored width: changing T
// in a caller changes the format. The name's result can be ignored because the final check covers
// both writes.
template <class T> bool IOStreamWrite::WriteFixed(char const* name, T value)
{
    HandlePropertyTag(name);
    m_writer.WriteBytes(&value, sizeof(value));
    return !HasFailed();
}

bool IOStreamWrite::StreamPropertyEx(char const* name, MD5Digest& value)
{
    HandlePropertyTag(name);
    m_writer.WriteUInt32x4(value.words[0], value.words[1], value.words[2], value.words[3]);
    return !HasFailed();
}

bool IOStreamWrite::StreamPropertyEx(char const* name, UniqueId& value)
{
    HandlePropertyTag(name);
    value.Write(m_writer);
    return !HasFailed();
}

bool IOStreamWrite::StreamPropertyEx(char const* name, Vec3& value)
{
    HandlePropertyTag(name);
    m_writer.WriteVec3(value);
    return !HasFailed();
}

bool IOStreamWrite::StreamPropertyEx(char const* name, Coords& value)
{
    HandlePropertyTag(name);
    // Twelve floats' worth of order matters here: the three axes, then the origin.
    m_writer.WriteVec3(value.X);
    m_writer.WriteVec3(value.Y);
    m_writer.WriteVec3(value.Z);
    m_writer.WriteVec3(value.origin);
    return !HasFailed();
}

bool IOStreamWrite::StreamPropertyEx(char const* name, WorldCoords& value)
{
    HandlePropertyTag(name);
    value.Write(m_writer);
    return !HasFailed();
}

bool IOStreamWrite::StreamPropertyEx(char const* name, Name& value)
{
    // Only the digest is stored, as 32 bits; the name's text is not.
    return WriteFixed<uint32_t>(name, value.GetDigest());
}

bool IOStreamWrite::StreamPropertyEx(char const* name, std::wstring& value)
{
    HandlePropertyTag(name);
    m_writer.WriteWideString(value);
    return !HasFailed();
}

bool IOStreamWrite::StreamPropertyEx(char const* name, std::string& value)
{
    HandlePropertyTag(name);
    m_writer.WriteString(value);
    return !HasFailed();
}

bool IOStreamWrite::StreamPropertyEx(char const* name, bool& value)
{
    // A bool takes four bytes, 1 or 0, not one.
    return WriteFixed<uint32_t>(name, value ? 1u : 0u);
}

bool IOStreamWrite::StreamPropertyEx(char const* name, float& value)
{
    return WriteFixed(name, value);
}

bool IOStreamWrite::StreamPropertyEx(char const* name, unsigned int& value)
{
    return WriteFixed(name, value);
}

bool IOStreamWrite::StreamPropertyEx(char const* name, unsigned short& value)
{
    return WriteFixed(name, value);
}

bool IOStreamWrite::StreamPropertyEx(char const* name, unsigned char& value)
{
    return WriteFixed(name, value);
}

bool IOStreamWrite::StreamPropertyEx(char const* name, int& value)
{
    return WriteFixed(name, value);
}

bool IOStreamWrite::StreamPropertyEx(char const* name, short& value)
{
    return WriteFixed(name, value);
}

bool IOStreamWrite::StreamPropertyEx(char const* name, char& value)
{
    return WriteFixed(name, value);
}

} // namespace GAME
