#pragma once

#include "resources/Resource.h"

#include <cstdint>
#include <string>

namespace GAME {

// The managed-resource form of a picture file, held by the engine's
// "- ImageResourceManager". A load only checks that the file is a "TEX" file;
// no pixels are kept, so the data pointer and the size stay empty. Same
// threads as Resource.
class ImageResource : public Resource
{
public:
    ImageResource(BaseResourceManager* manager, std::string const& fileName);
    ~ImageResource() override;

    InitResult Initialize(std::string const& fileName, void const* bytes, int length) override;
    void InitializeDefault() override;
    void Destroy() override;
    unsigned GetSystemMemoryUsage() const override { return GetDataSize(); }

    uint8_t const* GetData() const { return m_data; }
    uint32_t GetWidth() const { return m_width; }
    uint32_t GetHeight() const { return m_height; }
    uint32_t GetChannels() const { return m_channels; }
    uint32_t GetDataSize() const { return m_width * m_height * m_channels; }
    bool GetIsReadyToUse() const { return GetLoadedState() == LOAD_STATE_LOADED; }

private:
    void Clear();

    uint8_t* m_data = nullptr;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint32_t m_channels = 0;
};

} // namespace GAME
