/*
 * Writes registered variables in the compact and verbose binary forms and reads them back, whole,
 * cut short or damaged. In the usual path variables are registered with a serializer, Serialize
 * leaves out those equal to the record, and Deserialize on another serializer fills the variables
 * registered there. The compact form identifies a property by its registration position, so both
 * sides must register in the same order; the verbose form carries names and sizes. Tests built on
 * SerializerForms run once per form, while the plain ones feed one form or use the stream
 * operators.
 */
#include "resources/Serializer.h"

#include "core/BasicTextParser.h"
#include "core/BinaryReader.h"
#include "core/BinaryWriter.h"
#include "resources/LoadTable.h"
#include "tests/support/SerializerFixture.h"
#include "tests/support/WrittenBytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace GAME {
namespace {

using GAME::Test::SampleState;
using Test::WrittenBytes;

// Reads `bytes` (from a block of exactly their size) into `state`.
void ReadInto(SampleState& state, std::vector<uint8_t> const& bytes, bool compact)
{
    Serializer serializer;
    // Registration must come before Deserialize: it supplies the names and positions that the
    // stream's entries are matched against.
    state.Register(serializer);
    BinaryReader reader{std::vector<uint8_t>(bytes)};
    serializer.Deserialize(&reader, compact);
}

class SerializerForms : public testing::TestWithParam<bool>
{
protected:
    bool Compact() const { return GetParam(); }
};

// The lambda turns the parameter into the suffix of the test name, Compact for true and Verbose
// for false.
INSTANTIATE_TEST_SUITE_P(Serializer, SerializerForms, testing::Values(true, false),
                         [](auto const& info) { return info.param ? "Compact" : "Verbose"; });

TEST_P(SerializerForms, StateEqualToItsRecordWritesOnlyTheTerminator)
{
    LoadTable record;
    GAME::Test::FillSampleRecord(record);
    // A default SampleState has to agree with FillSampleRecord in every property; a default
    // changed on one side alone puts an entry before the terminator.
    SampleState state;
    Serializer serializer;
    state.Register(serializer);
    BinaryWriter writer(0);
    serializer.Serialize(record, &writer, Compact());
    // The compact terminator is the 16-bit word 0xDEAD, low byte first. The verbose one is the
    // string XXDoneXX behind its 32-bit length, 4 + 8 = 12 bytes.
    if (Compact())
        EXPECT_EQ(WrittenBytes(writer), (std::vector<uint8_t>{0xAD, 0xDE}));
    else
        EXPECT_EQ(WrittenBytes(writer), (std::vector<uint8_t>{8, 0, 0, 0, 'X', 'X', 'D', 'o', 'n', 'e', 'X', 'X'}));
}

TEST_P(SerializerForms, ChangedPropertiesRoundTrip)
{
    std::vector<uint8_t> const bytes = GAME::Test::WriteChangedSampleState(Compact());
    // The reading side starts from defaults, so any property that differs in the changed state
    // must have come from the stream.
    SampleState read;
    ReadInto(read, bytes, Compact());
    EXPECT_EQ(read, GAME::Test::ChangedSampleState());
}

TEST_P(SerializerForms, AStreamCutAnywhereStopsWithEveryVariableWholeOrUnchanged)
{
    std::vector<uint8_t> const bytes = GAME::Test::WriteChangedSampleState(Compact());
    SampleState const before;
    SampleState const written = GAME::Test::ChangedSampleState();
    // Every proper prefix is tried, from no bytes to all but the last. A half-read value would
    // match neither the default nor the written state.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        SampleState read;
        ReadInto(read, std::vector<uint8_t>(bytes.begin(), bytes.begin() + cut), Compact());
        EXPECT_TRUE(read.name == before.name || read.name == written.name) << cut;
        EXPECT_TRUE(read.level == before.level || read.level == written.level) << cut;
        EXPECT_TRUE(read.gold == before.gold || read.gold == written.gold) << cut;
        EXPECT_TRUE(read.speed == before.speed || read.speed == written.speed) << cut;
        EXPECT_TRUE(read.alive == before.alive || read.alive == written.alive) << cut;
        // A value is taken only once its last byte is there: before the
        // terminator for the last one.
        size_t const terminator = Compact() ? 2 : 12;
        // With a compact stream of 40 bytes this holds for cuts 0 to 37, where alive still lacks a
        // byte. At 38 alive is complete and may have been taken, so nothing is asserted from there
        // on.
        if (cut + terminator < bytes.size()) {
            EXPECT_EQ(read.alive, before.alive) << cut;
        }
    }
}

