/*
 * Checks loading, converting, flipping and writing of pictures. A Picture is drawn into a
 * FreeImage bitmap, encoded in memory, loaded by Image and compared pixel by pixel; the tests of
 * flips and format changes skip the codec and fill an Image straight from a Picture. Pixels are
 * compared as four bytes, red first. Several tests of refused input start from an image that
 * already holds pixels, which shows that a failed load discards them. Damaged TGA files are
 * assembled from a header struct, so that one field at a time can be wrong.
 */
#include "resources/Image.h"

#include "core/BinaryWriter.h"
#include "tests/support/FileContents.h"
#include "tests/support/TempDir.h"

#include <FreeImage.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <vector>

namespace GAME {
namespace {

using Rgba = std::array<uint8_t, 4>;

// Fixture pictures are drawn and encoded through FreeImage, independently of
// the engine's reader. Rows are given top first.
struct Picture
{
    uint32_t width;
    uint32_t height;
    std::vector<Rgba> pixels; // RGBA, top row first
};

// Red and blue vary with x, green and alpha with y, so a swapped row, column or channel shows up.
// Pixel (1, 1) is 50, 70, 170, 195. The casts wrap beyond 255, so keep pictures small: red wraps
// from x = 7 and alpha from y = 5.
Picture MakePicture(uint32_t width, uint32_t height)
{
    Picture picture{width, height, {}};
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x)
            picture.pixels.push_back(
                Rgba{uint8_t(10 + 40 * x), uint8_t(20 + 50 * y), uint8_t(200 - 30 * x), uint8_t(255 - 60 * y)});
    }
    return picture;
}

// The caller owns the returned bitmap and normally hands it to Encode, which frees it. At 24 bits
// the alpha set here has no place in the bitmap and is lost.
FIBITMAP* ToBitmap(Picture const& picture, unsigned bitsPerPixel)
{
    FIBITMAP* bitmap = FreeImage_Allocate(int(picture.width), int(picture.height), int(bitsPerPixel));
    for (uint32_t y = 0; y < picture.height; ++y) {
        for (uint32_t x = 0; x < picture.width; ++x) {
            Rgba const& p = picture.pixels[y * picture.width + x];
            RGBQUAD colour{};
            colour.rgbRed = p[0];
            colour.rgbGreen = p[1];
            colour.rgbBlue = p[2];
            colour.rgbReserved = p[3];
            // FreeImage counts rows from the bottom.
            FreeImage_SetPixelColor(bitmap, x, picture.height - 1 - y, &colour);
        }
    }
    return bitmap;
}

// Takes ownership of the bitmap and unloads it, so a caller must not touch it afterwards. A failed
// save is reported without stopping the test.
std::vector<uint8_t> Encode(FIBITMAP* bitmap, FREE_IMAGE_FORMAT format)
{
    FIMEMORY* memory = FreeImage_OpenMemory();
    EXPECT_TRUE(FreeImage_SaveToMemory(format, bitmap, memory, 0));
    BYTE* bytes = nullptr;
    DWORD length = 0;
    FreeImage_AcquireMemory(memory, &bytes, &length);
    // The acquired pointer belongs to the memory stream, so the bytes must be copied out before
    // the stream is closed.
    std::vector<uint8_t> result(bytes, bytes + length);
    FreeImage_CloseMemory(memory);
    FreeImage_Unload(bitmap);
    return result;
}

std::vector<uint8_t> EncodePNG(Picture const& picture, unsigned bitsPerPixel)
{
    return Encode(ToBitmap(picture, bitsPerPixel), FIF_PNG);
}

// Copies 1, 3 or 4 bytes over a default of 0, 0, 0, 255. An RGB pixel therefore reads with alpha
// 255, and a grey value of 100 reads as 100, 0, 0, 255. The coordinates are not checked.
Rgba PixelAt(Image const& image, uint32_t x, uint32_t y)
{
    uint32_t const bytes = image.GetBitsPerPixel() / 8;
    uint8_t const* p = image.GetData() + size_t(y) * image.GetPitch() + size_t(x) * bytes;
    Rgba pixel{0, 0, 0, 255};
    std::memcpy(pixel.data(), p, bytes);
    return pixel;
}

// Copies the leading bytes of each RGBA pixel without converting: RGB drops the alpha, and Grey
// takes the red value as its grey. The rows are placed by the image's own pitch.
Image MakeImage(Picture const& picture, Image::Format format)
{
    Image image;
    EXPECT_TRUE(image.Create(picture.width, picture.height, format, nullptr));
    for (uint32_t y = 0; y < picture.height; ++y) {
        for (uint32_t x = 0; x < picture.width; ++x) {
            uint32_t const bytes = image.GetBitsPerPixel() / 8;
            std::memcpy(image.GetData() + size_t(y) * image.GetPitch() + x * bytes,
                        picture.pixels[y * picture.width + x].data(), bytes);
        }
    }
    return image;
}

