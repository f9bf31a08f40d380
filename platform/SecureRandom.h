#pragma once

#include <cstddef>

namespace GAME {

// Fills `size` bytes at `buffer` from the system's cryptographically secure
// random source. False when the system cannot give them all; the buffer's
// contents are then unspecified. Any thread.
bool FillSecureRandomBytes(void* buffer, size_t size);

} // namespace GAME
