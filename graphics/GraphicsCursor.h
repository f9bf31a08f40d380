#pragma once

#include "graphics/GraphicsTexture.h"

#include <cstdint>
#include <memory>
#include <string>

namespace GAME {

// A texture that also keeps the raw image bytes of its ".tex" file, from
// which the host builds a hardware mouse cursor. Loaded through the graphics
// engine's cursor manager; threads as GraphicsTexture.
class GraphicsCursor : public GraphicsTexture
{
public:
    GraphicsCursor(BaseResourceManager* manager, std::string const& fileName);
    ~GraphicsCursor() override;

    // A texture whose file starts with "TEX"; its raw image is everything
    // from the first frame's bytes on (offset 12), all frames included.
    InitResult Initialize(std::string const& fileName, void const* bytes, int length) override;
    void Destroy() override;

    // The raw image (a DDS image for a single-frame file), or null.
    uint8_t const* GetTextureData() const { return m_data.get(); }
    unsigned GetTextureSize() const { return m_size; }

private:
    void FreeData();

    std::unique_ptr<uint8_t[]> m_data;
    unsigned m_size = 0;
};

} // namespace GAME
