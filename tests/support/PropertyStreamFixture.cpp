/*
 * Creates sample data for property stream and checked string tests. StreamSample::Stream is the
 * single description of the layout, and WriteStreamSample runs it against a memory stream to get
 * bytes. ChangedStreamSample supplies distinctive values, so a lost or mixed-up property shows in
 * a comparison. The checked-string half writes with a fixed table and start state that a reader
 * must share.
 */
#include "tests/support/PropertyStreamFixture.h"

#include "resources/CheckedWriter.h"
#include "resources/IOStreamWrite.h"

namespace GAME::Test {
namespace {

// Copies the contents out, so the result stays valid once the stream is gone.
std::vector<uint8_t> Bytes(IOStreamWrite const& stream)
{
    return std::vector<uint8_t>(stream.GetFileBuffer(), stream.GetFileBuffer() + stream.GetFileLength());
}

} // namespace

// The names and their order define the format, so a change here changes the bytes that
// WriteStreamSample yields.
void StreamSample::Stream(IOStream* stream)
{
    stream->BeginBlock();
    stream->StreamPropertyEx("digest", digest);
    stream->StreamPropertyEx("id", id);
    stream->StreamPropertyEx("frame", frame);
    stream->StreamPropertyEx("position", position);
    stream->StreamPropertyEx("coords", coords);
    stream->StreamPropertyEx("name", name);
    stream->StreamPropertyEx("title", title);
    stream->StreamPropertyEx("label", label);
    stream->StreamPropertyEx("flag", flag);
    stream->StreamPropertyEx("speed", speed);
    stream->StreamPropertyEx("count", count);
    stream->StreamPropertyEx("small", small);
    stream->StreamPropertyEx("tiny", tiny);
    // The nested block puts `inner` in the middle, so properties after it show whether the stream
    // returned correctly to the outer block.
    stream->BeginBlock();
    stream->StreamPropertyEx("note", inner.note);
    stream->StreamPropertyEx("value", inner.value);
    stream->EndBlock();
    stream->StreamPropertyEx("level", level);
    stream->StreamPropertyEx("delta", delta);
    stream->StreamPropertyEx("letter", letter);
    stream->EndBlock();
}

StreamSample ChangedStreamSample(Region* region)
{
    StreamSample sample;
    sample.digest.words[0] = 0x01234567u;
    sample.digest.words[3] = 0x89ABCDEFu;
    sample.id = UniqueId{0x11111111u, 0x22222222u, 0x33333333u, 0x44444444u};
    Coords frame = Coords::Rotation(Vec3(0, 1, 0), 0.75f);
    frame.origin = Vec3(-12.5f, 3.0f, 400.0f);
    sample.frame = WorldCoords(region, frame);
    sample.position = Vec3(1.5f, -2.0f, 3.25f);
    sample.coords = Coords::Rotation(Vec3(1, 0, 0), -0.5f);
    sample.coords.origin = Vec3(9.0f, 8.0f, 7.0f);
    sample.name = Name::Create("sampleName");
    // Mixes accented letters with a character beyond 16 bits, which needs a surrogate pair where
    // wchar_t is 16 bits wide.
    sample.title = L"\u00c9t\u00e9 \U0001F600";
    // The explicit length of 13 keeps the text whole; without it the string would end at the zero
    // byte, after 7 characters.
    sample.label = std::string("with a \0 byte", 13);
    sample.flag = true;
    sample.speed = -0.125f;
    // These three unsigned values have their top bit set, so reading one back as signed and
    // widening it would turn it negative.
    sample.count = 0xFFFFFFF0u;
    sample.small = 0xBEEF;
    sample.tiny = 0xFE;
    sample.inner.note = "nested note";
    sample.inner.value = -99;
    sample.level = -123456;
    sample.delta = -2;
    sample.letter = 'z';
    return sample;
}

// Takes the sample by value because Stream is not const; the caller's object stays unchanged.
std::vector<uint8_t> WriteStreamSample(StreamSample sample)
{
    IOStreamWrite stream(nullptr, IOStream::IOSTREAM_MEMORY, 0);
    sample.Stream(&stream);
    return Bytes(stream);
}

std::vector<uint8_t> WriteTokenWithFileReferences(std::string const& name)
{
    IOStreamWrite stream(nullptr, IOStream::IOSTREAM_MEMORY, 0);
    std::string tokenName = name;
    // Must match the number of "fileReference" properties below, which share one name and are told
    // apart by order alone.
    int count = 2;
    std::string first = "records/first.dbr";
    std::string second = "records/second.dbr";
    stream.BeginBlock();
    stream.StreamPropertyEx("name", tokenName);
    stream.StreamPropertyEx("fileReferenceCount", count);
    stream.StreamPropertyEx("fileReference", first);
    stream.StreamPropertyEx("fileReference", second);
    stream.EndBlock();
    return Bytes(stream);
}

CheckedTable const& TestCheckedTable()
{
    // Built once, on first use, so every caller gets the same table.
    static CheckedTable const table = [] {
        CheckedTable made{};
        // The seed must not be zero: the shifts and xors would then yield zero for every entry.
        uint32_t x = 0x9E3779B9u;
        for (uint32_t& entry : made) {
            // xorshift32: any words do, as long as writer and reader agree.
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            entry = x;
        }
        return made;
    }();
    return table;
}

// Writes the strings back to back without a count, so a reader must know how many to expect.
std::vector<uint8_t> WriteCheckedStrings(std::vector<std::string> const& strings)
{
    CheckedWriter writer(TestCheckedTable(), kTestCheckedState, 0);
    for (std::string const& text : strings)
        writer.WriteString(text);
    return std::vector<uint8_t>(writer.GetBuffer(), writer.GetBuffer() + writer.GetLength());
}

} // namespace GAME::Test
