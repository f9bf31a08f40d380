// Bytes of any kind as a plain font file: recognising its kind and reading
// the family name from its "name" table must stay inside the bytes, and a
// name is only ever bytes of the input. A font that is recognised is then
// made on the headless device and measured, its glyphs rasterised on demand.

#include "fuzz/FuzzFont.h"
#include "graphics/GraphicsFont2.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    std::string family;
    int const kind = GAME::GraphicsFont2::RecognizePlainFont(data, size, family);
    if (kind < 0 || kind > 3 || family.size() > size || (kind == 0 && !family.empty()))
        std::abort();
    if (kind != 0)
        GAME::Fuzz::MakeAndMeasureFont("fonts/fuzz.ttf", data, size);
    return 0;
}
