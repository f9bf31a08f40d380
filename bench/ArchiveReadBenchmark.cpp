// Reading archive entries through the file system.
//
// Archive: every entry of a large generated archive read whole, beside
// LZ4_decompress_safe of the same parts from memory: the ratio is what the
// file system costs on top of decompression.
//
// Open: opening and reading whole entries of a typical size as the loader
// does, once from a file system holding only the archive, once from one
// that first has a folder source over the same data folder (the order the
// sample host uses), where every open first misses in the folder; beside
// what a program would write without the file system: a status query that
// misses in the folder, the entry's part found in a hash map and decompressed
// by LZ4_decompress_safe from memory into a buffer made for it.

#include "bench/BenchmarkMain.h"
#include "resources/File.h"
#include "resources/FileSystem.h"
#include "tests/support/ArchiveWriter.h"
#include "tests/support/FileContents.h"
#include "tests/support/TempDir.h"

#include <benchmark/benchmark.h>
#include <lz4.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

using namespace GAME;

namespace {

constexpr int kEntryCount = 160;
constexpr size_t kEntrySize = 2u << 20; // 320 MiB unpacked, about half that stored

constexpr int kOpenEntryCount = 256;
constexpr size_t kOpenEntrySize = 64u << 10;
constexpr int kLooseFileCount = 200;

struct StoredPart
{
    std::vector<uint8_t> stored;
    uint32_t unpackedSize;
};

// The archives on disk, their parts in memory and the file systems over
// them, made once: a game mounts its archives at start.
struct Fixture
{
    Test::TempDir dir;
    std::vector<std::string> names;
    std::vector<StoredPart> parts;
    uint64_t unpackedBytes = 0;
    uint64_t storedBytes = 0;
    FileSystem archiveAlone;

    std::vector<std::string> openNames;
    std::string openFolder;
    // Each open entry's one stored part, by name.
    std::unordered_map<std::string, StoredPart> openParts;
    FileSystem openArchiveAlone;
    FileSystem openFolderFirst;

    bool ready = false;

    Fixture()
    {
        Test::ArchiveWriter writer;
        for (int i = 0; i < kEntryCount; ++i) {
            std::string const name = "levels/sector" + std::to_string(i) + ".dat";
            writer.AddParted(name, Test::MakeCompressibleData(kEntrySize, i));
            names.push_back("bench/" + name);
            unpackedBytes += kEntrySize;
        }
        writer.VisitParts([this](uint8_t const* stored, size_t storedSize, uint32_t unpackedSize) {
            parts.push_back(StoredPart{std::vector<uint8_t>(stored, stored + storedSize), unpackedSize});
            storedBytes += storedSize;
        });
        std::string const path = dir.File("bench/bench.arc");
        ready = Test::WriteFileContents(path, writer.Build()) &&
                archiveAlone.AddSourceArchive(FileSystem::PARTITION_MAIN, path.c_str(), nullptr, false);

        // A data folder as a game ships it: an archive beside loose files.
        Test::ArchiveWriter props;
        for (int i = 0; i < kOpenEntryCount; ++i) {
            std::string const name = "props/prop" + std::to_string(i) + ".msh";
            props.AddParted(name, Test::MakeCompressibleData(kOpenEntrySize, 1000 + i));
            openNames.push_back("props/" + name);
        }
        size_t part = 0;
        props.VisitParts([this, &part](uint8_t const* stored, size_t storedSize, uint32_t unpackedSize) {
            openParts[openNames[part++]] = StoredPart{std::vector<uint8_t>(stored, stored + storedSize), unpackedSize};
        });
        std::string const data = dir.File("data");
        openFolder = data;
        ready = ready && Test::WriteFileContents(data + "/props.arc", props.Build());
        for (int i = 0; i < kLooseFileCount; ++i)
            Test::WriteFileContents(data + "/loose/file" + std::to_string(i) + ".txt", std::string(100, 'x'));
        // Shipped data was written long before the game runs.
        std::error_code error;
        auto const dayAgo = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24);
        for (char const* folder : {"", "/loose"})
            std::filesystem::last_write_time(data + folder, dayAgo, error);
        ready = ready && openArchiveAlone.AddSource(FileSystem::PARTITION_MAIN, data.c_str(), "", false, true, false) &&
                openFolderFirst.AddSource(FileSystem::PARTITION_MAIN, data.c_str(), "", false, false, false) &&
                openFolderFirst.AddSource(FileSystem::PARTITION_MAIN, data.c_str(), "", false, true, false);
    }
};

