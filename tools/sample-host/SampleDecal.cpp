/*
 * Builds a Decal entity from a small record made in memory, puts it on the ground of the world's
 * region 0 and prints one line about the mesh and render pass it then has, or nothing when a step
 * before that fails.
 */
#include "tools/sample-host/SampleDecal.h"

#include "core/Name.h"
#include "core/ObjectManager.h"
#include "core/WorldCoords.h"
#include "effects/Decal.h"
#include "tests/support/TextRecordTable.h"
#include "world/Level.h"
#include "world/Region.h"
#include "world/World.h"

#include <algorithm>
#include <cstdio>

using namespace GAME;

void PrintPlacedDecal(World& world, float middle)
{
    Region* const region = world.GetRegion(0);
    auto* decal = RegistryCast<Decal>(ObjectManager::Get()->CreateObject("Decal"));
    if (region == nullptr || decal == nullptr)
        return;
    Test::TextRecordWriter record;
    record.Field("width", "4").Field("height", "4").Field("rotate", "0");
    Test::TextRecordTable const table(record);
    decal->Load(table.Table());
    Level* const level = region->GetLevelPtr();
    // The one value serves as both x and z, and without a level the height falls back to 0.
    float const ground = level != nullptr ? level->GetGroundHeight(middle, middle) : 0.0f;
    decal->AddToWorld(WorldCoords(region, Coords::Translation(Vec3(middle, ground, middle))));
    if (!decal->IsInWorld())
        return;
    // The range starts inside out so that the first vertex with u from 0 to 1 sets both ends: a
    // lone 0.25 gives 0.25 to 0.25. With no vertices the line reads 1.00 to 0.00.
    float lowU = 1.0f;
    float highU = 0.0f;
    for (Decal::DecalVertex const& vertex : decal->GetVertices()) {
        lowU = std::min(lowU, vertex.u);
        highU = std::max(highU, vertex.u);
    }
    Vec3 const& normal = decal->GetAverageNormal();
    std::printf("sample-host: a Decal entity at (%.1f, %.1f) laid %zu triangles of the ground (u %.2f to %.2f, "
                "normal (%.2f, %.2f, %.2f)), %s device buffers, %d pass(es), sort order %d\n",
                middle, middle, decal->GetTriangles().size(), lowU, highU, normal.x, normal.y, normal.z,
                decal->HasDeviceBuffers() ? "with" : "without",
                decal->GetNumRenderPasses(Name::Create("Default"), RGI_UNKNOWN),
                decal->GetRenderPassSortOrder(0, Name::Create("Default"), 0, RGI_UNKNOWN));
}
