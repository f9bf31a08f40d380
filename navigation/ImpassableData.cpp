#include "navigation/ImpassableData.h"

#include "core/BinaryReader.h"
#include "core/BinaryWriter.h"

namespace GAME {

namespace {
// A u32 length and that many bytes; false when they are not all there.
bool ReadBuffer(BinaryReader& reader, mem::vector<uint8_t>& buffer)
{
    uint32_t const length = reader.ReadUInt32();
    if (reader.HasOverrun() || length > reader.GetRemaining())
        return false;
    buffer.resize(length);
    return length == 0 || reader.ReadBytes(buffer.data(), length);
}

void WriteBuffer(BinaryWriter& writer, mem::vector<uint8_t> const& buffer)
{
    writer.WriteUInt32(static_cast<uint32_t>(buffer.size()));
    writer.WriteBytes(buffer.data(), buffer.size());
}
} // namespace

void ImpassableData::Clear()
{
    CriticalSectionLock lock(m_lock);
    m_impassable.clear();
    m_token.clear();
    for (int i = 0; i < kNumBuffers; ++i) {
        m_paths[i].clear();
        m_collisions[i].clear();
    }
}

bool ImpassableData::Load(BinaryReader& reader)
{
    Clear();
    CriticalSectionLock lock(m_lock);
    if (reader.ReadUInt32() != kVersion)
        return false;
    uint32_t const sizeX = reader.ReadUInt32();
    uint32_t const sizeY = reader.ReadUInt32();
    uint32_t const sizeZ = reader.ReadUInt32();
    uint32_t const count = reader.ReadUInt32();
    // The sizes and the count are outside data: the grid is stored whole (as
    // Save writes it) or not at all, so its bytes must be in the block before
    // anything is allocated for it.
    uint64_t const cells = uint64_t(sizeX) * sizeZ;
    bool ok = !reader.HasOverrun() && (count == 0 || count == cells) && count <= reader.GetRemaining() &&
              sizeX <= 0x7FFFFFFF && sizeY <= 0x7FFFFFFF && sizeZ <= 0x7FFFFFFF;
    if (ok && count > 0) {
        m_impassable.assign(static_cast<size_t>(cells), 0);
        ok = reader.ReadBytes(m_impassable.data(), count);
    }
    ok = ok && reader.Skip(8) && ReadBuffer(reader, m_token);
    for (int i = 0; ok && i < kNumBuffers; ++i)
        ok = ReadBuffer(reader, m_paths[i]);
    for (int i = 0; ok && i < kNumBuffers; ++i)
        ok = ReadBuffer(reader, m_collisions[i]);
    if (!ok) {
        m_impassable.clear();
        m_token.clear();
        for (int i = 0; i < kNumBuffers; ++i) {
            m_paths[i].clear();
            m_collisions[i].clear();
        }
        return false;
    }
    m_sizeX = static_cast<int>(sizeX);
    m_sizeY = static_cast<int>(sizeY);
    m_sizeZ = static_cast<int>(sizeZ);
    m_loadedOrPrimed = true;
    return true;
}

void ImpassableData::Save(BinaryWriter& writer) const
{
    CriticalSectionLock lock(m_lock);
    writer.WriteUInt32(kVersion);
    writer.WriteUInt32(static_cast<uint32_t>(m_sizeX));
    writer.WriteUInt32(static_cast<uint32_t>(m_sizeY));
    writer.WriteUInt32(static_cast<uint32_t>(m_sizeZ));
    writer.WriteUInt32(static_cast<uint32_t>(m_impassable.size()));
    writer.WriteBytes(m_impassable.data(), m_impassable.size());
    writer.WriteUInt32(0);
    writer.WriteUInt32(7);
    WriteBuffer(writer, m_token);
    for (int i = 0; i < 2 * kNumBuffers; ++i)
        writer.WriteUInt32(0);
}

bool ImpassableData::GetImpassable(int x, int z) const
{
    CriticalSectionLock lock(m_lock);
    if (m_impassable.empty() || x < 0 || z < 0 || x >= m_sizeX || z >= m_sizeZ)
        return true;
    return m_impassable[static_cast<size_t>(z) * m_sizeX + x] != 0;
}

} // namespace GAME
