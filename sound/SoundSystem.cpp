/*
 * Gives the optional calls of Sound and SoundStream bodies that do nothing or report nothing, and
 * implements the file callbacks over the engine's file system. Opening makes a StreamHandle that
 * pairs the file with a read position; seek and read move that position, tell reports it, and
 * close gives the file back and frees the handle.
 */
#include "sound/SoundSystem.h"

#include "resources/File.h"
#include "resources/FileSystem.h"
#include "resources/ResourceEngineLink.h"

#include <algorithm>
#include <cstring>

namespace GAME {

void Sound::SetPlaybackRate(int) {}

void Sound::Set3dPosition(float, float, float) {}

void Sound::SetFalloffDistances(float, float) {}

void Sound::GetTime(int*, int*) {}

bool SoundStream::StreamData(uint8_t const*, unsigned, int, int)
{
    return false;
}

bool SoundStream::StreamData(float const*, int, int, int)
{
    return false;
}

float SoundStream::GetStreamTime()
{
    return 0.0f;
}

unsigned SoundStream::GetBytesWritten()
{
    return 0;
}

unsigned SoundStream::GetBytesPlayed()
{
    return 0;
}

namespace {

struct StreamHandle
{
    File* file = nullptr;
    int position = 0;
};

// Capped so that every position fits an int: a 3 GB file is treated as ending at byte 2147483647.
int FileLength(StreamHandle const& handle)
{
    return int(std::min<uint32_t>(handle.file->GetLength(), INT32_MAX));
}

} // namespace

unsigned SoundSystem::StreamOpenCallback(char const* name, void** handle)
{
    FileSystem* fileSystem = GetResourceFileSystem();
    if (fileSystem == nullptr || name == nullptr || handle == nullptr)
        return 0;
    // The handle is allocated only once the file is open, so a failed open leaves nothing to free
    // and `*handle` untouched.
    File* file = fileSystem->OpenFile(name, FILE_MODE_READ);
    if (file == nullptr)
        return 0;
    *handle = new StreamHandle{file, 0};
    return 1;
}

void SoundSystem::StreamCloseCallback(void* handle)
{
    auto* stream = static_cast<StreamHandle*>(handle);
    if (stream == nullptr)
        return;
    if (FileSystem* fileSystem = GetResourceFileSystem())
        fileSystem->CloseFile(stream->file);
    delete stream;
}

int SoundSystem::StreamSeekCallback(void* handle, int offset, int origin)
{
    auto* stream = static_cast<StreamHandle*>(handle);
    if (stream == nullptr)
        return 0;
    // Sums are 64-bit because position plus offset can exceed an int before it is clamped.
    int64_t const length = FileLength(*stream);
    int64_t position = stream->position;
    switch (origin) {
    case 0:
        position = std::min<int64_t>(offset, length);
        break;
    case 1:
        position = std::min<int64_t>(position + offset, length);
        break;
    case 2:
        // The offset counts backwards: in a 100-byte file, 10 gives 90, while -10 gives 110, which
        // the clamp below brings to 100.
        position = length - offset;
        break;
    default:
        break;
    }
    // A seek before the start lands on it, never on a negative position that
    // a later read would use.
    stream->position = int(std::clamp<int64_t>(position, 0, length));
    return stream->position;
}

int SoundSystem::StreamReadCallback(void* handle, void* buffer, unsigned size)
{
    auto* stream = static_cast<StreamHandle*>(handle);
    if (stream == nullptr || buffer == nullptr)
        return -1;
    // Cuts the request to what is left: 64 bytes asked at position 90 of 100 give 10, and the next
    // read gives 0.
    int64_t const n = std::min<int64_t>(size, int64_t(FileLength(*stream)) - stream->position);
    if (n <= 0)
        return int(n);
    void const* bytes = stream->file->Lock(uint32_t(stream->position), uint32_t(n));
    if (bytes == nullptr)
        return -1;
    std::memcpy(buffer, bytes, size_t(n));
    // Moves only after a successful lock, so a failed read leaves the position where it was.
    stream->position += int(n);
    stream->file->Unlock();
    return int(n);
}

long SoundSystem::StreamTellCallback(void* handle)
{
    auto const* stream = static_cast<StreamHandle const*>(handle);
    return stream != nullptr ? stream->position : 0;
}

} // namespace GAME
