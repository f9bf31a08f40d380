/*
 * Assembles level files in memory from pieces collected by chained calls. The adders only append
 * to lists; Build lays them out in a fixed order, so an entity added after a raw chunk still comes
 * before it in the file. Records refer to names by their position in a shared name table. Build
 * changes nothing, so a writer can be built, extended and built again.
 */
#include "tests/support/LevelFileWriter.h"

#include "core/BinaryWriter.h"
#include "tests/support/FileContents.h"
#include "tests/support/WrittenBytes.h"
#include "world/SectorLayers.h"

#include <algorithm>

namespace GAME::Test {

namespace {
void WriteVec3(BinaryWriter& writer, Vec3 const& v)
{
    writer.WriteFloat(v.x);
    writer.WriteFloat(v.y);
    writer.WriteFloat(v.z);
}

// The size counts the content alone, not the 8 bytes of id and size before it: 5 bytes of content
// make 13 in the file.
void WriteChunk(BinaryWriter& writer, uint32_t id, std::vector<uint8_t> const& content)
{
    writer.WriteUInt32(id);
    writer.WriteUInt32(static_cast<uint32_t>(content.size()));
    writer.WriteBytes(content.data(), content.size());
}

} // namespace

// Names are never removed or reordered, so an index handed out stays valid. Adding rock, tree and
// rock again gives 0, 1 and 0, with two names stored.
uint32_t LevelFileWriter::NameIndex(std::string const& recordName)
{
    auto const found = std::find(m_names.begin(), m_names.end(), recordName);
    if (found != m_names.end())
        return static_cast<uint32_t>(found - m_names.begin());
    m_names.push_back(recordName);
    return static_cast<uint32_t>(m_names.size() - 1);
}

LevelFileWriter& LevelFileWriter::Entity(std::string const& recordName, Coords const& frame, std::optional<UniqueId> id)
{
    m_records.push_back(Record{NameIndex(recordName), frame, id});
    return *this;
}

LevelFileWriter& LevelFileWriter::EntityWithIndex(uint32_t nameIndex, Coords const& frame)
{
    // The index skips the name table, so it may point past its end; that lets a test write a
    // record with a bad reference.
    m_records.push_back(Record{nameIndex, frame, std::nullopt});
    return *this;
}

LevelFileWriter& LevelFileWriter::Name(std::string const& recordName)
{
    NameIndex(recordName);
    return *this;
}

LevelFileWriter& LevelFileWriter::Extra(uint32_t index, std::vector<uint8_t> const& bytes)
{
    m_extra.push_back(RawChunk{index, bytes});
    return *this;
}

LevelFileWriter& LevelFileWriter::Chunk(uint32_t id, std::vector<uint8_t> const& content)
{
    m_chunks.push_back(RawChunk{id, content});
    return *this;
}

LevelFileWriter& LevelFileWriter::SectorLayers(int width, int depth)
{
    // Inside the class the plain name means the member functions, so the type needs its GAME::
    // prefix.
    GAME::SectorLayers layers;
    layers.Initialize(width, depth);
    return SectorLayers(layers);
}

LevelFileWriter& LevelFileWriter::SectorLayers(GAME::SectorLayers const& layers)
{
    BinaryWriter writer(0);
    layers.Save(writer);
    // Goes through Chunk, so the layers take their place among the other raw chunks in call order,
    // and a second call adds a second chunk 23.
    return Chunk(23, WrittenBytes(writer));
}

std::vector<uint8_t> LevelFileWriter::Build() const
{
    BinaryWriter writer(0);
    // The bytes of "LVL", then the version cut to its low 8 bits.
    uint8_t const header[4] = {0x4C, 0x56, 0x4C, static_cast<uint8_t>(m_version)};
    writer.WriteBytes(header, sizeof(header));
    if (m_version >= 15) {
        WriteVec3(writer, m_box.center);
        WriteVec3(writer, m_box.half);
    }
    // Names alone are enough for the chunk, so a file can hold a name table with a record count of
    // 0.
    if (!m_records.empty() || !m_names.empty()) {
        BinaryWriter chunk(0);
        chunk.WriteUInt32(static_cast<uint32_t>(m_names.size()));
        for (std::string const& name : m_names)
            chunk.WriteString(name);
        chunk.WriteUInt32(static_cast<uint32_t>(m_records.size()));
        for (Record const& record : m_records) {
            chunk.WriteUInt32(record.nameIndex);
            WriteVec3(chunk, record.frame.X);
            WriteVec3(chunk, record.frame.Y);
            WriteVec3(chunk, record.frame.Z);
            WriteVec3(chunk, record.frame.origin);
            // The flag tells a reader whether four id words follow: a record takes 4 + 48 + 4 = 56
            // bytes without an id and 72 with one.
            chunk.WriteUInt32(record.id ? 1u : 0u);
            if (record.id) {
                chunk.WriteUInt32(record.id->w0);
                chunk.WriteUInt32(record.id->w1);
                chunk.WriteUInt32(record.id->w2);
                chunk.WriteUInt32(record.id->w3);
            }
        }
        WriteChunk(writer, 5, WrittenBytes(chunk));
    }
    // All blocks share a single chunk 20, each with its own record index and size in front. The
    // sample's one block of 4 bytes gives 12 bytes of content.
    if (!m_extra.empty()) {
        BinaryWriter chunk(0);
        for (RawChunk const& block : m_extra) {
            chunk.WriteUInt32(block.id);
            chunk.WriteUInt32(static_cast<uint32_t>(block.content.size()));
            chunk.WriteBytes(block.content.data(), block.content.size());
        }
        WriteChunk(writer, 20, WrittenBytes(chunk));
    }
    for (RawChunk const& chunk : m_chunks)
        WriteChunk(writer, chunk.id, chunk.content);
    return WrittenBytes(writer);
}

bool LevelFileWriter::WriteFile(std::string const& path) const
{
    return WriteFileContents(path, Build());
}

std::vector<uint8_t> MakeSampleLevelFile()
{
    Coords moved = Coords::Identity();
    moved.origin = Vec3(10.0f, 2.0f, -4.0f);
    // The axes make a quarter turn about y, so the sample also covers a frame that isn't just a
    // translation.
    Coords turned(Vec3(0.0f, 0.0f, -1.0f), Vec3(0.0f, 1.0f, 0.0f), Vec3(1.0f, 0.0f, 0.0f), Vec3(30.0f, 0.0f, 30.0f));
    // The first and third entities share name index 0, and only the first carries an id. Chunk 28
    // is added before the layers and so precedes chunk 23.
    return LevelFileWriter()
        .Box(ABBox(Vec3(50.0f, 0.0f, 50.0f), Vec3(60.0f, 20.0f, 60.0f)))
        .Entity("records/level/rock.dbr", moved, UniqueId{1, 2, 3, 4})
        .Entity("records/level/tree.dbr", turned)
        .Entity("records/level/rock.dbr", Coords::Identity())
        .Extra(1, {1, 2, 3, 4})
        .Chunk(28, {9, 8, 7, 6, 5})
        .SectorLayers(16, 16)
        .Build();
}

} // namespace GAME::Test
