/*
 * Spreads a stream of writes over equal blocks. WriteBytes makes sure the blocks exist before it
 * copies, so a refused write leaves the position and the output alone. Seek moves only the
 * position; m_written remembers how far the output has reached, so a caller can go back, overwrite
 * and return to the end.
 */
#include "resources/ChunkedBinaryWriter.h"

#include "core/Log.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

namespace GAME {

static_assert(std::endian::native == std::endian::little, "values are stored in their in-memory byte order");

ChunkedBinaryWriter::~ChunkedBinaryWriter()
{
    for (uint8_t* block : m_blocks)
        std::free(block);
}

void ChunkedBinaryWriter::Reset()
{
    ForgetOpenChunks();
    m_position = 0;
    m_written = 0;
    m_failed = false;
}

bool ChunkedBinaryWriter::EnsureBlocks(size_t size)
{
    size_t const needed = (size + kBlockSize - 1) / kBlockSize;
    // Room in the vector is made before the block is allocated, so push_back cannot throw and lose
    // a fresh block.
    if (m_blocks.capacity() < needed)
        m_blocks.reserve(std::max(needed, m_blocks.capacity() * 2));
    while (m_blocks.size() < needed) {
        auto* block = static_cast<uint8_t*>(std::malloc(kBlockSize));
        if (block == nullptr)
            return false;
        m_blocks.push_back(block);
    }
    return true;
}

void ChunkedBinaryWriter::WriteBytes(void const* bytes, size_t count)
{
    if (m_failed)
        return;
    // m_position never exceeds kMaxSize, so this subtraction cannot wrap, as adding count to the
    // position could.
    if (count > kMaxSize - m_position) {
        Fail("output past 4 GiB", count);
        return;
    }
    if (!EnsureBlocks(m_position + count)) {
        Fail("out of memory", count);
        return;
    }
    auto const* from = static_cast<uint8_t const*>(bytes);
    size_t left = count;
    while (left > 0) {
        size_t const offset = m_position % kBlockSize;
        size_t const run = std::min(left, kBlockSize - offset);
        std::memcpy(m_blocks[m_position / kBlockSize] + offset, from, run);
        from += run;
        left -= run;
        m_position += run;
    }
    m_written = std::max(m_written, m_position);
}

void ChunkedBinaryWriter::Seek(size_t position)
{
    if (position <= m_written)
        m_position = position;
}

size_t ChunkedBinaryWriter::GetBlockLength(size_t index) const
{
    size_t const start = index * kBlockSize;
    if (index >= m_blocks.size() || start >= m_position)
        return 0;
    // At position 0x180000 block 0 gives 0x100000 and block 1 gives 0x80000.
    return std::min(kBlockSize, m_position - start);
}

void ChunkedBinaryWriter::Fail(char const* what, size_t count)
{
    m_failed = true;
    Log(LOG_ERROR, "ChunkedBinaryWriter: %s writing %zu bytes at %zu; further writes are refused", what, count,
        m_position);
}

} // namespace GAME
