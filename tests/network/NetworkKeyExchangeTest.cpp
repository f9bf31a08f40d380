/*
 * Checks the key exchange from its number arithmetic up to the blocks two holders trade. Small
 * helpers turn integers into little-endian key numbers and back, build exchanges over a chosen
 * modulus and wrap numbers in length-prefixed blocks. Modular powers are compared with plain
 * 128-bit arithmetic for moduli that fit 64 bits and with OpenSSL for larger ones. The holder
 * tests then pass a client's parameters to a server, swap public keys and expect equal shared
 * keys, or a refusal with an empty result when a block, a group or the random source is bad.
 */
#include "network/NetworkKeyExchange.h"

#include <openssl/bn.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace GAME {
namespace {

// The key settings in force for one test; the earlier ones come back after.
class KeyExchangeScopedSettings
{
public:
    // The old settings are copied in the initializer, before the body replaces them. A stored
    // reference could show the new values by the time the destructor runs.
    explicit KeyExchangeScopedSettings(NetworkKeySettings const& settings) : m_previous(GetNetworkKeySettings())
    {
        SetNetworkKeySettings(settings);
    }
    // Runs on an early return from a failed ASSERT too, so one test's settings do not leak into
    // the next.
    ~KeyExchangeScopedSettings() { SetNetworkKeySettings(m_previous); }
    // A copy would restore the settings a second time, at a moment of its own.
    KeyExchangeScopedSettings(KeyExchangeScopedSettings const&) = delete;
    KeyExchangeScopedSettings& operator=(KeyExchangeScopedSettings const&) = delete;

private:
    NetworkKeySettings m_previous;
};

// Reports failure without touching the buffer, standing for a random source that has nothing to
// give.
bool KeyExchangeFailingSource(void*, size_t)
{
    return false;
}

// Stores the lowest byte first, so 0x0102 becomes 2, 1 and then zeros up to the full width.
KeyNumber KeyExchangeNumber(uint64_t value)
{
    KeyNumber number{};
    for (int b = 0; b < 8; ++b)
        number[b] = static_cast<uint8_t>(value >> (8 * b));
    return number;
}

// Reads back the low eight bytes, from byte 7 down so that byte 0 ends up lowest. Higher bytes are
// ignored, so this is an exact reading just for numbers below 2^64.
uint64_t KeyExchangeLow64(KeyNumber const& number)
{
    uint64_t value = 0;
    for (int b = 7; b >= 0; --b)
        value = value << 8 | number[b];
    return value;
}

// Fills the low bytes and leaves the rest zero. The highest filled byte may itself come out zero,
// so the count is an upper bound on the length; a caller that needs an exact length sets the top
// bit afterwards.
KeyNumber KeyExchangeRandomNumber(std::mt19937& random, size_t significantBytes)
{
    KeyNumber number{};
    for (size_t i = 0; i < significantBytes; ++i)
        number[i] = static_cast<uint8_t>(random());
    return number;
}

// The generator merely completes the constructor's arguments: the tests that use this helper pass
// ModularPower a base of their own.
NetworkKeyExchange KeyExchangeOver(KeyNumber const& modulus)
{
    uint8_t const generator = 2;
    return NetworkKeyExchange(modulus.data(), modulus.size(), &generator, 1);
}

// Reads the settings at the time of the call, so settings scoped to a test apply here as well.
NetworkKeyExchange KeyExchangeOverDefaultGroup()
{
    NetworkKeySettings const& settings = GetNetworkKeySettings();
    return NetworkKeyExchange(settings.modulus.data(), settings.modulus.size(), settings.generator.data(),
                              settings.generator.size());
}

// A Key block announcing 128 bytes around the number.
std::vector<uint8_t> KeyExchangeKeyBlock(KeyNumber const& value)
{
    // The length is 128 as four little-endian bytes, which makes the whole block 4 + 128 = 132
    // bytes.
    std::vector<uint8_t> block = {128, 0, 0, 0};
    block.insert(block.end(), value.begin(), value.end());
    return block;
}

// The two blocks a holder writes.
struct KeyExchangeBlocks
{
    // The field order matters, because tests unpack this struct with structured bindings as
    // parameters first and key second.
    std::vector<uint8_t> params;
    std::vector<uint8_t> key;
};

KeyExchangeBlocks KeyExchangeBlocksOf(NetworkKeyHolder const& holder)
{
    KeyExchangeBlocks blocks;
    holder.WriteKeyParams(blocks.params);
    holder.WriteKey(blocks.key);
    return blocks;
}

// The client picks the group and the server adopts it from the parameter block. Each side raises
// the other's public value to its own secret power, and both orders of exponents give the same
// number.
TEST(NetworkKeyExchange, ClientAndServerHoldersDeriveTheSameKey)
{
    NetworkKeyHolder client;
    ASSERT_TRUE(client.IsReady());
    auto const [params, clientKey] = KeyExchangeBlocksOf(client);
    EXPECT_EQ(params.size(), NetworkKeyHolder::kKeyParamsSize);
    EXPECT_EQ(clientKey.size(), NetworkKeyHolder::kKeySize);

    NetworkKeyHolder server(params);
    ASSERT_TRUE(server.IsReady());
    std::vector<uint8_t> serverKey;
    server.WriteKey(serverKey);
    EXPECT_NE(serverKey, clientKey);

    std::vector<uint8_t> atClient;
    std::vector<uint8_t> atServer;
    ASSERT_TRUE(client.DeriveSharedKey(serverKey, atClient));
    ASSERT_TRUE(server.DeriveSharedKey(clientKey, atServer));
    ASSERT_EQ(atClient.size(), kKeyNumberBytes);
    EXPECT_EQ(atClient, atServer);
    // Two equal results could also be two untouched zero buffers, so zero is ruled out separately.
    EXPECT_NE(atClient, std::vector<uint8_t>(kKeyNumberBytes, 0));
}

// The parameter block is length, generator, length, modulus, each number 128 bytes wide. The
// generator therefore starts at byte 4 and the modulus at 4 + 128 + 4 = 136, and its highest byte
// is at 263.
TEST(NetworkKeyExchange, BlocksCarryTheNumbersLittleEndianBehindTheirLength)
{
    NetworkKeyHolder holder;
    auto const [params, key] = KeyExchangeBlocksOf(holder);
    NetworkKeyExchange const& exchange = holder.GetExchange();
    std::vector<uint8_t> expected = {128, 0, 0, 0};
    expected.insert(expected.end(), exchange.GetGenerator().begin(), exchange.GetGenerator().end());
    expected.insert(expected.end(), {128, 0, 0, 0});
    expected.insert(expected.end(), exchange.GetModulus().begin(), exchange.GetModulus().end());
    EXPECT_EQ(params, expected);
    EXPECT_EQ(params[4], 2);
    EXPECT_EQ(params[4 + 128 + 4], 0xFF);
    EXPECT_EQ(params[4 + 128 + 4 + 127], 0xFF);
    EXPECT_EQ(key, KeyExchangeKeyBlock(exchange.GetPublicValue()));
}

// Exponent zero must give 1 even for base zero and for the modulus itself, which reduces to zero.
// Exponent one shows the reduction alone, with nothing multiplied.
TEST(NetworkKeyExchange, PowerZeroIsOneAndPowerOneIsTheBaseReduced)
{
    NetworkKeyExchange const exchange = KeyExchangeOverDefaultGroup();
    KeyNumber const& p = exchange.GetModulus();
    KeyNumber allOnes;
    allOnes.fill(0xFF);
    struct Case
    {
        char const* name;
        KeyNumber base;
        KeyNumber reduced;
    };
    // 2^1024 - 1 - p, the first base above p reduced.
    KeyNumber allOnesReduced{};
    {
        // Subtracts byte by byte from the low end. One subtraction of p is a full reduction
        // because the top bit of p is set, so 2^1024 - 1 is less than twice p.
        int borrow = 0;
        for (size_t i = 0; i < kKeyNumberBytes; ++i) {
            int const d = 0xFF - p[i] - borrow;
            allOnesReduced[i] = static_cast<uint8_t>(d);
            borrow = d < 0;
        }
    }
    Case const cases[] = {
        {"zero", KeyNumber{}, KeyNumber{}},
        {"seven", KeyExchangeNumber(7), KeyExchangeNumber(7)},
        {"modulus", p, KeyNumber{}},
        {"allOnes", allOnes, allOnesReduced},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(exchange.ModularPower(c.base, KeyNumber{}), KeyExchangeNumber(1)) << c.name;
        EXPECT_EQ(exchange.ModularPower(c.base, KeyExchangeNumber(1)), c.reduced) << c.name;
    }
}

TEST(NetworkKeyExchange, AOneByteGeneratorEqualsItsZeroExtendedForm)
{
    NetworkKeySettings const& settings = GetNetworkKeySettings();
    KeyNumber wide{};
    wide[0] = 2;
    // Both exchanges read the same buffer; just the length passed differs, 1 against 128.
    NetworkKeyExchange const narrow(settings.modulus.data(), settings.modulus.size(), wide.data(), 1);
    NetworkKeyExchange const extended(settings.modulus.data(), settings.modulus.size(), wide.data(), wide.size());
    EXPECT_EQ(narrow.GetGenerator(), extended.GetGenerator());
    KeyNumber const exponent = KeyExchangeNumber(0x0123456789ABCDEFull);
    EXPECT_EQ(narrow.ModularPower(narrow.GetGenerator(), exponent),
              extended.ModularPower(extended.GetGenerator(), exponent));
}

// 129 bytes is one more than a number holds. The overlong modulus becomes zero instead of being
// cut to its low bytes, and the generator beside it still loads.
TEST(NetworkKeyExchange, AStringLongerThanANumberIsZero)
{
    std::vector<uint8_t> const tooLong(129, 0x11);
    uint8_t const generator = 5;
    NetworkKeyExchange const exchange(tooLong.data(), tooLong.size(), &generator, 1);
    EXPECT_EQ(exchange.GetModulus(), KeyNumber{});
    EXPECT_EQ(exchange.GetGenerator(), KeyExchangeNumber(5));
}

// Squares the base for each exponent bit and multiplies it in where the bit is set. For 5^6 mod 23
// the squares run 5, 2, 4; bits 1 and 2 of the exponent are set, so the result is 2 * 4 = 8. The
// products of two 64-bit values need the 128-bit type. An exponent of zero returns 1 whatever the
// modulus.
uint64_t KeyExchangePlainPower(uint64_t base, uint64_t exponent, uint64_t modulus)
{
    unsigned __int128 result = 1;
    unsigned __int128 b = base % modulus;
    for (; exponent != 0; exponent >>= 1) {
        if (exponent & 1)
            result = result * b % modulus;
        b = b * b % modulus;
    }
    return static_cast<uint64_t>(result);
}

TEST(NetworkKeyExchange, SmallModulusTableMatchesPlainArithmetic)
{
    struct Case
    {
        uint64_t modulus;
        uint64_t base;
        uint64_t exponent;
        uint64_t expected;
    };
    // The rows cover odd and even moduli, a base above the modulus (123456 becomes 456, and 456
    // squared ends in 936), modulus 1, where everything is 0, and a modulus just over 32 bits
    // whose base is one less than it, so the square is 1. In the last row 2^64 exceeds the modulus
    // by 59.
    Case const cases[] = {
        {23, 5, 6, 8},
        {23, 5, 15, 19},
        {1000, 7, 3, 343},
        {1000, 123456, 2, 936},
        {2, 3, 1000, 1},
        {1, 9, 4, 0},
        {4294967311ull, 4294967310ull, 2, 1},
        {0xFFFFFFFFFFFFFFC5ull, 2, 64, KeyExchangePlainPower(2, 64, 0xFFFFFFFFFFFFFFC5ull)},
    };
    for (Case const& c : cases) {
        NetworkKeyExchange const exchange = KeyExchangeOver(KeyExchangeNumber(c.modulus));
        KeyNumber const got = exchange.ModularPower(KeyExchangeNumber(c.base), KeyExchangeNumber(c.exponent));
        EXPECT_EQ(KeyExchangeLow64(got), c.expected) << c.modulus << " " << c.base << " " << c.exponent;
        // Checks the plain routine against the written answers as well, since the random cases
        // below take its word.
        EXPECT_EQ(KeyExchangePlainPower(c.base, c.exponent, c.modulus), c.expected);
    }
    std::mt19937_64 random(42);
    for (int i = 0; i < 300; ++i) {
        // The shift varies the modulus length, and its count stays below 64 to remain defined.
        // Setting bit 0 on even rounds gives odd moduli; setting bit 1 on odd rounds leaves bit 0
        // to chance, so even ones occur too. Either way the modulus is never zero.
        uint64_t const modulus = (random() >> (random() % 63)) | 1u << (i % 2);
        uint64_t const base = random();
        uint64_t const exponent = random() >> (random() % 64);
        NetworkKeyExchange const exchange = KeyExchangeOver(KeyExchangeNumber(modulus));
        KeyNumber const got = exchange.ModularPower(KeyExchangeNumber(base), KeyExchangeNumber(exponent));
        ASSERT_EQ(KeyExchangeLow64(got), KeyExchangePlainPower(base, exponent, modulus))
            << modulus << " " << base << " " << exponent;
    }
}

// OpenSSL's big numbers as the yardstick; the engine does not link them.
KeyNumber KeyExchangeOpenSslPower(KeyNumber const& base, KeyNumber const& exponent, KeyNumber const& modulus)
{
    BN_CTX* context = BN_CTX_new();
    // A null target makes OpenSSL allocate the number, so each of these is freed at the end along
    // with the result.
    BIGNUM* b = BN_lebin2bn(base.data(), static_cast<int>(base.size()), nullptr);
    BIGNUM* e = BN_lebin2bn(exponent.data(), static_cast<int>(exponent.size()), nullptr);
    BIGNUM* m = BN_lebin2bn(modulus.data(), static_cast<int>(modulus.size()), nullptr);
    BIGNUM* r = BN_new();
    // EXPECT is used because ASSERT cannot return from a function with a result; the code also
    // goes on to free its numbers after a failure.
    EXPECT_EQ(BN_mod_exp(r, b, e, m, context), 1);
    KeyNumber result{};
    // Pads with zeros to the full 128 bytes, so the result can be compared with a key number
    // directly. The call returns the padded size on success.
    EXPECT_EQ(BN_bn2lebinpad(r, result.data(), static_cast<int>(result.size())), static_cast<int>(result.size()));
    for (BIGNUM* n : {b, e, m, r})
        BN_free(n);
    BN_CTX_free(context);
    return result;
}

TEST(NetworkKeyExchange, AgreesWithOpenSslBigNumbers)
{
    KeyNumber const group = KeyExchangeOverDefaultGroup().GetModulus();
    std::mt19937 random(7);
    struct Shape
    {
        char const* name;
        size_t modulusBytes;
        bool odd;
    };
    // A size of 0 stands for the default group. The others range from a modulus of 3 bytes to the
    // full 128, with 65 just past a multiple of eight.
    Shape const shapes[] = {{"group", 0, true},  {"full odd", 128, true}, {"full even", 128, false},
                            {"short", 40, true}, {"ragged", 65, false},   {"one limb", 3, true}};
    for (Shape const& shape : shapes) {
        for (int i = 0; i < 4; ++i) {
            KeyNumber modulus = shape.modulusBytes == 0 ? group : KeyExchangeRandomNumber(random, shape.modulusBytes);
            if (shape.modulusBytes != 0) {
                // The top bit makes the modulus exactly as long as the shape says, and keeps it
                // from being zero when the low bit is cleared for an even one.
                modulus[shape.modulusBytes - 1] |= 0x80;
                modulus[0] = static_cast<uint8_t>(shape.odd ? modulus[0] | 1 : modulus[0] & 0xFE);
            }
            KeyNumber const base = KeyExchangeRandomNumber(random, 128);
            // The first round uses a full 128-byte exponent, the next three use 16, 32 and 48
            // bytes.
            KeyNumber const exponent = KeyExchangeRandomNumber(random, i == 0 ? 128 : 16 * i);
            NetworkKeyExchange const exchange = KeyExchangeOver(modulus);
            ASSERT_EQ(exchange.ModularPower(base, exponent), KeyExchangeOpenSslPower(base, exponent, modulus))
                << shape.name << " " << i;
        }
    }
}

// Odd moduli whose words are all ones or nearly so carry out of every word
// of a product's reduction, and exponents of one set bit or of empty
// windows begin and end the window walk at its edges.
TEST(NetworkKeyExchange, EdgeModuliAndExponentsAgreeWithOpenSsl)
{
    // Gives 2^(8 * bytes) - 1, so ones(1) is 255.
    auto ones = [](size_t bytes) {
        KeyNumber number{};
        std::fill_n(number.begin(), bytes, 0xFF);
        return number;
    };
    KeyNumber topAndBottom{};
    topAndBottom[0] = 1;
    topAndBottom[127] = 0x80;
    KeyNumber nearlyFull = ones(128);
    // Byte 0 stays 0xFF, so the modulus is still odd.
    nearlyFull[8] = 0xFE;
    KeyNumber const moduli[] = {
        ones(128),
        ones(8),
        ones(9),
        ones(1),
        topAndBottom,
        nearlyFull,
        KeyExchangeOverDefaultGroup().GetModulus(),
        KeyExchangeNumber(3),
    };
    // The exponent 2^1023 has its single bit at the very top. The next one has bits 516 and 0 set,
    // with a long run of zeros between them.
    KeyNumber topBit{};
    topBit[127] = 0x80;
    KeyNumber emptyWindows{};
    emptyWindows[64] = 0x10;
    emptyWindows[0] = 0x01;
    KeyNumber const exponents[] = {KeyExchangeNumber(1), KeyExchangeNumber(2), KeyExchangeNumber(16), ones(128), topBit,
                                   emptyWindows};
    for (KeyNumber const& modulus : moduli) {
        KeyNumber minusOne = modulus;
        // Subtracts one: a byte that was 0 wraps to 0xFF and the borrow moves on, and the loop
        // stops at the first byte that was not. These moduli are odd, so it ends at byte 0.
        for (size_t i = 0; i < kKeyNumberBytes && minusOne[i]-- == 0; ++i) {
        }
        // The bases are the largest number there is, one less than the modulus, a small one, and
        // the modulus itself, which must behave as zero.
        for (KeyNumber const& base : {ones(128), minusOne, KeyExchangeNumber(2), modulus}) {
            for (KeyNumber const& exponent : exponents) {
                NetworkKeyExchange const exchange = KeyExchangeOver(modulus);
                ASSERT_EQ(exchange.ModularPower(base, exponent), KeyExchangeOpenSslPower(base, exponent, modulus))
                    << KeyExchangeLow64(modulus) << " " << KeyExchangeLow64(base) << " " << KeyExchangeLow64(exponent);
            }
        }
    }
}

TEST(NetworkKeyExchange, TheDefaultGroupIsTheRfc2409SecondOakleyGroup)
{
    BIGNUM* prime = BN_get_rfc2409_prime_1024(nullptr);
    KeyNumber expected{};
    ASSERT_EQ(BN_bn2lebinpad(prime, expected.data(), static_cast<int>(expected.size())), 128);
    BN_free(prime);
    NetworkKeyExchange const exchange = KeyExchangeOverDefaultGroup();
    EXPECT_EQ(exchange.GetModulus(), expected);
    EXPECT_EQ(exchange.GetGenerator(), KeyExchangeNumber(2));
}

// Accepted values run from 2 to p - 2. Powers of 0 and 1 never change, p counts as 0, and p - 1
// yields just 1 or p - 1: with p = 23, 22 squared is 484 = 21 * 23 + 1. Such a key would make the
// shared result predictable whatever the holder's secret.
TEST(NetworkKeyExchange, RefusesKeyBlocksThatWouldFixTheKey)
{
    NetworkKeyHolder holder;
    ASSERT_TRUE(holder.IsReady());
    KeyNumber const p = holder.GetExchange().GetModulus();
    KeyNumber pMinusOne = p;
    pMinusOne[0] = static_cast<uint8_t>(pMinusOne[0] - 1); // p is odd
    std::vector<uint8_t> announces200 = {200, 0, 0, 0};
    // All 200 announced bytes are present, so the refusal is about the size and not about missing
    // data.
    announces200.resize(4 + 200, 0x42);
    // The number 5 would be accepted in a well-formed block, so here and in the longer block the
    // length alone is at fault.
    std::vector<uint8_t> cut = KeyExchangeKeyBlock(KeyExchangeNumber(5));
    cut.pop_back();
    std::vector<uint8_t> longer = KeyExchangeKeyBlock(KeyExchangeNumber(5));
    longer.push_back(0);
    struct Case
    {
        char const* name;
        std::vector<uint8_t> block;
        bool accepted;
    };
    Case const cases[] = {
        {"announces 200 bytes", announces200, false},
        {"cut short", cut, false},
        {"trailing byte", longer, false},
        {"empty", {}, false},
        {"zero", KeyExchangeKeyBlock(KeyNumber{}), false},
        {"one", KeyExchangeKeyBlock(KeyExchangeNumber(1)), false},
        {"p - 1", KeyExchangeKeyBlock(pMinusOne), false},
        {"p", KeyExchangeKeyBlock(p), false},
        {"two", KeyExchangeKeyBlock(KeyExchangeNumber(2)), true},
        {"p - 2", KeyExchangeKeyBlock([&] {
             KeyNumber n = pMinusOne;
             // The low byte of p is 0xFF, so p - 1 ends in 0xFE and one more can be taken away
             // without a borrow.
             n[0]--;
             return n;
         }()),
         true},
    };
    for (Case const& c : cases) {
        // The leftover byte shows that a refusal empties the output and that a success replaces it
        // instead of appending.
        std::vector<uint8_t> out = {9};
        EXPECT_EQ(holder.DeriveSharedKey(c.block, out), c.accepted) << c.name;
        EXPECT_EQ(out.size(), c.accepted ? kKeyNumberBytes : 0u) << c.name;
    }
}

TEST(NetworkKeyExchange, AServerRefusesAGroupThatIsNotItsOwn)
{
    NetworkKeyHolder client;
    std::vector<uint8_t> own;
    client.WriteKeyParams(own);
    std::vector<uint8_t> otherGenerator = own;
    otherGenerator[4] = 5;
    std::vector<uint8_t> smallModulus = own;
    // Keeps the lowest modulus byte, 0xFF, and clears the rest, leaving the modulus 255 in a block
    // of unchanged size.
    std::fill(smallModulus.begin() + 4 + 128 + 4 + 1, smallModulus.end(), 0);
    std::vector<uint8_t> longModulus = own;
    // Changes the modulus length to 200 and grows the block to match, so the announced size and
    // the data agree.
    longModulus[4 + 128] = 200;
    longModulus.resize(4 + 128 + 4 + 200, 0xFF);
    std::vector<uint8_t> cut(own.begin(), own.end() - 1);
    for (auto const& params : {otherGenerator, smallModulus, longModulus, cut, std::vector<uint8_t>{}}) {
        NetworkKeyHolder server(params);
        EXPECT_FALSE(server.IsReady());
        std::vector<uint8_t> clientKey;
        client.WriteKey(clientKey);
        std::vector<uint8_t> out;
        // The client's key is valid, so the refusal comes from the server not being ready.
        EXPECT_FALSE(server.DeriveSharedKey(clientKey, out));
        EXPECT_TRUE(out.empty());
    }
    // The unaltered block is accepted, which ties the refusals above to the changes made.
    EXPECT_TRUE(NetworkKeyHolder(own).IsReady());
}

TEST(NetworkKeyExchange, AFailingRandomSourceLeavesNoKeyPairAndAgreesNothing)
{
    // The peer must be made before the failing source is installed, or it would have no valid
    // blocks to offer.
    NetworkKeyHolder peer;
    auto const [params, peerKey] = KeyExchangeBlocksOf(peer);

    // Starts from a copy of the current settings, so the group stays the same and the random
    // source is the one difference.
    NetworkKeySettings failing = GetNetworkKeySettings();
    failing.randomSource = &KeyExchangeFailingSource;
    KeyExchangeScopedSettings scoped(failing);

    NetworkKeyExchange exchange = KeyExchangeOverDefaultGroup();
    EXPECT_FALSE(exchange.GenerateKeyPair());
    EXPECT_FALSE(exchange.HasKeyPair());
    EXPECT_EQ(exchange.GetPublicValue(), KeyNumber{});

    NetworkKeyHolder client;
    // This server gets good parameters, so it too can fail just for want of random bytes.
    NetworkKeyHolder server(params);
    for (NetworkKeyHolder const* holder : {&client, &server}) {
        EXPECT_FALSE(holder->IsReady());
        std::vector<uint8_t> out;
        EXPECT_FALSE(holder->DeriveSharedKey(peerKey, out));
        EXPECT_TRUE(out.empty());
    }
}

} // namespace
} // namespace GAME
