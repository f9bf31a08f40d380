/*
 * Checks the property reader against bytes that are either produced by the matching writer or
 * built by hand when a malformed or unusual layout is needed. An entry is a four-byte name length,
 * the name and then the value, and the reader takes an entry only when the name asked for is the
 * one at its cursor. Most tests therefore watch three things together: the returned flag, the
 * target variable and the cursor position. Later tests open the same data through the other
 * sources, a memory path, a disk file and the engine's file system, where they also count how
 * often the opened file is closed.
 */
#include "resources/IOStreamRead.h"

#include "resources/FileSystem.h"
#include "resources/IOStreamWrite.h"
#include "tests/support/FileContents.h"
#include "tests/support/PropertyStreamFixture.h"
#include "tests/support/RecordingEngine.h"
#include "tests/support/TempDir.h"
#include "tests/support/WrittenBytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace GAME {
namespace {

using Bytes = std::vector<uint8_t>;
using GAME::Test::StreamSample;

using Test::WrittenBytes;

// Emits the lowest byte first by shifting, so the result does not depend on the host's byte order:
// 0x100 becomes 0, 1, 0, 0.
void AppendUInt32(Bytes& bytes, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<uint8_t>(value >> shift));
}

// A name entry whose value the caller appends.
Bytes NameEntry(std::string const& name)
{
    Bytes bytes;
    // The length counts the name's characters without a terminator, so "on" gives 2, 0, 0, 0, 'o',
    // 'n'.
    AppendUInt32(bytes, static_cast<uint32_t>(name.size()));
    bytes.insert(bytes.end(), name.begin(), name.end());
    return bytes;
}

// Builds input through the real writer, one entry per pair in list order. A one-letter name gives
// 4 + 1 + 4 = 9 bytes, which is how the positions expected in the tests can be worked out.
Bytes WriteInts(std::vector<std::pair<char const*, int>> const& properties)
{
    IOStreamWrite stream(nullptr, IOStream::IOSTREAM_MEMORY, 0);
    // The binding copies each pair, so value is a modifiable int although the list itself is
    // const.
    for (auto [name, value] : properties)
        stream.StreamPropertyEx(name, value);
    return WrittenBytes(stream);
}

TEST(IOStreamRead, ReadsBackEveryTypeOfTheSample)
{
    StreamSample const written = GAME::Test::ChangedStreamSample();
    Bytes const bytes = GAME::Test::WriteStreamSample(written);
    IOStreamRead stream(bytes.data(), bytes.size());
    EXPECT_TRUE(stream.IsReading());
    EXPECT_TRUE(stream.IsValid());
    StreamSample read;
    read.Stream(&stream);
    EXPECT_EQ(read, written);
    // Reaching the exact end shows that the closing block marker was consumed too, not just the
    // values.
    EXPECT_EQ(stream.GetPosition(), bytes.size());
    EXPECT_FALSE(stream.HasMismatch());
    EXPECT_FALSE(stream.HasRefusedValue());

    // A second pass reads the same.
    stream.Rewind();
    // A fresh sample is needed here: reading into the first one would pass even if the second pass
    // delivered nothing.
    StreamSample again;
    again.Stream(&stream);
    EXPECT_EQ(again, written);
}

// Each entry here is 9 bytes. After "a" the cursor is at 9; asking for "x" finds "b" there, fails
// and leaves the cursor at 9, so the following request for "b" still succeeds. Optional properties
// depend on this.
TEST(IOStreamRead, APropertyTheDataLacksKeepsItsValueAndTheFirstMismatchIsKept)
{
    Bytes const bytes = WriteInts({{"a", 1}, {"b", 2}, {"c", 3}});
    IOStreamRead stream(bytes.data(), bytes.size());
    // The two names absent from the data start at -1, so an untouched variable can be told from
    // one that was zeroed.
    int a = 0, x = -1, b = 0, c = 0, y = -1;
    EXPECT_TRUE(stream.StreamPropertyEx("a", a));
    EXPECT_FALSE(stream.StreamPropertyEx("x", x));
    EXPECT_TRUE(stream.StreamPropertyEx("b", b));
    EXPECT_TRUE(stream.StreamPropertyEx("c", c));
    // At the end of the data nothing matches; only the first mismatch stays.
    EXPECT_FALSE(stream.StreamPropertyEx("y", y));
    EXPECT_EQ(a, 1);
    EXPECT_EQ(x, -1);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(c, 3);
    EXPECT_EQ(y, -1);
    EXPECT_TRUE(stream.HasMismatch());
    EXPECT_EQ(stream.GetMismatchWanted(), "x");
    EXPECT_EQ(stream.GetMismatchFound(), "b");
    // A name that does not match and a value that is turned down are recorded separately; only the
    // first has happened here.
    EXPECT_FALSE(stream.HasRefusedValue());
}

