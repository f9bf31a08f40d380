#pragma once

#include "core/Containers.h"
#include "core/CriticalSection.h"

#include <cstdint>

namespace GAME {

class BinaryReader;
class BinaryWriter;

// The pathing grid of a region as its level file keeps it: the cell counts,
// one impassable byte per ground cell, and the opaque token, path and
// collision buffers the host interprets. The level reads it while it loads
// and hands it to the terrain. Every operation holds the object's lock.
class ImpassableData
{
public:
    static constexpr uint32_t kVersion = 116;
    static constexpr int kNumBuffers = 3;

    ImpassableData() = default;
    ImpassableData(ImpassableData const&) = delete;
    ImpassableData& operator=(ImpassableData const&) = delete;

    // Frees the grid and every buffer.
    void Clear();
    // False, the grid left empty, for another version, a block that ends
    // early, or a cell count other than 0 or sizeX x sizeZ.
    bool Load(BinaryReader& reader);
    void Save(BinaryWriter& writer) const;
    bool HasBeenLoadedOrPrimed() const { return m_loadedOrPrimed; }

    int GetSizeX() const { return m_sizeX; }
    int GetSizeY() const { return m_sizeY; }
    int GetSizeZ() const { return m_sizeZ; }
    // True outside the grid or without one.
    bool GetImpassable(int x, int z) const;
    mem::vector<uint8_t> const& GetToken() const { return m_token; }

private:
    mutable CriticalSection m_lock;
    int m_sizeX = 0;
    int m_sizeY = 0;
    int m_sizeZ = 0;
    mem::vector<uint8_t> m_impassable;
    mem::vector<uint8_t> m_token;
    mem::vector<uint8_t> m_paths[kNumBuffers];
    mem::vector<uint8_t> m_collisions[kNumBuffers];
    bool m_loadedOrPrimed = false;
};

} // namespace GAME
