// MD5 and SHA-1 throughput of the engine's digests beside OpenSSL's on the
// same buffers; the closing table gives the engine's share of OpenSSL's speed.
// SHA-1 runs as the engine picks it (the processor's SHA instructions when it
// has them) and, for comparison, on its portable path.

#include "bench/BenchmarkMain.h"
#include "core/MD5.h"
#include "core/SHA1.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <map>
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

BENCHMARK(EngineMD5)->Name("MD5/engine")->Apply(Sizes);
BENCHMARK(OpenSSLMD5)->Name("MD5/limit OpenSSL")->Apply(Sizes);
BENCHMARK_CAPTURE(EngineSHA1, best, GAME::SHA1::IMPLEMENTATION_BEST)->Name("SHA1/engine")->Apply(Sizes);
BENCHMARK_CAPTURE(EngineSHA1, portable, GAME::SHA1::IMPLEMENTATION_PORTABLE)
    ->Name("SHA1/engine portable")
    ->Apply(Sizes);
BENCHMARK(OpenSSLSHA1)->Name("SHA1/limit OpenSSL")->Apply(Sizes);

} // namespace

int main(int argc, char** argv)
{
    using GAME::Bench::Goal;
    std::vector<Goal> const goals = {
        {"SHA1/engine/1048576", "SHA1/limit OpenSSL/1048576", Goal::AT_LEAST, 0.8},
        {"SHA1/engine/67108864", "SHA1/limit OpenSSL/67108864", Goal::AT_LEAST, 0.8},
        // No x86 instruction computes MD5: the portable code against OpenSSL's.
        {"MD5/engine/1048576", "MD5/limit OpenSSL/1048576", Goal::AT_LEAST, 0.8},
    };
    return GAME::Bench::RunBenchmarks(argc, argv, goals);
}
