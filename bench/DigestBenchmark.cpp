// MD5 and SHA-1 throughput of the engine's digests beside OpenSSL's on the
// same buffers; the closing table gives the engine's share of OpenSSL's speed.

#include "core/MD5.h"
#include "core/SHA1.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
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

void EngineSHA1(benchmark::State& state)
{
    std::vector<uint8_t> const& buffer = Buffer(static_cast<size_t>(state.range(0)));
    GAME::SHA1 context;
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
    benchmark->Arg(64)->Arg(1024)->Arg(1 << 20);
}

BENCHMARK(EngineMD5)->Name("MD5/engine")->Apply(Sizes);
BENCHMARK(OpenSSLMD5)->Name("MD5/openssl")->Apply(Sizes);
BENCHMARK(EngineSHA1)->Name("SHA1/engine")->Apply(Sizes);
BENCHMARK(OpenSSLSHA1)->Name("SHA1/openssl")->Apply(Sizes);

// Prints as usual and keeps each run's throughput for the closing table.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(std::vector<Run> const& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (Run const& run : runs) {
            auto const found = run.counters.find("bytes_per_second");
            if (run.error_occurred || found == run.counters.end())
                continue;
            // Names look like "MD5/engine/1024".
            std::string const name = run.benchmark_name();
            size_t const first = name.find('/');
            size_t const second = name.find('/', first + 1);
            if (first == std::string::npos || second == std::string::npos)
                continue;
            Key const key{name.substr(0, first), std::stoll(name.substr(second + 1))};
            (name.compare(first + 1, second - first - 1, "engine") == 0 ? m_engine : m_openssl)[key] = found->second;
        }
    }

    void PrintRatios() const
    {
        std::printf("\n%-6s %10s %14s %14s %18s\n", "digest", "bytes", "engine MB/s", "OpenSSL MB/s",
                    "engine / OpenSSL");
        for (auto const& [key, engine] : m_engine) {
            auto const openssl = m_openssl.find(key);
            if (openssl == m_openssl.end() || openssl->second <= 0)
                continue;
            std::printf("%-6s %10lld %14.1f %14.1f %18.2f\n", key.first.c_str(), key.second, engine / 1e6,
                        openssl->second / 1e6, engine / openssl->second);
        }
    }

private:
    using Key = std::pair<std::string, long long>;
    std::map<Key, double> m_engine;
    std::map<Key, double> m_openssl;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
