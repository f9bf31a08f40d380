// Writes the starting corpus of mesh_replication_fuzz into the folder given:
// the replication records of an empty instance and of one with a posed
// two-bone skeleton and a box.

#include "fuzz/SeedWriterMain.h"
#include "network/NetPacketBuffer.h"
#include "scene/GraphicsMeshInstance.h"
#include "tests/support/FileContents.h"

#include <string>

using namespace GAME;

namespace {

bool WriteSeeds(std::string const& folder)
{
    GraphicsMeshInstance empty;
    NetPacketOutBuffer emptyRecord;
    empty.WriteReplicationData(emptyRecord);

    GraphicsMeshInstance posed;
    posed.SetUnloadedBoundingBoxExtents(2);
    posed.UpdateBoundingBox(true);
    SkeletalPose::AffineParts parts;
    parts.translation = Vec3(1, 2, 3);
    parts.scale = Vec3(1, 0.5f, 1);
    SkeletalPose::CacheCoords(parts);
    posed.GetSkeletalPose().SetBone(Name::Create("root"), parts);
    posed.GetSkeletalPose().SetBone(Name::Create("arm"), SkeletalPose::affineIdentity);
    NetPacketOutBuffer posedRecord;
    posed.WriteReplicationData(posedRecord);

    bool written = Test::WriteFileContents(folder + "/empty.bin", emptyRecord.GetPayload());
    written = Test::WriteFileContents(folder + "/posed.bin", posedRecord.GetPayload()) && written;
    return written;
}

} // namespace

ENGINE_REGISTER_SEED_WRITER(&WriteSeeds)
