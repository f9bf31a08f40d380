/*
 * Loads a table of unique strings from its binary form and looks texts up by index and indexes up
 * by text. TableBytes builds the input, ReadTable replaces the table's contents with it, and the
 * tests then query the result. Lookups by character pointer also use a cache keyed by address,
 * which has to notice when a buffer at a known address holds a different text. The last test runs
 * such lookups from several threads on one table.
 */
#include "resources/StringTable.h"

#include "core/BinaryReader.h"
#include "core/BinaryWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace GAME {
namespace {

// The binary form with these length words and texts; a text is written after
// its length only when the length matches it.
std::vector<uint8_t> TableBytes(uint32_t count, std::vector<std::pair<uint32_t, std::string>> const& entries)
{
    BinaryWriter writer(0);
    writer.WriteUInt32(count);
    for (auto const& [length, text] : entries) {
        // Length and text are written as given, without comparing them, so a test can make them
        // disagree: {50, "short"} gives the word 50 followed by five bytes.
        writer.WriteUInt32(length);
        writer.WriteBytes(text.data(), text.size());
    }
    return std::vector<uint8_t>(writer.GetBuffer(), writer.GetBuffer() + writer.GetLength());
}

void ReadTable(StringTable& table, std::vector<uint8_t> const& bytes)
{
    BinaryReader reader(bytes.data(), bytes.size());
    table.Read(reader);
}

TEST(StringTable, ReadDropsRepeatedTextsAndClosesUpTheIndexes)
{
    StringTable table;
    ReadTable(table, TableBytes(4, {{1, "a"}, {1, "b"}, {1, "a"}, {1, "c"}}));
    // The second "a", at place 2, gets no slot, so "c" moves from place 3 to index 2. Places in
    // the data are therefore not usable as indexes.
    ASSERT_EQ(table.GetNumStrings(), 3);
    EXPECT_EQ(table.IndexOf(std::string("a")), 0);
    EXPECT_EQ(table.IndexOf(std::string("b")), 1);
    EXPECT_EQ(table.IndexOf(std::string("c")), 2) << "one lower than its place in the file";
    EXPECT_STREQ(table.GetString(2), "c");
    // Valid indexes are 0 to 2. Either side of that range gives null, which keeps it distinct from
    // an empty string.
    EXPECT_EQ(table.GetString(3), nullptr);
    EXPECT_EQ(table.GetString(-1), nullptr);
}

TEST(StringTable, DamagedLengthsAreConsumedAndReadingGoesOn)
{
    StringTable table;
    // The over-long length is followed by what would have been its text; the
    // reader goes on with the word right after the length.
    ReadTable(table, TableBytes(3, {{1, "a"}, {0x100001, ""}, {2, "bc"}}));
    EXPECT_EQ(table.GetNumStrings(), 2);
    EXPECT_EQ(table.IndexOf(std::string("bc")), 1);

    // A length past the end of the data, then nothing: the table keeps what it had.
    ReadTable(table, TableBytes(2, {{1, "x"}, {50, "short"}}));
    // The length 50 exceeds the five bytes left, and the entry is dropped instead of being kept as
    // a shorter text.
    EXPECT_EQ(table.GetNumStrings(), 1);
    EXPECT_EQ(table.IndexOf(std::string("x")), 0);
    EXPECT_EQ(table.IndexOf(std::string("a")), -1) << "Read replaces the whole table";

    // A count far beyond the data ends with the data.
    ReadTable(table, TableBytes(0xffffffffu, {{1, "y"}}));
    // The end of the data has to stop the loop; going by the count alone would mean more than four
    // billion rounds.
    EXPECT_EQ(table.GetNumStrings(), 1);
    EXPECT_EQ(table.IndexOf("y"), 0);
}

TEST(StringTable, AddKeepsIndexesAndRefusesPresentTexts)
{
    StringTable table;
    EXPECT_TRUE(table.Add("first"));
    EXPECT_TRUE(table.Add(""));
    // A refused Add leaves the existing entry at index 0 and uses up no index.
    EXPECT_FALSE(table.Add("first"));
    EXPECT_EQ(table.GetNumStrings(), 2);
    EXPECT_EQ(table.IndexOf(std::string("")), 1) << "the empty string is a member";

    BinaryWriter writer(0);
    // Writing keeps index order, so the copy gives the same indexes. The empty text must survive
    // as an entry of length zero and not be taken for damage.
    table.Write(&writer);
    StringTable copy;
    BinaryReader reader(writer.GetBuffer(), writer.GetLength());
    copy.Read(reader);
    EXPECT_EQ(copy.GetNumStrings(), 2);
    EXPECT_EQ(copy.IndexOf("first"), 0);
    EXPECT_EQ(copy.IndexOf(""), 1);
}

TEST(StringTable, AddressCacheFollowsReusedBuffersAndSkipsAbsentTexts)
{
    StringTable table;
    ReadTable(
        table,
        TableBytes(8, {{5, "alpha"}, {4, "beta"}, {5, "gamma"}, {5, "delta"}, {1, "e"}, {1, "f"}, {1, "g"}, {1, "h"}}));
    static char const constant[] = "gamma";
    EXPECT_EQ(table.IndexOf(constant), 2);
    // The second lookup comes from the same address and reuses its node, so the count stays at 1.
    EXPECT_EQ(table.IndexOf(constant), 2);
    EXPECT_EQ(table.GetNumCachedAddresses(), 1u);

    char buffer[16];
    std::strcpy(buffer, "beta");
    EXPECT_EQ(table.IndexOf(buffer), 1);
    std::strcpy(buffer, "delta");
    // An answer taken from the address alone would still be 1, the index of "beta".
    EXPECT_EQ(table.IndexOf(buffer), 3) << "the address now holds another text";
    std::strcpy(buffer, "omega");
    EXPECT_EQ(table.IndexOf(buffer), -1);
    std::strcpy(buffer, "delta");
    EXPECT_EQ(table.IndexOf(buffer), 3);
    // Four lookups through the buffer share one node, which is updated in place. Together with the
    // node for the constant that makes two.
    EXPECT_EQ(table.GetNumCachedAddresses(), 2u);

    char const absent[] = "missing";
    EXPECT_EQ(table.IndexOf(absent), -1);
    EXPECT_EQ(table.GetNumCachedAddresses(), 2u) << "an absent text adds no node";
}

TEST(StringTable, LookupsWorkWithoutCacheRoom)
{
    StringTable never;
    // Add sets up no buckets, so the lookup has to find the text without the cache.
    never.Add("x");
    EXPECT_EQ(never.IndexOf("x"), 0) << "a table that was never read has no buckets";

    StringTable single;
    ReadTable(single, TableBytes(1, {{3, "one"}}));
    static char const one[] = "one";
    EXPECT_EQ(single.IndexOf(one), 0);
    EXPECT_EQ(single.IndexOf(one), 0);
    EXPECT_EQ(single.GetNumCachedAddresses(), 1u) << "the node array grows from nothing";
}

TEST(StringTable, ConcurrentLookupsGiveEveryTextItsIndex)
{
    std::vector<std::string> texts;
    std::vector<std::pair<uint32_t, std::string>> entries;
    for (int i = 0; i < 500; ++i) {
        // All texts differ, so none is dropped on reading and text i has index i.
        texts.push_back("records/field" + std::to_string(i));
        entries.emplace_back(static_cast<uint32_t>(texts.back().size()), texts.back());
    }
    StringTable table;
    ReadTable(table, TableBytes(static_cast<uint32_t>(texts.size()), entries));

    // Shared addresses (the texts themselves) and per-thread buffers rewritten
    // with another text every time, so threads both hit and replace nodes.
    std::vector<int> failures(8, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // The thread number is captured by value because the loop goes on changing it. The rest is
        // captured by reference and must outlive the threads, which the joins below ensure.
        threads.emplace_back([&, t] {
            char buffer[64];
            for (int round = 0; round < 20; ++round) {
                for (int i = 0; i < 500; ++i) {
                    // 7 and 500 share no factor, so every round visits each text once, in an order
                    // shifted by thread and round. For i = 3, t = 2 and round 1 the index is 24.
                    int const wanted = (i * 7 + t + round) % 500;
                    if (table.IndexOf(texts[wanted].c_str()) != wanted)
                        ++failures[t];
                    // The longest text, "records/field499", takes 17 bytes with its terminator.
                    // Index 499 wraps round to 0.
                    std::strcpy(buffer, texts[(wanted + 1) % 500].c_str());
                    if (table.IndexOf(buffer) != (wanted + 1) % 500)
                        ++failures[t];
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(failures[t], 0) << "thread " << t;
}

} // namespace
} // namespace GAME
