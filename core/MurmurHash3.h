#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace GAME {

// MurmurHash3, the x86 32-bit variant, over the bytes as they are: services
// that name things by this hash compute the same value on any machine. Any
// thread may call.
uint32_t MurmurHash3_x86_32(void const* data, size_t size, uint32_t seed);

inline uint32_t MurmurHash3_x86_32(std::string_view text, uint32_t seed)
{
    return MurmurHash3_x86_32(text.data(), text.size(), seed);
}

} // namespace GAME
