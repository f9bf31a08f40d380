// Bytes of any kind as a texture file (a bare DDS image or a ".tex" file of
// frames): the data length under a reduction, then the texture made from
// those bytes, must stay inside them; every frame made is a device texture
// that the texture gives back.

#include "fuzz/FuzzGraphics.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/RenderTexture.h"
#include "resources/File.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// The fuzz input as an open file.
class MemoryFile : public GAME::File
{
public:
    MemoryFile(uint8_t const* data, size_t size) : m_data(data), m_size(uint32_t(size)) {}
    GAME::FileSource* GetSource() const override { return nullptr; }
    void* Lock(uint32_t offset, uint32_t length) override
    {
        if (uint64_t(offset) + length > m_size)
            return nullptr;
        return const_cast<uint8_t*>(m_data + offset);
    }
    void* Lock() override { return const_cast<uint8_t*>(m_data); }
    void Unlock() override {}
    bool Write(uint32_t, void const*, uint32_t) override { return false; }
    bool Commit() override { return false; }
    bool CommitPair(GAME::File&) override { return false; }
    uint32_t GetLength() const override { return m_size; }

private:
    uint8_t const* m_data;
    uint32_t m_size;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    GAME::GraphicsEngine& graphics = GAME::Fuzz::GetGraphics();
    graphics.SetTextureReduction(size > 0 ? data[size - 1] % 3 : 0);
    GAME::GraphicsTexture texture(nullptr, "textures/fuzz.tex");
    MemoryFile file(data, size);
    unsigned const length = texture.GetDataLength(&file);
    if (length > size)
        std::abort();
    auto const result = texture.Initialize("textures/fuzz.tex", data, int(length));
    texture.SetInitResult(result);
    if (result != GAME::Resource::INIT_SUCCESS)
        texture.InitializeDefault();
    // Loaded as the loader leaves it, so the getters do not load again.
    texture.SetLoadedState(GAME::Resource::LOAD_STATE_LOADED);
    texture.SetInitResult(GAME::Resource::INIT_SUCCESS);
    for (int i = 0; i < texture.GetNumFrames(); ++i) {
        GAME::RenderTexture const* frame = texture.GetTexture(i);
        if (!frame || frame->GetWidth() <= 0 || frame->GetHeight() <= 0)
            std::abort();
    }
    texture.GetWidth();
    texture.GetVideoMemoryUsage();
    texture.Destroy();
    return 0;
}
