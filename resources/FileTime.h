#pragma once

#include <cstdint>

namespace GAME {

struct FileStatus;

// A last-write time as the game's data stores it: a Windows file time (100-ns
// ticks since 1 January 1601 UTC) in two words, low first.
struct FileTime
{
    uint32_t low = 0;
    uint32_t high = 0;
};

// The file time of a file's last write; times before 1601 give 0.
FileTime FileTimeOf(FileStatus const& status);

// -1 when `first` is earlier, 0 when equal, 1 when later.
int CompareFileTime(FileTime const& first, FileTime const& second);

} // namespace GAME