TEST(IOStreamRead, NamesMatchByLengthAndBytes)
{
    Bytes const bytes = WriteInts({{"hp", 5}});
    // In turn: a prefix, a longer name, another case, the same length with one different byte, and
    // a zero-length name.
    for (char const* other : {"h", "hpx", "HP", "hq", ""}) {
        // Each name gets its own stream because the first mismatch is kept, and a shared one would
        // go on reporting the earliest attempt.
        IOStreamRead stream(bytes.data(), bytes.size());
        int value = 0;
        EXPECT_FALSE(stream.StreamPropertyEx(other, value)) << other;
        EXPECT_EQ(stream.GetPosition(), 0u) << other;
        EXPECT_EQ(stream.GetMismatchFound(), "hp") << other;
    }
}

// Only "first" is read, so EndBlock has two nested blocks and "last" still ahead of it. It has to
// pair each inner begin with its own end; stopping at the first end marker would leave the cursor
// inside the outer block, and "after" would not match.
TEST(IOStreamRead, EndBlockSkipsWhatWasNotReadOfTheBlockAndItsInnerBlocks)
{
    IOStreamWrite writer(nullptr, IOStream::IOSTREAM_MEMORY, 0);
    int first = 1, deep = 2, deeper = 3, last = 4, after = 5;
    writer.BeginBlock();
    writer.StreamPropertyEx("first", first);
    writer.BeginBlock();
    writer.StreamPropertyEx("deep", deep);
    writer.BeginBlock();
    writer.StreamPropertyEx("deeper", deeper);
    writer.EndBlock();
    writer.EndBlock();
    writer.StreamPropertyEx("last", last);
    writer.EndBlock();
    writer.StreamPropertyEx("after", after);
    Bytes const bytes = WrittenBytes(writer);

    IOStreamRead stream(bytes.data(), bytes.size());
    int read = 0, readAfter = 0;
    stream.BeginBlock();
    EXPECT_TRUE(stream.StreamPropertyEx("first", read));
    stream.EndBlock();
    EXPECT_TRUE(stream.StreamPropertyEx("after", readAfter));
    EXPECT_EQ(read, 1);
    EXPECT_EQ(readAfter, 5);
    EXPECT_EQ(stream.GetPosition(), bytes.size());
}

// A begin marker that is absent is tolerated: the cursor stays at 0 and, unlike a failed property,
// no mismatch is recorded, so data stored without blocks can still be read.
TEST(IOStreamRead, AMissingBeginBlockConsumesNothing)
{
    Bytes const bytes = WriteInts({{"hp", 5}});
    IOStreamRead stream(bytes.data(), bytes.size());
    stream.BeginBlock();
    EXPECT_EQ(stream.GetPosition(), 0u);
    EXPECT_FALSE(stream.HasMismatch());
    int hp = 0;
    EXPECT_TRUE(stream.StreamPropertyEx("hp", hp));
    EXPECT_EQ(hp, 5);
}

TEST(IOStreamRead, EndBlockWithoutAnEndStopsAtTheEndOfTheData)
{
    IOStreamWrite writer(nullptr, IOStream::IOSTREAM_MEMORY, 0);
    int hp = 5;
    writer.BeginBlock();
    writer.StreamPropertyEx("hp", hp);
    // This pair closes only itself, and the outer block never gets an end marker. The data is 19 +
    // 10 + 19 + 17 = 65 bytes, and the reader's EndBlock must not accept the inner end as its own.
    writer.BeginBlock();
    writer.EndBlock();
    Bytes const bytes = WrittenBytes(writer);
    IOStreamRead stream(bytes.data(), bytes.size());
    stream.BeginBlock();
    stream.EndBlock();
    EXPECT_EQ(stream.GetPosition(), bytes.size());
    int value = -1;
    EXPECT_FALSE(stream.StreamPropertyEx("hp", value));
    EXPECT_EQ(value, -1);
}

