#pragma once

namespace GAME {

// How the process's allocator treats memory it is given back. By default
// glibc hands freed memory to the system as soon as 128 KiB lie free at the
// top of a heap and serves every block above 128 KiB from a mapping of its
// own, until large frees raise both limits; each time, the next use touches
// fresh pages and pays a fault for every one. A loader thread that makes
// resources the main thread frees cycles through exactly that. This keeps up
// to 64 MiB free at the top of each heap and takes blocks of up to 32 MiB from
// the heaps, the levels glibc itself reaches in a process that has freed
// large blocks. The engine calls it once, when it is made; any thread may.
void KeepFreedMemoryForReuse();

} // namespace GAME
