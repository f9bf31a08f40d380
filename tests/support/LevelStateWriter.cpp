/*
 * Assembles saved level state in memory as a list of chunks, which Build turns into one byte
 * block. Entry and Raw append to the last chunk, and lengths are worked out only in Build, so a
 * chunk can grow until then. The sample at the end uses the same calls as a test would.
 */
#include "tests/support/LevelStateWriter.h"

#include <cstring>

namespace GAME::Test {

namespace {
// Lowest byte first: 301 is 0x12D and comes out as 2D 01 00 00.
void Put32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Writes the float's bit pattern, not a converted integer: 4.0f is 0x40800000 and comes out as 00
// 00 80 40.
void PutFloat(std::vector<uint8_t>& out, float value)
{
    uint32_t bits = 0;
    static_assert(sizeof(bits) == sizeof(value));
    std::memcpy(&bits, &value, sizeof(bits));
    Put32(out, bits);
}

void PutVec3(std::vector<uint8_t>& out, Vec3 const& v)
{
    PutFloat(out, v.x);
    PutFloat(out, v.y);
    PutFloat(out, v.z);
}
} // namespace

LevelStateWriter& LevelStateWriter::BeginStateChunk()
{
    m_chunks.push_back({5, {}});
    return *this;
}

LevelStateWriter& LevelStateWriter::Entry(std::string const& recordName, uint32_t objectId, Coords const& frame,
                                          std::optional<UniqueId> id, std::vector<uint8_t> const& state)
{
    // The last chunk is used whatever its id: after Chunk(9, ...) an entry would land in chunk 9
    // unless BeginStateChunk comes between.
    if (m_chunks.empty())
        BeginStateChunk();
    std::vector<uint8_t>& out = m_chunks.back().content;
    Put32(out, static_cast<uint32_t>(recordName.size()));
    out.insert(out.end(), recordName.begin(), recordName.end());
    Put32(out, objectId);
    PutVec3(out, frame.X);
    PutVec3(out, frame.Y);
    PutVec3(out, frame.Z);
    PutVec3(out, frame.origin);
    Put32(out, id ? 1u : 0u);
    if (id) {
        Put32(out, id->w0);
        Put32(out, id->w1);
        Put32(out, id->w2);
        Put32(out, id->w3);
    }
    // No length goes before the state, so a reader finds the next entry only by consuming exactly
    // these bytes.
    out.insert(out.end(), state.begin(), state.end());
    return *this;
}

LevelStateWriter& LevelStateWriter::Chunk(uint32_t id, std::vector<uint8_t> const& content)
{
    m_chunks.push_back({id, content});
    return *this;
}

LevelStateWriter& LevelStateWriter::Raw(std::vector<uint8_t> const& bytes)
{
    if (m_chunks.empty())
        BeginStateChunk();
    m_chunks.back().content.insert(m_chunks.back().content.end(), bytes.begin(), bytes.end());
    return *this;
}

std::vector<uint8_t> LevelStateWriter::Build() const
{
    std::vector<uint8_t> out;
    for (RawChunk const& chunk : m_chunks) {
        Put32(out, chunk.id);
        Put32(out, static_cast<uint32_t>(chunk.content.size()));
        out.insert(out.end(), chunk.content.begin(), chunk.content.end());
    }
    return out;
}

std::vector<uint8_t> CounterState(uint32_t counter)
{
    // Entity::SaveState: no unique id, visibility 3, the save-state flag,
    // no dynamic obstacle, not server-spawned; then the counter.
    std::vector<uint8_t> out;
    Put32(out, 0);
    // Visibility takes one byte and the other five values four each, 21 bytes in all.
    out.push_back(3);
    Put32(out, 1);
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, counter);
    return out;
}

std::vector<uint8_t> MakeSampleLevelState()
{
    Coords first;
    first.origin = Vec3(4.0f, 0.0f, -2.0f);
    Coords second;
    second.origin = Vec3(-8.0f, 1.0f, 6.0f);
    // The name has 26 bytes, so the first entry takes 4 + 26 + 4 + 48 + 4 + 21 = 107 bytes and the
    // second 16 more for its id. With chunk 9 the block is 11 + 8 + 230 = 249 bytes.
    return LevelStateWriter()
        .Chunk(9, {1, 2, 3})
        .BeginStateChunk()
        .Entry("records/stream/counter.dbr", 301, first, std::nullopt, CounterState(7))
        .Entry("records/stream/counter.dbr", 302, second, UniqueId{1, 2, 3, 4}, CounterState(9))
        .Build();
}

} // namespace GAME::Test