TEST(IOStreamRead, BoolsAreFourBytesAndAnyNonZeroWordIsTrue)
{
    Bytes bytes = NameEntry("on");
    // Stored as 0, 1, 0, 0, so a reader that looked at the first byte alone would get false.
    AppendUInt32(bytes, 0x100);
    Bytes const tail = NameEntry("off");
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    AppendUInt32(bytes, 0);
    IOStreamRead stream(bytes.data(), bytes.size());
    // Both start at the opposite of the expected value, so a read that changed nothing would be
    // noticed.
    bool on = false, off = true;
    EXPECT_TRUE(stream.StreamPropertyEx("on", on));
    EXPECT_TRUE(stream.StreamPropertyEx("off", off));
    EXPECT_TRUE(on);
    EXPECT_FALSE(off);
    EXPECT_EQ(stream.GetPosition(), bytes.size());
}

TEST(IOStreamRead, AStringBeyondTheLimitOrTheDataIsRefusedAndRemembered)
{
    // A row pairs the length the entry claims with the number of bytes that really follow it.
    struct Case
    {
        char const* what;
        uint32_t length;
        size_t present;
    };
    // Each row can fail for one reason only. The first is a single byte over the limit but has all
    // its data; the second is far below the limit but one byte short.
    Case const cases[] = {
        {"above 0x100000, all there", 0x100001, 0x100001},
        {"within the limit, past the end", 100, 99},
    };
    for (Case const& c : cases) {
        Bytes bytes = NameEntry("s");
        AppendUInt32(bytes, c.length);
        bytes.resize(bytes.size() + c.present, 'x');
        IOStreamRead stream(bytes.data(), bytes.size());
        std::string text = "unchanged";
        EXPECT_FALSE(stream.StreamPropertyEx("s", text)) << c.what;
        EXPECT_EQ(text, "unchanged") << c.what;
        // The cursor stays after the length field, as stored streams expect.
        EXPECT_EQ(stream.GetPosition(), 9u) << c.what;
        EXPECT_TRUE(stream.HasRefusedValue()) << c.what;
        EXPECT_EQ(stream.GetRefusedProperty(), "s") << c.what;
        // The cursor now stands on the refused text, so the next four bytes, "xxxx", are taken as
        // a name length of 0x78787878. Nothing can match that, and properties after a refused
        // string keep their values.
        int next = -1;
        EXPECT_FALSE(stream.StreamPropertyEx("next", next)) << c.what;
        EXPECT_EQ(next, -1) << c.what;
    }
}

TEST(IOStreamRead, AWideCountIsBoundByTheBytesLeftOnly)
{
    // A hostile count over a few bytes: refused, nothing read past the end.
    Bytes bytes = NameEntry("w");
    // The count claims 4294967295 units while the four bytes that follow hold two.
    AppendUInt32(bytes, 0xFFFFFFFFu);
    bytes.insert(bytes.end(), {'a', 0, 'b', 0});
    IOStreamRead hostile(bytes.data(), bytes.size());
    std::wstring text = L"unchanged";
    EXPECT_FALSE(hostile.StreamPropertyEx("w", text));
    EXPECT_EQ(text, L"unchanged");
    // Four bytes of name length, one of name and four of count: the cursor rests after the count,
    // as it does for narrow strings.
    EXPECT_EQ(hostile.GetPosition(), 9u);
    EXPECT_EQ(hostile.GetRefusedProperty(), "w");

    // Wide strings have no limit of their own: more than 0x100000 units read.
    IOStreamWrite writer(nullptr, IOStream::IOSTREAM_MEMORY, 0);
    // One unit more than a narrow string may have. Each character here is a single two-byte unit,
    // so the text alone takes 2097154 bytes.
    std::wstring longText(0x100001, L'\u00e9');
    writer.StreamPropertyEx("w", longText);
    Bytes const written = WrittenBytes(writer);
    IOStreamRead stream(written.data(), written.size());
    std::wstring read;
    EXPECT_TRUE(stream.StreamPropertyEx("w", read));
    EXPECT_EQ(read, longText);
}

