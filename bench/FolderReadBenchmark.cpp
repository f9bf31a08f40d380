// Locking whole files of a folder source, at sizes on both sides of the
// limit up to which a folder file reads a lock rather than maps it, beside a
// plain positional read into a buffer kept from call to call; the caller
// touches every cache line of the bytes, as a resource's initialisation does.
// The goal is against a standard stream read into a vector made for the
// file, what a program without the file system would write.
// "engine mapped view" maps, touches and unmaps the same bytes, and "engine
// read into a fresh buffer" reads them into a buffer made for the file, as a
// folder file does: where the mapping beats that read is where mapping pays,
// which is how the limit was chosen.

#include "bench/BenchmarkMain.h"
#include "platform/MappedFile.h"
#include "platform/ReadOnlyFile.h"
#include "resources/File.h"
#include "resources/FileDirectory.h"
#include "resources/FileSourceDirectory.h"
#include "tests/support/ArchiveWriter.h"
#include "tests/support/FileContents.h"
#include "tests/support/TempDir.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using namespace GAME;

namespace {

constexpr size_t kSizes[] = {64u << 10, 1u << 20, 4u << 20, 8u << 20, 16u << 20, 32u << 20};

struct Fixture
{
    Test::TempDir dir;
    FileSourceDirectory source;
    bool ready = true;

    Fixture()
    {
        for (size_t size : kSizes)
            ready = ready && Test::WriteFileContents(dir.File("data/" + Name(size)), Test::MakeRandomData(size, 7));
        ready = ready && source.Attach(dir.File("data").c_str());
    }

    static std::string Name(size_t size) { return std::to_string(size >> 10) + "k.bin"; }
};

Fixture& GetFixture()
{
    static Fixture fixture;
    return fixture;
}

uint64_t Touch(void const* bytes, size_t length)
{
    uint64_t sum = 0;
    for (size_t i = 0; i < length; i += 64)
        sum += static_cast<uint8_t const*>(bytes)[i];
    return sum;
}

void EngineLock(benchmark::State& state)
{
    Fixture& fixture = GetFixture();
    size_t const size = size_t(state.range(0));
    for (auto _ : state) {
        File* file = fixture.source.OpenFile(Fixture::Name(size), FILE_MODE_READ, nullptr);
        void const* bytes = file ? file->Lock() : nullptr;
        if (!bytes) {
            state.SkipWithError("cannot lock");
            fixture.source.CloseFile(file);
            return;
        }
        benchmark::DoNotOptimize(Touch(bytes, size));
        file->Unlock();
        fixture.source.CloseFile(file);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

void MappedViewOfFile(benchmark::State& state)
{
    Fixture& fixture = GetFixture();
    size_t const size = size_t(state.range(0));
    std::string const path = fixture.dir.File("data/" + Fixture::Name(size));
    for (auto _ : state) {
        ReadOnlyFile file;
        MappedView view;
        if (!file.Open(path.c_str()) || !view.Map(file, 0, size, MappedView::COPY_ON_WRITE)) {
            state.SkipWithError("cannot map");
            return;
        }
        benchmark::DoNotOptimize(Touch(view.GetData(), size));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

// With `kept`, into one buffer per size kept from run to run (a fresh
// buffer's first touch is not the read); without, into a buffer made for the
// file, as a folder file's lock does.
void ReadWhole(benchmark::State& state, bool kept)
{
    Fixture& fixture = GetFixture();
    size_t const size = size_t(state.range(0));
    std::string const path = fixture.dir.File("data/" + Fixture::Name(size));
    static std::unique_ptr<uint8_t[]> keptBuffers[std::size(kSizes)];
    std::unique_ptr<uint8_t[]>& keptBuffer =
        keptBuffers[std::find(std::begin(kSizes), std::end(kSizes), size) - kSizes];
    if (kept && !keptBuffer)
        keptBuffer = std::make_unique<uint8_t[]>(size);
    for (auto _ : state) {
        ReadOnlyFile file;
        std::unique_ptr<uint8_t[]> fresh = kept ? nullptr : std::make_unique_for_overwrite<uint8_t[]>(size);
        uint8_t* const buffer = kept ? keptBuffer.get() : fresh.get();
        if (!file.Open(path.c_str()) || file.ReadAt(0, buffer, size) != size) {
            state.SkipWithError("cannot read");
            return;
        }
        benchmark::DoNotOptimize(Touch(buffer, size));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

// What a program without the file system writes to load a file: a stream
// read into a vector made for it.
void StreamIntoVector(benchmark::State& state)
{
    Fixture& fixture = GetFixture();
    size_t const size = size_t(state.range(0));
    std::string const path = fixture.dir.File("data/" + Fixture::Name(size));
    for (auto _ : state) {
        std::ifstream stream(path, std::ios::binary);
        std::vector<char> bytes(size);
        if (!stream.read(bytes.data(), std::streamsize(size))) {
            state.SkipWithError("cannot read");
            return;
        }
        benchmark::DoNotOptimize(Touch(bytes.data(), size));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

void Sizes(benchmark::internal::Benchmark* benchmark)
{
    for (size_t size : kSizes)
        benchmark->Arg(int64_t(size));
    benchmark->MinTime(0.1)->UseRealTime();
}

BENCHMARK(EngineLock)->Name("Folder lock/engine Lock")->Apply(Sizes);
BENCHMARK_CAPTURE(ReadWhole, kept, true)->Name("Folder lock/limit read into a kept buffer")->Apply(Sizes);
BENCHMARK(MappedViewOfFile)->Name("Folder lock/engine mapped view")->Apply(Sizes);
BENCHMARK_CAPTURE(ReadWhole, fresh, false)->Name("Folder lock/engine read into a fresh buffer")->Apply(Sizes);
BENCHMARK(StreamIntoVector)->Name("Folder lock/limit std::ifstream into a new std::vector")->Apply(Sizes);

} // namespace

int main(int argc, char** argv)
{
    // A lock, with the folder's look-up and open, must load a file at three
    // quarters of the standard stream's rate or more, at every size.
    std::vector<Bench::Goal> goals;
    for (size_t size : kSizes) {
        std::string const suffix = "/" + std::to_string(size);
        goals.push_back({"Folder lock/engine Lock" + suffix,
                         "Folder lock/limit std::ifstream into a new std::vector" + suffix, Bench::Goal::AT_LEAST,
                         0.75});
    }
    return Bench::RunBenchmarks(argc, argv, goals, [] {
        if (!GetFixture().ready)
            std::fprintf(stderr, "cannot write the files\n");
        std::printf("folder files of 64 KiB to 32 MiB; reads up to %u MiB, maps above\n",
                    FileDirectory::kLargestReadLock >> 20);
    });
}
