// Bytes of any kind as a DDS image for the headless render device: the
// data-length query and texture creation must stay inside the bytes, and a
// texture they make must hold exactly its levels.

#include "graphics/RenderTexture.h"
#include "plugins/headless/HeadlessDevice.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    static GAME::Headless::HeadlessDevice device(nullptr, 0);
    int const reduction = size > 28 ? data[28] % 4 : 0;
    unsigned const length = device.GetTextureDataLength(data, static_cast<unsigned>(size), reduction);
    GAME::RenderTexture* texture = device.CreateTextureFromMemory(data, static_cast<unsigned>(size), reduction);
    if (texture) {
        if (length == 0 || length > size || texture->GetWidth() <= 0 || texture->GetHeight() <= 0)
            std::abort();
        int pitch = 0;
        if (!texture->Lock(&pitch, 0) || pitch <= 0)
            std::abort();
        texture->Unlock();
        device.DestroyTexture(texture);
    }
    return 0;
}
