#pragma once

#include "core/ABBox.h"
#include "core/Coords.h"
#include "core/UniqueId.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace GAME {
class SectorLayers;
} // namespace GAME

namespace GAME::Test {

// Writes level files for tests, benchmarks and fuzz seeds: "LVL", the version
// byte, the stored box (version 15 and later), then the entity chunk (5) and
// the extra-data chunk (20) when there is anything for them, then the other
// chunks in the order they were added.
class LevelFileWriter
{
public:
    explicit LevelFileWriter(int version = 15) : m_version(version) {}

    LevelFileWriter& Box(ABBox const& box)
    {
        m_box = box;
        return *this;
    }
    // A record of `recordName` (entered in the name table on first use) at
    // `frame`, with the unique id when one is given.
    LevelFileWriter& Entity(std::string const& recordName, Coords const& frame,
                            std::optional<UniqueId> id = std::nullopt);
    // A record whose name index is given as it stands (valid or not).
    LevelFileWriter& EntityWithIndex(uint32_t nameIndex, Coords const& frame);
    // A name-table entry no record needs to use.
    LevelFileWriter& Name(std::string const& recordName);
    // An extra-data block for record `index`.
    LevelFileWriter& Extra(uint32_t index, std::vector<uint8_t> const& bytes);
    // Any chunk, content as it stands.
    LevelFileWriter& Chunk(uint32_t id, std::vector<uint8_t> const& content);
    // Chunk 23 with sector layers of that size.
    LevelFileWriter& SectorLayers(int width, int depth);
    // The layers as they stand, painted or not.
    LevelFileWriter& SectorLayers(GAME::SectorLayers const& layers);

    std::vector<uint8_t> Build() const;
    bool WriteFile(std::string const& path) const;

private:
    struct Record
    {
        uint32_t nameIndex;
        Coords frame;
        std::optional<UniqueId> id;
    };
    struct RawChunk
    {
        uint32_t id;
        std::vector<uint8_t> content;
    };

    uint32_t NameIndex(std::string const& recordName);

    int m_version;
    ABBox m_box{Vec3(0.0f, 0.0f, 0.0f), Vec3(128.0f, 128.0f, 128.0f)};
    std::vector<std::string> m_names;
    std::vector<Record> m_records;
    std::vector<RawChunk> m_extra;
    std::vector<RawChunk> m_chunks;
};

// The level file the tests read and the fuzz corpus starts from: three
// records of "records/level/rock.dbr" and "records/level/tree.dbr", one with
// a unique id, an extra-data block, navigation data and 16 x 16 sector
// layers.
std::vector<uint8_t> MakeSampleLevelFile();

} // namespace GAME::Test
