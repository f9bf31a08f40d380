// Bytes of any kind as a peer's replication record of a skeletal pose and of
// a mesh instance (its pose and box). Every read stays inside the bytes; a
// record that is refused leaves what it was read into unchanged.

#include "core/Name.h"
#include "network/NetPacketBuffer.h"
#include "scene/GraphicsMeshInstance.h"
#include "scene/SkeletalPose.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    using namespace GAME;
    // An exact-size copy, so that a read past the end is caught.
    std::unique_ptr<uint8_t[]> const bytes(new uint8_t[size == 0 ? 1 : size]);
    if (size != 0)
        std::copy(data, data + size, bytes.get());

    Name kept;
    kept.SetDigest(0x12345678u);
    SkeletalPose::AffineParts parts;
    parts.translation = Vec3(7, 7, 7);
    SkeletalPose::CacheCoords(parts);
    {
        NetPacketInBuffer in(bytes.get(), size);
        SkeletalPose pose;
        pose.SetBone(kept, parts);
        if (!pose.ReadReplicationData(in)) {
            if (pose.GetNumBones() != 1 || pose.GetBone(kept).translation != parts.translation)
                std::abort();
        } else if (pose.GetNumBones() > SkeletalPose::kMaxBones) {
            std::abort();
        }
    }
    {
        NetPacketInBuffer in(bytes.get(), size);
        GraphicsMeshInstance instance;
        instance.SetUnloadedBoundingBoxExtents(3);
        instance.UpdateBoundingBox(true);
        ABBox const before = instance.GetObjectSpaceBoundingBox();
        if (!instance.ReadReplicationData(in)) {
            if (!instance.GetSkeletalPose().IsEmpty() || instance.GetBoxRestored() ||
                std::memcmp(&before, &instance.GetObjectSpaceBoundingBox(), sizeof(ABBox)) != 0)
                std::abort();
        }
    }
    return 0;
}
