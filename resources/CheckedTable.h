#pragma once

#include <array>
#include <cstdint>

namespace GAME {

// The scramble table of the checked streams (CheckedWriter, CheckedReader):
// 256 words indexed by a stored byte. The host's save code chooses the table
// and the starting state; a writer and a reader set up alike agree.
using CheckedTable = std::array<uint32_t, 256>;

// The running state after the byte `stored` went into (or came out of) the
// buffer.
inline uint32_t NextCheckedState(uint32_t state, CheckedTable const& table, uint8_t stored)
{
    return state ^ table[stored];
}

} // namespace GAME
