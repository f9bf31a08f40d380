#pragma once

#include <cstdint>
#include <vector>

namespace GAME {
class BinaryWriter;
class IOStreamWrite;
} // namespace GAME

namespace GAME::Test {

// What a writer holds so far, as bytes a test compares or reads back.
std::vector<uint8_t> WrittenBytes(BinaryWriter const& writer);
std::vector<uint8_t> WrittenBytes(IOStreamWrite const& stream);

} // namespace GAME::Test