Fixture& GetFixture()
{
    static Fixture fixture;
    return fixture;
}

// Opens, locks whole and closes every named file; false when one fails.
bool ReadAll(FileSystem& fileSystem, std::vector<std::string> const& names)
{
    for (std::string const& name : names) {
        File* file = fileSystem.OpenFile(name.c_str(), FILE_MODE_READ);
        void const* bytes = file ? file->Lock() : nullptr;
        benchmark::DoNotOptimize(bytes);
        if (file)
            file->Unlock();
        fileSystem.CloseFile(file);
        if (!bytes)
            return false;
    }
    return true;
}

void FileSystemReadAll(benchmark::State& state)
{
    Fixture& fixture = GetFixture();
    for (auto _ : state) {
        if (!ReadAll(fixture.archiveAlone, fixture.names)) {
            state.SkipWithError("cannot read an entry");
            return;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fixture.unpackedBytes));
}

void Lz4FromMemory(benchmark::State& state)
{
    Fixture& fixture = GetFixture();
    std::vector<char> unpacked(Test::ArchiveWriter::kPartSize);
    for (auto _ : state) {
        for (StoredPart const& part : fixture.parts) {
            int const size = LZ4_decompress_safe(reinterpret_cast<char const*>(part.stored.data()), unpacked.data(),
                                                 int(part.stored.size()), int(part.unpackedSize));
            if (size != int(part.unpackedSize)) {
                state.SkipWithError("LZ4 failed");
                return;
            }
            benchmark::DoNotOptimize(unpacked.data());
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fixture.unpackedBytes));
}

void OpenAndRead(benchmark::State& state, bool folderFirst)
{
    Fixture& fixture = GetFixture();
    FileSystem& fileSystem = folderFirst ? fixture.openFolderFirst : fixture.openArchiveAlone;
    for (auto _ : state) {
        if (!ReadAll(fileSystem, fixture.openNames)) {
            state.SkipWithError("cannot read an entry");
            return;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kOpenEntryCount);
}

void StatThenLz4(benchmark::State& state)
{
    Fixture& fixture = GetFixture();
    for (auto _ : state) {
        for (std::string const& name : fixture.openNames) {
            std::error_code error;
            if (std::filesystem::exists(fixture.openFolder + "/" + name, error)) {
                state.SkipWithError("a loose file shadows the entry");
                return;
            }
            StoredPart const& part = fixture.openParts.find(name)->second;
            std::unique_ptr<char[]> unpacked(new char[part.unpackedSize]);
            int const size = LZ4_decompress_safe(reinterpret_cast<char const*>(part.stored.data()), unpacked.get(),
                                                 int(part.stored.size()), int(part.unpackedSize));
            if (size != int(part.unpackedSize)) {
                state.SkipWithError("LZ4 failed");
                return;
            }
            benchmark::DoNotOptimize(unpacked.get());
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kOpenEntryCount);
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::RegisterBenchmark("Archive/engine FileSystem read", FileSystemReadAll)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("Archive/limit LZ4_decompress_safe from memory", Lz4FromMemory)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("Open/engine folder miss then archive", OpenAndRead, true)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(0.2);
    benchmark::RegisterBenchmark("Open/engine archive alone", OpenAndRead, false)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(0.2);
    benchmark::RegisterBenchmark("Open/limit stat miss, map look-up, LZ4_decompress_safe", StatThenLz4)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(0.2);
    using Bench::Goal;
    std::vector<Goal> const goals = {
        {"Archive/engine FileSystem read", "Archive/limit LZ4_decompress_safe from memory", Goal::AT_LEAST, 0.92},
        // Opens per second against the hand-written look-up and decode.
        {"Open/engine folder miss then archive", "Open/limit stat miss, map look-up, LZ4_decompress_safe",
         Goal::AT_LEAST, 0.6},
    };
    return Bench::RunBenchmarks(argc, argv, goals, [] {
        Fixture const& fixture = GetFixture();
        if (!fixture.ready)
            std::fprintf(stderr, "cannot make the archives\n");
        std::printf("archive: %d entries, %.0f MiB unpacked, %.0f MiB stored in %zu LZ4 parts\n", kEntryCount,
                    fixture.unpackedBytes / 1048576.0, fixture.storedBytes / 1048576.0, fixture.parts.size());
        std::printf("open: %d entries of %zu KiB in an archive beside %d loose files\n", kOpenEntryCount,
                    kOpenEntrySize >> 10, kLooseFileCount);
    });
}
