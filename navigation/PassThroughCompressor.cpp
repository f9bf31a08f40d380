/*
 * Both directions of the compressor are the same bounded copy, so a layer comes back byte for byte
 * as it was stored, and one check covers both.
 */
#include "navigation/PassThroughCompressor.h"

#include <cstring>

namespace GAME {

namespace {
dtStatus CopyBytes(unsigned char const* from, int size, unsigned char* to, int capacity, int* copied)
{
    // The sign is tested first because the cast to size_t would turn -1 into a huge count. Null
    // pointers are accepted only for an empty copy, and a refusal writes neither bytes nor count.
    if (size < 0 || size > capacity || (size > 0 && (from == nullptr || to == nullptr)))
        return DT_FAILURE | DT_BUFFER_TOO_SMALL;
    if (size > 0)
        std::memcpy(to, from, static_cast<size_t>(size));
    if (copied != nullptr)
        *copied = size;
    return DT_SUCCESS;
}
} // namespace

dtStatus PassThroughCompressor::compress(unsigned char const* buffer, int bufferSize, unsigned char* compressed,
                                         int maxCompressedSize, int* compressedSize)
{
    return CopyBytes(buffer, bufferSize, compressed, maxCompressedSize, compressedSize);
}

dtStatus PassThroughCompressor::decompress(unsigned char const* compressed, int compressedSize, unsigned char* buffer,
                                           int maxBufferSize, int* bufferSize)
{
    return CopyBytes(compressed, compressedSize, buffer, maxBufferSize, bufferSize);
}

} // namespace GAME
