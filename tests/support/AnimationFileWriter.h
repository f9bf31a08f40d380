#pragma once

#include "core/Quat.h"
#include "core/Vec3.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace GAME::Test {

// One key as the animation holds it in memory; the writer stores the
// quaternions conjugated, as the files do.
struct AnimationKey
{
    Vec3 translation;
    Quat rotation;
    Vec3 scale{1.0f, 1.0f, 1.0f};
    Quat stretchRotation;
};

struct AnimationTrack
{
    std::string name;
    std::vector<AnimationKey> keys;
};

// What a written animation file holds. Each track writes its own keys, so a
// frame count that does not match them makes a hostile file.
struct AnimationLayout
{
    // 1: no prefix, 32-byte names, 28-byte keys without scale and stretch;
    // 2: "ANM" and the version byte, string names, 56-byte keys.
    int version = 2;
    // The version byte after "ANM" (version 2 only).
    uint8_t versionByte = 2;
    uint32_t frameRate = 30;
    // The header's frame count; by default the first track's key count.
    std::optional<uint32_t> frameCount;
    // The header's bone count; by default the number of tracks.
    std::optional<uint32_t> boneCount;
    std::vector<AnimationTrack> tracks;
    // Appended after the tracks.
    std::string text;
};

// The file's bytes. A version-1 name of 32 characters or more fills its
// field without a terminator.
std::string MakeAnimationFile(AnimationLayout const& layout);

} // namespace GAME::Test
