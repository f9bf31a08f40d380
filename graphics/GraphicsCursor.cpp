#include "graphics/GraphicsCursor.h"

#include <cstring>

namespace GAME {

namespace {

// The ".tex" header and the first frame's length field.
constexpr unsigned kRawImageOffset = 12;

} // namespace

GraphicsCursor::GraphicsCursor(BaseResourceManager* manager, std::string const& fileName)
    : GraphicsTexture(manager, fileName)
{}

GraphicsCursor::~GraphicsCursor()
{
    FreeData();
}

Resource::InitResult GraphicsCursor::Initialize(std::string const& fileName, void const* bytes, int length)
{
    FreeData();
    InitResult const result = GraphicsTexture::Initialize(fileName, bytes, length);
    if (result != INIT_SUCCESS)
        return result;
    auto const* data = static_cast<uint8_t const*>(bytes);
    // A bare DDS image has no raw image to give the host; a ".tex" file too
    // short to hold a frame length would otherwise ask for nearly 4 GiB.
    if (length < int(kRawImageOffset) || std::memcmp(data, "TEX", 3) != 0)
        return INIT_NOT_INITIALIZED;
    m_size = unsigned(length) - kRawImageOffset;
    m_data.reset(new uint8_t[m_size]);
    std::memcpy(m_data.get(), data + kRawImageOffset, m_size);
    return INIT_SUCCESS;
}

void GraphicsCursor::Destroy()
{
    GraphicsTexture::Destroy();
    FreeData();
}

void GraphicsCursor::FreeData()
{
    m_data.reset();
    m_size = 0;
}

} // namespace GAME
