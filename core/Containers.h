#pragma once

#include <vector>

// The engine's own names for the standard containers its interfaces take.
namespace mem {

template <typename T> using vector = std::vector<T>;

} // namespace mem
