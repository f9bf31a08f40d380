#pragma once

#include <cstddef>

namespace GAME::Test {

// Caps this process's address space at what it maps now plus `headroom`
// bytes, for a test's child process (EXPECT_EXIT) that must show it never
// allocates more than that: an allocation past the cap fails as it would on
// a full machine. False when the cap cannot be set.
bool LimitAddressSpace(size_t headroom);

} // namespace GAME::Test
