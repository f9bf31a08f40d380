// Writes the starting corpus of instance_group_fuzz into the folder given:
// a manager block of two linked groups (one with members), and a block
// holding a version-1 group.

#include "core/BinaryWriter.h"
#include "fuzz/SeedWriterMain.h"
#include "resources/ChunkedBinaryWriter.h"
#include "tests/support/FileContents.h"
#include "tests/support/WorldFileWriter.h"
#include "world/InstanceGroup.h"

#include <string>
#include <vector>

using namespace GAME;

namespace {

bool WriteSeeds(std::string const& folder)
{
    InstanceGroupManager* manager = InstanceGroupManager::Get();
    manager->CreateNewGroup();
    manager->CreateNewGroup();
    manager->GetGroup(0)->SetName("Camp");
    manager->GetGroup(1)->SetName("Ruins");
    manager->GetGroup(1)->AddChild(manager->GetGroup(0));
    ChunkedBinaryWriter writer;
    manager->Save(writer);
    std::vector<uint8_t> linked(writer.GetBlock(0), writer.GetBlock(0) + writer.GetBlockLength(0));
    InstanceGroupManager::Destroy();
    bool written = Test::WriteFileContents(folder + "/linked.bin", linked);

    std::vector<uint8_t> old = {0, 0, 0, 0, 1, 0, 0, 0};
    std::vector<uint8_t> const group = Test::MakeVersion1GroupBlock("Old", "Unique Proxies", UniqueId{1, 2, 3, 4});
    old.insert(old.end(), group.begin(), group.end());
    written = Test::WriteFileContents(folder + "/version1.bin", old) && written;
    return written;
}

} // namespace

ENGINE_REGISTER_SEED_WRITER(&WriteSeeds)
