#pragma once

#include "resources/IOStreamRead.h"

#include <cstddef>

namespace GAME {

// An IOStreamRead of a file that IOAtomicWrite replaces safely: before
// reading, a left-over ".tmp" of an interrupted write is removed and a
// missing file is restored from its ".bak". One thread uses a stream at a
// time.
class IOAtomicRead : public IOStreamRead
{
public:
    // Prepares the path (types 0 and 1; a type-2 "path" is the data), then
    // initialises as IOStreamRead.
    IOAtomicRead(char const* path, IOStreamType type, size_t size);
};

} // namespace GAME
