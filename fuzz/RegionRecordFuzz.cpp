// Bytes of any kind as a run of region-relative records (positions, frames,
// region ids) as saved files hold them, read against a world of two regions
// whose ids the seeds use: every read must stay inside the bytes, and a
// record names a region of the world or none.

#include "core/ABBox.h"
#include "core/BinaryReader.h"
#include "core/IntVec3.h"
#include "core/RegionId.h"
#include "core/WorldCoords.h"
#include "core/WorldVec3.h"
#include "engine/Engine.h"
#include "fuzz/FuzzEngine.h"
#include "world/Region.h"
#include "world/World.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

// An engine that skips start-up but has its world, made once and deleted at
// exit, before the library's globals go (its writer thread must end first).
class FuzzEngine : public GAME::Engine
{
public:
    static void Make()
    {
        GAME::Fuzz::ProcessEngine<FuzzEngine>([] { return new FuzzEngine; });
    }

private:
    FuzzEngine()
    {
        CreateWorld();
        GAME::ABBox const box(GAME::Vec3(), GAME::Vec3(512, 512, 512));
        GetWorld()->AddRegion("region0", GAME::IntVec3(0, 0, 0), box, GAME::RegionId{0x100, 0, 0, 0});
        GetWorld()->AddRegion("region1", GAME::IntVec3(1024, 0, 0), box, GAME::RegionId{0x101, 0, 0, 0});
    }
};

bool KnownRegion(GAME::Region const* region)
{
    return region == nullptr || GAME::gEngine->GetWorld()->GetRegionIndex(region) >= 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    FuzzEngine::Make();
    // A block of exactly the input's size, so any over-read is caught.
    std::vector<uint8_t> const bytes(data, data + size);
    GAME::BinaryReader reader(bytes.data(), bytes.size());
    // The first byte of each step picks the record.
    while (reader.GetRemaining() > 0) {
        uint8_t const kind = reader.ReadByte();
        bool read = false;
        if (kind % 3 == 0) {
            GAME::WorldVec3 position;
            read = position.Read(reader);
            if (!KnownRegion(position.GetRegion()))
                std::abort();
            if (read && position.GetRegion() != nullptr)
                position.Translate(position.GetRegionPosition(), false);
        } else if (kind % 3 == 1) {
            GAME::WorldCoords coords;
            read = coords.Read(reader);
            if (!KnownRegion(coords.GetRegion()))
                std::abort();
        } else {
            GAME::RegionId id;
            read = id.Read(reader);
        }
        if (!read && !reader.HasOverrun())
            std::abort();
        if (!read)
            break;
    }
    if (reader.GetPosition() > size)
        std::abort();
    return 0;
}
