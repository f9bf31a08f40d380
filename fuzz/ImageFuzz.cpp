// Bytes of any kind decoded as a picture in every wanted format: a decode
// either fails cleanly, leaving the image empty, or gives data of exactly
// the size its format and dimensions say; the TGA writer and the flips then
// stay inside it.

#include "core/BinaryWriter.h"
#include "resources/Image.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    if (size > UINT32_MAX)
        return 0;
    GAME::Image::Format const formats[] = {GAME::Image::Format_None, GAME::Image::Format_RGB, GAME::Image::Format_RGBA,
                                           GAME::Image::Format_Grey};
    GAME::Image image;
    GAME::Image::Format const wanted = formats[size % 4];
    if (image.Load(data, uint32_t(size), wanted) != GAME::Image::Error_None) {
        if (image.GetData() || image.GetWidth() || image.GetHeight() || image.GetFormat() != GAME::Image::Format_None)
            std::abort();
        return 0;
    }
    if (wanted != GAME::Image::Format_None && image.GetFormat() != wanted)
        std::abort();
    // Keep the work per input small: the decoders are the target. The
    // writer gets its whole size at once; grown row by row (ten rows at a
    // time) a big picture costs seconds of copying under the sanitizers.
    uint64_t const pixelBytes = uint64_t(image.GetPitch()) * image.GetHeight();
    if (pixelBytes > (4u << 20))
        return 0;
    GAME::BinaryWriter writer(size_t(pixelBytes) + 18);
    image.WriteTGA(writer);
    image.FlipHorizontally();
    image.FlipVertically();
    image.FlipDiagonally();
    image.ChangeFormat(GAME::Image::Format_Grey);
    return 0;
}