// Two int properties under one name, 1 and 2, written in the given form.
std::vector<uint8_t> WriteTwins(bool compact)
{
    LoadTable record;
    // The record is empty and a missing number compares as zero, so the values must be nonzero to
    // be written at all.
    int first = 1, second = 2;
    Serializer serializer;
    serializer.Register("twin", first);
    serializer.Register("twin", second);
    BinaryWriter writer(0);
    serializer.Serialize(record, &writer, compact);
    return WrittenBytes(writer);
}

TEST_P(SerializerForms, DuplicateNamesAreBothWritten)
{
    std::vector<uint8_t> const bytes = WriteTwins(Compact());
    BinaryReader reader(bytes.data(), bytes.size());
    for (int expected : {1, 2}) {
        if (Compact()) {
            // The index counts registrations from zero: value 1 stands under index 0 and value 2
            // under index 1, although the names are the same.
            EXPECT_EQ(reader.ReadUInt16(), expected - 1);
        } else {
            std::string name;
            EXPECT_TRUE(reader.ReadString(name));
            EXPECT_EQ(name, "twin");
            // The verbose form puts the value's size in bytes between name and value, 4 for an
            // int.
            EXPECT_EQ(reader.ReadUInt32(), 4u);
        }
        EXPECT_EQ(reader.ReadInt32(), expected);
    }
}

TEST(Serializer, VerboseReadingFillsTheLaterOfTwoNames)
{
    std::vector<uint8_t> const bytes = WriteTwins(false);
    int readFirst = 0, readSecond = 0;
    Serializer readerSide;
    readerSide.Register("twin", readFirst);
    readerSide.Register("twin", readSecond);
    BinaryReader reader(bytes.data(), bytes.size());
    readerSide.Deserialize(&reader, false);
    // By name the two entries cannot be told apart. Both 1 and 2 go to the variable registered
    // last, which ends at 2, and the first is never touched.
    EXPECT_EQ(readFirst, 0);
    EXPECT_EQ(readSecond, 2);
}

TEST(Serializer, VerboseReaderSkipsAPropertyItDoesNotHave)
{
    LoadTable record;
    GAME::Test::FillSampleRecord(record);
    SampleState written = GAME::Test::ChangedSampleState();
    std::string extra = "only the writer has this";
    Serializer writerSide;
    writerSide.Register("name", written.name);
    // The unknown property sits between known ones, so a skip of the wrong length would lose level
    // and everything behind it.
    writerSide.Register("extra", extra);
    writerSide.Register("level", written.level);
    writerSide.Register("gold", written.gold);
    writerSide.Register("speed", written.speed);
    writerSide.Register("alive", written.alive);
    BinaryWriter writer(0);
    writerSide.Serialize(record, &writer, false);

    SampleState read;
    ReadInto(read, WrittenBytes(writer), false);
    EXPECT_EQ(read, written);
}

TEST(Serializer, RecordComparisonUsesEachKindsGetter)
{
    // 4294967295 is -1 through GetInt; 0.1 compares as the float it reads as.
    LoadTable record;
    std::string const text = "count,-1,\nratio,0.1,\nlabel,,\nflag,0,\n";
    BasicTextParser<char> parser(text.data(), text.size());
    record.Deserialize(parser);
    unsigned int count = 0xFFFFFFFFu;
    float ratio = 0.1f;
    std::string label;
    bool flag = false;
    // The record has no entry for this one. It is still left out of the output, because zero is
    // what the missing entry reads as.
    float missing = 0.0f;
    Serializer serializer;
    serializer.Register("count", count);
    serializer.Register("ratio", ratio);
    serializer.Register("label", label);
    serializer.Register("flag", flag);
    serializer.Register("missing", missing);
    BinaryWriter writer(0);
    serializer.Serialize(record, &writer, true);
    EXPECT_EQ(WrittenBytes(writer), (std::vector<uint8_t>{0xAD, 0xDE}));
}

