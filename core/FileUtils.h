#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace GAME {

// Whole-file and process helpers over the disk directly (never through the
// FileSystem). Paths may use '/' or backslashes. Any thread may call them.

// Largest file ReadWholeFile takes unless told otherwise: far above any
// settings or data file it serves, far below what would exhaust memory.
constexpr size_t kMaxWholeFileLength = size_t(256) << 20;

// Reads the whole file into `bytes`; false (and `bytes` empty) when it cannot
// be opened or read, is not a regular file (a folder, a device, a pipe), or
// holds more than `maxLength` bytes. The last two are logged.
bool ReadWholeFile(std::string const& path, std::vector<uint8_t>& bytes, size_t maxLength = kMaxWholeFileLength);
// The zlib Adler-32 of the file's bytes; 0 when the file cannot be read.
uint32_t GetFileAdler32(std::string const& path);
// The process's resident memory in bytes (saturated at 4 GiB - 1); 0 when it
// cannot be read.
unsigned GetProcessMemoryUsage();

} // namespace GAME
