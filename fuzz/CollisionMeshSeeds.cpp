// Writes the starting corpus of collision_mesh_fuzz into the folder given:
// the collision-mesh blocks the physics tests read, versions 1 and 2, with a
// box tree.

#include "fuzz/SeedWriterMain.h"
#include "tests/support/CollisionMeshWriter.h"
#include "tests/support/FileContents.h"

#include <string>

using namespace GAME::Test;

namespace {

bool WriteSeeds(std::string const& folder)
{
    struct Seed
    {
        char const* name;
        uint32_t quads;
        uint32_t version;
    };
    Seed const seeds[] = {
        {"empty-v1.bin", 0, 1}, {"strip-v1.bin", 3, 1}, {"one-leaf-v2.bin", 1, 2}, {"tree-v2.bin", 6, 2}};
    bool written = true;
    for (Seed const& seed : seeds)
        written = WriteFileContents(folder + "/" + seed.name,
                                    MakeCollisionMesh(MakeCollisionMeshStrip(seed.quads, seed.version, seed.quads))) &&
                  written;
    return written;
}

} // namespace

ENGINE_REGISTER_SEED_WRITER(&WriteSeeds)
