// Writes the starting corpus of sector_data_fuzz into the folder given: the
// stream of a record of every kind, an empty manager's stream, and a stream
// of the older kind versions.

#include "fuzz/SeedWriterMain.h"
#include "tests/support/FileContents.h"
#include "tests/support/SectorDataWriter.h"
#include "world/SectorDataManager.h"

#include <string>

using namespace GAME;

namespace {

bool WriteSeeds(std::string const& folder)
{
    SectorDataManager sample;
    Test::FillSampleSectorData(sample);
    bool written = Test::WriteFileContents(folder + "/sample.sd", Test::SaveSectorData(sample));

    SectorDataManager empty;
    written = Test::WriteFileContents(folder + "/empty.sd", Test::SaveSectorData(empty)) && written;

    Test::SectorDataStreamWriter old(1, 14);
    old.AddEmptyBlocks(0, 1);
    old.BeginBlock(1, 1);
    old.WriteRecordHeader("Old Name", UniqueId{7, 0, 0, 0});
    old.Fields().WriteString("tagOld");
    old.Fields().WriteBool(true);
    old.BeginBlock(1, 1);
    old.WriteRecordHeader("Old Music", UniqueId{8, 0, 0, 0});
    old.Fields().WriteString("Music\\A.dbr");
    old.Fields().WriteString("Ambient\\B.dbr");
    old.AddEmptyBlocks(3, 6);
    old.BeginBlock(0, 1);
    old.WriteRecordHeader("Old Limits", UniqueId{9, 0, 0, 0});
    for (int32_t level : {1, 20, 21, 40, 41, 60})
        old.Fields().WriteInt32(level);
    old.AddEmptyBlocks(10, 4);
    written = Test::WriteFileContents(folder + "/old-kinds.sd", old.Bytes()) && written;
    return written;
}

} // namespace

ENGINE_REGISTER_SEED_WRITER(&WriteSeeds)
