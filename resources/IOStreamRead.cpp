/*
 * Reads tagged properties from one block of bytes, whichever type of stream supplied it.
 * Initialize obtains the bytes from a locked engine file, a disk file loaded into m_block or the
 * caller's memory, and SetData puts a new BinaryReader over them. Each StreamPropertyEx matches
 * the name through HandlePropertyTag, then reads the value or ends in Refuse. A mismatch does not
 * move the position, so properties have to be asked for in the order they were written; EndBlock
 * passes over whatever is left of a block.
 */
#include "resources/IOStreamRead.h"

#include "core/BinaryReader.h"
#include "core/Coords.h"
#include "core/FileUtils.h"
#include "core/Log.h"
#include "core/MD5.h"
#include "core/Name.h"
#include "core/UniqueId.h"
#include "core/Vec3.h"
#include "core/WorldCoords.h"
#include "resources/File.h"
#include "resources/FileSystem.h"
#include "resources/ResourceEngineLink.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace GAME {
namespace {

constexpr std::string_view kBeginBlock = "begin_block";
constexpr std::string_view kEndBlock = "end_block";
constexpr size_t kCoordsSize = 48;

static_assert(sizeof(MD5Digest) == 16, "a digest is streamed as its four words");

// Whether the block marker `marker` (its u32 length, then its bytes) starts
// at `at`, with `left` bytes from there to the end.
bool IsMarkerAt(uint8_t const* at, size_t left, std::string_view marker)
{
    // Checked before anything is read: "begin_block" needs 4 + 11 = 15 bytes, "end_block" 4 + 9 =
    // 13.
    if (left < 4 + marker.size())
        return false;
    uint32_t length;
    // Copied out because the scan in EndBlock tries every byte position, where a direct 32-bit
    // read could be misaligned.
    std::memcpy(&length, at, sizeof(length));
    return length == marker.size() && std::memcmp(at + 4, marker.data(), marker.size()) == 0;
}

} // namespace

// Starts with an empty reader, so m_reader is never null; the other constructors run this one
// first.
IOStreamRead::IOStreamRead() : IOStream(IOSTREAM_MEMORY), m_reader(std::make_unique<BinaryReader>(nullptr, 0)) {}

IOStreamRead::IOStreamRead(char const* path, IOStreamType type, size_t size) : IOStreamRead()
{
    Initialize(path, type, size);
}

// Keeps the caller's pointer, so the bytes must stay alive while the stream is in use. Valid even
// when `size` is 0.
IOStreamRead::IOStreamRead(void const* data, size_t size) : IOStreamRead()
{
    SetData(static_cast<uint8_t const*>(data), size);
    m_valid = true;
}

IOStreamRead::~IOStreamRead()
{
    // Leaving a type-0 file open would keep it locked for good.
    Release();
}

void IOStreamRead::Initialize(char const* path, IOStreamType type, size_t size)
{
    // Lets go of any earlier file first, so a stream can be initialised again.
    Release();
    m_type = type;
    m_valid = false;
    switch (type) {
    case IOSTREAM_FILE_SYSTEM: {
        FileSystem* const fileSystem = GetResourceFileSystem();
        if (fileSystem == nullptr || path == nullptr)
            break;
        File* file = fileSystem->OpenFile(path, FILE_MODE_READ);
        if (file == nullptr)
            break;
        uint32_t const length = file->GetLength();
        // An empty file is not locked and still makes a valid stream; a null lock is a failure
        // only when there are bytes to read.
        void const* const bytes = length > 0 ? file->Lock() : nullptr;
        if (length > 0 && bytes == nullptr) {
            Log(LOG_ERROR, "IOStreamRead: could not read '%s'", path);
            // m_file is not set yet, so Release would not close this file.
            fileSystem->CloseFile(file);
            break;
        }
        m_fileSystem = fileSystem;
        m_file = file;
        SetData(static_cast<uint8_t const*>(bytes), length);
        m_valid = true;
        break;
    }
    case IOSTREAM_DISK_FILE:
        // Here an empty file leaves the stream invalid, unlike an empty one opened through the
        // file system.
        if (path != nullptr && ReadWholeFile(path, m_block) && !m_block.empty()) {
            SetData(m_block.data(), m_block.size());
            m_valid = true;
        }
        break;
    case IOSTREAM_MEMORY:
        SetData(reinterpret_cast<uint8_t const*>(path), size);
        break;
    default:
        Log(LOG_ERROR, "IOStreamRead: unknown stream type %d", static_cast<int>(type));
        break;
    }
}

