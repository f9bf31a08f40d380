// Bytes of any kind as an animation file, and as a pose's saved form: the
// readers must stay inside the bytes, and a loaded animation must sample
// into a pose no larger than its tracks and name every track.

#include "core/BinaryReader.h"
#include "scene/GraphicsAnim.h"
#include "scene/SkeletalPose.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    if (size > INT_MAX)
        return 0;
    GAME::GraphicsAnim anim(nullptr, "fuzz.anm");
    if (anim.Initialize("fuzz.anm", data, static_cast<int>(size)) == GAME::Resource::INIT_SUCCESS) {
        GAME::SkeletalPose pose;
        for (float frame : {0.0f, 0.5f, 1.0f, 2.75f, 100.0f}) {
            anim.GetFramePose(pose, frame, true);
            anim.GetFramePose(pose, frame, false);
        }
        for (uint32_t i = 0; i < anim.GetNumBones(); ++i) {
            if (anim.GetBoneName(i) == nullptr)
                std::abort();
        }
        // Tracks of one name share a bone; more bones than tracks is wrong.
        if (pose.GetNumBones() > anim.GetNumBones())
            std::abort();
        anim.GetAnimSpeed();
        for (uint32_t i = 0; i < anim.GetNumCallbackPoints(); ++i)
            anim.GetCallbackPoint(i);
    }

    GAME::BinaryReader reader(data, size);
    GAME::SkeletalPose saved;
    if (saved.ReadData(reader) && reader.GetPosition() > size)
        std::abort();
    return 0;
}