TEST(Serializer, UnknownCompactIndexEndsReading)
{
    BinaryWriter writer(0);
    writer.WriteUInt16(1); // level
    writer.WriteInt32(42);
    // Without knowing the property the reader cannot tell how long its value is, so it stops here.
    // The level read earlier stays.
    writer.WriteUInt16(5); // no such property
    writer.WriteUInt16(2); // gold, never reached
    writer.WriteUInt32(7);
    SampleState read;
    ReadInto(read, WrittenBytes(writer), true);
    EXPECT_EQ(read.level, 42);
    EXPECT_EQ(read.gold, SampleState().gold);
}

TEST(Serializer, OversizedCompactStringEndsReading)
{
    // Nothing says where an unread compact value ends: what follows its
    // length word is not taken for further properties.
    BinaryWriter writer(0);
    writer.WriteUInt16(0);
    // Index 0 is the name, and this length is one more than 0x100000. Had reading gone on behind
    // it, the next two writes would have set level to 42.
    writer.WriteUInt32(0x100001);
    writer.WriteUInt16(1);
    writer.WriteInt32(42);
    SampleState read;
    ReadInto(read, WrittenBytes(writer), true);
    EXPECT_EQ(read, SampleState());
}

TEST(Serializer, VerboseValueIsReadWithinItsDeclaredSize)
{
    BinaryWriter writer(0);
    writer.WriteString("name");
    // The size covers the length word and the four characters behind it, so skipping 8 bytes lands
    // on the next name.
    writer.WriteUInt32(8); // a string over the limit: skipped by its size
    writer.WriteUInt32(0x100001);
    writer.WriteUInt32(0x61616161);
    writer.WriteString("level");
    // The int takes four of the six bytes. The other two must be passed over, or 0xFFFF would
    // become part of the length of the next name.
    writer.WriteUInt32(6); // two bytes more than an int hold
    writer.WriteInt32(42);
    writer.WriteUInt16(0xFFFF);
    writer.WriteString("gold");
    writer.WriteUInt32(4);
    writer.WriteUInt32(7);
    writer.WriteString("speed");
    // The float itself is present, but the declared size decides: speed is not taken and the entry
    // for alive is not reached.
    writer.WriteUInt32(100); // more than the stream holds: reading ends
    writer.WriteFloat(9.0f);
    writer.WriteString("alive");
    writer.WriteUInt32(4);
    writer.WriteBool(false);
    SampleState read;
    ReadInto(read, WrittenBytes(writer), false);
    SampleState expected;
    expected.level = 42;
    expected.gold = 7;
    EXPECT_EQ(read, expected);
}

TEST(Serializer, StreamOperatorsWriteWithAWriterAndReadWithAReader)
{
    LoadTable record;
    std::string text = "extra";
    int number = -3;
    unsigned int word = 0x80000001u;
    float value = 2.5f;
    bool flag = true;
    Serializer out;
    BinaryWriter writer(0);
    // Nothing is registered, so this writes a bare terminator and leaves the writer attached for
    // the operators below.
    out.Serialize(record, &writer, true);
    EXPECT_FALSE(out.IsReading());
    out << text << number << word << value << flag;

    std::string readText;
    int readNumber = 0;
    unsigned int readWord = 0;
    float readValue = 0.0f;
    bool readFlag = false;
    BinaryReader reader(writer.GetBuffer(), writer.GetLength());
    Serializer in;
    // This consumes the terminator, which leaves the reader at the first value written by the
    // operators. The values carry no names, so they must be read in the order they were written.
    in.Deserialize(&reader, true);
    EXPECT_TRUE(in.IsReading());
    in << readText << readNumber << readWord << readValue << readFlag;
    EXPECT_EQ(readText, text);
    EXPECT_EQ(readNumber, number);
    EXPECT_EQ(readWord, word);
    EXPECT_EQ(readValue, value);
    EXPECT_EQ(readFlag, flag);

    // Past the end nothing changes.
    in << readNumber;
    EXPECT_EQ(readNumber, number);
    EXPECT_TRUE(reader.HasOverrun());
}

} // namespace
} // namespace GAME
