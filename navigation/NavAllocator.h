#pragma once

namespace GAME {

// Points both halves of the navigation library (mesh building and the mesh
// with its queries and tile cache) at ArrayAllocate and ArrayRelease. Done
// once per process, before the first navigation object exists; later calls
// do nothing. Any thread.
void InstallNavigationAllocator();

} // namespace GAME
