// Reading a deflated entry of a ZIP file (a language pack, a video's
// subtitles) beside zlib's inflate of the same stream from memory: the ratio
// is what the reader costs on top of inflation (the directory look-up, the
// local header, reading the stored bytes from the file).

#include "bench/BenchmarkMain.h"
#include "resources/ZipArchive.h"
#include "tests/support/TempDir.h"
#include "tests/support/ZipWriter.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace GAME;

namespace {

// 4 MiB, or 4194304 bytes. It is both the exact length of the text and the size of each output
// buffer, so a complete read fills the buffer to its last byte.
constexpr size_t kEntrySize = 4u << 20;

// Text of the kind packs hold: words of a small vocabulary, lines of tags.
std::string MakeZipBenchText()
{
    static char const* const words[] = {"the", "hero", "dealt",   "damage",      "to",  "creature", "standing",
                                        "by",  "road", "Sekunde", "caf\xC3\xA9", "%s0", "{^n}",     "quest"};
    // The fixed seed gives the same text on every run, so timings of different runs compare the
    // same work.
    Bench::SeededRandom random{7};
    std::string text;
    text.reserve(kEntrySize);
    while (text.size() < kEntrySize) {
        text += "tag" + std::to_string(random.Next() % 100000) + "=";
        // 3 to 12 words per line. The count is drawn once, in the initializer, before the words
        // are.
        for (uint32_t i = 0, count = 3 + random.Next() % 10; i < count; ++i) {
            text += words[random.Next() % std::size(words)];
            text += ' ';
        }
        text += '\n';
    }
    // The last line usually runs past the target, and the cut brings the text back to exactly
    // kEntrySize, which ZipReadFile compares its result with.
    text.resize(kEntrySize);
    return text;
}

struct ZipBenchFixture
{
    Test::TempDir dir;
    // Declared before `stream`, whose initializer deflates it: members are initialized in
    // declaration order.
    std::string text = MakeZipBenchText();
    std::vector<uint8_t> stream = Test::ZipWriter::Deflate(text);
    ZipArchive archive;
    bool ready = false;

    ZipBenchFixture()
    {
        std::string const path = dir.File("pack.zip");
        Test::ZipWriter writer;
        writer.AddStored("language.def", "language=Bench\nversion=v1.1.9.3\n");
        // The stream goes in as already deflated (8 is the ZIP method number of deflate), so both
        // benchmarks inflate the same bytes.
        writer.AddRaw("text/tags_bench.txt", 8, stream, static_cast<uint32_t>(text.size()));
        ready = writer.Write(path) && archive.Open(path);
    }
};

ZipBenchFixture& GetZipBenchFixture()
{
    return Bench::ProgramFixture<ZipBenchFixture>();
}

void ZipReadFile(benchmark::State& state)
{
    ZipBenchFixture& fixture = GetZipBenchFixture();
    std::vector<char> out(kEntrySize);
    for (auto _ : state) {
        // The letter case differs from the name written into the archive, so the timed look-up
        // includes matching names regardless of case.
        uint32_t const got = fixture.archive.ReadFile("Text/Tags_Bench.txt", out.data(), kEntrySize);
        if (got != kEntrySize)
            state.SkipWithError("ReadFile failed");
        benchmark::DoNotOptimize(out.data());
    }
    // Counts inflated bytes, as InflateFromMemory does, so the two throughputs can be compared.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kEntrySize));
}

void InflateFromMemory(benchmark::State& state)
{
    ZipBenchFixture& fixture = GetZipBenchFixture();
    std::vector<char> out(kEntrySize);
    for (auto _ : state) {
        // The setup and release of the zlib state are inside the timed loop and count towards the
        // limit.
        z_stream stream{};
        // Negative window bits select raw deflate data without the zlib header and checksum, the
        // form a ZIP entry holds.
        inflateInit2(&stream, -MAX_WBITS);
        stream.next_in = fixture.stream.data();
        stream.avail_in = static_cast<uInt>(fixture.stream.size());
        stream.next_out = reinterpret_cast<Bytef*>(out.data());
        stream.avail_out = static_cast<uInt>(out.size());
        // All input and room for all output are given at once, so a single call must reach the end
        // of the stream.
        if (inflate(&stream, Z_FINISH) != Z_STREAM_END)
            state.SkipWithError("inflate failed");
        inflateEnd(&stream);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kEntrySize));
}

} // namespace

int main(int argc, char** argv)
{
    // The goal below refers to both benchmarks by these names, so a renamed one must be changed
    // there too.
    benchmark::RegisterBenchmark("Zip/engine ReadFile of a deflated entry", ZipReadFile)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("Zip/limit inflate from memory", InflateFromMemory)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    using Bench::Goal;
    // Within 1.2 times zlib's own time.
    std::vector<Goal> const goals = {
        {"Zip/engine ReadFile of a deflated entry", "Zip/limit inflate from memory", Goal::AT_LEAST, 1 / 1.2},
    };
    return Bench::RunBenchmarks(argc, argv, goals, [] {
        ZipBenchFixture const& fixture = GetZipBenchFixture();
        if (!fixture.ready)
            std::fprintf(stderr, "cannot make the archive\n");
        std::printf("zip: one entry of %zu MiB, deflated to %.2f MiB\n", kEntrySize >> 20,
                    fixture.stream.size() / 1048576.0);
    });
}
