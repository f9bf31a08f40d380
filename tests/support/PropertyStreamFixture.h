#pragma once

#include "core/Coords.h"
#include "core/MD5.h"
#include "core/Name.h"
#include "core/UniqueId.h"
#include "core/Vec3.h"
#include "core/WorldCoords.h"
#include "resources/CheckedTable.h"

#include <cstdint>
#include <string>
#include <vector>

namespace GAME {
class IOStream;
class Region;
} // namespace GAME

namespace GAME::Test {

// An object with a property of every type a property stream carries and a
// nested block, for the stream tests, fuzz seeds and fuzz target.
struct StreamSample
{
    struct Inner
    {
        std::string note = "inner";
        int value = 7;
        bool operator==(Inner const&) const = default;
    };

    MD5Digest digest;
    UniqueId id;
    WorldCoords frame;
    Vec3 position;
    Coords coords;
    Name name;
    std::wstring title = L"title";
    std::string label = "label";
    bool flag = false;
    float speed = 1.0f;
    unsigned int count = 1;
    unsigned short small = 2;
    unsigned char tiny = 3;
    Inner inner;
    int level = 4;
    short delta = 5;
    char letter = 'a';

    // A block of the properties above in this order, "inner" a nested block
    // of "note" and "value" between "tiny" and "level".
    void Stream(IOStream* stream);
    bool operator==(StreamSample const&) const = default;
};

// A sample changed in every property; its frame in `region` (none when null).
// The wide title holds a character beyond U+FFFF.
StreamSample ChangedStreamSample(Region* region = nullptr);

// The bytes of `sample` written through a memory property stream.
std::vector<uint8_t> WriteStreamSample(StreamSample sample);

// A trigger token's stream as older data holds it: "name", then
// "fileReferenceCount" 2 and two "fileReference" strings, in a block.
std::vector<uint8_t> WriteTokenWithFileReferences(std::string const& name);

// The tests' own scramble table and starting state for the checked streams.
CheckedTable const& TestCheckedTable();
constexpr uint32_t kTestCheckedState = 0x5EED1234u;
// The strings written through a checked writer set up with the test table
// and state.
std::vector<uint8_t> WriteCheckedStrings(std::vector<std::string> const& strings);

} // namespace GAME::Test
