// MD5 and SHA-1 throughput of the engine's digests beside OpenSSL's on the
// same buffers; the closing table gives the engine's share of OpenSSL's speed.
// SHA-1 runs as the engine picks it (the processor's SHA instructions when it
// has them) beside OpenSSL as it picks; then the engine's portable path (and
// its SSE2-only build) beside OpenSSL with the processor's SHA instructions
// masked. OpenSSL reads that
// mask (OPENSSL_ia32cap) once, when its library loads, so the second pair
// runs in a second run of this program, started with the mask set when the
// first ends.

#include "bench/BenchmarkMain.h"
#include "core/MD5.h"
#include "core/SHA1.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> const& Buffer(size_t size)
{
    static std::map<size_t, std::vector<uint8_t>> buffers;
    std::vector<uint8_t>& buffer = buffers[size];
    if (buffer.size() != size) {
        buffer.resize(size);
        for (size_t i = 0; i < size; ++i)
            buffer[i] = static_cast<uint8_t>(i * 31 + 7);
    }
    return buffer;
}

void EngineMD5(benchmark::State& state)
{
    std::vector<uint8_t> const& buffer = Buffer(static_cast<size_t>(state.range(0)));
    GAME::MD5 context;
    GAME::MD5Digest digest;
    for (auto _ : state) {
        context.Update(buffer.data(), buffer.size());
        context.Final(digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void EngineSHA1(benchmark::State& state, GAME::SHA1::Implementation implementation)
{
    std::vector<uint8_t> const& buffer = Buffer(static_cast<size_t>(state.range(0)));
    GAME::SHA1 context(implementation);
    uint8_t digest[GAME::SHA1::kDigestSize];
    for (auto _ : state) {
        context.Update(buffer.data(), buffer.size());
        context.Final(digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void OpenSSLDigest(benchmark::State& state, char const* algorithm)
{
    std::vector<uint8_t> const& buffer = Buffer(static_cast<size_t>(state.range(0)));
    EVP_MD* md = EVP_MD_fetch(nullptr, algorithm, nullptr);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    for (auto _ : state) {
        EVP_DigestInit_ex2(context, md, nullptr);
        EVP_DigestUpdate(context, buffer.data(), buffer.size());
        EVP_DigestFinal_ex(context, digest, &length);
        benchmark::DoNotOptimize(digest);
    }
    EVP_MD_CTX_free(context);
    EVP_MD_free(md);
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void OpenSSLMD5(benchmark::State& state)
{
    OpenSSLDigest(state, "MD5");
}

void OpenSSLSHA1(benchmark::State& state)
{
    OpenSSLDigest(state, "SHA1");
}

void Sizes(benchmark::internal::Benchmark* benchmark)
{
    benchmark->Arg(64)->Arg(1024)->Arg(1 << 20)->Arg(64 << 20)->MinTime(0.2);
}

// Set in the second run.
constexpr char kSoftwareRun[] = "ENGINE_DIGEST_BENCH_SOFTWARE_SHA1";
// Clears the SHA extensions bit (CPUID leaf 7, EBX bit 29) in OpenSSL's copy
// of the processor's features.
constexpr char kMaskShaExtensions[] = ":~0x20000000";

// The mask takes effect or the pair measures nothing: OpenSSL without the
// instructions must fall well behind them.
void CheckMaskTookEffect()
{
    if (!GAME::SHA1::HasCpuInstructions())
        return;
    std::vector<uint8_t> const& buffer = Buffer(4 << 20);
    auto rate = [&buffer](auto&& digest) {
        double best = 0;
        for (int i = 0; i < 5; ++i) {
            auto const start = std::chrono::steady_clock::now();
            digest();
            std::chrono::duration<double> const spent = std::chrono::steady_clock::now() - start;
            best = std::max(best, double(buffer.size()) / spent.count());
        }
        return best;
    };
    double const hardware = rate([&buffer] {
        GAME::SHA1 context(GAME::SHA1::IMPLEMENTATION_CPU_INSTRUCTIONS);
        uint8_t digest[GAME::SHA1::kDigestSize];
        context.Update(buffer.data(), buffer.size());
        context.Final(digest);
        benchmark::DoNotOptimize(digest);
    });
    double const openssl = rate([&buffer] {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_Digest(buffer.data(), buffer.size(), digest, &length, EVP_sha1(), nullptr);
        benchmark::DoNotOptimize(digest);
    });
    std::printf("OpenSSL with OPENSSL_ia32cap=%s: %.0f MiB/s, %.2f of the SHA instructions' rate\n",
                std::getenv("OPENSSL_ia32cap"), openssl / 1048576.0, openssl / hardware);
    if (openssl > 0.9 * hardware)
        std::printf("warning: OpenSSL seems to use the SHA instructions still\n");
}

} // namespace

int main(int argc, char** argv)
{
    using GAME::Bench::Goal;
    // The command line as given, for the second run: the first consumes its
    // flags.
    std::vector<char*> const commandLine(argv, argv + argc + 1);
    bool const softwareRun = std::getenv(kSoftwareRun) != nullptr;
    std::vector<Goal> goals;
    if (softwareRun) {
        benchmark::RegisterBenchmark("SHA1/engine portable", EngineSHA1, GAME::SHA1::IMPLEMENTATION_PORTABLE)
            ->Apply(Sizes);
        // What a processor without AVX and BMI2 runs, for the record.
        benchmark::RegisterBenchmark("SHA1/engine portable SSE2", EngineSHA1, GAME::SHA1::IMPLEMENTATION_PORTABLE_SSE2)
            ->Apply(Sizes);
        benchmark::RegisterBenchmark("SHA1/limit OpenSSL without SHA extensions", OpenSSLSHA1)->Apply(Sizes);
        for (char const* size : {"1048576", "67108864"})
            goals.push_back({std::string("SHA1/engine portable/") + size,
                             std::string("SHA1/limit OpenSSL without SHA extensions/") + size, Goal::AT_LEAST, 0.8});
        int const result = GAME::Bench::RunBenchmarks(argc, argv, goals, CheckMaskTookEffect);
        return result;
    }
    benchmark::RegisterBenchmark("MD5/engine", EngineMD5)->Apply(Sizes);
    benchmark::RegisterBenchmark("MD5/limit OpenSSL", OpenSSLMD5)->Apply(Sizes);
    benchmark::RegisterBenchmark("SHA1/engine", EngineSHA1, GAME::SHA1::IMPLEMENTATION_BEST)->Apply(Sizes);
    benchmark::RegisterBenchmark("SHA1/limit OpenSSL", OpenSSLSHA1)->Apply(Sizes);
    goals = {
        {"SHA1/engine/1048576", "SHA1/limit OpenSSL/1048576", Goal::AT_LEAST, 0.8},
        {"SHA1/engine/67108864", "SHA1/limit OpenSSL/67108864", Goal::AT_LEAST, 0.8},
        // No x86 instruction computes MD5: the portable code against OpenSSL's.
        {"MD5/engine/1048576", "MD5/limit OpenSSL/1048576", Goal::AT_LEAST, 0.8},
    };
    int const result = GAME::Bench::RunBenchmarks(argc, argv, goals);
    if (result != 0)
        return result;
    std::fflush(stdout);
    setenv(kSoftwareRun, "1", 1);
    setenv("OPENSSL_ia32cap", kMaskShaExtensions, 1);
    execv("/proc/self/exe", commandLine.data());
    std::perror("cannot start the run against OpenSSL without SHA extensions");
    return 1;
}
