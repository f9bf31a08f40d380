#pragma once

#include <cstddef>
#include <cstdint>

namespace GAME {

class BinaryWriter;

// A CPU-side picture: tightly packed rows of 8-bit channels (red, green, blue,
// alpha), decoded from and encoded to image files through FreeImage, with an
// uncompressed TGA writer of its own, flips and format conversion. Used for
// screenshots and map pictures. An image belongs to one thread at a time.
class Image
{
public:
    enum Format
    {
        Format_None = 0,
        Format_RGB = 1,
        Format_RGBA = 2,
        Format_Grey = 3,
    };

    enum Error
    {
        Error_None = 0,
        Error_OutOfMemory = 1,
        Error_Codec = 3,
        Error_FileOpen = 4,
        Error_Encoder = 5,
        Error_NoImage = 6,
    };

    // Fixed to int: Save answers any other value (an old caller's, say) with
    // Error_Codec, and an enumeration without a fixed type cannot hold one.
    enum FileFormat : int
    {
        FileFormat_JPEG = 0,
        FileFormat_TGA = 1,
    };

    // Pictures of more pixels than this (8192 x 8192) are refused with
    // Error_OutOfMemory rather than decoded.
    static constexpr uint64_t kMaxPixels = uint64_t(1) << 26;

    Image() = default;
    Image(Image const& other);
    Image& operator=(Image const& other);
    virtual ~Image();

    // Frees the old pixels and allocates width x height pixels of the format,
    // copying `pixels` when given. False (and the image empty) when the memory
    // cannot be had.
    bool Create(uint32_t width, uint32_t height, Format format, void const* pixels);
    void Destroy();

    // Decodes a file; the top row comes first in the data. With Format_None
    // the format follows the decoded depth (32 bits or more RGBA, 24 to 31 RGB,
    // less grey). Only TGA, JPEG, PNG and BMP are decoded (DDS has a reader
    // of its own), and a TGA only once its header and data fit the bytes;
    // anything else is Error_Codec, leaving the image empty.
    Error Load(char const* fileName, Format wanted);
    // `maxPixels` lowers the limit for callers that know their pictures are
    // small, so that a hostile header is refused before it is decoded.
    Error Load(void const* bytes, uint32_t length, Format wanted, uint64_t maxPixels = kMaxPixels);
    // Encodes to a file, creating its folders; the first data row becomes the
    // bottom row of the saved picture. The file is replaced whole and made
    // the way every file the library writes is (WriteWholeFile): a way
    // refused, or a file that cannot be written, is Error_FileOpen, said in
    // one line.
    Error Save(char const* fileName, FileFormat fileFormat);
    // Uncompressed true-colour TGA, bottom row first; RGB and RGBA only.
    bool WriteTGA(BinaryWriter& writer) const;

    void FlipHorizontally();
    void FlipVertically();
    // Transposes: the pixel at row r, column c moves to row c, column r, and
    // width and height swap.
    void FlipDiagonally();

    // Grey from RGB(A) by luminance, RGB from grey or RGBA; other pairs change
    // nothing. True when the image now has `format`.
    bool ChangeFormat(Format format);

    uint32_t GetWidth() const { return m_width; }
    uint32_t GetHeight() const { return m_height; }
    Format GetFormat() const { return m_format; }
    uint8_t GetBitsPerPixel() const { return m_bitsPerPixel; }
    uint32_t GetPitch() const { return m_bitsPerPixel / 8 * m_width; }
    uint8_t* GetData() { return m_data; }
    uint8_t const* GetData() const { return m_data; }
    Error GetLastError() const { return m_lastError; }

    static uint8_t GetBitsPerPixel(Format format);

private:
    size_t GetDataSize() const { return size_t(GetPitch()) * m_height; }
    // Takes ownership of `data`, a buffer of the given size and format.
    void Replace(uint8_t* data, uint32_t width, uint32_t height, Format format);

    uint32_t m_width = 0;
    uint32_t m_height = 0;
    Format m_format = Format_None;
    uint8_t m_bitsPerPixel = 0;
    uint8_t* m_data = nullptr;
    Error m_lastError = Error_None;
};

} // namespace GAME
