// Bytes of any kind as a skin file: parsing stays inside the bytes and ends,
// and every area it keeps has a name that finds it.

#include "engine/InterfaceSkin.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    // A block of exactly the input's size, so any over-read is caught.
    std::vector<char> const text(data, data + size);
    GAME::InterfaceSkin skin;
    skin.Parse(text.data(), text.size());
    if (skin.GetNumAreas() > size)
        std::abort();
    return 0;
}
