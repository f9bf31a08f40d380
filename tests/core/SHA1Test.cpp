/*
 * Checks SHA-1 against known digests, then checks the available transform paths against each
 * other. The Digest helper feeds a message in pieces, finishes the context and returns hex text,
 * so one comparison covers both updating and padding. Contexts are reused between digests on
 * purpose, which requires Final to leave them ready for a new message. A last test covers the
 * keyed HMAC form.
 */
#include "core/SHA1.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace GAME {
namespace {

std::string Hex(uint8_t const* bytes, size_t count)
{
    std::string text;
    // Two hex digits and the terminating zero.
    char pair[3];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(pair, sizeof(pair), "%02x", bytes[i]);
        text += pair;
    }
    return text;
}

std::string Digest(SHA1& context, std::string const& message, size_t piece)
{
    // The piece size must not be zero, or the loop would never advance. An empty message skips
    // Update altogether and goes straight to Final.
    for (size_t at = 0; at < message.size(); at += piece)
        context.Update(message.data() + at, std::min(piece, message.size() - at));
    uint8_t out[SHA1::kDigestSize];
    context.Final(out);
    return Hex(out, sizeof(out));
}

struct SHA1Case
{
    std::string message;
    char const* digest;
};

std::vector<SHA1Case> const& StandardCases()
{
    // The lengths sit around the padding limit: 55 bytes plus one marker byte and an 8-byte length
    // fill a 64-byte block exactly, while 56 spill into a second. The list is static so that the
    // million-byte message is built once and shared by the tests.
    static std::vector<SHA1Case> const cases = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        // 56 bytes: the length no longer fits the first block.
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(55, 'a'), "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
        {std::string(56, 'a'), "c2db330f6083854c99d4b5bfb6e8f29f201be699"},
        {std::string(63, 'a'), "03f09f5b158a7a8cdad920bddc29b81c18a551f5"},
        {std::string(64, 'a'), "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
        {std::string(65, 'a'), "11655326c708d70319be2610e8a57d9a5b959d3b"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    return cases;
}

TEST(SHA1, StandardVectorsAndPaddingBoundaries)
{
    for (SHA1Case const& c : StandardCases()) {
        SHA1 context;
        // A piece one longer than the message passes it whole, and stays above zero when the
        // message is empty.
        EXPECT_EQ(Digest(context, c.message, c.message.size() + 1), c.digest) << c.message.size();
    }
}

// Every transform the processor can run: the portable code as chosen, the
// portable code in SSE2 vectors, and the SHA instructions.
std::vector<SHA1::Implementation> AvailablePaths()
{
    // The portable path comes first because the random test takes paths[0] as its reference. The
    // instruction path is added only after the processor check, since running unsupported
    // instructions would end the process.
    std::vector<SHA1::Implementation> paths = {SHA1::IMPLEMENTATION_PORTABLE, SHA1::IMPLEMENTATION_PORTABLE_SSE2};
    if (SHA1::HasCpuInstructions())
        paths.push_back(SHA1::IMPLEMENTATION_CPU_INSTRUCTIONS);
    return paths;
}

// Each path gives the standard digests, whole and in pieces.
TEST(SHA1, EveryPathGivesTheStandardDigests)
{
    for (SHA1::Implementation path : AvailablePaths()) {
        for (SHA1Case const& c : StandardCases()) {
            SHA1 context(path);
            EXPECT_EQ(Digest(context, c.message, c.message.size() + 1), c.digest) << path << " " << c.message.size();
            // 1000 is 15 blocks of 64 plus 40 bytes, so for the million-byte message a partial
            // block has to be carried from one Update to the next. The context has already
            // produced one digest here.
            EXPECT_EQ(Digest(context, c.message, 1000), c.digest) << path << " " << c.message.size();
        }
    }
}

// The paths agree on random messages of every length from 0 to 4096 bytes
// (every place of the end in a block, and runs of up to 64 blocks in one
// transform call), fed whole to one path and in random pieces to the others.
TEST(SHA1, EveryPathAgreesOnRandomMessages)
{
    std::vector<SHA1::Implementation> const paths = AvailablePaths();
    // The fixed seed gives the same messages and piece sizes on every run, so a failing length can
    // be reproduced.
    std::mt19937 random(20);
    std::string message;
    for (size_t length = 0; length <= 4096; ++length) {
        SHA1 reference(paths[0]);
        std::string const expected = Digest(reference, message, message.size() + 1);
        for (SHA1::Implementation path : paths) {
            SHA1 whole(path);
            ASSERT_EQ(Digest(whole, message, message.size() + 1), expected) << path << " " << length;
            SHA1 pieces(path);
            // Gives 1 to 200, never the zero that Digest could not step by.
            size_t const piece = 1 + random() % 200;
            ASSERT_EQ(Digest(pieces, message, piece), expected) << path << " " << length << " by " << piece;
        }
        // Growing by one byte after the comparisons keeps the message size equal to length at the
        // top of each pass.
        message += static_cast<char>(random());
    }
}

TEST(SHA1, PiecewiseUpdatesAndReuseGiveTheOneShotDigest)
{
    std::string message;
    for (int i = 0; i < 1000; ++i)
        message += static_cast<char>(i * 13 + 1);
    SHA1 oneShot;
    std::string const whole = Digest(oneShot, message, message.size());

    SHA1 context;
    // The sizes fall just below, on and just above a block, with 1 and 7 filling blocks slowly.
    // One context serves all ten digests, so bytes or counts left over from an earlier message
    // would show up as a mismatch.
    for (size_t piece : {1u, 63u, 64u, 65u, 7u}) {
        EXPECT_EQ(Digest(context, message, piece), whole) << "pieces of " << piece;
        EXPECT_EQ(Digest(context, message, piece), whole) << "again, pieces of " << piece;
    }
}

struct HmacCase
{
    std::vector<uint8_t> key;
    std::string message;
    char const* mac;
};

TEST(SHA1, HMACOfRFC2202)
{
    // The keys are 20, 4, 20 and 80 bytes long, which covers both sides of the 64-byte block size.
    HmacCase const cases[] = {
        {std::vector<uint8_t>(20, 0x0b), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
        {{'J', 'e', 'f', 'e'}, "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {std::vector<uint8_t>(20, 0xaa), std::string(50, '\xdd'), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
        // Keys longer than a block are hashed first.
        {std::vector<uint8_t>(80, 0xaa), "Test Using Larger Than Block-Size Key - Hash Key First",
         "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
    };
    for (HmacCase const& c : cases) {
        uint8_t mac[SHA1::kDigestSize];
        ComputeHMACSHA1(c.key.data(), c.key.size(), c.message.data(), c.message.size(), mac);
        EXPECT_EQ(Hex(mac, sizeof(mac)), c.mac) << c.message;
    }
}

} // namespace
} // namespace GAME
