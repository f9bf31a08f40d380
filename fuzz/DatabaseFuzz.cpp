// Loads one or two ".arz" databases made of the fuzzer's bytes into one
// archive, then fetches every record a string of the merged table names,
// decodes it and reads it through every getter.
//
// Input: a u32 split point (taken modulo the rest's size + 1), then the bytes
// of the first file up to the split and those of the second after it.

#include "core/BinaryReader.h"
#include "resources/DatabaseArchive.h"
#include "resources/LoadTableBinary.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace GAME;

namespace {

// Enough to visit every record of a small database without letting a huge
// merged table slow each run.
constexpr int kMaxFetches = 2048;

void ReadEverything(LoadTableBinary const& record, std::string const& name)
{
    // Sums wrap and floats stay floats, so reading any value is defined.
    static volatile unsigned sink;
    static volatile float floatSink;
    mem::vector<int> ints;
    mem::vector<float> floats;
    mem::vector<std::string> texts;
    record.GetArrayInt(name, ints);
    record.GetArrayFloat(name.c_str(), floats);
    record.GetArrayValue(name, texts);
    sink = sink + ints.size() + floats.size() + texts.size();
    sink = sink + unsigned(record.GetInt(name.c_str(), 0)) + unsigned(record.GetArrayInt(name, 1000, 0)) +
           record.GetBool(name, false);
    floatSink = floatSink + record.GetFloat(name, 0.0f);
    sink = sink + std::strlen(record.GetValue(name, "")) + record.GetArrayValue(name.c_str(), 3, "").size();
    sink = sink + record.GetNumElementsForField(name);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    if (size < 4)
        return 0;
    uint32_t split;
    std::memcpy(&split, data, sizeof(split));
    size_t const rest = size - 4;
    size_t const first = split % (rest + 1);
    // Each file in a block of its own size, so any over-read is caught.
    std::vector<uint8_t> const a(data + 4, data + 4 + first);
    std::vector<uint8_t> const b(data + 4 + first, data + size);

    DatabaseArchive archive;
    archive.Load(a.data(), static_cast<uint32_t>(a.size()));
    if (!b.empty())
        archive.Load(b.data(), static_cast<uint32_t>(b.size()));

    static FILE* const null = std::fopen("/dev/null", "w");
    int const strings = std::min(archive.GetStringTable().GetNumStrings(), kMaxFetches);
    for (int i = 0; i < strings; ++i) {
        std::string const name = archive.GetString(i);
        void const* bytes = nullptr;
        uint32_t length = 0;
        if (!archive.GetRecordData(name, bytes, length))
            continue;
        LoadTableBinary record(&archive);
        BinaryReader reader(bytes, length);
        record.Deserialize(reader);
        record.Serialize(null);
        // Field names are strings of the same table.
        for (int j = 0; j < std::min(strings, 64); ++j)
            ReadEverything(record, archive.GetString(j));
    }
    return 0;
}