// Keeps pointer and length in step: either both are set or the pointer is null and the length 0.
void IOStreamRead::SetData(uint8_t const* data, size_t length)
{
    m_data = length > 0 ? data : nullptr;
    m_length = m_data != nullptr ? length : 0;
    m_reader = std::make_unique<BinaryReader>(m_data, m_length);
}

void IOStreamRead::Release()
{
    if (m_file != nullptr) {
        // A null m_data means the file was empty and never locked, so there is nothing to unlock.
        if (m_data != nullptr)
            m_file->Unlock();
        m_fileSystem->CloseFile(m_file);
    }
    m_file = nullptr;
    m_fileSystem = nullptr;
    // Swapping with a temporary frees the memory, where clear() would keep the capacity.
    std::vector<uint8_t>().swap(m_block);
    // Leaves an empty reader, so that later reads fail and do not touch bytes already given back.
    SetData(nullptr, 0);
}

bool IOStreamRead::Shutdown()
{
    // The other types keep their bytes until the stream goes.
    if (m_type == IOSTREAM_FILE_SYSTEM)
        Release();
    return true;
}

void IOStreamRead::Rewind()
{
    m_reader->SetPosition(0);
}

size_t IOStreamRead::GetPosition() const
{
    return m_reader->GetPosition();
}

bool IOStreamRead::HandlePropertyTag(char const* name)
{
    std::string_view const wanted = name != nullptr ? name : "";
    std::string_view found;
    // Only peeks: if the data holds "b" next, asking for "a" gives false and then asking for "b"
    // still succeeds.
    bool const readable = m_reader->PeekString(found);
    if (readable && found == wanted) {
        // Passes the length word and the text, 4 + 6 = 10 bytes for "health", and so stops at the
        // value.
        m_reader->Skip(4 + found.size());
        return true;
    }
    // Only the first mismatch is kept. An empty m_mismatchFound can mean that no name could be
    // read there.
    if (!m_hasMismatch) {
        m_hasMismatch = true;
        m_mismatchWanted.assign(wanted);
        m_mismatchFound.assign(readable ? found : std::string_view());
    }
    return false;
}

bool IOStreamRead::ConsumeEntry(std::string_view name)
{
    std::string_view found;
    if (!m_reader->PeekString(found) || found != name)
        return false;
    m_reader->Skip(4 + found.size());
    // The marker's value says nothing.
    m_reader->Skip(std::min<size_t>(4, m_reader->GetRemaining()));
    return true;
}

void IOStreamRead::BeginBlock()
{
    // The result is ignored: without a marker the position stays put and reading carries on.
    ConsumeEntry(kBeginBlock);
}

void IOStreamRead::EndBlock()
{
    if (ConsumeEntry(kEndBlock))
        return;
    uint8_t const* const data = m_reader->GetData();
    size_t const size = m_reader->GetSize();
    // One block, the current one, is open. Over an unread inner block the depth goes 1, 2, 1, and
    // the next end marker brings it to 0. The scan goes byte by byte because entries do not store
    // the size of their value.
    int depth = 1;
    for (size_t position = m_reader->GetPosition(); position < size; ++position) {
        uint8_t const* const at = data + position;
        size_t const left = size - position;
        if (IsMarkerAt(at, left, kEndBlock)) {
            if (--depth == 0) {
                m_reader->SetPosition(position);
                ConsumeEntry(kEndBlock);
                return;
            }
        } else if (IsMarkerAt(at, left, kBeginBlock)) {
            ++depth;
        }
    }
    // No end marker is left, so everything remaining is taken as part of this block.
    m_reader->SetPosition(size);
}

