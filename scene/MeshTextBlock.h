#pragma once

#include "scene/GraphicsMesh.h"

#include <cstddef>

namespace GAME {

// Reads the text block of a mesh file (its records "CreateEntity",
// "SkeletonEmitterBones", "AttachPoint", "RigidBodyDescription" and
// "JointDescription") into the mesh's data. The rigid bodies, joints, entity
// files and attach names are emptied first. False for a malformed block: a
// record without its "{" or a creation entry without its "=". The text is
// never read past `size`. Any thread, on its own data.
bool ReadMeshTextBlock(char const* text, size_t size, GraphicsMesh::MIFData& data);

} // namespace GAME
