/*
 * Holds a texture's whole mip chain in one block of memory that is allocated when its bytes are
 * first needed. Fill only records a pixel and a byte count, and WritePendingFill later turns that
 * record into bytes. Code that touches the bytes has to settle the pending fill first, as GetData,
 * CopyFrom and Update do, because a fill written afterwards would cover newer content. CopyFrom
 * and Update work on the top level only, and a pixel size of 0 marks the block-compressed formats.
 */
#include "plugins/headless/HeadlessTexture.h"

#include "plugins/headless/HeadlessFormats.h"
#include "plugins/headless/HeadlessWarnings.h"

#include <algorithm>
#include <cstring>

namespace GAME::Headless {

namespace {

// A single texture above this is refused rather than allocated.
constexpr uint64_t kMaxTextureBytes = 512ull << 20;

// Fills `bytes` of `data` with copies of one pixel, so that a clear costs
// about what a memset does: a pixel of one repeated byte by memset, one of
// four bytes by the processor's string store where there is one (memset's
// own way for large fills), others by building the first row by doubling and
// copying it down, which costs half as much again.
void FillPixels(uint8_t* data, size_t bytes, uint8_t const* pixel, uint32_t pixelBytes, size_t rowBytes)
{
    // A pixel size of 0 would divide by zero in the remainders below.
    if (pixelBytes == 0 || bytes < pixelBytes)
        return;
    // A one-byte pixel also ends up here, as its range of further bytes is empty. Only whole
    // pixels are written: 10 bytes with a 4-byte pixel sets 8.
    if (std::all_of(pixel + 1, pixel + pixelBytes, [&](uint8_t b) { return b == pixel[0]; })) {
        std::memset(data, pixel[0], bytes - bytes % pixelBytes);
        return;
    }
#if defined(__x86_64__)
    if (pixelBytes == 4) {
        uint32_t value;
        std::memcpy(&value, pixel, 4);
        size_t words = bytes / 4;
        // Stores `value` `words` times from `data` upwards. The instruction changes both
        // registers, hence the read-write constraints, and the memory clobber tells the compiler
        // that the buffer has changed.
        __asm__ volatile("rep stosl" : "+D"(data), "+c"(words) : "a"(value) : "memory");
        return;
    }
#endif
    // Makes the row a whole number of pixels, at least one and at most what is to be filled. With
    // 8-byte pixels a pitch of 20 becomes 16.
    rowBytes = std::clamp<size_t>(rowBytes - rowBytes % pixelBytes, pixelBytes, bytes - bytes % pixelBytes);
    std::memcpy(data, pixel, pixelBytes);
    // Each pass copies what is there right behind itself, so 8 bytes grow to 16, 32 and 64 until
    // the row is full. Source and destination never overlap, as memcpy requires.
    for (size_t filled = pixelBytes; filled < rowBytes;) {
        size_t const copy = std::min(filled, rowBytes - filled);
        std::memcpy(data + filled, data, copy);
        filled += copy;
    }
    size_t offset = rowBytes;
    for (; offset + rowBytes <= bytes; offset += rowBytes)
        std::memcpy(data + offset, data, rowBytes);
    // The last, shorter piece starts at a pixel boundary, so copying from the start of the first
    // row keeps the pattern in step.
    size_t const rest = (bytes - offset) - (bytes - offset) % pixelBytes;
    std::memcpy(data + offset, data, rest);
}

} // namespace

HeadlessTexture* HeadlessTexture::Create(HeadlessWarnings& warnings, int width, int height, int format, uint32_t levels,
                                         int usage)
{
    FormatInfo const* info = GetFormatInfo(format);
    // An unknown format must end here, because the constructor reads through GetFormatInfo without
    // a test.
    if (!info || width <= 0 || height <= 0 || width > kMaxTextureSize || height > kMaxTextureSize || levels == 0)
        return nullptr;
    uint64_t const bytes = GetChainSize(format, width, height, levels);
    // The limit is for all levels together and is tested before the size is narrowed to size_t.
    if (bytes == 0 || bytes > kMaxTextureBytes)
        return nullptr;
    return new HeadlessTexture(warnings, width, height, format, levels, usage, static_cast<size_t>(bytes));
}

HeadlessTexture* HeadlessTexture::CreateWith(HeadlessWarnings& warnings, int width, int height, int format,
                                             uint32_t levels, int usage, void const* bytes)
{
    std::unique_ptr<HeadlessTexture> texture(Create(warnings, width, height, format, levels, usage));
    // GetData also settles the initial fill of zeros, which would otherwise be written over the
    // bytes copied next. On failure the unique_ptr frees the object.
    if (!texture || !texture->GetData())
        return nullptr;
    std::memcpy(texture->GetData(), bytes, texture->GetDataSize());
    return texture.release();
}

// `format` must be known and `bytes` must be the size of the whole chain, as Create ensures. The
// initial fill covers all of it, so an untouched texture reads as zeros.
HeadlessTexture::HeadlessTexture(HeadlessWarnings& warnings, int width, int height, int format, uint32_t levels,
                                 int usage, size_t bytes)
    : m_warnings(warnings), m_width(width), m_height(height), m_format(format), m_levels(levels), m_usage(usage),
      m_pitch(GetRowPitch(format, width)), m_bytesPerPixel(GetFormatInfo(format)->bytesPerPixel),
      m_size(bytes), m_fillBytes(bytes)
{}

uint8_t* HeadlessTexture::GetData()
{
    WritePendingFill();
    return m_data.get();
}

// Even this const read can allocate and write memory, so threads reading one texture at once need
// a lock of their own.
uint8_t const* HeadlessTexture::GetData() const
{
    WritePendingFill();
    return m_data.get();
}

void HeadlessTexture::Fill(uint8_t const* pixel, uint32_t pixelBytes, size_t bytes)
{
    bytes = std::min(bytes, m_size);
    // A pixel larger than m_fillPixel would overrun it.
    if (pixelBytes == 0 || pixelBytes > sizeof(m_fillPixel) || bytes < pixelBytes)
        return;
    // A smaller fill leaves the rest of a pending one to be written.
    if (m_fillPending && bytes < m_fillBytes)
        WritePendingFill();
    // A fill at least as long as the pending one simply replaces it, so repeated full clears write
    // nothing.
    std::memcpy(m_fillPixel, pixel, pixelBytes);
    m_fillPixelBytes = pixelBytes;
    m_fillBytes = bytes;
    m_fillPending = true;
}

uint8_t const* HeadlessTexture::GetUniformPixel() const
{
    // Null does not mean that the pixels differ, only that no pending fill covers the level. The
    // pointer refers to m_fillPixel, so the next Fill changes what it shows.
    size_t const topLevel = static_cast<size_t>(m_pitch) * GetRowCount(m_format, static_cast<uint32_t>(m_height));
    return m_fillPending && m_fillBytes >= topLevel ? m_fillPixel : nullptr;
}

bool HeadlessTexture::WritePendingFill() const
{
    // With nothing pending m_data exists, since the flag starts true and is cleared only after the
    // allocation has succeeded.
    if (!m_fillPending)
        return true;
    bool zeroed = false;
    if (!m_data) {
        m_data.reset(static_cast<uint8_t*>(std::calloc(m_size, 1)));
        if (!m_data) {
            // The fill stays pending, so a later call tries the allocation again.
            m_warnings.Warn("texture memory refused", "texture memory could not be allocated");
            return false;
        }
        zeroed = true;
    }
    m_fillPending = false;
    // Fresh calloc memory is already zero, so a pixel of zeros needs no writing.
    if (!zeroed || std::any_of(m_fillPixel, m_fillPixel + m_fillPixelBytes, [](uint8_t b) { return b != 0; }))
        FillPixels(m_data.get(), m_fillBytes, m_fillPixel, m_fillPixelBytes, m_pitch);
    return true;
}

unsigned HeadlessTexture::GetSystemMemoryUsage() const
{
    // Managed textures (usage 0) keep a copy in system memory.
    return m_usage == 0 ? static_cast<unsigned>(m_size) : 0;
}

unsigned HeadlessTexture::GetVideoMemoryUsage() const
{
    return static_cast<unsigned>(m_size);
}

uint8_t* HeadlessTexture::Lock(int* pitch, unsigned)
{
    if (m_locked) {
        m_warnings.Warn("texture locked twice", "texture locked twice");
        return nullptr;
    }
    // The lock is taken only after this succeeds, so a refused allocation does not leave the
    // texture locked.
    uint8_t* data = GetData();
    if (!data)
        return nullptr;
    m_locked = true;
    if (pitch)
        *pitch = static_cast<int>(m_pitch);
    return data;
}

// Nothing is copied back, because Lock handed out the texture's own bytes.
void HeadlessTexture::Unlock()
{
    m_locked = false;
}

void HeadlessTexture::CopyFrom(RenderTexture const* source, int x, int y)
{
    // A null source also gives a null `from` and is refused below.
    auto const* from = dynamic_cast<HeadlessTexture const*>(source);
    if (!from || from == this || from->m_format != m_format || m_bytesPerPixel == 0) {
        m_warnings.Warn("CopyFrom needs another uncompressed texture of the same format",
                        "CopyFrom needs another uncompressed texture of the same format");
        return;
    }
    // Clip the source rectangle to this texture.
    int const left = std::max(0, x);
    int const top = std::max(0, y);
    // Added in 64 bits, as x may be near the limit of int. A source 8 wide at x -3 on a texture 4
    // wide gives left 0 and right 4, the smaller of 4 and 5.
    int const right = static_cast<int>(std::min<int64_t>(m_width, int64_t{x} + from->m_width));
    int const bottom = static_cast<int>(std::min<int64_t>(m_height, int64_t{y} + from->m_height));
    if (left >= right || top >= bottom)
        return;
    size_t const rowBytes = static_cast<size_t>(right - left) * m_bytesPerPixel;
    // The source's pending fill is content to be copied, and this texture's own would otherwise
    // cover the copied rows later.
    if (!from->WritePendingFill() || !WritePendingFill())
        return;
    for (int row = top; row < bottom; ++row) {
        // Subtracting x and y leads back to source coordinates: at x -3, column 0 here reads
        // source column 3.
        uint8_t const* in = from->m_data.get() + static_cast<size_t>(row - y) * from->m_pitch +
                            static_cast<size_t>(left - x) * m_bytesPerPixel;
        uint8_t* out = m_data.get() + static_cast<size_t>(row) * m_pitch + static_cast<size_t>(left) * m_bytesPerPixel;
        std::memcpy(out, in, rowBytes);
    }
}

void HeadlessTexture::Update(uint8_t const* pixels, int x, int y, int width, int height, int pitch)
{
    if (!pixels)
        return;
    // A zero width or height stands for the whole top level, and x and y are then ignored.
    if (width == 0 || height == 0) {
        x = 0;
        y = 0;
        width = m_width;
        height = m_height;
    }
    if (x < 0 || y < 0 || width < 0 || height < 0 || int64_t{x} + width > m_width || int64_t{y} + height > m_height) {
        m_warnings.Warn("Update outside the texture", "Update outside the texture");
        return;
    }
    // Compressed textures are updated in whole blocks.
    bool const compressed = m_bytesPerPixel == 0;
    uint32_t const rowBytes = compressed ? GetRowPitch(m_format, static_cast<uint32_t>(width))
                                         : static_cast<uint32_t>(width) * m_bytesPerPixel;
    uint32_t const rows = GetRowCount(m_format, static_cast<uint32_t>(height));
    // Blocks are 4 pixels high and wide, so pixel row 8 is block row 2 and an x of 8 skips two
    // blocks.
    uint32_t const firstRow = compressed ? static_cast<uint32_t>(y) / 4 : static_cast<uint32_t>(y);
    size_t const columnOffset = compressed ? static_cast<size_t>(x / 4) * GetFormatInfo(m_format)->blockBytes
                                           : static_cast<size_t>(x) * m_bytesPerPixel;
    // Without a positive pitch the source rows are taken as packed without gaps.
    size_t const sourcePitch = pitch > 0 ? static_cast<size_t>(pitch) : rowBytes;
    // Checks again in the units the copy uses, rows and bytes, which for compressed formats count
    // blocks and not pixels.
    if ((firstRow + rows) * static_cast<size_t>(m_pitch) > m_size || columnOffset + rowBytes > m_pitch) {
        m_warnings.Warn("Update outside the texture", "Update outside the texture");
        return;
    }
    if (!WritePendingFill())
        return;
    for (uint32_t row = 0; row < rows; ++row)
        std::memcpy(m_data.get() + (firstRow + row) * static_cast<size_t>(m_pitch) + columnOffset,
                    pixels + row * sourcePitch, rowBytes);
}

} // namespace GAME::Headless
