/*
 * Stores trigger tokens in memory streams and reads them back, and compares tokens by name. In the
 * property streams a token is a block with its name and a count of file references, and
 * StreamProperties handles both directions depending on the stream it is given. The reader's
 * position and mismatch state show whether the whole token was passed. The checked streams have
 * separate write and read methods.
 */
#include "resources/TriggerToken.h"

#include "resources/CheckedReader.h"
#include "resources/CheckedWriter.h"
#include "resources/IOStreamRead.h"
#include "resources/IOStreamWrite.h"
#include "tests/support/PropertyStreamFixture.h"
#include "tests/support/WrittenBytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace GAME {
namespace {

using Bytes = std::vector<uint8_t>;

using Test::WrittenBytes;

TEST(TriggerToken, StreamsItsNameAndAFileReferenceCountOfZero)
{
    TriggerToken token("DoorTrigger");
    IOStreamWrite writer(nullptr, IOStream::IOSTREAM_MEMORY, 0);
    token.StreamProperties(&writer);
    Bytes const bytes = WrittenBytes(writer);

    IOStreamRead reader(bytes.data(), bytes.size());
    TriggerToken read;
    read.StreamProperties(&reader);
    EXPECT_EQ(read.GetName(), "DoorTrigger");
    EXPECT_TRUE(read == token);
    // Reaching the end shows that the count was consumed too, not just the name.
    EXPECT_EQ(reader.GetPosition(), bytes.size());

    // The count is in the data, as 0.
    IOStreamRead raw(bytes.data(), bytes.size());
    std::string name;
    // Starting at -1 makes sure that the 0 below comes from the data.
    int count = -1;
    // Reading by hand has to follow the token's own order: block, name, count.
    raw.BeginBlock();
    raw.StreamPropertyEx("name", name);
    EXPECT_TRUE(raw.StreamPropertyEx("fileReferenceCount", count));
    EXPECT_EQ(count, 0);
}

TEST(TriggerToken, FileReferencesInTheDataAreReadPast)
{
    Bytes bytes = GAME::Test::WriteTokenWithFileReferences("Lever");
    // Another entry after the token's block must still be reachable.
    IOStreamWrite tail(nullptr, IOStream::IOSTREAM_MEMORY, 0);
    int after = 9;
    tail.StreamPropertyEx("after", after);
    Bytes const more = WrittenBytes(tail);
    // The extra entry starts directly behind the token, so it is found only if reading the token
    // moved past all of its references.
    bytes.insert(bytes.end(), more.begin(), more.end());

    IOStreamRead reader(bytes.data(), bytes.size());
    TriggerToken token;
    token.StreamProperties(&reader);
    EXPECT_EQ(token.GetName(), "Lever");
    int readAfter = 0;
    EXPECT_TRUE(reader.StreamPropertyEx("after", readAfter));
    EXPECT_EQ(readAfter, 9);
    // Stopping among the references would have put another name where "after" is asked for.
    EXPECT_FALSE(reader.HasMismatch());
}

TEST(TriggerToken, AHostileCountOverAShortBufferEndsAtTheFirstMissingReference)
{
    IOStreamWrite writer(nullptr, IOStream::IOSTREAM_MEMORY, 0);
    std::string name = "Trap";
    int count = 1000000;
    writer.BeginBlock();
    writer.StreamPropertyEx("name", name);
    // No reference follows and the block is not ended, so the data stops right behind the count.
    writer.StreamPropertyEx("fileReferenceCount", count);
    Bytes const bytes = WrittenBytes(writer);

    // One reference asked for, not a million: the mismatch is the first.
    IOStreamRead reader(bytes.data(), bytes.size());
    TriggerToken token;
    token.StreamProperties(&reader);
    // The name comes before the count and stays read, although the references are missing.
    EXPECT_EQ(token.GetName(), "Trap");
    EXPECT_EQ(reader.GetMismatchWanted(), "fileReference");
    EXPECT_EQ(reader.GetPosition(), bytes.size());
}

TEST(TriggerToken, NamesDifferingOnlyInCaseAreNotEqual)
{
    EXPECT_FALSE(TriggerToken("Gate") == TriggerToken("gate"));
    // The comparison covers the whole name exactly, so a trailing space counts as well.
    EXPECT_FALSE(TriggerToken("Gate") == TriggerToken("Gate "));
    TriggerToken const copy(TriggerToken("Gate"));
    EXPECT_TRUE(copy == TriggerToken("Gate"));
    EXPECT_TRUE(TriggerToken() == TriggerToken(""));
}

TEST(TriggerToken, TheCheckedStreamsCarryTheName)
{
    CheckedWriter writer(GAME::Test::TestCheckedTable(), GAME::Test::kTestCheckedState, 0);
    TriggerToken("Bridge").WriteProperties(writer);
    // Two tokens stand back to back, so the second reads correctly only if the first consumed
    // exactly its own bytes.
    TriggerToken("").WriteProperties(writer);
    CheckedReader reader(GAME::Test::TestCheckedTable(), GAME::Test::kTestCheckedState, writer.GetBuffer(),
                         writer.GetLength());
    // The old names show that an empty name in the stream replaces what was there.
    TriggerToken first("old"), second("old");
    first.ReadProperties(reader);
    second.ReadProperties(reader);
    EXPECT_EQ(first.GetName(), "Bridge");
    EXPECT_EQ(second.GetName(), "");
    EXPECT_FALSE(reader.HasFailed());
}

} // namespace
} // namespace GAME
