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

    uint8_t* GetData() { return m_data.get(); }
    uint8_t const* GetData() const { return m_data.get(); }
    size_t GetDataSize() const { return m_size; }
    // Bytes of one row of the top level.
    uint32_t GetPitch() const { return m_pitch; }
    // Bytes of one pixel; 0 for block-compressed formats.
    uint32_t GetBytesPerPixel() const { return m_bytesPerPixel; }
    bool IsLocked() const { return m_locked; }

private:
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
    // Zeroed by calloc: a large block is fresh pages the kernel zeroes on
    // first touch, so the many targets a start-up makes cost nothing until
    // something draws into them.
    struct FreeBytes
    {
        void operator()(uint8_t* bytes) const { std::free(bytes); }
    };
    std::unique_ptr<uint8_t, FreeBytes> m_data;
    size_t m_size;
};

} // namespace GAME::Headless
