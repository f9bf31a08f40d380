// What a server's key pair for an admitted connect request costs: the holder
// made from the client's Key Params (its private value and public value), the
// shared value from the client's Key block, and the server's Key block
// written, as a waiting link is opened; beside the same two 1024-bit modular
// powers through OpenSSL's BN_mod_exp. The join admission's budget of key
// pairs a second, and the stall of a frame that makes its burst, are read from
// the engine's figure. The engine's table of the generator's powers is made
// by the first key pair and kept, as in a server; the goal is the engine
// within 1.25 times OpenSSL's time.

#include "bench/BenchmarkMain.h"
#include "network/JoinAdmission.h"
#include "network/NetworkKeyExchange.h"
#include "platform/SecureRandom.h"

#include <benchmark/benchmark.h>
#include <openssl/bn.h>

#include <cstdint>
#include <vector>

namespace {

using namespace GAME;

// A client's two blocks, as a connect request carries them.
struct ClientBlocks
{
    std::vector<uint8_t> keyParams;
    std::vector<uint8_t> key;
};

ClientBlocks const& Client()
{
    static ClientBlocks const blocks = [] {
        NetworkKeyHolder const client;
        ClientBlocks made;
        client.WriteKeyParams(made.keyParams);
        client.WriteKey(made.key);
        return made;
    }();
    return blocks;
}

// `count` server key pairs for one client's blocks; false when refused.
bool MakeServerKeyPairs(ClientBlocks const& client, int count, std::vector<uint8_t>& shared, std::vector<uint8_t>& key)
{
    for (int i = 0; i < count; ++i) {
        NetworkKeyHolder const server(client.keyParams);
        if (!server.DeriveSharedKey(client.key, shared))
            return false;
        server.WriteKey(key);
        benchmark::DoNotOptimize(shared.data());
        benchmark::DoNotOptimize(key.data());
    }
    return true;
}

void EngineKeyPair(benchmark::State& state)
{
    ClientBlocks const& client = Client();
    std::vector<uint8_t> shared;
    std::vector<uint8_t> key;
    for (auto _ : state) {
        if (!MakeServerKeyPairs(client, 1, shared, key)) {
            state.SkipWithError("the client's key was refused");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

// The key pairs a server frame makes at most (JoinAdmission's
// kKeyPairsMadeAtOnce) one after another: the stall of a frame that meets a
// burst, which JoinAdmission.h and the README state. No peer: its time is the
// figure.
void EngineBurstFrame(benchmark::State& state)
{
    ClientBlocks const& client = Client();
    std::vector<uint8_t> shared;
    std::vector<uint8_t> key;
    for (auto _ : state) {
        if (!MakeServerKeyPairs(client, static_cast<int>(state.range(0)), shared, key)) {
            state.SkipWithError("the client's key was refused");
            return;
        }
    }
}

// g^x and y^x mod p with a fresh 1024-bit x, in the engine's group.
void OpenSSLKeyPair(benchmark::State& state)
{
    std::vector<uint8_t> const& modulusBytes = GetNetworkKeySettings().modulus;
    std::vector<uint8_t> const& generatorBytes = GetNetworkKeySettings().generator;
    ClientBlocks const& client = Client();
    BN_CTX* context = BN_CTX_new();
    BIGNUM* modulus = BN_lebin2bn(modulusBytes.data(), static_cast<int>(modulusBytes.size()), nullptr);
    BIGNUM* generator = BN_lebin2bn(generatorBytes.data(), static_cast<int>(generatorBytes.size()), nullptr);
    // The Key block is a 4-byte length and then the number.
    BIGNUM* peer = BN_lebin2bn(client.key.data() + 4, static_cast<int>(kKeyNumberBytes), nullptr);
    BIGNUM* exponent = BN_new();
    BIGNUM* publicValue = BN_new();
    BIGNUM* sharedValue = BN_new();
    KeyNumber privateBytes{};
    for (auto _ : state) {
        if (!FillSecureRandomBytes(privateBytes.data(), privateBytes.size())) {
            state.SkipWithError("no random bytes");
            break;
        }
        BN_lebin2bn(privateBytes.data(), static_cast<int>(privateBytes.size()), exponent);
        BN_mod_exp(publicValue, generator, exponent, modulus, context);
        BN_mod_exp(sharedValue, peer, exponent, modulus, context);
        benchmark::DoNotOptimize(publicValue);
        benchmark::DoNotOptimize(sharedValue);
    }
    state.SetItemsProcessed(state.iterations());
    for (BIGNUM* number : {modulus, generator, peer, exponent, publicValue, sharedValue})
        BN_free(number);
    BN_CTX_free(context);
}

} // namespace

int main(int argc, char** argv)
{
    using GAME::Bench::Goal;
    benchmark::RegisterBenchmark("key pair/engine server key pair", EngineKeyPair)->MinTime(0.3);
    benchmark::RegisterBenchmark("key pair/limit OpenSSL two modular powers", OpenSSLKeyPair)->MinTime(0.3);
    benchmark::RegisterBenchmark("burst frame/server key pairs", EngineBurstFrame)
        ->Arg(JoinAdmission::kKeyPairsMadeAtOnce)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.3);
    std::vector<Goal> const goals = {
        {"key pair/engine server key pair", "key pair/limit OpenSSL two modular powers", Goal::AT_LEAST, 0.8}};
    return GAME::Bench::RunBenchmarks(argc, argv, goals);
}
