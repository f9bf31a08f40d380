#pragma once

#include "core/ValueWriter.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace GAME {

// Collects a large binary file (a whole world) in memory in fixed 1 MiB
// blocks rather than one growing buffer, so that nothing written is ever
// copied again; the values and chunks are those of BinaryWriter, byte for
// byte (ValueWriter). The caller walks the blocks to write the output out:
// byte k lies in block k / kBlockSize at offset k % kBlockSize, and the
// output is the first GetPosition() bytes. One thread uses a writer at a time.
//
// Positions are 32-bit, as the chunk lengths are: output beyond 4 GiB is
// refused. A write that cannot be stored (that limit, or a block that cannot
// be allocated) stores nothing, is logged, and makes the writer refuse every
// later write, so HasFailed checked once at the end tells whether the output
// is whole.
class ChunkedBinaryWriter : public ValueWriter<ChunkedBinaryWriter>
{
public:
    static constexpr size_t kBlockSize = 0x100000;
    static constexpr size_t kMaxSize = 0xFFFFFFFFu;
    static constexpr char const* kWriterName = "ChunkedBinaryWriter";

    ChunkedBinaryWriter() = default;
    virtual ~ChunkedBinaryWriter();
    ChunkedBinaryWriter(ChunkedBinaryWriter const&) = delete;
    ChunkedBinaryWriter& operator=(ChunkedBinaryWriter const&) = delete;

    // Starts a new output at position 0, keeping the blocks already
    // allocated (and the memory behind them), so that a writer used again
    // and again allocates nothing more; open chunks are forgotten and a
    // failure is cleared.
    void Reset();

    // Copies the bytes at the position, across block ends, and advances the
    // position by `count`.
    void WriteBytes(void const* bytes, size_t count);

    // The next byte to write, counted from the start of the first block.
    size_t GetPosition() const { return m_position; }
    // Moves the write position to a byte already written, or to the end of
    // what was written (as EndChunk does); any other position is ignored, so
    // the output never holds bytes that were not written.
    void Seek(size_t position);

    size_t GetNumBlocks() const { return m_blocks.size(); }
    // Block `index`, kBlockSize bytes; only the first GetPosition() bytes of
    // the output are meaningful.
    uint8_t const* GetBlock(size_t index) const { return m_blocks[index]; }
    // How many bytes of block `index` belong to the output.
    size_t GetBlockLength(size_t index) const;
    bool HasFailed() const { return m_failed; }

private:
    friend class ValueWriter<ChunkedBinaryWriter>;

    // Allocates whole blocks until `size` bytes fit; false when one cannot
    // be allocated (the blocks made so far stay).
    bool EnsureBlocks(size_t size);
    void Fail(char const* what, size_t count);

    std::vector<uint8_t*> m_blocks;
    size_t m_position = 0;
    // The furthest byte ever written, plus one.
    size_t m_written = 0;
    bool m_failed = false;
};

} // namespace GAME
