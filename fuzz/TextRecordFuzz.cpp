// Reads a text record made of the fuzzer's bytes, then reads every field it
// holds through every getter and writes it back out.

#include "core/BasicTextParser.h"
#include "resources/LoadTable.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace GAME;

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    // A block of exactly the input's size, so any over-read is caught.
    std::vector<char> const text(data, data + size);
    LoadTable table;
    BasicTextParser<char> parser(text.data(), text.size());
    table.Deserialize(parser);

    char* dump = nullptr;
    size_t dumpSize = 0;
    FILE* stream = open_memstream(&dump, &dumpSize);
    table.Serialize(stream);
    std::fclose(stream);

    // Names are single tokens, so the text before a line's first comma is one.
    // Sums wrap and floats stay floats, so reading any value is defined.
    static volatile unsigned sink;
    static volatile float floatSink;
    std::string const written(dump, dumpSize);
    std::free(dump);
    size_t line = 0;
    while (line < written.size()) {
        size_t const end = written.find('\n', line);
        std::string const name = written.substr(line, written.find(',', line) - line);
        mem::vector<int> ints;
        mem::vector<float> floats;
        mem::vector<std::string> texts;
        table.GetArrayInt(name, ints);
        table.GetArrayFloat(name, floats);
        table.GetArrayValue(name.c_str(), texts);
        sink = sink + ints.size() + floats.size() + texts.size();
        sink = sink + unsigned(table.GetInt(name, 0)) + unsigned(table.GetArrayInt(name.c_str(), 1000, 0)) +
               table.GetBool(name, false);
        floatSink = floatSink + table.GetFloat(name, 0.0f) + table.GetArrayFloat(name, 2, 0.0f);
        sink = sink + std::strlen(table.GetValue(name, "")) + table.GetArrayValue(name, 1, "").size();
        sink = sink + table.GetNumElementsForField(name.c_str());
        if (end == std::string::npos)
            break;
        line = end + 1;
    }
    return 0;
}
