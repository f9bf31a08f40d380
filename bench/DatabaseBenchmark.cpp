// Fetching records from an LZ4 database by name and decoding them, beside the
// bare work underneath: an std::unordered_map lookup of the name and
// LZ4_decompress_safe of the same blocks. The closing line gives the ratio.

#include "bench/BenchmarkMain.h"
#include "core/BinaryReader.h"
#include "resources/DatabaseArchive.h"
#include "resources/LoadTableBinary.h"
#include "tests/support/ArzWriter.h"

#include <benchmark/benchmark.h>
#include <lz4.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Builds one database image in memory, then runs three timed loops that fetch its records by name
// in the same shuffled order. The two engine loops load the image into an archive of their own,
// while the third copies the stored blocks into a map keyed by name. Loading and copying happen
// before each timed loop, so only look-up, decompression and decoding count. The goal in main
// compares the plain fetch with the map; the decoding run is reported without a goal.
constexpr int kRecords = 4096;

struct Fixture
{
    std::vector<uint8_t> file;
    // Filled by Build; its record offsets count from the start of the file bytes, so the two must
    // come from the same build.
    GAME::Test::ArzWriter::Layout layout;
    // The names in a shuffled fetch order.
    std::vector<std::string> order;

    Fixture()
    {
        GAME::Test::ArzWriter writer(true);
        for (int i = 0; i < kRecords; ++i) {
            char name[64];
            std::snprintf(name, sizeof(name), "records/bench/item%04d.dbr", i);
            GAME::Test::ArzRecord& record = writer.AddRecord(name, "Item");
            // Value counts cycle through 1, 2, 3, 4, so the eight integer fields hold 20 values;
            // record 10 stores 12 three times in int2.
            for (int f = 0; f < 8; ++f)
                record.Int("int" + std::to_string(f), std::vector<int32_t>(1 + f % 4, i + f));
            for (int f = 0; f < 8; ++f)
                record.Float("float" + std::to_string(f), std::vector<float>(1 + f % 3, 0.5f * f));
            // The modulus leaves 97 distinct mesh names shared by all records: record 95 uses 95,
            // 96, 0, 1, 2, 3.
            for (int f = 0; f < 6; ++f)
                record.String("text" + std::to_string(f), {"meshes/item" + std::to_string((i + f) % 97) + ".msh"});
            record.Bool("flag0", {true}).Bool("flag1", {false, true});
            order.push_back(name);
        }
        file = writer.Build(&layout);
        // The fixed seed repeats the order from run to run, and shuffling keeps fetches from
        // following the order in which records were added.
        std::shuffle(order.begin(), order.end(), std::mt19937(7));
    }
};

Fixture const& GetFixture()
{
    // Built on the first call, which each benchmark makes before its loop, and shared from then
    // on.
    static Fixture const fixture;
    return fixture;
}

void EngineFetchAndDecode(benchmark::State& state)
{
    Fixture const& fixture = GetFixture();
    GAME::DatabaseArchive archive;
    archive.Load(fixture.file.data(), static_cast<uint32_t>(fixture.file.size()));
    size_t next = 0;
    for (auto _ : state) {
        void const* data = nullptr;
        uint32_t size = 0;
        archive.GetRecordData(fixture.order[next], data, size);
        // A new table for each pass, so its construction and destruction are timed along with the
        // decoding.
        GAME::LoadTableBinary record(&archive);
        GAME::BinaryReader reader(data, size);
        record.Deserialize(reader);
        benchmark::DoNotOptimize(record.GetNumFields());
        next = (next + 1) % fixture.order.size();
    }
}

void EngineFetch(benchmark::State& state)
{
    Fixture const& fixture = GetFixture();
    GAME::DatabaseArchive archive;
    archive.Load(fixture.file.data(), static_cast<uint32_t>(fixture.file.size()));
    size_t next = 0;
    for (auto _ : state) {
        void const* data = nullptr;
        uint32_t size = 0;
        benchmark::DoNotOptimize(archive.GetRecordData(fixture.order[next], data, size));
        next = (next + 1) % fixture.order.size();
    }
}

void MapAndLz4(benchmark::State& state)
{
    Fixture const& fixture = GetFixture();
    struct Block
    {
        std::vector<char> stored;
        int unpacked;
    };
    std::unordered_map<std::string, Block> blocks;
    int largest = 0;
    for (auto const& record : fixture.layout.records) {
        char const* start = reinterpret_cast<char const*>(fixture.file.data()) + record.fileOffset;
        blocks[record.name] = {std::vector<char>(start, start + record.storedSize),
                               static_cast<int>(record.unpackedSize)};
        largest = std::max(largest, static_cast<int>(record.unpackedSize));
    }
    // Sized for the largest record, so one buffer serves every block and the loop allocates
    // nothing.
    std::vector<char> buffer(static_cast<size_t>(largest));
    size_t next = 0;
    for (auto _ : state) {
        // The result of find is used unchecked: every name in the fetch order must be a key of the
        // map.
        Block const& block = blocks.find(fixture.order[next])->second;
        benchmark::DoNotOptimize(LZ4_decompress_safe(block.stored.data(), buffer.data(),
                                                     static_cast<int>(block.stored.size()), block.unpacked));
        next = (next + 1) % fixture.order.size();
    }
}

// The goal in main refers to these names by their exact text, so rename both together.
BENCHMARK(EngineFetch)->Name("Record/engine fetch")->MinTime(0.2);
BENCHMARK(MapAndLz4)->Name("Record/limit unordered_map+LZ4_decompress_safe")->MinTime(0.2);
BENCHMARK(EngineFetchAndDecode)->Name("Record/engine fetch+decode")->MinTime(0.2);

} // namespace

int main(int argc, char** argv)
{
    using GAME::Bench::Goal;
    // Time per fetch: the engine's look-up and decode against the bare map
    // look-up and LZ4 of the same block.
    std::vector<Goal> const goals = {
        {"Record/engine fetch", "Record/limit unordered_map+LZ4_decompress_safe", Goal::AT_MOST, 1.2},
    };
    // With a limit of 1.2, a map fetch of 500 ns allows the engine 600 ns.
    return GAME::Bench::RunBenchmarks(argc, argv, goals);
}
