// Bytes of any kind as a font file (FNTX or a plain font for the system
// rasteriser): every style, glyph and kerning table and the texture must come
// from inside the bytes, and measuring a few characters of what was made must
// stay inside the tables.

#include "fuzz/FuzzFont.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    GAME::Fuzz::MakeAndMeasureFont("fonts/fuzz.fnt", data, size);
    return 0;
}
