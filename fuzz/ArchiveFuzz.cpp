// Mounts an archive made of the fuzzer's bytes through the file system, once
// closed when idle and once kept open (mapped), and reads every entry: whole,
// and in ranges across part boundaries.

#include "platform/FileIO.h"
#include "resources/Archive.h"
#include "resources/File.h"
#include "resources/FileSource.h"
#include "resources/FileSourceArchive.h"
#include "resources/FileSystem.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace GAME;

namespace {

// Entries may claim up to 4 GiB from a small archive (parts may share their
// stored bytes); larger ones are read in ranges only.
constexpr uint32_t kMaxWholeRead = 64u << 20;

// The archive lives in memory; the engine opens it by path like any file.
std::string const& ArchivePath()
{
    static std::string const path = [] {
        std::string created = CreateMemoryFile("fuzz.arc");
        if (created.empty())
            std::abort();
        return created;
    }();
    return path;
}

bool StoreInput(uint8_t const* data, size_t size)
{
    std::FILE* file = std::fopen(ArchivePath().c_str(), "wb");
    if (!file)
        return false;
    bool const written = std::fwrite(data, 1, size, file) == size;
    if (std::fclose(file) != 0 || !written)
        return false;
    // The archive compares its file's time when it reopens; a fixed time
    // keeps the clock out of what the fuzzer sees, so a seeded run repeats.
    return SetFileModifiedTime(ArchivePath().c_str(), 1);
}

uint32_t Touch(void const* bytes, uint32_t length)
{
    uint32_t sum = 0;
    for (uint32_t i = 0; i < length; ++i)
        sum += static_cast<uint8_t const*>(bytes)[i];
    return sum;
}

void ReadFile(File& file)
{
    static volatile uint32_t sink;
    uint32_t const length = file.GetLength();
    if (length <= kMaxWholeRead) {
        if (void* bytes = file.Lock())
            sink = sink + Touch(bytes, length);
        file.Unlock();
    }
    uint32_t const part = Archive::kPartSize;
    for (uint64_t start : {uint64_t(0), uint64_t(part) - 8, uint64_t(length / 2), uint64_t(length) - 16}) {
        if (start >= length)
            continue;
        uint32_t const count = static_cast<uint32_t>(std::min<uint64_t>(32, length - start));
        if (void* bytes = file.Lock(static_cast<uint32_t>(start), count))
            sink = sink + Touch(bytes, count);
        file.Unlock();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    if (!StoreInput(data, size))
        return 0;
    // Closed when idle, parts are read through the handle; kept open, the
    // archive is mapped and parts are unpacked from the mapping.
    for (bool const closeWhenIdle : {true, false}) {
        FileSystem fileSystem;
        if (!fileSystem.AddSourceArchive(FileSystem::PARTITION_MAIN, ArchivePath().c_str(), "mod", closeWhenIdle))
            return 0;

        // Every listed name through the file system...
        std::vector<std::string> names;
        fileSystem.GetMatchingFiles("", "*", false, names, false);
        for (std::string const& name : names) {
            File* file = fileSystem.OpenFile(name.c_str(), FILE_MODE_READ);
            if (file)
                ReadFile(*file);
            fileSystem.CloseFile(file);
        }

        // ...and every entry by index, those hidden behind an equal name too.
        auto* source = static_cast<FileSourceArchive*>(fileSystem.GetSources(FileSystem::PARTITION_MAIN).at(0));
        Archive* archive = source->GetArchive();
        archive->Reopen();
        std::vector<uint8_t> buffer(64);
        for (int i = 0; i < archive->GetNumFiles(); ++i) {
            Archive::FileEntry const* entry = archive->GetFileEntry(i);
            uint32_t const count = std::min<uint32_t>(entry->unpackedSize, 64);
            archive->ReadFileData(i, buffer.data(), entry->unpackedSize - count, count, nullptr);
        }
    }
    return 0;
}
