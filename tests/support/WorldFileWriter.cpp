/*
 * Collects regions, quest files and raw blocks, then lays them out as a world file in the form its
 * version calls for. Older versions get one flat region list; newer ones get a run of chunks, each
 * with an id and a length. The free functions make the blocks that go into some of those chunks,
 * find a chunk again in the finished bytes, and put together a complete sample. Build changes
 * nothing in the writer, so it can be called again after more is added.
 */
#include "tests/support/WorldFileWriter.h"

#include "core/BinaryWriter.h"
#include "tests/support/WrittenBytes.h"

#include <cstring>

namespace GAME::Test {

namespace {

void WriteWords(BinaryWriter& writer, uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3)
{
    writer.WriteUInt32x4(w0, w1, w2, w3);
}

} // namespace

// The reference points into the region vector, and the next AddRegion may move that storage. Fill
// in the region's other fields before adding another.
WorldFileWriter::Region& WorldFileWriter::AddRegion(std::string const& name, Vec3 const& offset, RegionId const& id)
{
    Region region;
    region.name = name;
    region.offset = offset;
    region.id = id;
    m_regions.push_back(region);
    return m_regions.back();
}

std::vector<uint8_t> WorldFileWriter::Build() const
{
    BinaryWriter writer(1024);
    uint8_t const header[4] = {'W', 'R', 'L', m_version};
    writer.WriteBytes(header, sizeof(header));
    // The version byte is read as signed, so values from 128 up turn negative and take the old
    // layout: 200 becomes -56.
    int const version = static_cast<int8_t>(m_version);
    if (version < 5) {
        // Versions 2 to 4 carry a string ahead of the region count; versions below 2 start with
        // the count.
        if (version >= 2)
            writer.WriteString("skipped");
        writer.WriteUInt32(static_cast<uint32_t>(m_regions.size()));
        for (Region const& region : m_regions) {
            writer.WriteString(region.name);
            for (float value : region.bounds)
                writer.WriteFloat(value);
            writer.WriteVec3(region.offset);
            // Version 3 alone follows each region with a word, a byte count and that many bytes.
            // Other versions ignore oldBlock.
            if (version == 3) {
                writer.WriteUInt32(7);
                writer.WriteUInt32(static_cast<uint32_t>(region.oldBlock.size()));
                writer.WriteBytes(region.oldBlock.data(), region.oldBlock.size());
            }
        }
        return WrittenBytes(writer);
    }
    // From here an empty list leaves out its whole chunk rather than storing a count of zero.
    if (!m_questFiles.empty()) {
        writer.BeginChunk(27);
        writer.WriteUInt32(static_cast<uint32_t>(m_questFiles.size()));
        for (std::string const& name : m_questFiles)
            writer.WriteString(name);
        writer.EndChunk();
    }
    if (!m_regions.empty()) {
        writer.BeginChunk(19);
        writer.WriteUInt32(static_cast<uint32_t>(m_regions.size()));
        for (Region const& region : m_regions) {
            writer.WriteString(region.name);
            for (float value : region.bounds)
                writer.WriteFloat(value);
            // The cast drops the fraction toward zero, so 10.7 is stored as 10 and -10.7 as -10.
            // The value must fit an int32.
            writer.WriteInt32(static_cast<int32_t>(region.offset.x));
            writer.WriteInt32(static_cast<int32_t>(region.offset.y));
            writer.WriteInt32(static_cast<int32_t>(region.offset.z));
            WriteWords(writer, region.id.w0, region.id.w1, region.id.w2, region.id.w3);
            // The record names build up with the version: none in 5, the zone from 6, the shrine
            // from 8, the skybox from 9. A name set for an older version is not written.
            if (version >= 6)
                writer.WriteString(region.zoneRecord);
            if (version >= 8)
                writer.WriteString(region.shrineRecord);
            if (version >= 9)
                writer.WriteString(region.skyboxRecord);
        }
        writer.EndChunk();
    }
    if (!m_icons.empty()) {
        writer.BeginChunk(21);
        writer.WriteBytes(m_icons.data(), m_icons.size());
        writer.EndChunk();
    }
    if (!m_instanceData.empty()) {
        writer.BeginChunk(17);
        writer.WriteBytes(m_instanceData.data(), m_instanceData.size());
        writer.EndChunk();
    }
    // Raw chunks come last, in the order added. Unlike those above, an empty one is still written,
    // and an id may repeat one already used.
    for (RawChunk const& chunk : m_chunks) {
        writer.BeginChunk(chunk.id);
        writer.WriteBytes(chunk.content.data(), chunk.content.size());
        writer.EndChunk();
    }
    return WrittenBytes(writer);
}

std::vector<uint8_t> MakeRegionIconRecord(uint32_t word, uint32_t width, uint32_t height,
                                          std::vector<uint8_t> const& image)
{
    BinaryWriter writer(64);
    // A 16-byte header, whose last word is the image's byte count; width and height are not
    // checked against it.
    WriteWords(writer, word, width, height, static_cast<uint32_t>(image.size()));
    writer.WriteBytes(image.data(), image.size());
    return WrittenBytes(writer);
}

std::vector<uint8_t> MakeVersion1GroupBlock(std::string const& name, std::string const& type, UniqueId const& member)
{
    BinaryWriter writer(128);
    writer.WriteUInt32(1);
    writer.WriteString(name);
    writer.WriteString(type);
    writer.WriteUInt32(1);
    WriteWords(writer, member.w0, member.w1, member.w2, member.w3);
    WriteWords(writer, 1, 2, 3, 4);
    writer.WriteVec3(Vec3(1, 2, 3));
    return WrittenBytes(writer);
}

size_t FindWorldChunkLengthField(std::vector<uint8_t> const& bytes, uint32_t id)
{
    // Starts behind the 4-byte file header and goes on only while a whole id and length fit in the
    // rest.
    for (size_t at = 4; at + 8 <= bytes.size();) {
        uint32_t chunk = 0;
        uint32_t length = 0;
        // Copied rather than read through a cast pointer, since chunks of odd length leave the
        // next one unaligned.
        std::memcpy(&chunk, bytes.data() + at, 4);
        std::memcpy(&length, bytes.data() + at + 4, 4);
        // The first match wins when an id occurs twice.
        if (chunk == id)
            return at + 4;
        // The stored length leaves out the chunk's own 8-byte header: a chunk at 4 with length 10
        // puts the next at 22.
        at += 8 + size_t(length);
    }
    // Zero cannot be mistaken for a match, as the first length field possible is at offset 8.
    return 0;
}

std::vector<uint8_t> MakeSampleWorldFile()
{
    WorldFileWriter world;
    world.AddQuestFile("quests/main.qst");
    world.AddQuestFile("quests/side.qst");
    WorldFileWriter::Region& first = world.AddRegion("levels/a.lvl", Vec3(0, 0, 0), RegionId{1, 2, 3, 4});
    // Filled in before the second AddRegion, which may invalidate this reference.
    first.zoneRecord = "records/zones/a.dbr";
    first.shrineRecord = "records/shrines/a.dbr";
    first.skyboxRecord = "records/sky/a.dbr";
    WorldFileWriter::Region& second = world.AddRegion("levels/b.lvl", Vec3(128, 0, -64), RegionId{5, 6, 7, 8});
    second.zoneRecord = "records/zones/b.dbr";
    std::vector<uint8_t> icons = MakeRegionIconRecord(3, 2, 2, {1, 2, 3, 4});
    // The second region's icon record is a header alone, with no image bytes, which keeps one
    // record per region.
    std::vector<uint8_t> const empty = MakeRegionIconRecord(0, 0, 0, {});
    icons.insert(icons.end(), empty.begin(), empty.end());
    world.SetIcons(icons);
    // The manager block: a skipped word, one group of version 1.
    BinaryWriter groups(128);
    groups.WriteUInt32(0);
    groups.WriteUInt32(1);
    std::vector<uint8_t> block = WrittenBytes(groups);
    std::vector<uint8_t> const group = MakeVersion1GroupBlock("Camp", "Props", UniqueId{9, 9, 9, 9});
    block.insert(block.end(), group.begin(), group.end());
    world.SetInstanceData(block);
    return world.Build();
}

} // namespace GAME::Test
