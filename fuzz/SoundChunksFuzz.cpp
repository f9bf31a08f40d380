// Bytes of any kind as a sound file: the chunk walk either fails or names a
// chunk whose header lies inside the image, the WAVE data it finds lies
// wholly inside the image, and a sound resource takes or refuses the image
// with the manager's byte count following what it holds.

#include "resources/ResourceManager.h"
#include "sound/SoundResource.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    if (size > INT32_MAX)
        return 0;
    unsigned const length = unsigned(size);
    for (uint32_t id : {GAME::FourCC("RIFF"), GAME::FourCC("fmt "), GAME::FourCC("data"), GAME::FourCC("LIST")}) {
        unsigned offset = 0;
        unsigned chunkSize = 0;
        if (GAME::RIFFGetChunk(data, length, id, offset, chunkSize) && (offset < 8 || offset > length))
            std::abort();
    }
    unsigned dataSize = 0;
    auto const* wave = static_cast<uint8_t const*>(GAME::RIFFGetWAVData(data, length, dataSize));
    if (wave != nullptr) {
        if (wave < data || uint64_t(wave - data) + dataSize > size)
            std::abort();
        // Every sample byte is readable.
        unsigned sum = 0;
        for (unsigned i = 0; i < dataSize; ++i)
            sum += wave[i];
        if (sum == 0xFFFFFFFFu)
            std::abort();
    }

    static GAME::ResourceManager<GAME::SoundResource> manager("- SoundResourceManager", nullptr);
    GAME::SoundResource sound(&manager, "fuzz.wav");
    bool const taken = sound.Initialize("fuzz.wav", data, int(size)) == GAME::Resource::INIT_SUCCESS;
    if (taken != (sound.GetSoundImage(false) != nullptr) || manager.GetMemoryUsage() != (taken ? size : 0))
        std::abort();
    sound.Destroy();
    if (manager.GetMemoryUsage() != 0)
        std::abort();
    return 0;
}
