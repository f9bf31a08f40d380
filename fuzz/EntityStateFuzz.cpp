// Bytes of any kind as a run of saved entity state blocks, as a level's saved
// state passes one reader over the blocks of all its entities: every read
// stays inside the bytes, and a block is taken whole or not at all. The same
// bytes are read once as plain entities' blocks and once as actors'.

#include "core/BinaryReader.h"
#include "fuzz/FuzzEntity.h"
#include "world/Entity.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

template <class Restored> void RestoreAll(std::vector<uint8_t> const& bytes)
{
    GAME::BinaryReader reader(bytes.data(), bytes.size());
    while (reader.GetRemaining() > 0 && !reader.HasOverrun()) {
        Restored entity;
        size_t const before = reader.GetPosition();
        entity.RestoreState(reader, GAME::RESTORATION_PREPARE);
        if (reader.GetPosition() != before)
            std::abort();
        entity.RestoreState(reader, GAME::RESTORATION_FULL);
        if (!reader.HasOverrun() && reader.GetPosition() == before)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    // A block of exactly the input's size, so any over-read is caught.
    std::vector<uint8_t> const bytes(data, data + size);
    RestoreAll<GAME::Fuzz::FuzzEntity>(bytes);
    RestoreAll<GAME::Fuzz::FuzzActor>(bytes);
    return 0;
}