// Every property of a sample read from a stream cut short either took its
// written value or kept its default; no read goes past the cut.
TEST(IOStreamRead, AStreamCutAtAnyByteReadsWhatIsWhole)
{
    StreamSample const written = GAME::Test::ChangedStreamSample();
    Bytes const whole = GAME::Test::WriteStreamSample(written);
    StreamSample const defaults;
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        // Copying the prefix, rather than passing a shorter length over the whole buffer, means
        // the bytes after the cut are not there to be read. At cut 0 the vector is empty and
        // data() may be null.
        Bytes const bytes(whole.begin(), whole.begin() + cut);
        IOStreamRead stream(bytes.data(), bytes.size());
        StreamSample read;
        read.Stream(&stream);
        ASSERT_LE(stream.GetPosition(), cut);
        // Only the outer block's "end_block" entry (17 bytes) may be missing
        // for the whole sample to arrive.
        if (cut < whole.size() - 17) {
            // The end marker is 4 + 9 + 4 = 17 bytes. Any cut before it removes part of a
            // property, so at least one field must still have its default.
            EXPECT_NE(read, written) << cut;
        }
        // A value either arrived or not at all.
        EXPECT_TRUE(read.title == defaults.title || read.title == written.title) << cut;
        EXPECT_TRUE(read.label == defaults.label || read.label == written.label) << cut;
        EXPECT_TRUE(read.coords == defaults.coords || read.coords == written.coords) << cut;
        EXPECT_TRUE(read.frame == defaults.frame || read.frame == written.frame) << cut;
        EXPECT_TRUE(read.id == defaults.id || read.id == written.id) << cut;
        EXPECT_TRUE(read.digest == defaults.digest || read.digest == written.digest) << cut;
        EXPECT_TRUE(read.level == defaults.level || read.level == written.level) << cut;
    }
}

// Here the third argument is the data's size and the pointer is passed as a path. IsValid stays
// false for this form, although properties read normally, while the constructor taking bytes and a
// size reports true; callers cannot use IsValid to tell whether such a stream has data.
TEST(IOStreamRead, AMemoryPathStreamHasDataButIsNotValid)
{
    Bytes const bytes = WriteInts({{"hp", 5}});
    IOStreamRead stream(reinterpret_cast<char const*>(bytes.data()), IOStream::IOSTREAM_MEMORY, bytes.size());
    EXPECT_FALSE(stream.IsValid());
    EXPECT_EQ(stream.GetFileLength(), bytes.size());
    // The stream reads the caller's buffer in place, so that buffer has to outlive it.
    EXPECT_EQ(stream.GetFileBuffer(), bytes.data());
    int hp = 0;
    EXPECT_TRUE(stream.StreamPropertyEx("hp", hp));
    EXPECT_EQ(hp, 5);
    EXPECT_TRUE(stream.Shutdown());
}

TEST(IOStreamRead, DiskFilesReadWholeAndMissingOrEmptyOnesAreNotValid)
{
    GAME::Test::TempDir folder;
    std::string const path = folder.File("state.bin");
    StreamSample const written = GAME::Test::ChangedStreamSample();
    IOStreamWrite writer(path.c_str(), IOStream::IOSTREAM_DISK_FILE, 0);
    // Stream fills the sample when reading and so needs a modifiable object, even though this call
    // only writes.
    StreamSample copy = written;
    copy.Stream(&writer);
    // The file appears on disk only at Shutdown, so this has to succeed before the reader opens
    // the path.
    ASSERT_TRUE(writer.Shutdown());

    IOStreamRead stream(path.c_str(), IOStream::IOSTREAM_DISK_FILE, 0);
    ASSERT_TRUE(stream.IsValid());
    StreamSample read;
    read.Stream(&stream);
    EXPECT_EQ(read, written);
    EXPECT_TRUE(stream.Shutdown());

    ASSERT_TRUE(GAME::Test::WriteFileContents(folder.File("empty.bin"), std::string()));
    // An absent file and an empty one look the same to the caller: not valid, length 0, and each
    // property keeps its value.
    for (char const* name : {"missing.bin", "empty.bin"}) {
        IOStreamRead other(folder.File(name).c_str(), IOStream::IOSTREAM_DISK_FILE, 0);
        EXPECT_FALSE(other.IsValid()) << name;
        EXPECT_EQ(other.GetFileLength(), 0u) << name;
        int hp = -1;
        EXPECT_FALSE(other.StreamPropertyEx("hp", hp)) << name;
        EXPECT_EQ(hp, -1) << name;
    }
}

// Counts the files it closes.
class CountingFileSystem : public FileSystem
{
public:
    void CloseFile(File*& file) override
    {
        // A null pointer means nothing was open, so it is not counted. The test comes before the
        // base call, which receives the pointer by reference and could change it.
        if (file != nullptr)
            ++closed;
        FileSystem::CloseFile(file);
    }
    int closed = 0;
};

