// Bytes of any kind as a user's options file: every value read must be one
// the options can hold (a known quality, a finite number, 0 to 1 for the
// volumes and the interface scale, the clamped network packet size and
// screen size), whatever text stood for it.

#include "engine/Options.h"
#include "tests/support/FileContents.h"
#include "tests/support/TempDir.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    // The options read a file by its path: one file of the process, rewritten
    // for each input.
    static GAME::Test::TempDir const folder;
    static std::string const path = folder.File("options.txt");
    if (!GAME::Test::WriteFileContents(path, std::string(reinterpret_cast<char const*>(data), size)))
        std::abort();
    GAME::Options options;
    if (!options.Load(path.c_str()))
        std::abort();
    for (int i = 0; i < GAME::Options::kNumFloats; ++i) {
        if (!std::isfinite(options.GetFloat(GAME::Options::FloatName(i))))
            std::abort();
    }
    using O = GAME::Options;
    for (O::FloatName const name : {O::masterVolume, O::musicVolume, O::effectsVolume, O::ambientVolume,
                                    O::dialogVolume, O::voiceVolume, O::uiScale}) {
        if (!(options.GetFloat(name) >= 0.0f && options.GetFloat(name) <= 1.0f))
            std::abort();
    }
    for (int i = 0; i < GAME::Options::kNumQualities; ++i) {
        GAME::Options::Quality const quality = options.GetQuality(GAME::Options::QualityName(i));
        if (quality < GAME::Options::QUALITY_LOW || quality > GAME::Options::QUALITY_ULTRA)
            std::abort();
    }
    int const mtu = options.GetInt(GAME::Options::networkMTU);
    GAME::Options::Int2 const resolution = options.GetInt2(GAME::Options::resolution);
    if (mtu < 68 || mtu > 1500 || (resolution.x != 0 && resolution.x < 1024) ||
        (resolution.y != 0 && resolution.y < 720))
        std::abort();
    return 0;
}
