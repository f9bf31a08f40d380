// Text of any bytes through every read of the text parser and through the
// configuration file reader: each read must stay inside the text and move on.

#include "core/BasicTextParser.h"
#include "core/ConfigFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// Aborts when a read leaves the text or stands still. With 10 bytes and `before` at 4, a position
// of 4 or 11 aborts and 10 passes. A read that starts at the end may stay there.
void ExpectProgress(GAME::BasicTextParser<char> const& parser, size_t before)
{
    if (parser.GetPosition() > parser.GetSize() || (before < parser.GetSize() && parser.GetPosition() == before))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    // The fuzzer's bytes carry no terminating zero, so each parser gets the size as its only
    // bound.
    char const* text = reinterpret_cast<char const*>(data);
    std::string token;

    GAME::BasicTextParser<char> tokens(text, size);
    tokens.AddDefine("DEBUG");
    // Taken from the input's length, so a saved input replays with the same setting.
    tokens.SetStripQuotes(size % 2 == 0);
    while (!tokens.AtEnd()) {
        size_t const before = tokens.GetPosition();
        switch (tokens.GetTokenCount() % 4) {
        case 0:
            tokens.GetToken(token, ',', ',', true);
            break;
        case 1:
            tokens.GetToken(token, '(', ')', false);
            break;
        default:
            tokens.NextToken(token);
            break;
        }
        // Without this check a read that consumes nothing would keep the loop running forever.
        ExpectProgress(tokens, before);
    }

    GAME::BasicTextParser<char> lines(text, size);
    while (!lines.AtEnd()) {
        size_t const before = lines.GetPosition();
        lines.NextLine(token);
        ExpectProgress(lines, before);
    }

    GAME::BasicTextParser<char> config(text, size);
    GAME::ConfigFile file;
    file.Initialize(config);
    for (auto it = file.Begin(); it != file.End(); ++it) {
        int a = 0, b = 0;
        float f = 0;
        bool flag = false;
        // Each value is read as every type, whatever its text; the results are ignored.
        file.GetValueAsInt(it->first.c_str(), a);
        file.GetValueAsInt2(it->first.c_str(), a, b);
        file.GetValueAsfloat(it->first.c_str(), f);
        file.GetValueAsBool(it->first.c_str(), flag);
    }
    return 0;
}
