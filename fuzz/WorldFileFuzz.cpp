// Reads the fuzzer's bytes as a world file, then hands its instance-group
// block to the group manager as a world load does: every read must stay
// inside the bytes, the copied blocks inside the file, and a group block
// the manager takes must come back whole from its own save.

#include "core/BinaryReader.h"
#include "resources/ChunkedBinaryWriter.h"
#include "world/InstanceGroup.h"
#include "world/WorldFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    // A block of exactly the input's size, so any over-read is caught.
    std::vector<uint8_t> const bytes(data, data + size);
    GAME::BinaryReader reader(bytes.data(), bytes.size());
    GAME::WorldFile file;
    bool const read = file.Read(reader);
    if (reader.GetPosition() > size || file.GetIconDataSize() > size || file.GetInstanceDataSize() > size)
        std::abort();
    if (!read || file.GetInstanceDataSize() == 0)
        return 0;
    GAME::InstanceGroupManager* manager = GAME::InstanceGroupManager::Get();
    GAME::BinaryReader groups(file.GetInstanceData(), file.GetInstanceDataSize());
    if (manager->Load(groups, false)) {
        int const count = manager->GetNumGroups();
        GAME::ChunkedBinaryWriter writer;
        manager->Save(writer);
        std::vector<uint8_t> saved;
        for (size_t i = 0; i < writer.GetNumBlocks(); ++i)
            saved.insert(saved.end(), writer.GetBlock(i), writer.GetBlock(i) + writer.GetBlockLength(i));
        GAME::BinaryReader again(saved.data(), saved.size());
        if (!manager->Load(again, false) || manager->GetNumGroups() != count || again.GetRemaining() != 0)
            std::abort();
    }
    GAME::InstanceGroupManager::Destroy();
    return 0;
}
