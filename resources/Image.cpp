#include "resources/Image.h"

#include "core/BinaryWriter.h"
#include "core/Log.h"
#include "core/PathUtils.h"
#include "platform/FileIO.h"

#include <FreeImage.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

namespace GAME {

namespace {

// The raw-bits masks FreeImage is given, red first in the data.
constexpr unsigned kRedMask = 0xFF0000;
constexpr unsigned kGreenMask = 0xFF00;
constexpr unsigned kBlueMask = 0xFF;

// FreeImage keeps 24- and 32-bit pixels blue first on this machine; the
// engine's data is red first. Swaps the first and third byte of each pixel.
void SwapRedBlue(uint8_t* row, uint32_t pixels, uint32_t bytesPerPixel)
{
    for (uint32_t i = 0; i < pixels; ++i, row += bytesPerPixel)
        std::swap(row[0], row[2]);
}

void SwapRedBlue(FIBITMAP* bitmap)
{
    unsigned const bytesPerPixel = FreeImage_GetBPP(bitmap) / 8;
    if (bytesPerPixel < 3)
        return;
    unsigned const height = FreeImage_GetHeight(bitmap);
    for (unsigned y = 0; y < height; ++y)
        SwapRedBlue(FreeImage_GetScanLine(bitmap, int(y)), FreeImage_GetWidth(bitmap), bytesPerPixel);
}

uint8_t* Allocate(size_t size)
{
    return new (std::nothrow) uint8_t[size == 0 ? 1 : size];
}

Image::Format FormatForDepth(unsigned bitsPerPixel)
{
    if (bitsPerPixel >= 32)
        return Image::Format_RGBA;
    if (bitsPerPixel >= 24)
        return Image::Format_RGB;
    return Image::Format_Grey;
}

// The decoded bitmap as a standard bitmap of exactly the format's depth, so
// that its rows are as long as the engine's: a 48-bit or 16-bit picture is
// converted too. Returns `bitmap` itself when it already fits, null when
// FreeImage cannot convert it.
FIBITMAP* ConvertForFormat(FIBITMAP* bitmap, Image::Format format)
{
    unsigned const bitsPerPixel = Image::GetBitsPerPixel(format);
    if (FreeImage_GetImageType(bitmap) == FIT_BITMAP && FreeImage_GetBPP(bitmap) == bitsPerPixel)
        return bitmap;
    // FreeImage widens 16-bit grey only to 8 bits; colour goes on from there.
    if (FreeImage_GetImageType(bitmap) == FIT_UINT16 && format != Image::Format_Grey) {
        FIBITMAP* grey = FreeImage_ConvertTo8Bits(bitmap);
        FIBITMAP* converted = grey ? ConvertForFormat(grey, format) : nullptr;
        if (grey && converted != grey)
            FreeImage_Unload(grey);
        return converted;
    }
    switch (format) {
    case Image::Format_RGB:
        return FreeImage_ConvertTo24Bits(bitmap);
    case Image::Format_RGBA:
        return FreeImage_ConvertTo32Bits(bitmap);
    case Image::Format_Grey:
        return FreeImage_ConvertTo8Bits(bitmap);
    default:
        return nullptr;
    }
}

bool FitsPixelLimit(FIBITMAP* bitmap, uint64_t maxPixels)
{
    return uint64_t(FreeImage_GetWidth(bitmap)) * FreeImage_GetHeight(bitmap) <= maxPixels;
}

// A few bytes of header may claim a picture of any size: where the decoder
// can read the header alone, the size is checked before any pixel memory is
// taken.
bool DeclaresTooManyPixels(FIMEMORY* memory, FREE_IMAGE_FORMAT type, uint64_t maxPixels)
{
    if (!FreeImage_FIFSupportsNoPixels(type))
        return false;
    FIBITMAP* header = FreeImage_LoadFromMemory(type, memory, FIF_LOAD_NOPIXELS);
    FreeImage_SeekMemory(memory, 0, SEEK_SET);
    if (!header)
        return false;
    bool const tooMany = !FitsPixelLimit(header, maxPixels);
    FreeImage_Unload(header);
    return tooMany;
}

// Pictures come from outside (mods bring them), and the decoder library
// trusts a TGA header: an id length past the end of the file once made its
// RLE reader hand back a bitmap it had already freed. So only the formats the
// engine's data and writers use reach it, and a TGA only after its header
// and data have been checked against the buffer.
bool IsAcceptedFormat(FREE_IMAGE_FORMAT type)
{
    return type == FIF_TARGA || type == FIF_JPEG || type == FIF_PNG || type == FIF_BMP;
}

uint16_t ReadUInt16(uint8_t const* bytes)
{
    return uint16_t(bytes[0] | bytes[1] << 8);
}

// Bytes per pixel of a TGA of the image type and depth the decoder handles,
// 0 for any other pair: colour-mapped (1, RLE 9) with 8-bit indices, true
// colour (2, RLE 10) of 15, 16, 24 or 32 bits, grey (3, RLE 11) of 8 bits.
unsigned TgaBytesPerPixel(unsigned imageType, unsigned depth)
{
    switch (imageType & 7u) {
    case 1:
    case 3:
        return depth == 8 ? 1 : 0;
    case 2:
        return depth == 15 || depth == 16 ? 2 : depth == 24 || depth == 32 ? depth / 8 : 0;
    default:
        return 0;
    }
}

// True when the RLE packets from `at` give exactly `pixels` pixels of
// `bytesPerPixel` bytes without running past `end`.
bool RlePacketsFit(uint8_t const* at, uint8_t const* end, uint64_t pixels, unsigned bytesPerPixel)
{
    uint64_t done = 0;
    while (done < pixels) {
        if (at == end)
            return false;
        unsigned const header = *at++;
        unsigned const count = (header & 0x7Fu) + 1;
        size_t const bytes = header & 0x80u ? bytesPerPixel : size_t(count) * bytesPerPixel;
        if (size_t(end - at) < bytes || pixels - done < count)
            return false;
        at += bytes;
        done += count;
    }
    return true;
}

// The TGA header checked against the buffer: id and colour map inside it, a
// known image type, colour-map entries of a size that exists, pixels of a
// depth the type allows, non-zero dimensions, and the pixel data (raw, or
// RLE packets walked to the last pixel) complete. A picture of more pixels
// than the engine takes is refused as too large, as for every format.
Image::Error CheckTga(uint8_t const* bytes, uint32_t length, uint64_t maxPixels)
{
    constexpr uint32_t kHeaderSize = 18;
    if (length < kHeaderSize)
        return Image::Error_Codec;
    unsigned const idLength = bytes[0];
    unsigned const mapType = bytes[1];
    unsigned const imageType = bytes[2];
    unsigned const mapFirst = ReadUInt16(bytes + 3);
    unsigned const mapLength = ReadUInt16(bytes + 5);
    unsigned const mapEntryBits = bytes[7];
    unsigned const width = ReadUInt16(bytes + 12);
    unsigned const height = ReadUInt16(bytes + 14);
    unsigned const depth = bytes[16];

    bool const rle = imageType >= 9 && imageType <= 11;
    if (!(imageType >= 1 && imageType <= 3) && !rle)
        return Image::Error_Codec;
    unsigned const bytesPerPixel = TgaBytesPerPixel(imageType, depth);
    if (bytesPerPixel == 0 || width == 0 || height == 0 || mapType > 1)
        return Image::Error_Codec;
    bool const mapped = (imageType & 7u) == 1;
    uint64_t mapBytes = 0;
    if (mapType == 1) {
        if (mapEntryBits != 15 && mapEntryBits != 16 && mapEntryBits != 24 && mapEntryBits != 32)
            return Image::Error_Codec;
        mapBytes = uint64_t(mapLength) * ((mapEntryBits + 7) / 8);
        // 8-bit indices reach 256 entries at most.
        if (mapped && (mapLength == 0 || mapFirst + mapLength > 256))
            return Image::Error_Codec;
    } else if (mapped) {
        return Image::Error_Codec;
    }
    uint64_t const dataStart = kHeaderSize + idLength + mapBytes;
    if (dataStart > length)
        return Image::Error_Codec;
    uint64_t const pixels = uint64_t(width) * height;
    if (pixels > maxPixels)
        return Image::Error_OutOfMemory;
    uint8_t const* const data = bytes + dataStart;
    uint8_t const* const end = bytes + length;
    if (rle)
        return RlePacketsFit(data, end, pixels, bytesPerPixel) ? Image::Error_None : Image::Error_Codec;
    return pixels * bytesPerPixel <= uint64_t(end - data) ? Image::Error_None : Image::Error_Codec;
}

} // namespace

uint8_t Image::GetBitsPerPixel(Format format)
{
    switch (format) {
    case Format_RGB:
        return 24;
    case Format_RGBA:
        return 32;
    case Format_Grey:
        return 8;
    default:
        return 0;
    }
}

Image::Image(Image const& other)
{
    *this = other;
}

Image& Image::operator=(Image const& other)
{
    if (this != &other)
        Create(other.m_width, other.m_height, other.m_format, other.m_data);
    return *this;
}

Image::~Image()
{
    Destroy();
}

void Image::Destroy()
{
    delete[] m_data;
    m_data = nullptr;
    m_width = 0;
    m_height = 0;
    m_format = Format_None;
    m_bitsPerPixel = 0;
}

bool Image::Create(uint32_t width, uint32_t height, Format format, void const* pixels)
{
    Destroy();
    size_t const size = size_t(GetBitsPerPixel(format) / 8) * width * height;
    uint8_t* data = Allocate(size);
    if (!data)
        return false;
    if (pixels && size)
        std::memcpy(data, pixels, size);
    Replace(data, width, height, format);
    return true;
}

void Image::Replace(uint8_t* data, uint32_t width, uint32_t height, Format format)
{
    delete[] m_data;
    m_data = data;
    m_width = width;
    m_height = height;
    m_format = format;
    m_bitsPerPixel = GetBitsPerPixel(format);
}

Image::Error Image::Load(char const* fileName, Format wanted)
{
    std::string const path = ToNativePath(fileName ? fileName : "");
    std::unique_ptr<uint8_t[]> bytes;
    size_t length = 0;
    if (!ReadWholeFile(path.c_str(), bytes, length, UINT32_MAX)) {
        Destroy();
        return m_lastError = errno == ENOMEM || errno == EFBIG ? Error_OutOfMemory : Error_FileOpen;
    }
    return Load(bytes.get(), uint32_t(length), wanted);
}

Image::Error Image::Load(void const* bytes, uint32_t length, Format wanted, uint64_t maxPixels)
{
    Destroy();
    m_lastError = Error_Codec;
    if (!bytes || length == 0)
        return m_lastError;
    // FreeImage only reads through the memory handle.
    FIMEMORY* memory = FreeImage_OpenMemory(static_cast<BYTE*>(const_cast<void*>(bytes)), length);
    if (!memory)
        return m_lastError;
    // Telling the type only compares signatures and header fields.
    FREE_IMAGE_FORMAT const type = FreeImage_GetFileTypeFromMemory(memory, 0);
    FIBITMAP* decoded = nullptr;
    if (IsAcceptedFormat(type) && FreeImage_FIFSupportsReading(type)) {
        Error const checked =
            type == FIF_TARGA ? CheckTga(static_cast<uint8_t const*>(bytes), length, maxPixels) : Error_None;
        if (checked != Error_None)
            m_lastError = checked;
        else if (DeclaresTooManyPixels(memory, type, maxPixels))
            m_lastError = Error_OutOfMemory;
        else
            decoded = FreeImage_LoadFromMemory(type, memory, 0);
    }
    if (decoded && !FitsPixelLimit(decoded, maxPixels)) {
        FreeImage_Unload(decoded);
        decoded = nullptr;
        m_lastError = Error_OutOfMemory;
    }
    if (decoded) {
        Format const format = wanted != Format_None ? wanted : FormatForDepth(FreeImage_GetBPP(decoded));
        // Converted before the channels are put in the engine's order, so
        // that FreeImage's conversions (grey weights, palettes) see its own.
        FIBITMAP* converted = ConvertForFormat(decoded, format);
        unsigned const width = converted ? FreeImage_GetWidth(converted) : 0;
        unsigned const height = converted ? FreeImage_GetHeight(converted) : 0;
        uint64_t const pitch = uint64_t(GetBitsPerPixel(format) / 8) * width;
        if (!converted) {
            m_lastError = Error_Codec;
        } else if (pitch > INT_MAX || !Create(width, height, format, nullptr)) {
            m_lastError = Error_OutOfMemory;
        } else {
            FreeImage_ConvertToRawBits(m_data, converted, int(pitch), m_bitsPerPixel, kRedMask, kGreenMask, kBlueMask,
                                       TRUE);
            if (m_bitsPerPixel >= 24) {
                for (uint32_t y = 0; y < m_height; ++y)
                    SwapRedBlue(m_data + size_t(y) * pitch, m_width, m_bitsPerPixel / 8);
            }
            m_lastError = Error_None;
        }
        if (converted && converted != decoded)
            FreeImage_Unload(converted);
        FreeImage_Unload(decoded);
    }
    FreeImage_CloseMemory(memory);
    return m_lastError;
}

namespace {

bool WriteEncoded(std::string const& path, void const* bytes, size_t length)
{
    // Its folders are made, and the file replaced whole, only the way a save
    // may go; a refusal another line said already is not said again.
    FileNoticeWatch const notices;
    if (!path.empty() && MakeFoldersOnTheWay(path.c_str(), nullptr) &&
        WriteWholeFile(path.c_str(), bytes, length, false))
        return true;
    if (notices.NoneSaid())
        Log(LOG_WARNING, "Could not write the picture %s: %s", path.c_str(),
            DescribeFileError(path.empty() ? ENOENT : errno));
    return false;
}

} // namespace

Image::Error Image::Save(char const* fileName, FileFormat fileFormat)
{
    if (m_format == Format_None || !m_data)
        return m_lastError = Error_NoImage;
    FREE_IMAGE_FORMAT type;
    int flags;
    switch (fileFormat) {
    case FileFormat_JPEG:
        type = FIF_JPEG;
        flags = JPEG_QUALITYSUPERB;
        break;
    case FileFormat_TGA:
        type = FIF_TARGA;
        flags = TARGA_SAVE_RLE;
        break;
    default:
        return m_lastError = Error_Codec;
    }
    if (GetPitch() > INT_MAX || m_width > INT_MAX || m_height > INT_MAX)
        return m_lastError = Error_Codec;
    FIBITMAP* bitmap = FreeImage_ConvertFromRawBits(m_data, int(m_width), int(m_height), int(GetPitch()),
                                                    m_bitsPerPixel, kRedMask, kGreenMask, kBlueMask, FALSE);
    if (!bitmap)
        return m_lastError = Error_OutOfMemory;
    SwapRedBlue(bitmap);
    if (type == FIF_JPEG && m_bitsPerPixel == 32) {
        FIBITMAP* opaque = FreeImage_ConvertTo24Bits(bitmap);
        FreeImage_Unload(bitmap);
        bitmap = opaque;
        if (!bitmap)
            return m_lastError = Error_OutOfMemory;
    }
    // Encoded in memory, then written the one way every file the library
    // writes goes: the image library never opens the path itself.
    FIMEMORY* const memory = FreeImage_OpenMemory();
    bool const encoded = memory != nullptr && FreeImage_SaveToMemory(type, bitmap, memory, flags);
    FreeImage_Unload(bitmap);
    BYTE* bytes = nullptr;
    DWORD length = 0;
    if (!encoded || !FreeImage_AcquireMemory(memory, &bytes, &length)) {
        if (memory != nullptr)
            FreeImage_CloseMemory(memory);
        return m_lastError = memory == nullptr ? Error_OutOfMemory : Error_Encoder;
    }
    m_lastError = WriteEncoded(ToNativePath(fileName ? fileName : ""), bytes, length) ? Error_None : Error_FileOpen;
    FreeImage_CloseMemory(memory);
    return m_lastError;
}

bool Image::WriteTGA(BinaryWriter& writer) const
{
    if (m_format != Format_RGB && m_format != Format_RGBA)
        return false;
    writer.WriteByte(0);   // no image id
    writer.WriteByte(0);   // no colour map
    writer.WriteByte(2);   // uncompressed true colour
    writer.WriteUInt16(0); // colour map: first entry, length, entry size
    writer.WriteUInt16(0);
    writer.WriteByte(0);
    writer.WriteUInt16(0); // origin
    writer.WriteUInt16(0);
    writer.WriteUInt16(uint16_t(m_width));
    writer.WriteUInt16(uint16_t(m_height));
    writer.WriteByte(m_bitsPerPixel);
    writer.WriteByte(0); // rows bottom to top, no alpha bits declared

    uint32_t const bytesPerPixel = m_bitsPerPixel / 8;
    uint32_t const pitch = GetPitch();
    std::unique_ptr<uint8_t[]> row(Allocate(pitch));
    if (!row)
        return false;
    for (uint32_t y = m_height; y-- > 0;) {
        std::memcpy(row.get(), m_data + size_t(y) * pitch, pitch);
        SwapRedBlue(row.get(), m_width, bytesPerPixel);
        writer.WriteBytes(row.get(), pitch);
    }
    return !writer.HasFailed();
}

void Image::FlipHorizontally()
{
    uint32_t const bytesPerPixel = m_bitsPerPixel / 8;
    uint8_t* flipped = m_data ? Allocate(GetDataSize()) : nullptr;
    if (!flipped)
        return;
    uint32_t const pitch = GetPitch();
    for (uint32_t y = 0; y < m_height; ++y) {
        uint8_t const* source = m_data + size_t(y) * pitch;
        uint8_t* target = flipped + size_t(y) * pitch;
        for (uint32_t x = 0; x < m_width; ++x)
            std::memcpy(target + size_t(m_width - 1 - x) * bytesPerPixel, source + size_t(x) * bytesPerPixel,
                        bytesPerPixel);
    }
    Replace(flipped, m_width, m_height, m_format);
}

void Image::FlipVertically()
{
    uint8_t* flipped = m_data ? Allocate(GetDataSize()) : nullptr;
    if (!flipped)
        return;
    uint32_t const pitch = GetPitch();
    for (uint32_t y = 0; y < m_height; ++y)
        std::memcpy(flipped + size_t(m_height - 1 - y) * pitch, m_data + size_t(y) * pitch, pitch);
    Replace(flipped, m_width, m_height, m_format);
}

void Image::FlipDiagonally()
{
    // A true transposition: a picture that is not square gets the other
    // orientation instead of being read beyond its last row.
    uint32_t const bytesPerPixel = m_bitsPerPixel / 8;
    uint8_t* flipped = m_data ? Allocate(GetDataSize()) : nullptr;
    if (!flipped)
        return;
    for (uint32_t r = 0; r < m_height; ++r) {
        for (uint32_t c = 0; c < m_width; ++c)
            std::memcpy(flipped + (size_t(c) * m_height + r) * bytesPerPixel,
                        m_data + (size_t(r) * m_width + c) * bytesPerPixel, bytesPerPixel);
    }
    Replace(flipped, m_height, m_width, m_format);
}

bool Image::ChangeFormat(Format format)
{
    if (format == m_format)
        return true;
    bool const toGrey = format == Format_Grey && (m_format == Format_RGB || m_format == Format_RGBA);
    bool const toRGB = format == Format_RGB && (m_format == Format_Grey || m_format == Format_RGBA);
    if (!toGrey && !toRGB)
        return false;
    uint32_t const fromBytes = m_bitsPerPixel / 8;
    uint32_t const toBytes = GetBitsPerPixel(format) / 8;
    size_t const pixels = size_t(m_width) * m_height;
    uint8_t* converted = Allocate(pixels * toBytes);
    if (!converted)
        return false;
    for (size_t i = 0; i < pixels; ++i) {
        uint8_t const* source = m_data + i * fromBytes;
        uint8_t* target = converted + i * toBytes;
        if (toGrey)
            // In whole hundredths, so that white stays 255.
            target[0] = uint8_t((30u * source[0] + 59u * source[1] + 11u * source[2]) / 100u);
        else if (m_format == Format_Grey)
            target[0] = target[1] = target[2] = source[0];
        else
            std::memcpy(target, source, 3);
    }
    Replace(converted, m_width, m_height, format);
    return true;
}

} // namespace GAME
