// Bytes of any kind as a run of actors' extra data, as a level file's extra
// data chunk hands each placed actor its part: every read stays inside the
// bytes, a cut or damaged scale leaves the actor's own, and what an actor
// took back writes out as the same bytes.

#include "core/BinaryReader.h"
#include "core/BinaryWriter.h"
#include "fuzz/FuzzEntity.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    // A block of exactly the input's size, so any over-read is caught.
    std::vector<uint8_t> const bytes(data, data + size);
    GAME::BinaryReader reader(bytes.data(), bytes.size());
    while (!reader.HasOverrun() && reader.GetRemaining() > 0) {
        GAME::Fuzz::FuzzActor actor;
        GAME::Vec3 const before = actor.GetCurrentScale();
        size_t const start = reader.GetPosition();
        actor.Read(reader);
        GAME::Vec3 const scale = actor.GetCurrentScale();
        if (!std::isfinite(scale.x) || !std::isfinite(scale.y) || !std::isfinite(scale.z))
            std::abort();
        if (reader.HasOverrun()) {
            if (std::memcmp(&scale, &before, sizeof(scale)) != 0)
                std::abort();
            break;
        }
        GAME::BinaryWriter writer(size_t{16});
        actor.Write(writer);
        bool const kept = std::memcmp(&scale, &before, sizeof(scale)) == 0;
        bool const taken = writer.GetLength() == 12 && std::memcmp(writer.GetBuffer(), bytes.data() + start, 12) == 0;
        if (!kept && !taken)
            std::abort();
    }
    return 0;
}
