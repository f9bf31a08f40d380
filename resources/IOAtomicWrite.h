#pragma once

#include "resources/IOStreamWrite.h"

#include <cstddef>

namespace GAME {

// An IOStreamWrite whose type-1 file is replaced safely (WriteFileAtomic,
// committed to the disk): a crash at any moment leaves the old or the new
// version, which IOAtomicRead finds. One thread uses a stream at a time.
class IOAtomicWrite : public IOStreamWrite
{
public:
    IOAtomicWrite(char const* path, IOStreamType type, size_t size) : IOStreamWrite(path, type, size) {}

    // Type 1: true only when the new version is in place on the disk (a
    // failed save must not pass for a good one); the previous version is then
    // still at the path or in its ".bak". The other types as IOStreamWrite.
    bool Shutdown() override;
};

} // namespace GAME
