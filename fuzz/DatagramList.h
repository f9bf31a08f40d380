#pragma once

// The input form of the fuzz targets that take datagrams: a mode byte, then
// each datagram as a u16 length (little-endian) and its bytes; a length past
// the end takes what is left.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace GAME::Test {

inline std::vector<uint8_t> ListDatagrams(uint8_t mode, std::vector<std::vector<uint8_t>> const& datagrams)
{
    std::vector<uint8_t> listed{mode};
    for (auto const& datagram : datagrams) {
        listed.push_back(static_cast<uint8_t>(datagram.size()));
        listed.push_back(static_cast<uint8_t>(datagram.size() >> 8));
        listed.insert(listed.end(), datagram.begin(), datagram.end());
    }
    return listed;
}

// Calls `each` with every datagram after the mode byte, as an exact-size
// copy, so that a read past its end is caught.
template <typename Each>
void ForEachListedDatagram(uint8_t const* data, size_t size, Each each)
{
    size_t offset = 1;
    while (size > offset && size - offset >= 2) {
        size_t const length = std::min<size_t>(data[offset] | (size_t(data[offset + 1]) << 8), size - offset - 2);
        offset += 2;
        std::vector<uint8_t> datagram(data + offset, data + offset + length);
        offset += length;
        each(datagram);
    }
}

} // namespace GAME::Test
