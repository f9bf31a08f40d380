#pragma once

#include "core/RegionId.h"
#include "core/UniqueId.h"
#include "core/Vec3.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace GAME::Test {

// Writes ".wrl" world files of any version for tests and fuzz seeds: from
// version 5 the chunks (quest files 27, regions 19, icons 21, instance
// groups 17, then any raw chunks), each left out when it has nothing to
// hold; below 5 the old region list. Not part of the library.
class WorldFileWriter
{
public:
    struct Region
    {
        std::string name;
        // Centre x, y, z, then half extents.
        float bounds[6] = {0, 0, 0, 64, 64, 64};
        // Integers from version 5; floats before.
        Vec3 offset;
        RegionId id;
        std::string zoneRecord;
        std::string shrineRecord;
        std::string skyboxRecord;
        // Version 3 only: the block after the record.
        std::vector<uint8_t> oldBlock;
    };

    explicit WorldFileWriter(uint8_t version = 9) : m_version(version) {}

    Region& AddRegion(std::string const& name, Vec3 const& offset, RegionId const& id);
    void AddQuestFile(std::string const& name) { m_questFiles.push_back(name); }
    // The icon chunk's content as given (one record per region).
    void SetIcons(std::vector<uint8_t> const& icons) { m_icons = icons; }
    void SetInstanceData(std::vector<uint8_t> const& block) { m_instanceData = block; }
    void AddChunk(uint32_t id, std::vector<uint8_t> const& content) { m_chunks.push_back({id, content}); }

    std::vector<uint8_t> Build() const;

private:
    struct RawChunk
    {
        uint32_t id;
        std::vector<uint8_t> content;
    };

    uint8_t m_version;
    std::vector<Region> m_regions;
    std::vector<std::string> m_questFiles;
    std::vector<uint8_t> m_icons;
    std::vector<uint8_t> m_instanceData;
    std::vector<RawChunk> m_chunks;
};

// One icon record: word, width, height, byte count and the bytes.
std::vector<uint8_t> MakeRegionIconRecord(uint32_t word, uint32_t width, uint32_t height,
                                          std::vector<uint8_t> const& image);

// A group block of version 1 (no record names, group id or children) with
// one member.
std::vector<uint8_t> MakeVersion1GroupBlock(std::string const& name, std::string const& type, UniqueId const& member);

// The offset of chunk `id`'s length field in a built world file of version 5
// or above, found by walking the chunks by their lengths; 0 when it has no
// such chunk. For tests and seeds that store another length there.
size_t FindWorldChunkLengthField(std::vector<uint8_t> const& bytes, uint32_t id);

// The world file the tests and the fuzzer start from: version 9, two quest
// files, two regions with records and icons, and a manager block of one
// group with one member.
std::vector<uint8_t> MakeSampleWorldFile();

} // namespace GAME::Test
