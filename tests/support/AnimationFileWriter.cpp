/*
 * Serialises an AnimationLayout: prefix, header counts, each track's name and keys, then the
 * trailing text. The version picks the name form and the key size, while the header counts can be
 * overridden without changing what the tracks write.
 */
#include "tests/support/AnimationFileWriter.h"

#include "core/BinaryWriter.h"

#include <algorithm>
#include <cstring>

namespace GAME::Test {

namespace {

// Negates x, y and z and keeps w, so (0.5, 0.5, 0.5, 0.5) is stored as (-0.5, -0.5, -0.5, 0.5).
void WriteConjugate(BinaryWriter& writer, Quat const& q)
{
    writer.WriteFloat(-q.x);
    writer.WriteFloat(-q.y);
    writer.WriteFloat(-q.z);
    writer.WriteFloat(q.w);
}

} // namespace

std::string MakeAnimationFile(AnimationLayout const& layout)
{
    BinaryWriter writer(0);
    if (layout.version != 1) {
        writer.WriteBytes("ANM", 3);
        writer.WriteByte(layout.versionByte);
    }
    uint32_t const defaultFrames = layout.tracks.empty() ? 0 : static_cast<uint32_t>(layout.tracks[0].keys.size());
    writer.WriteUInt32(layout.boneCount.value_or(static_cast<uint32_t>(layout.tracks.size())));
    writer.WriteUInt32(layout.frameCount.value_or(defaultFrames));
    writer.WriteUInt32(layout.frameRate);
    for (AnimationTrack const& track : layout.tracks) {
        if (layout.version == 1) {
            char name[32] = {};
            // The zeroed array pads short names and the cap cuts long ones: 5 characters leave 27
            // zero bytes, 40 lose their last 8.
            std::memcpy(name, track.name.data(), std::min(track.name.size(), sizeof(name)));
            writer.WriteBytes(name, sizeof(name));
        } else {
            writer.WriteString(track.name);
        }
        for (AnimationKey const& key : track.keys) {
            writer.WriteVec3(key.translation);
            WriteConjugate(writer, key.rotation);
            if (layout.version != 1) {
                writer.WriteVec3(key.scale);
                WriteConjugate(writer, key.stretchRotation);
            }
        }
    }
    writer.WriteBytes(layout.text.data(), layout.text.size());
    return std::string(reinterpret_cast<char const*>(writer.GetBuffer()), writer.GetLength());
}

} // namespace GAME::Test
