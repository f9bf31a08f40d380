#include "core/MD5.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace GAME {
namespace {

struct MD5Case
{
    std::string message;
    char const* digest;
};

std::string Repeat(char c, size_t count)
{
    return std::string(count, c);
}

// The RFC 1321 suite, then runs of 'a' on each side of the padding
// boundaries: 55 bytes still fit the length in the last block, 56 and 63 need
// a block more, 64 and 120 fill whole blocks.
std::vector<MD5Case> Cases()
{
    return {
        {"", "D41D8CD98F00B204E9800998ECF8427E"},
        {"a", "0CC175B9C0F1B6A831C399E269772661"},
        {"abc", "900150983CD24FB0D6963F7D28E17F72"},
        {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
        {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "D174AB98D277D9F5A5611C2C9F419D9F"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57EDF4A22BE3C955AC49DA2E2107B67A"},
        {Repeat('a', 55), "EF1772B6DFF9A122358552954AD0DF65"},
        {Repeat('a', 56), "3B0C8AC703F828B04C6C197006D17218"},
        {Repeat('a', 63), "B06521F39153D618550606BE297466D5"},
        {Repeat('a', 64), "014842D480B571495A4A0363793F7367"},
        {Repeat('a', 65), "C743A45E0D2E6A95CB859ADAE0248435"},
        {Repeat('a', 119), "8A7BD0732ED6A28CE75F6DABC90E1613"},
        {Repeat('a', 120), "5F61C0CCAD4CAC44C75FF505E1F1E537"},
    };
}

TEST(MD5, StandardVectorsAndPaddingBoundaries)
{
    for (MD5Case const& c : Cases())
        EXPECT_EQ(ComputeMD5(c.message.data(), c.message.size()).ToString(), c.digest) << c.message.size();
}

TEST(MD5, PiecewiseUpdatesAndReuseGiveTheOneShotDigest)
{
    std::string message;
    for (int i = 0; i < 1000; ++i)
        message += static_cast<char>(i * 7 + 3);
    MD5Digest const whole = ComputeMD5(message.data(), message.size());

    MD5 context;
    for (size_t piece : {1u, 63u, 64u, 65u, 7u}) {
        // Fed twice through one context: Final must leave it as new.
        for (int round = 0; round < 2; ++round) {
            for (size_t at = 0; at < message.size(); at += piece)
                context.Update(message.data() + at, std::min(piece, message.size() - at));
            context.Update(nullptr, 0);
            MD5Digest digest;
            context.Final(digest);
            EXPECT_EQ(digest, whole) << "pieces of " << piece << ", round " << round;
        }
    }
}

TEST(MD5, DigestWordsHoldTheBytesInOrder)
{
    MD5Digest const digest = ComputeMD5("abc", 3);
    uint8_t bytes[16];
    digest.GetBytes(bytes);
    EXPECT_EQ(bytes[0], 0x90);
    EXPECT_EQ(bytes[15], 0x72);
    EXPECT_EQ(digest.words[0], 0x98500190u);
    // The words' memory is the digest's bytes, as property streams store it.
    EXPECT_EQ(std::memcmp(digest.words, bytes, 16), 0);
}

} // namespace
} // namespace GAME
