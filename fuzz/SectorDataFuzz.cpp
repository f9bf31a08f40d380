// Reads the fuzzer's bytes as a sector data stream (a map's sector data
// chunk, a ".sd" file), then checks that what was kept survives a save and a
// second load unchanged.

#include "core/BinaryReader.h"
#include "core/BinaryWriter.h"
#include "core/ObjectManager.h"
#include "world/SectorDataManager.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void Save(GAME::SectorDataManager& manager, GAME::BinaryWriter& writer)
{
    manager.Save(writer);
    if (writer.HasFailed())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    GAME::SectorDataManager manager;
    GAME::BinaryReader reader(data, size);
    manager.Load(reader);
    if (reader.GetPosition() > size)
        std::abort();

    GAME::BinaryWriter first(size_t{1024});
    Save(manager, first);
    GAME::SectorDataManager again;
    GAME::BinaryReader saved(first.GetBuffer(), first.GetLength());
    if (!again.Load(saved) || saved.GetRemaining() != 0)
        std::abort();
    GAME::BinaryWriter second(size_t{1024});
    Save(again, second);
    if (second.GetLength() != first.GetLength() ||
        std::memcmp(second.GetBuffer(), first.GetBuffer(), first.GetLength()) != 0)
        std::abort();

    manager.Unload();
    again.Unload();
    // Damage records are looked up by name; missing ones stay cached.
    if (GAME::ObjectManager::HasInstantiated())
        GAME::ObjectManager::Get()->ClearRecordData();
    return 0;
}
