// Bytes of any kind as a cursor file (a ".tex" file of frames, or anything
// else the texture reader is given): the frames made must stay inside the
// bytes, and the raw image kept for the host is exactly the file from its
// first frame on, or nothing when the cursor was refused.

#include "fuzz/FuzzGraphics.h"
#include "graphics/GraphicsCursor.h"
#include "graphics/RenderTexture.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    GAME::Fuzz::GetGraphics();
    // A block of exactly the input's size, so any over-read is caught.
    std::vector<uint8_t> const bytes(data, data + size);
    GAME::GraphicsCursor cursor(nullptr, "cursors/fuzz.tex");
    auto const result = cursor.Initialize("cursors/fuzz.tex", bytes.data(), int(bytes.size()));
    // Loaded as the loader leaves it, so the getters do not load again.
    cursor.SetInitResult(result);
    cursor.SetLoadedState(GAME::Resource::LOAD_STATE_LOADED);
    if (result != GAME::Resource::INIT_SUCCESS) {
        if (cursor.GetTextureData() != nullptr || cursor.GetTextureSize() != 0)
            std::abort();
    } else {
        if (size < 12 || cursor.GetTextureSize() != size - 12 ||
            (cursor.GetTextureSize() > 0 &&
             std::memcmp(cursor.GetTextureData(), bytes.data() + 12, cursor.GetTextureSize()) != 0))
            std::abort();
        for (int i = 0; i < cursor.GetNumFrames(); ++i) {
            GAME::RenderTexture const* frame = cursor.GetTexture(i);
            if (!frame || frame->GetWidth() <= 0 || frame->GetHeight() <= 0)
                std::abort();
        }
    }
    cursor.Destroy();
    if (cursor.GetTextureData() != nullptr)
        std::abort();
    return 0;
}
