#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace GAME::Test {

// The block lists a host program hands to numbered-text reading: a u32
// count of language blocks, each a portable language name, a u32 count and
// that many UTF-8 texts (strings as u32 length and bytes). Not part of the
// library.
using PortableTextBlock = std::pair<std::string, std::vector<std::string>>;
std::vector<uint8_t> BuildPortableBlocks(std::vector<PortableTextBlock> const& blocks);

} // namespace GAME::Test
