/*
 * Accepts or refuses a file by its length and first bytes, and sends every other path through
 * Clear, which leaves a null pointer and zero sizes and so can be repeated.
 */
#include "resources/ImageResource.h"

#include <cstring>

namespace GAME {

ImageResource::ImageResource(BaseResourceManager* manager, std::string const& fileName)
    : Resource(manager, fileName, RESOURCE_TYPE_IMAGE)
{}

ImageResource::~ImageResource()
{
    Clear();
}

Resource::InitResult ImageResource::Initialize(std::string const&, void const* bytes, int length)
{
    // The length is tested before memcmp, so a short buffer is not read past its end.
    if (!bytes || length < 8 || std::memcmp(bytes, "TEX", 3) != 0)
        return INIT_NOT_INITIALIZED;
    return INIT_SUCCESS;
}

void ImageResource::InitializeDefault()
{
    Clear();
}

void ImageResource::Destroy()
{
    Clear();
}

void ImageResource::Clear()
{
    delete[] m_data;
    m_data = nullptr;
    m_width = 0;
    m_height = 0;
    m_channels = 0;
}

} // namespace GAME
