// Reading every entry of a generated archive through the file system, beside
// LZ4_decompress_safe of the same parts from memory: the ratio of the two is
// what the file system costs on top of decompression.

#include "bench/BenchmarkMain.h"
#include "resources/File.h"
#include "resources/FileSystem.h"
#include "tests/support/ArchiveWriter.h"
#include "tests/support/TempDir.h"

#include <benchmark/benchmark.h>
#include <lz4.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace GAME;

namespace {

constexpr int kEntryCount = 160;
constexpr size_t kEntrySize = 2u << 20; // 320 MiB unpacked, about half that stored

struct StoredPart
{
    std::vector<uint8_t> stored;
    uint32_t unpackedSize;
};

// The archive on disk and its parts in memory, made once.
struct Fixture
{
    Test::TempDir dir;
    std::string path;
    std::vector<std::string> names;
    std::vector<StoredPart> parts;
    uint64_t unpackedBytes = 0;
    uint64_t storedBytes = 0;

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
        path = dir.File("bench.arc");
        if (!writer.Write(path))
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
    }
};

Fixture& GetFixture()
{
    static Fixture fixture;
    return fixture;
}

void FileSystemReadAll(benchmark::State& state)
{
    Fixture& fixture = GetFixture();
    FileSystem fileSystem;
    if (!fileSystem.AddSourceArchive(FileSystem::PARTITION_MAIN, fixture.path.c_str(), nullptr, false)) {
        state.SkipWithError("cannot mount the archive");
        return;
    }
    for (auto _ : state) {
        for (std::string const& name : fixture.names) {
            File* file = fileSystem.OpenFile(name.c_str(), FILE_MODE_READ);
            if (!file || !file->Lock()) {
                state.SkipWithError("cannot read an entry");
                fileSystem.CloseFile(file);
                return;
            }
            benchmark::DoNotOptimize(file);
            file->Unlock();
            fileSystem.CloseFile(file);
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

} // namespace

int main(int argc, char** argv)
{
    benchmark::RegisterBenchmark("Archive/engine FileSystem read", FileSystemReadAll)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("Archive/limit LZ4_decompress_safe from memory", Lz4FromMemory)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    return Bench::RunBenchmarks(argc, argv, [] {
        Fixture const& fixture = GetFixture();
        std::printf("archive: %d entries, %.0f MiB unpacked, %.0f MiB stored in %zu LZ4 parts\n", kEntryCount,
                    fixture.unpackedBytes / 1048576.0, fixture.storedBytes / 1048576.0, fixture.parts.size());
    });
}
