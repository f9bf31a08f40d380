#pragma once

#include "core/IntVec3.h"
#include "core/RegionId.h"
#include "core/Vec3.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace GAME::Test {

// Writes world map files for tests, fuzz seeds and the sample host: the
// "MAP" header and version byte, the chunk area (regions, spawn points, the
// mini-map table, quest files, then any chunks added raw, in that order), and
// after it the level data of each region and the mini-map images, which the
// records point to by absolute offset. A chunk with nothing to hold is left
// out, so an empty writer makes a map with an empty chunk area. Not part of
// the library. Single-threaded.
class MapFileWriter
{
public:
    static constexpr uint8_t kCurrentVersion = 8;

    // One region record. The record fields a version lacks (the zone record
    // before 5, the shrine record before 7, the sky box record before 8) are
    // not written.
    struct Region
    {
        std::string name;
        IntVec3 offset;
        // Bounds as the file stores them: centre x, y, z, then half extents.
        int32_t bounds[6] = {0, 0, 0, 64, 64, 64};
        RegionId id;
        std::string zoneRecord;
        std::string shrineRecord;
        std::string skyboxRecord;
        // Stored after the chunk area; none gives offset and length 0.
        std::vector<uint8_t> level;
        // An encoded image, stored after the levels.
        std::vector<uint8_t> minimap;
    };

    // Where the parts of a built map lie, for tests that damage them.
    struct Layout
    {
        struct Chunk
        {
            uint32_t id = 0;
            // The chunk's id field; its size field follows, then its content.
            uint32_t position = 0;
            uint32_t size = 0;
        };
        uint32_t areaLength = 0;
        std::vector<Chunk> chunks;
        // Per region: its level data's and its mini-map's absolute offsets.
        std::vector<uint32_t> levelOffsets;
        std::vector<uint32_t> minimapOffsets;
        uint32_t size = 0;

        // The first chunk with this id; null when there is none.
        Chunk const* Find(uint32_t id) const;
    };

    explicit MapFileWriter(uint8_t version = kCurrentVersion) : m_version(version) {}

    // A region of the given name and offset, with the writer's default bounds;
    // the reference stays valid while the writer lives.
    Region& AddRegion(std::string const& name, IntVec3 const& offset, RegionId const& id);
    void AddSpawnPoint(uint32_t regionIndex, Vec3 const& position);
    void AddQuestFile(std::string const& name);
    // A chunk written as given after the others.
    void AddChunk(uint32_t id, std::vector<uint8_t> const& content);
    // Pairs in the mini-map table: by default one per region, written when a
    // region has a mini-map image.
    void SetMinimapPairCount(int count) { m_minimapPairs = count; }

    std::vector<uint8_t> Build(Layout* layout = nullptr) const;
    bool Write(std::string const& path, Layout* layout = nullptr) const;

private:
    struct SpawnPoint
    {
        uint32_t regionIndex;
        Vec3 position;
    };
    struct RawChunk
    {
        uint32_t id;
        std::vector<uint8_t> content;
    };

    // The chunk area, with the data blocks starting at `dataStart`.
    std::vector<uint8_t> BuildChunkArea(uint32_t dataStart, Layout& layout) const;

    uint8_t m_version;
    std::deque<Region> m_regions;
    std::vector<SpawnPoint> m_spawnPoints;
    std::vector<std::string> m_questFiles;
    std::vector<RawChunk> m_chunks;
    int m_minimapPairs = -1;
};

// A small picture encoded as the engine's uncompressed TGA: width x height
// RGBA pixels whose bytes follow from `seed`.
std::vector<uint8_t> MakeEncodedPicture(uint32_t width, uint32_t height, uint32_t seed);

// The map the tests read back and the fuzzer starts from: three regions of
// version 8 in a row along x, 128 apart (touching), each with a zone record
// and a mini-map, and a fourth below the middle one with a level block, a
// shrine and a sky box record and no identifier; two spawn points, two quest
// files and a chunk of id 40 holding the u32 0x4D415034.
MapFileWriter MakeSampleMap();

} // namespace GAME::Test