void ExpectEmpty(Image const& image)
{
    EXPECT_EQ(image.GetData(), nullptr);
    EXPECT_EQ(image.GetWidth(), 0u);
    EXPECT_EQ(image.GetHeight(), 0u);
    EXPECT_EQ(image.GetFormat(), Image::Format_None);
    EXPECT_EQ(image.GetBitsPerPixel(), 0);
}

TEST(ImageTest, PNGWithAlphaLoadsAsRGBATopRowFirst)
{
    Picture const picture = MakePicture(3, 2);
    std::vector<uint8_t> const png = EncodePNG(picture, 32);
    Image image;
    ASSERT_EQ(image.Load(png.data(), uint32_t(png.size()), Image::Format_None), Image::Error_None);
    EXPECT_EQ(image.GetFormat(), Image::Format_RGBA);
    EXPECT_EQ(image.GetBitsPerPixel(), 32);
    EXPECT_EQ(image.GetWidth(), 3u);
    EXPECT_EQ(image.GetHeight(), 2u);
    // Three pixels of 4 bytes each, with no padding at the end of the row.
    EXPECT_EQ(image.GetPitch(), 12u);
    EXPECT_EQ(image.GetData()[0], picture.pixels[0][0]) << "first byte is the red of the top-left pixel";
    for (uint32_t y = 0; y < 2; ++y) {
        for (uint32_t x = 0; x < 3; ++x)
            EXPECT_EQ(PixelAt(image, x, y), picture.pixels[y * 3 + x]) << x << "," << y;
    }
    EXPECT_EQ(image.GetLastError(), Image::Error_None);
}

TEST(ImageTest, FileLoadsLikeMemory)
{
    GAME::Test::TempDir dir;
    Picture const picture = MakePicture(2, 2);
    std::vector<uint8_t> const png = EncodePNG(picture, 24);
    ASSERT_TRUE(GAME::Test::WriteFileContents(dir.File("p.png"), std::string(png.begin(), png.end())));
    Image image;
    ASSERT_EQ(image.Load(dir.File("p.png").c_str(), Image::Format_None), Image::Error_None);
    EXPECT_EQ(image.GetFormat(), Image::Format_RGB);
    // The picture's own alpha here is 195, but a 24-bit file does not carry it; the 255 comes from
    // PixelAt.
    EXPECT_EQ(PixelAt(image, 1, 1), (Rgba{50, 70, 170, 255}));
}

