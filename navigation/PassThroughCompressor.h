#pragma once

#include <DetourTileCacheBuilder.h>

namespace GAME {

// The tile-cache layer "compressor" whose compressed form is the input
// itself, so layers are stored uncompressed in pathing data blobs and in the
// tile cache. Stateless; any thread.
class PassThroughCompressor final : public dtTileCacheCompressor
{
public:
    int maxCompressedSize(int bufferSize) override { return bufferSize; }
    // Both copy the bytes unchanged and report their count. A layer's stored
    // bytes are outside data (a level file), so a copy that would not fit the
    // output, or a negative size, fails instead of writing past it.
    dtStatus compress(unsigned char const* buffer, int bufferSize, unsigned char* compressed, int maxCompressedSize,
                      int* compressedSize) override;
    dtStatus decompress(unsigned char const* compressed, int compressedSize, unsigned char* buffer, int maxBufferSize,
                        int* bufferSize) override;
};

} // namespace GAME
