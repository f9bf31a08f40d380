// Builds a world's regions over bounds of any value and asks them about the
// fog of war: the bytes are a u8 region count, that many records of bounds
// (centre and half extents, 6 f32) and offset (3 i32), then positions (3
// f32 each) that every region stamps and is asked about. Whatever the
// bounds, the grids are made or refused without a conversion no int holds,
// a region whose grid could not be made is in fog everywhere, the map
// pictures over the bounds are refused without a device, and a grid stored
// and taken back keeps its sizes.

#include "core/ABBox.h"
#include "core/BinaryReader.h"
#include "core/CriticalSection.h"
#include "core/IntVec3.h"
#include "core/RegionId.h"
#include "core/WorldVec3.h"
#include "engine/Engine.h"
#include "fuzz/FuzzEngine.h"
#include "world/FogOfWar.h"
#include "world/MapImageBuilder.h"
#include "world/Region.h"
#include "world/World.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

constexpr uint32_t kMostRegions = 4;
constexpr int kMostPositions = 8;

// An engine that skips start-up but has its world, made once and deleted at
// exit, before the library's globals go.
class FuzzEngine : public GAME::Engine
{
public:
    static FuzzEngine& Make()
    {
        return GAME::Fuzz::ProcessEngine<FuzzEngine>([] { return new FuzzEngine; });
    }

private:
    FuzzEngine() { CreateWorld(); }
    ~FuzzEngine() override { Shutdown(); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    GAME::World& world = *FuzzEngine::Make().GetWorld();
    GAME::BinaryReader reader(data, size);
    uint32_t const count = reader.ReadByte() % (kMostRegions + 1);
    for (uint32_t i = 0; i < count; ++i) {
        GAME::ABBox bounds;
        GAME::IntVec3 offset;
        reader.ReadVec3(bounds.center);
        reader.ReadVec3(bounds.half);
        offset.x = reader.ReadInt32();
        offset.y = reader.ReadInt32();
        offset.z = reader.ReadInt32();
        if (reader.HasOverrun())
            break;
        world.AddRegion("levels/fuzz" + std::to_string(i) + ".lvl", offset, bounds, GAME::RegionId{i + 1, 0, 0, 0});
    }
    for (int p = 0; p < kMostPositions && reader.GetRemaining() >= 12; ++p) {
        GAME::Vec3 position;
        reader.ReadVec3(position);
        for (int i = 0; i < world.GetNumRegions(); ++i) {
            GAME::Region* region = world.GetRegion(i);
            GAME::WorldVec3 const at(region, position);
            // As the world reveals around the viewer, without its minimum
            // move between reveals (which would tie one input to the last).
            GAME::FogOfWar* visibility = region->GetFogOfWar(true);
            region->LoadFOW();
            {
                GAME::CriticalSectionLock hold(region->GetFogLock());
                GAME::AddFogVisibility(region->GetFogOfWar(false), visibility, region->GetRelativePosition(at), 30);
            }
            bool const inFog = world.IsInFog(at);
            if (region->GetFogOfWar(false)->GetData() == nullptr && !inFog)
                std::abort();
        }
    }
    for (int i = 0; i < world.GetNumRegions(); ++i) {
        GAME::Region* region = world.GetRegion(i);
        GAME::ABBox const& bounds = region->GetBoundingBox();
        GAME::Region::AreBoundsInRange(bounds);
        // No render device: the picture is sized from the corners and refused.
        for (float scale : {0.5f, 2.0f, 4.0f}) {
            GAME::MapImageBuilder picture;
            picture.Build(region, {}, bounds.center - bounds.half, bounds.center + bounds.half, scale);
            if (picture.GetPixels() != nullptr)
                std::abort();
        }
        // Stored in the world's manager and taken back, the grid keeps its
        // sizes.
        GAME::FogOfWar const* fog = region->GetFogOfWar(false);
        int const xSize = fog->GetXSize();
        int const ySize = fog->GetYSize();
        region->SaveFOW();
        fog = region->GetFogOfWar(false);
        if (fog->GetData() != nullptr && (fog->GetXSize() != xSize || fog->GetYSize() != ySize))
            std::abort();
    }
    world.Unload();
    world.GetFOWManager().Reset();
    return 0;
}
