/*
 * Fixes the exact bytes the property writer produces, so that a change to the stored format fails
 * here even if reader and writer change together. Values are written into a growing memory buffer,
 * which the tests copy out and compare with literal bytes for each supported type, for block
 * markers and for overwriting after a rewind. The last test covers the disk form, where the buffer
 * reaches its file only at Shutdown, and where that call's result is how a failed write is learned
 * of.
 */
#include "resources/IOStreamWrite.h"

#include "core/Coords.h"
#include "core/MD5.h"
#include "core/Name.h"
#include "core/UniqueId.h"
#include "core/Vec3.h"
#include "tests/support/FileContents.h"
#include "tests/support/RecordingEngine.h"
#include "tests/support/StrangersFolder.h"
#include "tests/support/TempDir.h"
#include "tests/support/WrittenBytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace GAME {
namespace {

using Bytes = std::vector<uint8_t>;

using Test::WrittenBytes;

// The bytes of one property named "v" without its 5-byte name entry.
Bytes ValueBytes(std::function<void(IOStreamWrite&)> const& write)
{
    IOStreamWrite stream(nullptr, IOStream::IOSTREAM_MEMORY, 0);
    write(stream);
    Bytes const all = WrittenBytes(stream);
    Bytes const name = {1, 0, 0, 0, 'v'};
    // The size is tested first so that begin() + 5 is not formed on a shorter buffer. EXPECT is
    // used because the ASSERT macros return without a value, which this function's return type
    // does not allow.
    EXPECT_TRUE(all.size() >= name.size() && Bytes(all.begin(), all.begin() + 5) == name);
    return Bytes(all.begin() + 5, all.end());
}

// The entry is 4 + 2 + 4 = 10 bytes: the name length, the two letters without a terminator, and
// the value with its lowest byte first.
TEST(IOStreamWrite, AnIntPropertyIsItsNameThenFourBytes)
{
    IOStreamWrite stream(nullptr, IOStream::IOSTREAM_MEMORY, 0);
    int hp = 5;
    EXPECT_TRUE(stream.StreamPropertyEx("hp", hp));
    EXPECT_EQ(WrittenBytes(stream), (Bytes{2, 0, 0, 0, 'h', 'p', 5, 0, 0, 0}));
    EXPECT_FALSE(stream.IsReading());
    EXPECT_TRUE(stream.IsValid());
}

TEST(IOStreamWrite, EachTypeWritesItsValueLittleEndian)
{
    // The writing step is a function, not a stored value, because StreamPropertyEx is chosen by
    // the static type of its argument; each lambda declares a variable of exactly the type under
    // test.
    struct Case
    {
        char const* type;
        std::function<void(IOStreamWrite&)> write;
        Bytes expected;
    };
    Case const cases[] = {
        {"char",
         [](IOStreamWrite& s) {
             char v = 'x';
             s.StreamPropertyEx("v", v);
         },
         {'x'}},
        {"unsigned char",
         [](IOStreamWrite& s) {
             unsigned char v = 0xFE;
             s.StreamPropertyEx("v", v);
         },
         {0xFE}},
        {"short",
         [](IOStreamWrite& s) {
             // As 16 bits, -2 is 0xFFFE, so the low byte 0xFE comes first.
             short v = -2;
             s.StreamPropertyEx("v", v);
         },
         {0xFE, 0xFF}},
        {"unsigned short",
         [](IOStreamWrite& s) {
             unsigned short v = 0x1234;
             s.StreamPropertyEx("v", v);
         },
         {0x34, 0x12}},
        {"unsigned int",
         [](IOStreamWrite& s) {
             unsigned int v = 0x01020304;
             s.StreamPropertyEx("v", v);
         },
         {4, 3, 2, 1}},
        {"float",
         [](IOStreamWrite& s) {
             // The bit pattern of 1.0f is 0x3F800000, stored from its low end.
             float v = 1.0f;
             s.StreamPropertyEx("v", v);
         },
         {0, 0, 0x80, 0x3F}},
        {"bool true",
         [](IOStreamWrite& s) {
             // A bool takes a whole four-byte word, not one byte, and the reader depends on that
             // width.
             bool v = true;
             s.StreamPropertyEx("v", v);
         },
         {1, 0, 0, 0}},
        {"bool false",
         [](IOStreamWrite& s) {
             bool v = false;
             s.StreamPropertyEx("v", v);
         },
         {0, 0, 0, 0}},
        {"Name",
         [](IOStreamWrite& s) {
             // A Name is stored as one four-byte word, with no length or characters.
             Name v = Names::empty;
             s.StreamPropertyEx("v", v);
         },
         {0xC5, 0x9D, 0x1C, 0x81}},
        {"string",
         [](IOStreamWrite& s) {
             std::string v = "ab";
             s.StreamPropertyEx("v", v);
         },
         {2, 0, 0, 0, 'a', 'b'}},
        // U+00E9, then U+1F600 as the surrogate pair D83D DE00.
        {"wide string",
         [](IOStreamWrite& s) {
             // The count is in 16-bit units, not characters: two characters give 3 units and so
             // six bytes of text, whatever the width of wchar_t on the platform.
             std::wstring v = L"\u00e9\U0001F600";
             s.StreamPropertyEx("v", v);
         },
         {3, 0, 0, 0, 0xE9, 0x00, 0x3D, 0xD8, 0x00, 0xDE}},
        {"Vec3",
         [](IOStreamWrite& s) {
             Vec3 v(1, 0, 0);
             s.StreamPropertyEx("v", v);
         },
         {0, 0, 0x80, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"UniqueId last word first",
         [](IOStreamWrite& s) {
             // The words go out in reverse, 4 down to 1, while the bytes inside each stay lowest
             // first. The digest below has the same four values in forward order, so the two
             // layouts must not be merged.
             UniqueId v{1, 2, 3, 4};
             s.StreamPropertyEx("v", v);
         },
         {4, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0}},
        {"MD5Digest in order",
         [](IOStreamWrite& s) {
             MD5Digest v;
             v.words[0] = 1;
             v.words[1] = 2;
             v.words[2] = 3;
             v.words[3] = 4;
             s.StreamPropertyEx("v", v);
         },
         {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0}},
    };
    for (Case const& c : cases)
        EXPECT_EQ(ValueBytes(c.write), c.expected) << c.type;

    // Coords: the rows X, Y, Z, then the origin, as twelve floats.
    Bytes const coords = ValueBytes([](IOStreamWrite& s) {
        // Twelve different numbers, so that a swapped row or axis shows up at its index.
        Coords v(Vec3(1, 2, 3), Vec3(4, 5, 6), Vec3(7, 8, 9), Vec3(10, 11, 12));
        s.StreamPropertyEx("v", v);
    });
    ASSERT_EQ(coords.size(), 48u);
    for (size_t i = 0; i < 12; ++i) {
        float value;
        // Copied out because the bytes need not be aligned for a float.
        std::memcpy(&value, coords.data() + 4 * i, 4);
        EXPECT_EQ(value, float(i + 1)) << i;
    }
}

TEST(IOStreamWrite, BlocksAreMarkerEntries)
{
    IOStreamWrite stream(nullptr, IOStream::IOSTREAM_MEMORY, 0);
    stream.BeginBlock();
    stream.EndBlock();
    // A marker is an ordinary entry, a length, a name and a four-byte word, so the begin takes 19
    // bytes and the end 17.
    Bytes const expected = {11,   0, 0, 0, 'b', 'e', 'g', 'i', 'n', '_', 'b', 'l', 'o', 'c', 'k',  0xCE, 0xFA, 0x1D,
                            0xB0, 9, 0, 0, 0,   'e', 'n', 'd', '_', 'b', 'l', 'o', 'c', 'k', 0xDE, 0xC0, 0xAD, 0xDE};
    EXPECT_EQ(WrittenBytes(stream), expected);
}

TEST(IOStreamWrite, RewindOverwritesFromTheStartAndKeepsTheLength)
{
    IOStreamWrite stream(nullptr, IOStream::IOSTREAM_MEMORY, 0);
    int a = 1, b = 2;
    stream.StreamPropertyEx("a", a);
    stream.StreamPropertyEx("b", b);
    stream.Rewind();
    int c = 3;
    stream.StreamPropertyEx("c", c);
    // Both entries are 9 bytes, so "c" covers "a" exactly and "b" stays readable after it. The
    // length remains 18; rewinding does not cut off old data.
    EXPECT_EQ(WrittenBytes(stream), (Bytes{1, 0, 0, 0, 'c', 3, 0, 0, 0, 1, 0, 0, 0, 'b', 2, 0, 0, 0}));
}

TEST(IOStreamWrite, AMemoryStreamGrowsPastItsSizeAndWritesNowhere)
{
    // The 8 is only a starting size; the entry needs 5012 bytes.
    IOStreamWrite stream(nullptr, IOStream::IOSTREAM_MEMORY, 8);
    std::string text(5000, 't');
    EXPECT_TRUE(stream.StreamPropertyEx("text", text));
    EXPECT_EQ(stream.GetFileLength(), 4u + 4u + 4u + 5000u);
    // False is the normal result for a memory stream, as there is no file to write, so callers
    // must not take it as lost data.
    EXPECT_FALSE(stream.Shutdown());
}

TEST(IOStreamWrite, ADiskStreamWritesItsFileOnShutdown)
{
    GAME::Test::TempDir folder;
    std::string const path = folder.File("state.bin");
    IOStreamWrite stream(path.c_str(), IOStream::IOSTREAM_DISK_FILE, 0);
    int hp = 5;
    stream.StreamPropertyEx("hp", hp);
    EXPECT_FALSE(std::filesystem::exists(path));
    ASSERT_TRUE(stream.Shutdown());
    // The length is given explicitly because the text contains zero bytes, at which the plain
    // constructor would stop.
    EXPECT_EQ(GAME::Test::ReadFileContents(path), std::string("\x02\0\0\0hp\x05\0\0\0", 10));

    // The parent folder does not exist. Constructing the stream reports nothing; the failure shows
    // in Shutdown's result.
    IOStreamWrite nowhere(folder.File("missing/state.bin").c_str(), IOStream::IOSTREAM_DISK_FILE, 0);
    EXPECT_FALSE(nowhere.Shutdown());

    // In a folder every account may write, another account's link at the
    // name, leading to a file of the player's, is not followed.
    GAME::Test::RecordingEngine engine;
    GAME::Test::StrangersFolder shared(folder.Path().string());
    ASSERT_TRUE(shared.LinkToPlayersFile(shared.File("state.bin")));
    IOStreamWrite theirs(shared.File("state.bin").c_str(), IOStream::IOSTREAM_DISK_FILE, 0);
    theirs.StreamPropertyEx("hp", hp);
    EXPECT_FALSE(theirs.Shutdown());
    // The false result alone would not show this: the target could have been changed before the
    // failure was reported.
    EXPECT_TRUE(shared.PlayersFilesAreAsTheyWere());
    // Refused in one line, the file calls' own with the reason.
    EXPECT_EQ(engine.CountLogged(shared.File("state.bin")), 1u);
}

} // namespace
} // namespace GAME
