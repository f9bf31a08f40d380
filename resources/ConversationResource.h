#pragma once

#include "core/MD5.h"
#include "resources/Resource.h"

#include <cstdint>
#include <string>

namespace GAME {

// A conversation file held as raw bytes for the host, which interprets them;
// the engine only loads, shares and unloads it and keeps the MD5 digest of
// its bytes. Held by the engine's "- ConversationResourceManager". Same
// threads as Resource.
class ConversationResource : public Resource
{
public:
    ConversationResource(BaseResourceManager* manager, std::string const& fileName);
    ~ConversationResource() override;

    InitResult Initialize(std::string const& fileName, void const* bytes, int length) override;
    void InitializeDefault() override;
    // Frees the bytes; the size becomes 0 with them, the digest stays.
    void Destroy() override;
    unsigned GetSystemMemoryUsage() const override { return 0; }

    bool GetIsReadyToUse() const { return GetLoadedState() == LOAD_STATE_LOADED; }
    // Both load the file at once when it is not loaded. Null and 0 when it
    // is missing.
    void* GetData() const;
    uint32_t GetDataSize() const;
    // The digest of the last loaded bytes, without loading.
    MD5Digest const& GetHash() const { return m_hash; }

private:
    uint8_t* m_data = nullptr;
    uint32_t m_dataSize = 0;
    MD5Digest m_hash;
};

} // namespace GAME
