// Writes the starting corpus of image_fuzz into the folder given: the
// pictures the image tests write, as RLE TGA and JPEG through the encoder and
// as the engine's own uncompressed TGA.

#include "core/BinaryWriter.h"
#include "resources/Image.h"
#include "fuzz/SeedWriterMain.h"
#include "tests/support/FileContents.h"

#include <string>

using namespace GAME;

namespace {

bool WriteSeeds(std::string const& folder)
{
    Image image;
    if (!image.Create(5, 3, Image::Format_RGBA, nullptr))
        return false;
    for (uint32_t i = 0; i < 5 * 3 * 4; ++i)
        image.GetData()[i] = uint8_t(i * 37);
    bool written = image.Save((folder + "/rle.tga").c_str(), Image::FileFormat_TGA) == Image::Error_None;
    written = image.Save((folder + "/picture.jpg").c_str(), Image::FileFormat_JPEG) == Image::Error_None && written;
    BinaryWriter tga(0);
    written = image.WriteTGA(tga) && written;
    written = Test::WriteFileContents(folder + "/plain.tga",
                                      std::string(reinterpret_cast<char const*>(tga.GetBuffer()), tga.GetLength())) &&
              written;
    return written;
}

} // namespace

ENGINE_REGISTER_SEED_WRITER(&WriteSeeds)