// Connects an engine, a counting file system and a temporary folder that serves as its only
// source. Members are destroyed in reverse order, so the folder outlasts the file system that
// reads from it.
class IOStreamReadFileSystem : public ::testing::Test
{
protected:
    IOStreamReadFileSystem()
    {
        m_engine.SetFileSystem(&m_fileSystem);
        m_fileSystem.AddSource(FileSystem::PARTITION_MAIN, m_folder.Path().string().c_str(), nullptr, false, false,
                               false);
    }
    // The file system is destroyed before the engine, so the engine must drop its pointer first.
    ~IOStreamReadFileSystem() override { m_engine.SetFileSystem(nullptr); }

    GAME::Test::TempDir m_folder;
    GAME::Test::RecordingEngine m_engine;
    CountingFileSystem m_fileSystem;
};

// Type 0 writes in the current folder and reads through the file system,
// here a source on that same folder.
TEST_F(IOStreamReadFileSystem, ReadsWhatAFileSystemStreamWroteInTheCurrentFolder)
{
    StreamSample const written = GAME::Test::ChangedStreamSample();
    std::filesystem::create_directory(m_folder.Path() / "saves");
    {
        // The guard covers the write alone; the read further down has to find the file through the
        // source.
        GAME::Test::WorkingFolder const inFolder(m_folder.Path());
        IOStreamWrite writer("saves/state.bin", IOStream::IOSTREAM_FILE_SYSTEM, 0);
        StreamSample copy = written;
        copy.Stream(&writer);
        ASSERT_TRUE(writer.Shutdown());
    }
    Bytes const bytes = GAME::Test::WriteStreamSample(written);
    EXPECT_EQ(GAME::Test::ReadFileContents(m_folder.File("saves/state.bin")), std::string(bytes.begin(), bytes.end()));

    // The backslash and the capitals differ from the written name on purpose: the lookup must
    // still find saves/state.bin.
    IOStreamRead stream("Saves\\State.bin", IOStream::IOSTREAM_FILE_SYSTEM, 0);
    ASSERT_TRUE(stream.IsValid());
    EXPECT_EQ(stream.GetFileLength(), bytes.size());
    StreamSample read;
    read.Stream(&stream);
    EXPECT_EQ(read, written);
    EXPECT_TRUE(stream.Shutdown());
    EXPECT_EQ(m_fileSystem.closed, 1);
    EXPECT_EQ(stream.GetFileBuffer(), nullptr);

    IOStreamRead missing("saves/missing.bin", IOStream::IOSTREAM_FILE_SYSTEM, 0);
    EXPECT_FALSE(missing.IsValid());
    // The count is still 1, because a file that was not found leaves nothing to close.
    EXPECT_EQ(m_fileSystem.closed, 1);
}

TEST_F(IOStreamReadFileSystem, AStreamNotShutDownClosesItsFileWhenDestroyed)
{
    ASSERT_TRUE(GAME::Test::WriteFileContents(m_folder.File("state.bin"), WriteInts({{"hp", 5}})));
    {
        IOStreamRead stream("state.bin", IOStream::IOSTREAM_FILE_SYSTEM, 0);
        ASSERT_TRUE(stream.IsValid());
    }
    EXPECT_EQ(m_fileSystem.closed, 1);

    // Initialising again lets go of the file first.
    IOStreamRead stream("state.bin", IOStream::IOSTREAM_FILE_SYSTEM, 0);
    // The constructor has already opened the file once. This call closes it, bringing the count to
    // 2, and opens it again; that last one is closed at the end of the body, while the fixture
    // still exists.
    stream.Initialize("state.bin", IOStream::IOSTREAM_FILE_SYSTEM, 0);
    EXPECT_EQ(m_fileSystem.closed, 2);
    EXPECT_TRUE(stream.IsValid());
}

// A plain TEST, so the fixture's engine and file system are not set up. Shutdown still reports
// success, since no file was opened.
TEST(IOStreamRead, WithoutAnEngineFileSystemAFileStreamIsNotValid)
{
    IOStreamRead stream("state.bin", IOStream::IOSTREAM_FILE_SYSTEM, 0);
    EXPECT_FALSE(stream.IsValid());
    EXPECT_TRUE(stream.Shutdown());
}

} // namespace
} // namespace GAME
