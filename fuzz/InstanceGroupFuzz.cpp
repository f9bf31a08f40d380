// Reads the fuzzer's bytes as an instance-group manager block (chunk 17 of a
// world or map file): every read must stay inside the bytes, and a block the
// manager takes must save and read back to the same bytes.

#include "core/BinaryReader.h"
#include "resources/ChunkedBinaryWriter.h"
#include "world/InstanceGroup.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

std::vector<uint8_t> SavedGroups(GAME::InstanceGroupManager const& manager)
{
    GAME::ChunkedBinaryWriter writer;
    manager.Save(writer);
    std::vector<uint8_t> saved;
    for (size_t i = 0; i < writer.GetNumBlocks(); ++i)
        saved.insert(saved.end(), writer.GetBlock(i), writer.GetBlock(i) + writer.GetBlockLength(i));
    return saved;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    std::vector<uint8_t> const bytes(data, data + size);
    GAME::InstanceGroupManager* manager = GAME::InstanceGroupManager::Get();
    GAME::BinaryReader reader(bytes.data(), bytes.size());
    bool const read = manager->Load(reader, false);
    if (reader.GetPosition() > size)
        std::abort();
    if (read) {
        std::vector<uint8_t> const first = SavedGroups(*manager);
        GAME::BinaryReader again(first.data(), first.size());
        if (!manager->Load(again, false) || again.GetRemaining() != 0 || SavedGroups(*manager) != first)
            std::abort();
    }
    GAME::InstanceGroupManager::Destroy();
    return 0;
}