TEST(ImageTest, WantedFormatConvertsWithChannelsRedFirst)
{
    // Pure red and pure blue tell a channel mix-up from a correct conversion.
    Picture picture{2, 1, {Rgba{255, 0, 0, 255}, Rgba{0, 0, 255, 255}}};
    std::vector<uint8_t> const rgba = EncodePNG(picture, 32);
    Image image;
    ASSERT_EQ(image.Load(rgba.data(), uint32_t(rgba.size()), Image::Format_RGB), Image::Error_None);
    EXPECT_EQ(image.GetBitsPerPixel(), 24);
    EXPECT_EQ(PixelAt(image, 0, 0), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(PixelAt(image, 1, 0), (Rgba{0, 0, 255, 255}));

    // The same Image is loaded again and again in this test, so each load must fully replace the
    // format and pixels of the one before.
    ASSERT_EQ(image.Load(rgba.data(), uint32_t(rgba.size()), Image::Format_Grey), Image::Error_None);
    EXPECT_EQ(image.GetBitsPerPixel(), 8);
    // These two bytes are the red and the blue pixel. Had the channels been swapped before the
    // conversion, the comparison would come out the other way round.
    EXPECT_GT(image.GetData()[0], image.GetData()[1]) << "red weighs more than blue in a grey value";

    // A palette picture has no channels to swap before conversion.
    FIBITMAP* indexed = FreeImage_Allocate(2, 1, 8);
    RGBQUAD* palette = FreeImage_GetPalette(indexed);
    palette[1] = RGBQUAD{0, 0, 255, 0}; // blue, green, red: pure red
    palette[2] = RGBQUAD{255, 0, 0, 0}; // pure blue
    // Pixels of an 8-bit bitmap are set by palette index, not by colour.
    BYTE index = 1;
    FreeImage_SetPixelIndex(indexed, 0, 0, &index);
    index = 2;
    FreeImage_SetPixelIndex(indexed, 1, 0, &index);
    std::vector<uint8_t> const png = Encode(indexed, FIF_PNG);
    ASSERT_EQ(image.Load(png.data(), uint32_t(png.size()), Image::Format_RGBA), Image::Error_None);
    EXPECT_EQ(PixelAt(image, 0, 0), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(PixelAt(image, 1, 0), (Rgba{0, 0, 255, 255}));
    ASSERT_EQ(image.Load(png.data(), uint32_t(png.size()), Image::Format_None), Image::Error_None);
    EXPECT_EQ(image.GetFormat(), Image::Format_Grey);
    // With no wanted format, the 8-bit picture is kept as grey and the byte is the palette index 1
    // itself, not the brightness of red. Callers that need the colours must ask for a colour
    // format, as the load above does.
    EXPECT_EQ(image.GetData()[0], 1);
}

TEST(ImageTest, DeepPicturesAreConvertedToTheirFormatsDepth)
{
    // 48 bits a pixel asks for RGBA: the rows must be converted, not copied
    // at their own length into the engine's shorter rows.
    FIBITMAP* deep = FreeImage_AllocateT(FIT_RGB16, 5, 3);
    for (unsigned y = 0; y < 3; ++y) {
        // A row here takes 5 x 6 = 30 bytes, against 5 x 4 = 20 in the resulting RGBA image. The
        // pixels are all alike, so the order of the rows does not matter.
        auto* row = reinterpret_cast<FIRGB16*>(FreeImage_GetScanLine(deep, int(y)));
        for (unsigned x = 0; x < 5; ++x)
            row[x] = FIRGB16{0x1200, 0x3400, 0x5600};
    }
    std::vector<uint8_t> const png = Encode(deep, FIF_PNG);
    Image image;
    ASSERT_EQ(image.Load(png.data(), uint32_t(png.size()), Image::Format_None), Image::Error_None);
    EXPECT_EQ(image.GetFormat(), Image::Format_RGBA);
    // The last pixel of the last row is where a wrong row length would show. Each 16-bit channel
    // keeps its high byte, 0x1200 becoming 0x12, and the alpha is filled with 255.
    EXPECT_EQ(PixelAt(image, 4, 2), (Rgba{0x12, 0x34, 0x56, 255}));

    // 16-bit grey: grey without a wanted format, colour when asked for.
    FIBITMAP* grey16 = FreeImage_AllocateT(FIT_UINT16, 2, 2);
    for (unsigned y = 0; y < 2; ++y) {
        auto* row = reinterpret_cast<uint16_t*>(FreeImage_GetScanLine(grey16, int(y)));
        row[0] = row[1] = 0x8000;
    }
    std::vector<uint8_t> const greyPNG = Encode(grey16, FIF_PNG);
    ASSERT_EQ(image.Load(greyPNG.data(), uint32_t(greyPNG.size()), Image::Format_None), Image::Error_None);
    EXPECT_EQ(image.GetFormat(), Image::Format_Grey);
    // Index 3 is the last pixel of the 2 x 2 picture, whose rows are two bytes long; 0x8000 is
    // reduced to 0x80.
    EXPECT_EQ(image.GetData()[3], 0x80);
    ASSERT_EQ(image.Load(greyPNG.data(), uint32_t(greyPNG.size()), Image::Format_RGBA), Image::Error_None);
    EXPECT_EQ(PixelAt(image, 1, 1), (Rgba{0x80, 0x80, 0x80, 255}));
}

TEST(ImageTest, UndecodableInputLeavesTheImageEmpty)
{
    Picture const picture = MakePicture(4, 4);
    std::vector<uint8_t> const png = EncodePNG(picture, 32);
    // Half a file still begins with a valid PNG signature, so the failure has to come from
    // decoding and not from recognising the format. The `header` buffer below goes further and
    // holds the 8 signature bytes alone.
    std::vector<uint8_t> const truncated(png.begin(), png.begin() + png.size() / 2);
    std::vector<uint8_t> const garbage(100, 0x5A);
    std::vector<uint8_t> const header(png.begin(), png.begin() + 8);
    for (std::vector<uint8_t> const* bytes : {&truncated, &garbage, &header}) {
        Image image = MakeImage(picture, Image::Format_RGBA);
        EXPECT_EQ(image.Load(bytes->data(), uint32_t(bytes->size()), Image::Format_None), Image::Error_Codec);
        ExpectEmpty(image);
        EXPECT_EQ(image.GetLastError(), Image::Error_Codec);
    }
    Image image;
    // A length of 0 with a valid pointer, and a null pointer with a length of 10, both count as
    // undecodable input.
    EXPECT_EQ(image.Load(png.data(), 0, Image::Format_None), Image::Error_Codec);
    EXPECT_EQ(image.Load(nullptr, 10, Image::Format_None), Image::Error_Codec);

    GAME::Test::TempDir dir;
    image = MakeImage(picture, Image::Format_RGB);
    EXPECT_EQ(image.Load(dir.File("missing.png").c_str(), Image::Format_None), Image::Error_FileOpen);
    ExpectEmpty(image);
    // A path that names a folder gives the same error as a missing file.
    EXPECT_EQ(image.Load(dir.Path().string().c_str(), Image::Format_None), Image::Error_FileOpen);
}

TEST(ImageTest, HeaderClaimingAHugePictureIsRefusedBeforeDecoding)
{
    // 18 bytes of TGA header for 16384 x 16384 RGBA, and a handful of pixels.
    BinaryWriter tga(0);
    // These 12 bytes, two dimensions of 2 bytes each, the depth and a final byte make up the 18
    // bytes of the header.
    for (uint8_t byte : {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0})
        tga.WriteByte(byte);
    tga.WriteUInt16(16384);
    tga.WriteUInt16(16384);
    tga.WriteByte(32);
    tga.WriteByte(0);
    tga.WriteUInt32x4(1, 2, 3, 4);
    Image image;
    // The claimed size is 16384 x 16384 x 4 bytes, or 1 GiB, while 16 bytes follow the header. The
    // expected error is about memory and not about the missing pixels, so the size limit has to be
    // tested first; the 8192 x 8192 case further down expects Error_Codec instead.
    EXPECT_EQ(image.Load(tga.GetBuffer(), uint32_t(tga.GetLength()), Image::Format_None), Image::Error_OutOfMemory);
    ExpectEmpty(image);
}

// The 18-byte TGA header, sound unless a case changes it: 2 x 2 true colour.
struct TgaHeader
{
    uint8_t idLength = 0;
    uint8_t mapType = 0;
    uint8_t imageType = 2;
    uint16_t mapFirst = 0;
    uint16_t mapLength = 0;
    uint8_t mapEntryBits = 0;
    uint16_t width = 2;
    uint16_t height = 2;
    // With these defaults the pixels take 2 x 2 x 3 = 12 bytes, the amount a sound file has to
    // supply after its header.
    uint8_t depth = 24;
};

// Writes the fields in file order, 18 bytes in all, then appends `rest` unchanged. Nothing is
// checked or corrected, so a header may contradict the bytes that follow it.
std::vector<uint8_t> MakeTga(TgaHeader const& h, std::vector<uint8_t> const& rest)
{
    BinaryWriter writer(0);
    writer.WriteByte(h.idLength);
    writer.WriteByte(h.mapType);
    writer.WriteByte(h.imageType);
    writer.WriteUInt16(h.mapFirst);
    writer.WriteUInt16(h.mapLength);
    writer.WriteByte(h.mapEntryBits);
    // The image origin, x and then y, lies between the colour map fields and the width. Leaving it
    // out would shift every later field by 4 bytes.
    writer.WriteUInt16(0);
    writer.WriteUInt16(0);
    writer.WriteUInt16(h.width);
    writer.WriteUInt16(h.height);
    writer.WriteByte(h.depth);
    writer.WriteByte(0);
    std::vector<uint8_t> bytes(writer.GetBuffer(), writer.GetBuffer() + writer.GetLength());
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    return bytes;
}

// Gives 7, 36, 65 and so on, modulo 256. As 29 is odd, no value repeats within the first 256
// bytes.
std::vector<uint8_t> PatternedBytes(size_t count)
{
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i)
        bytes[i] = uint8_t(i * 29 + 7);
    return bytes;
}

TEST(ImageTest, HostileTgaHeadersAreRefusedBeforeTheDecoderSeesThem)
{
    struct Case
    {
        char const* name;
        std::vector<uint8_t> bytes;
        Image::Error expected;
    };
    // Takes a sound header, applies one change and returns it, so that a case differs from a good
    // file in only what its name says.
    auto with = [](auto change) {
        TgaHeader header;
        change(header);
        return header;
    };
    // 8-bit indices into a colour map of `length` entries of `bits` bits.
    auto mapped = [](uint16_t length, uint8_t bits) {
        TgaHeader header;
        header.imageType = 1;
        header.depth = 8;
        header.mapType = 1;
        header.mapLength = length;
        header.mapEntryBits = bits;
        return header;
    };
    // Without a map or id, 12 pixel bytes are sound and 11 are too few. A map of 2 entries of 24
    // bits takes 6 bytes, plus 4 indices, which makes 10. In the RLE cases the high bit of a
    // packet byte marks a run and the low seven bits hold the count less one: 0x83 repeats a pixel
    // 4 times and fills the picture, 0x81 covers only 2, 0x87 claims 8, and 0x03 announces 4 raw
    // pixels, 12 bytes, where 6 follow.
    std::vector<Case> const cases = {
        {"sound true colour", MakeTga({}, PatternedBytes(12)), Image::Error_None},
        {"sound RLE: one run of four", MakeTga(with([](TgaHeader& h) { h.imageType = 10; }), {0x83, 1, 2, 3}),
         Image::Error_None},
        {"sound colour map", MakeTga(mapped(2, 24), PatternedBytes(10)), Image::Error_None},
        {"id length past the end", MakeTga(with([](TgaHeader& h) { h.idLength = 200; }), PatternedBytes(12)),
         Image::Error_Codec},
        {"colour map past the end", MakeTga(mapped(200, 24), PatternedBytes(12)), Image::Error_Codec},
        {"colour map entry size 0", MakeTga(mapped(2, 0), PatternedBytes(12)), Image::Error_Codec},
        {"colour map entry size 33", MakeTga(mapped(2, 33), PatternedBytes(40)), Image::Error_Codec},
        {"zero width", MakeTga(with([](TgaHeader& h) { h.width = 0; }), PatternedBytes(12)), Image::Error_Codec},
        {"zero height", MakeTga(with([](TgaHeader& h) { h.height = 0; }), PatternedBytes(12)), Image::Error_Codec},
        {"huge dimensions, few pixels",
         MakeTga(with([](TgaHeader& h) { h.width = h.height = 8192; }), PatternedBytes(12)), Image::Error_Codec},
        {"unknown image type 4", MakeTga(with([](TgaHeader& h) { h.imageType = 4; }), PatternedBytes(12)),
         Image::Error_Codec},
        {"no image data (type 0)", MakeTga(with([](TgaHeader& h) { h.imageType = 0; }), PatternedBytes(12)),
         Image::Error_Codec},
        {"depth the type does not have", MakeTga(with([](TgaHeader& h) { h.depth = 7; }), PatternedBytes(12)),
         Image::Error_Codec},
        {"raw pixels cut short", MakeTga({}, PatternedBytes(11)), Image::Error_Codec},
        {"RLE raw packet that runs out",
         MakeTga(with([](TgaHeader& h) { h.imageType = 10; }), {0x03, 1, 2, 3, 4, 5, 6}), Image::Error_Codec},
        {"RLE packets that end early", MakeTga(with([](TgaHeader& h) { h.imageType = 10; }), {0x81, 1, 2, 3}),
         Image::Error_Codec},
        {"RLE run past the last pixel", MakeTga(with([](TgaHeader& h) { h.imageType = 10; }), {0x87, 1, 2, 3}),
         Image::Error_Codec},
    };
    for (Case const& c : cases) {
        // The image starts with pixels, so ExpectEmpty below shows that a refusal clears the old
        // picture.
        Image image = MakeImage(MakePicture(2, 2), Image::Format_RGB);
        EXPECT_EQ(image.Load(c.bytes.data(), uint32_t(c.bytes.size()), Image::Format_None), c.expected) << c.name;
        if (c.expected != Image::Error_None)
            ExpectEmpty(image);
    }
}

TEST(ImageTest, RleTgaWithItsIdPastTheEndIsRefused)
{
    // A fuzzer's find (fuzz/corpus/image_fuzz): once the decoder's RLE reader
    // freed the bitmap it then returned, and the engine read it.
    uint8_t const bytes[] = {0x2f, 0x00, 0x0a, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05,
                             0x00, 0x03, 0x00, 0x20, 0x08, 0x04, 0x4a, 0xbf, 0x04, 0x2e, 0x09, 0xe4};
    // The first byte gives an id length of 0x2f, or 47, yet only 25 - 18 = 7 bytes follow the
    // header.
    static_assert(sizeof(bytes) == 25);
    // The refusal must not depend on the wanted format, since a conversion would otherwise work on
    // the decoder's result.
    for (Image::Format wanted : {Image::Format_None, Image::Format_RGB, Image::Format_RGBA, Image::Format_Grey}) {
        Image image = MakeImage(MakePicture(2, 2), Image::Format_RGBA);
        EXPECT_EQ(image.Load(bytes, sizeof(bytes), wanted), Image::Error_Codec);
        ExpectEmpty(image);
    }
}

TEST(ImageTest, OnlyTheEnginesFormatsAreDecoded)
{
    Picture const picture = MakePicture(3, 2);
    for (FREE_IMAGE_FORMAT format : {FIF_TIFF, FIF_PPMRAW, FIF_PCX}) {
        // Without an encoder in the linked library there is no sample to test, so the format is
        // passed over.
        if (!FreeImage_FIFSupportsWriting(format))
            continue;
        std::vector<uint8_t> const bytes = Encode(ToBitmap(picture, 24), format);
        // An empty buffer is refused whatever its format, so testing it would pass without proving
        // anything.
        if (bytes.empty())
            continue;
        Image image = MakeImage(picture, Image::Format_RGB);
        EXPECT_EQ(image.Load(bytes.data(), uint32_t(bytes.size()), Image::Format_None), Image::Error_Codec)
            << FreeImage_GetFormatFromFIF(format);
        ExpectEmpty(image);
    }
    // The ones it takes, from the library's own encoders: BMP, and TGA both
    // as true colour and with a colour map.
    for (FREE_IMAGE_FORMAT format : {FIF_BMP, FIF_TARGA}) {
        std::vector<uint8_t> const bytes = Encode(ToBitmap(picture, 24), format);
        Image image;
        ASSERT_EQ(image.Load(bytes.data(), uint32_t(bytes.size()), Image::Format_RGB), Image::Error_None)
            << FreeImage_GetFormatFromFIF(format);
        // Pixel (2, 1) is number 1 x 3 + 2 = 5 in the picture. Its alpha is replaced by 255
        // because the file holds 24 bits a pixel.
        EXPECT_EQ(PixelAt(image, 2, 1), (Rgba{picture.pixels[5][0], picture.pixels[5][1], picture.pixels[5][2], 255}));
    }
    FIBITMAP* const colour = ToBitmap(picture, 24);
    // Quantizing returns a new bitmap, and Encode unloads that one only. The source stays with the
    // test, which is why `colour` is kept in a variable and unloaded afterwards.
    std::vector<uint8_t> const mapped = Encode(FreeImage_ColorQuantize(colour, FIQ_WUQUANT), FIF_TARGA);
    FreeImage_Unload(colour);
    // Must stop the test on failure, because the next check reads a byte of the header.
    ASSERT_GT(mapped.size(), 18u);
    EXPECT_EQ(mapped[1], 1) << "a colour map";
    Image image;
    EXPECT_EQ(image.Load(mapped.data(), uint32_t(mapped.size()), Image::Format_RGB), Image::Error_None);
    EXPECT_EQ(image.GetWidth(), 3u);
}

TEST(ImageTest, SaveRefusesNothingToSaveAndUnknownFormats)
{
    GAME::Test::TempDir dir;
    Image image;
    EXPECT_EQ(image.Save(dir.File("a.tga").c_str(), Image::FileFormat_TGA), Image::Error_NoImage);
    EXPECT_EQ(image.GetLastError(), Image::Error_NoImage);
    image = MakeImage(MakePicture(2, 2), Image::Format_RGB);
    EXPECT_EQ(image.Save(dir.File("a.x").c_str(), Image::FileFormat(7)), Image::Error_Codec);
    // An unknown format must be turned down before a file is created, even though the image itself
    // has pixels.
    EXPECT_FALSE(std::filesystem::exists(dir.File("a.x")));

    // A folder of the path that is a file: the picture, encoded, cannot be
    // written there.
    ASSERT_TRUE(GAME::Test::WriteFileContents(dir.File("file"), "x"));
    EXPECT_EQ(image.Save(dir.File("file/a.tga").c_str(), Image::FileFormat_TGA), Image::Error_FileOpen);
}

TEST(ImageTest, SaveStoresTheFirstRowAtTheBottom)
{
    GAME::Test::TempDir dir;
    Picture const picture = MakePicture(3, 2);
    std::vector<uint8_t> const png = EncodePNG(picture, 32);
    Image image;
    ASSERT_EQ(image.Load(png.data(), uint32_t(png.size()), Image::Format_None), Image::Error_None);

    std::string const upsideDown = dir.File("deep/folders/upside.tga");
    ASSERT_EQ(image.Save(upsideDown.c_str(), Image::FileFormat_TGA), Image::Error_None);
    Image reread;
    ASSERT_EQ(reread.Load(upsideDown.c_str(), Image::Format_None), Image::Error_None);
    EXPECT_EQ(reread.GetFormat(), Image::Format_RGBA);
    // The saved file reads back upside down: the top left pixel is now number 3, the start of the
    // second row, and the bottom right one is number 2, the end of the first.
    EXPECT_EQ(PixelAt(reread, 0, 0), picture.pixels[3]);
    EXPECT_EQ(PixelAt(reread, 2, 1), picture.pixels[2]);

    // Flipping before saving cancels the reversal, so an image held top row first needs this step
    // to give an upright file. The flip changes the image in place.
    image.FlipVertically();
    std::string const upright = dir.File("upright.tga");
    ASSERT_EQ(image.Save(upright.c_str(), Image::FileFormat_TGA), Image::Error_None);
    ASSERT_EQ(reread.Load(upright.c_str(), Image::Format_None), Image::Error_None);
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(PixelAt(reread, i % 3, i / 3), picture.pixels[i]) << i;

    // JPEG has no alpha: saved as 24 bits, colours close to the original.
    Picture flat{8, 8, std::vector<Rgba>(64, Rgba{200, 100, 40, 128})};
    image = MakeImage(flat, Image::Format_RGBA);
    ASSERT_EQ(image.Save(dir.File("flat.jpg").c_str(), Image::FileFormat_JPEG), Image::Error_None);
    ASSERT_EQ(reread.Load(dir.File("flat.jpg").c_str(), Image::Format_None), Image::Error_None);
    EXPECT_EQ(reread.GetFormat(), Image::Format_RGB);
    // JPEG is lossy, so even a picture of one flat colour is compared with a tolerance of 3 per
    // channel.
    Rgba const p = PixelAt(reread, 3, 3);
    EXPECT_NEAR(p[0], 200, 3);
    EXPECT_NEAR(p[1], 100, 3);
    EXPECT_NEAR(p[2], 40, 3);
}

TEST(ImageTest, WriteTGAWritesHeaderThenRowsBottomUpInBlueGreenRed)
{
    Image rgb = MakeImage(Picture{2, 1, {Rgba{1, 2, 3, 0}, Rgba{4, 5, 6, 0}}}, Image::Format_RGB);
    BinaryWriter writer(0);
    ASSERT_TRUE(rgb.WriteTGA(writer));
    // After the 18 header bytes come the two pixels, 1, 2, 3 and 4, 5, 6, each with red and blue
    // exchanged. The 6-byte row is not padded to a multiple of 4.
    std::vector<uint8_t> const expected{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 24, 0, 3, 2, 1, 6, 5, 4};
    ASSERT_EQ(writer.GetLength(), 18u + 6u);
    EXPECT_EQ(std::vector<uint8_t>(writer.GetBuffer(), writer.GetBuffer() + writer.GetLength()), expected);

    Image rgba = MakeImage(Picture{1, 2, {Rgba{1, 2, 3, 4}, Rgba{5, 6, 7, 8}}}, Image::Format_RGBA);
    BinaryWriter second(0);
    ASSERT_TRUE(rgba.WriteTGA(second));
    uint8_t const* bytes = second.GetBuffer();
    ASSERT_EQ(second.GetLength(), 18u + 8u);
    // Dimensions are stored low byte first, so the two bytes are joined with the second one
    // shifted up by 8.
    EXPECT_EQ(bytes[12] | bytes[13] << 8, 1);
    EXPECT_EQ(bytes[14] | bytes[15] << 8, 2);
    EXPECT_EQ(bytes[16], 32);
    EXPECT_EQ(bytes[17], 0);
    // The second row comes first in the file, and the alpha stays last within each pixel: 5, 6, 7,
    // 8 is written as 7, 6, 5, 8.
    EXPECT_EQ(std::vector<uint8_t>(bytes + 18, bytes + 26), (std::vector<uint8_t>{7, 6, 5, 8, 3, 2, 1, 4}));

    // FreeImage reads what the writer wrote as the same picture.
    Image reread;
    ASSERT_EQ(reread.Load(bytes, uint32_t(second.GetLength()), Image::Format_None), Image::Error_None);
    // Row 1 is still row 1 after reading back. Unlike Save, WriteTGA needs no flip beforehand to
    // keep an image upright.
    EXPECT_EQ(PixelAt(reread, 0, 1), (Rgba{5, 6, 7, 8}));

    Image grey = MakeImage(Picture{1, 1, {Rgba{9, 0, 0, 0}}}, Image::Format_Grey);
    BinaryWriter third(0);
    EXPECT_FALSE(grey.WriteTGA(third));
    // The refusal has to come before the header is written, so that the caller's writer is left
    // untouched.
    EXPECT_EQ(third.GetLength(), 0u);
    EXPECT_FALSE(Image().WriteTGA(third));
}

TEST(ImageTest, Flips)
{
    Picture const picture = MakePicture(3, 2);
    for (Image::Format format : {Image::Format_RGB, Image::Format_RGBA}) {
        Image image = MakeImage(picture, format);
        image.FlipHorizontally();
        // The flips work in place, so the expected pixel is read from a freshly made, unflipped
        // image.
        EXPECT_EQ(PixelAt(image, 0, 0), PixelAt(MakeImage(picture, format), 2, 0));
        EXPECT_EQ(PixelAt(image, 2, 1), PixelAt(MakeImage(picture, format), 0, 1));

        image = MakeImage(picture, format);
        image.FlipVertically();
        EXPECT_EQ(PixelAt(image, 1, 0), PixelAt(MakeImage(picture, format), 1, 1));

        // Not square: every pixel moves to its transposed place, and the
        // picture turns from 3 x 2 into 2 x 3.
        Image const original = MakeImage(picture, format);
        image = original;
        image.FlipDiagonally();
        ASSERT_EQ(image.GetWidth(), 2u);
        ASSERT_EQ(image.GetHeight(), 3u);
        for (uint32_t r = 0; r < 2; ++r) {
            for (uint32_t c = 0; c < 3; ++c)
                EXPECT_EQ(PixelAt(image, r, c), PixelAt(original, c, r));
        }
    }
    Image square = MakeImage(MakePicture(2, 2), Image::Format_RGBA);
    Image const before = square;
    square.FlipDiagonally();
    // With equal sides the dimensions cannot show the change, so one pixel off the diagonal must
    // move while (1, 1) stays where it is.
    EXPECT_EQ(PixelAt(square, 1, 0), PixelAt(before, 0, 1));
    EXPECT_EQ(PixelAt(square, 1, 1), PixelAt(before, 1, 1));

    Image empty;
    // Flipping an image without pixels must do nothing and leave it empty.
    empty.FlipHorizontally();
    empty.FlipVertically();
    empty.FlipDiagonally();
    ExpectEmpty(empty);
}

TEST(ImageTest, ChangeFormat)
{
    struct Case
    {
        Image::Format from;
        Image::Format to;
        // The value ChangeFormat returns. It is also true when the image already has the format
        // asked for, while changing RGB or Grey to RGBA is refused.
        bool changed;
        Rgba expected;
    };
    // Source pixel: 100, 200, 50 (alpha 7), or grey 100.
    Case const cases[] = {
        {Image::Format_RGB, Image::Format_Grey, true, {Rgba{153, 0, 0, 255}}}, // 30 + 118 + 5.5, integer part
        {Image::Format_RGBA, Image::Format_Grey, true, {Rgba{153, 0, 0, 255}}},
        {Image::Format_Grey, Image::Format_RGB, true, {Rgba{100, 100, 100, 255}}},
        {Image::Format_RGBA, Image::Format_RGB, true, {Rgba{100, 200, 50, 255}}},
        {Image::Format_RGB, Image::Format_RGBA, false, {Rgba{100, 200, 50, 255}}},
        {Image::Format_Grey, Image::Format_RGBA, false, {Rgba{100, 0, 0, 255}}},
        {Image::Format_RGB, Image::Format_RGB, true, {Rgba{100, 200, 50, 255}}},
    };
    for (Case const& c : cases) {
        Image image = MakeImage(Picture{1, 1, {Rgba{100, 200, 50, 7}}}, c.from);
        EXPECT_EQ(image.ChangeFormat(c.to), c.changed) << c.from << "->" << c.to;
        // After a refusal the image must keep its old format, depth and pixels.
        Image::Format const now = c.changed ? c.to : c.from;
        EXPECT_EQ(image.GetFormat(), now);
        EXPECT_EQ(image.GetBitsPerPixel(), Image::GetBitsPerPixel(now));
        EXPECT_EQ(PixelAt(image, 0, 0), c.expected) << c.from << "->" << c.to;
    }
    Image white = MakeImage(Picture{1, 1, {Rgba{255, 255, 255, 255}}}, Image::Format_RGB);
    ASSERT_TRUE(white.ChangeFormat(Image::Format_Grey));
    // White must come out as exactly 255. As the fraction is cut off, weights that summed to
    // slightly less than one would give 254.
    EXPECT_EQ(white.GetData()[0], 255);
}

TEST(ImageTest, CreateCopyAndDestroy)
{
    Image image;
    ExpectEmpty(image);
    uint8_t const pixels[] = {1, 2, 3, 4, 5, 6};
    ASSERT_TRUE(image.Create(2, 1, Image::Format_RGB, pixels));
    Image copy(image);
    image.GetData()[0] = 99;
    // The copy has pixels of its own, so writing 99 into the source leaves its first byte at 1.
    EXPECT_EQ(copy.GetData()[0], 1);
    EXPECT_EQ(copy.GetPitch(), 6u);
    Image& alias = copy;
    // This assigns the image to itself. Releasing the old pixels before copying would lose them,
    // so the last byte is checked afterwards.
    copy = alias;
    EXPECT_EQ(copy.GetData()[5], 6);
    copy.Destroy();
    // A destroyed image meets the same checks as one that was never filled.
    ExpectEmpty(copy);
}

} // namespace
} // namespace GAME
