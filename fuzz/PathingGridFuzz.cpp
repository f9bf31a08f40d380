// Bytes of any kind as the pathing grid record of a level file: a record is
// refused or gives a grid whose every cell can be read, written, mirrored
// and saved, and whose saved form reads back the same.

#include "core/BinaryReader.h"
#include "core/BinaryWriter.h"
#include "navigation/ImpassableData.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

bool SameBytes(GAME::BinaryWriter const& a, GAME::BinaryWriter const& b)
{
    return a.GetLength() == b.GetLength() && std::memcmp(a.GetBuffer(), b.GetBuffer(), a.GetLength()) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    GAME::ImpassableData grid;
    GAME::BinaryReader reader(data, size);
    if (!grid.Load(reader))
        return 0;
    int const sizeX = grid.GetSizeX();
    int const sizeZ = grid.GetSizeZ();
    // The corners and one cell past each edge.
    int const xs[] = {-1, 0, sizeX - 1, sizeX};
    int const zs[] = {-1, 0, sizeZ - 1, sizeZ};
    for (int x : xs) {
        for (int z : zs) {
            grid.SetHeight(x, z, x ^ z);
            grid.SetInvisible(x, z, true);
            bool const impassable = grid.GetImpassable(x, z);
            grid.SetImpassable(x, z, impassable);
            (void)grid.GetHeight(x, z);
            (void)grid.GetInvisible(x, z);
        }
    }
    GAME::BinaryWriter saved(size_t{0});
    grid.Save(saved);
    grid.MirrorX();
    grid.MirrorZ();
    grid.MirrorXZ();
    grid.MirrorXZ();
    grid.MirrorZ();
    grid.MirrorX();
    GAME::BinaryWriter again(size_t{0});
    grid.Save(again);
    if (!SameBytes(saved, again))
        std::abort();

    GAME::ImpassableData reloaded;
    GAME::BinaryReader savedReader(saved.GetBuffer(), saved.GetLength());
    if (!reloaded.Load(savedReader))
        std::abort();
    GAME::BinaryWriter resaved(size_t{0});
    reloaded.Save(resaved);
    if (!SameBytes(saved, resaved))
        std::abort();
    return 0;
}
