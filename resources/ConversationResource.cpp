/*
 * Keeps its own copy of the loaded bytes. Initialize replaces the old copy and its digest, Destroy
 * drops the bytes, and the two getters call EnsureAvailable first, so asking for data may bring it
 * back after an unload.
 */
#include "resources/ConversationResource.h"

#include <cstring>

namespace GAME {

ConversationResource::ConversationResource(BaseResourceManager* manager, std::string const& fileName)
    : Resource(manager, fileName, RESOURCE_TYPE_CONVERSATION)
{}

ConversationResource::~ConversationResource()
{
    Destroy();
}

Resource::InitResult ConversationResource::Initialize(std::string const&, void const* bytes, int length)
{
    Destroy();
    if (bytes == nullptr || length < 0)
        return INIT_NOT_INITIALIZED;
    uint32_t const size = uint32_t(length);
    // An empty file still gets one byte, so its pointer is not null and differs from that of a
    // missing file.
    m_data = new uint8_t[size == 0 ? 1 : size];
    if (size != 0)
        std::memcpy(m_data, bytes, size);
    m_dataSize = size;
    m_hash = ComputeMD5(m_data, size);
    return INIT_SUCCESS;
}

void ConversationResource::InitializeDefault()
{
    Destroy();
}

void ConversationResource::Destroy()
{
    // The size goes with the bytes: a caller that trusted a stale size would
    // read that many bytes from null.
    delete[] m_data;
    m_data = nullptr;
    m_dataSize = 0;
}

void* ConversationResource::GetData() const
{
    EnsureAvailable();
    return m_data;
}

uint32_t ConversationResource::GetDataSize() const
{
    EnsureAvailable();
    return m_dataSize;
}

} // namespace GAME
