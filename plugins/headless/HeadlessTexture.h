#pragma once

#include "graphics/RenderTexture.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace GAME::Headless {

class HeadlessWarnings;

// A texture in system memory: every level of its mip chain, top level first.
class HeadlessTexture : public RenderTexture
{
public:
    // Returns null when the size or format is unusable or the chain too big.
    // Refused calls are warned of through `warnings`, the device's.
    static HeadlessTexture* Create(HeadlessWarnings& warnings, int width, int height, int format, uint32_t levels,
                                   int usage);
    // As Create, with every level's bytes copied from `bytes` (GetDataSize()
    // of them); null also when the memory cannot be had.
    static HeadlessTexture* CreateWith(HeadlessWarnings& warnings, int width, int height, int format, uint32_t levels,
                                       int usage, void const* bytes);

    int GetWidth() const override { return m_width; }
    int GetHeight() const override { return m_height; }
    int GetFormat() const override { return m_format; }
    int GetLevelCount() const override { return static_cast<int>(m_levels); }
    unsigned GetSystemMemoryUsage() const override;
    unsigned GetVideoMemoryUsage() const override;
    uint8_t* Lock(int* pitch, unsigned flags) override;
    void Unlock() override;
    void CopyFrom(RenderTexture const* source, int x, int y) override;
    void Update(uint8_t const* pixels, int x, int y, int width, int height, int pitch) override;

    // The bytes of every level, top level first; a pending fill is written
    // out first. Null when the memory cannot be had.
    uint8_t* GetData();
    uint8_t const* GetData() const;
    // Sets the first `bytes` bytes to copies of one pixel of `pixelBytes`
    // bytes (at most 16). Only remembered until something looks at the bytes:
    // the targets a renderer clears every frame are seldom read, and writing
    // them out was most of a frame's cost.
    void Fill(uint8_t const* pixel, uint32_t pixelBytes, size_t bytes);
    // The pixel a pending fill repeats over the whole top level at least, or
    // null when the bytes hold the content.
    uint8_t const* GetUniformPixel() const;
    size_t GetDataSize() const { return m_size; }
    // Bytes of one row of the top level.
    uint32_t GetPitch() const { return m_pitch; }
    // Bytes of one pixel; 0 for block-compressed formats.
    uint32_t GetBytesPerPixel() const { return m_bytesPerPixel; }
    bool IsLocked() const { return m_locked; }

private:
    // False when the memory cannot be had.
    bool WritePendingFill() const;

    HeadlessTexture(HeadlessWarnings& warnings, int width, int height, int format, uint32_t levels, int usage,
                    size_t bytes);

    HeadlessWarnings& m_warnings;
    int m_width;
    int m_height;
    int m_format;
    uint32_t m_levels;
    int m_usage;
    uint32_t m_pitch;
    uint32_t m_bytesPerPixel;
    bool m_locked = false;
    // Allocated when first looked at, zeroed by calloc: the many targets a
    // start-up makes cost nothing until something reads or writes them (a
    // sanitizer's calloc writes every byte, and that was most of a start-up).
    struct FreeBytes
    {
        void operator()(uint8_t* bytes) const { std::free(bytes); }
    };
    mutable std::unique_ptr<uint8_t, FreeBytes> m_data;
    size_t m_size;
    // A fill not yet written to m_data: of m_fillBytes bytes from the start.
    // A new texture is a pending fill of zeros.
    mutable bool m_fillPending = true;
    uint8_t m_fillPixel[16] = {};
    uint32_t m_fillPixelBytes = 1;
    size_t m_fillBytes;
};

} // namespace GAME::Headless