// Always returns false, so callers can write `|| Refuse(name)`. Only the first refusal is logged
// and remembered.
bool IOStreamRead::Refuse(char const* name)
{
    if (!m_hasRefusedValue) {
        m_hasRefusedValue = true;
        m_refusedProperty = name != nullptr ? name : "";
        Log(LOG_WARNING,
            "IOStreamRead: the value of property '%s' does not fit the data; later properties keep "
            "their values",
            m_refusedProperty.c_str());
    }
    return false;
}

template <class T> bool IOStreamRead::ReadFixed(char const* name, T& value)
{
    if (!HandlePropertyTag(name))
        return false;
    // Read into a local, so that `value` is untouched when the data runs short.
    T read;
    if (!m_reader->ReadBytes(&read, sizeof(read)))
        return Refuse(name);
    value = read;
    return true;
}

bool IOStreamRead::StreamPropertyEx(char const* name, MD5Digest& value)
{
    return ReadFixed(name, value);
}

bool IOStreamRead::StreamPropertyEx(char const* name, UniqueId& value)
{
    if (!HandlePropertyTag(name))
        return false;
    return value.Read(*m_reader) || Refuse(name);
}

bool IOStreamRead::StreamPropertyEx(char const* name, Vec3& value)
{
    if (!HandlePropertyTag(name))
        return false;
    return m_reader->ReadVec3(value) || Refuse(name);
}

bool IOStreamRead::StreamPropertyEx(char const* name, Coords& value)
{
    if (!HandlePropertyTag(name))
        return false;
    // All 48 bytes are fetched before `value` is changed, so short data cannot leave it half
    // filled. The four 12-byte reads below then use them up exactly.
    uint8_t bytes[kCoordsSize];
    if (!m_reader->ReadBytes(bytes, sizeof(bytes)))
        return Refuse(name);
    BinaryReader record(bytes, sizeof(bytes));
    record.ReadVec3(value.X);
    record.ReadVec3(value.Y);
    record.ReadVec3(value.Z);
    record.ReadVec3(value.origin);
    return true;
}

bool IOStreamRead::StreamPropertyEx(char const* name, WorldCoords& value)
{
    if (!HandlePropertyTag(name))
        return false;
    return value.Read(*m_reader) || Refuse(name);
}

bool IOStreamRead::StreamPropertyEx(char const* name, Name& value)
{
    uint32_t digest = value.GetDigest();
    if (!ReadFixed(name, digest))
        return false;
    // Reached only after a full read, so a missing property leaves the name as it was.
    value.SetDigest(digest);
    return true;
}

bool IOStreamRead::StreamPropertyEx(char const* name, std::wstring& value)
{
    if (!HandlePropertyTag(name))
        return false;
    // Wide strings have no length limit of their own; the bytes left bound it.
    return m_reader->ReadWideString(value, std::numeric_limits<uint32_t>::max()) || Refuse(name);
}

bool IOStreamRead::StreamPropertyEx(char const* name, std::string& value)
{
    if (!HandlePropertyTag(name))
        return false;
    return m_reader->ReadString(value) || Refuse(name);
}

bool IOStreamRead::StreamPropertyEx(char const* name, bool& value)
{
    // Stored as a 32-bit word, not as one byte; any non-zero word, 2 for instance, reads as true.
    uint32_t word = value ? 1 : 0;
    if (!ReadFixed(name, word))
        return false;
    value = word != 0;
    return true;
}

bool IOStreamRead::StreamPropertyEx(char const* name, float& value)
{
    return ReadFixed(name, value);
}

bool IOStreamRead::StreamPropertyEx(char const* name, unsigned int& value)
{
    return ReadFixed(name, value);
}

bool IOStreamRead::StreamPropertyEx(char const* name, unsigned short& value)
{
    return ReadFixed(name, value);
}

bool IOStreamRead::StreamPropertyEx(char const* name, unsigned char& value)
{
    return ReadFixed(name, value);
}

bool IOStreamRead::StreamPropertyEx(char const* name, int& value)
{
    return ReadFixed(name, value);
}

bool IOStreamRead::StreamPropertyEx(char const* name, short& value)
{
    return ReadFixed(name, value);
}

bool IOStreamRead::StreamPropertyEx(char const* name, char& value)
{
    return ReadFixed(name, value);
}

} // namespace GAME
