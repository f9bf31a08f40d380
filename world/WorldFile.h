#pragma once

#include "core/ABBox.h"
#include "core/Containers.h"
#include "core/IntVec3.h"
#include "core/RegionId.h"

#include <cstdint>
#include <string>

namespace GAME {

class BinaryReader;

// The editor's description of a world as read from a ".wrl" file: quest
// files, region records, the regions' icon block and the instance group
// block. World::Save writes the file; World::Load reads it through this.
// The file is outside data: Read refuses a file shorter than its fields
// claim or a region whose bounds no region can have. Main thread.
class WorldFile
{
public:
    struct Region
    {
        std::string name;
        std::string zoneRecord;
        std::string shrineRecord;
        std::string skyboxRecord;
        ABBox bounds;
        IntVec3 offset;
        RegionId id;
    };

    // The version World::Save writes.
    static constexpr uint8_t kVersion = 9;
    enum ChunkId : uint32_t
    {
        CHUNK_INSTANCE_GROUPS = 17,
        CHUNK_REGIONS = 19,
        CHUNK_REGION_ICONS = 21,
        CHUNK_QUEST_FILES = 27,
    };

    WorldFile() = default;
    // The blocks have one owner.
    WorldFile(WorldFile const&) = delete;
    WorldFile& operator=(WorldFile const&) = delete;

    // The whole file. False for a wrong header, a file shorter than what it
    // claims (a count, field or string running past its end; logged) or
    // bounds out of range (Region::AreBoundsInRange); what was read before
    // the fault is kept but means nothing. The region and quest chunks end
    // where their content does, whatever their length field says, so only a
    // file cut exactly between two chunks reads as whole. A string longer
    // than any may be, yet inside the file, reads as empty.
    bool Read(BinaryReader& reader);

    int GetNumQuestFiles() const { return static_cast<int>(m_questFiles.size()); }
    std::string const& GetQuestFile(int index) const { return m_questFiles[static_cast<size_t>(index)]; }
    int GetNumRegions() const { return static_cast<int>(m_regions.size()); }
    Region const& GetRegion(int index) const { return m_regions[static_cast<size_t>(index)]; }
    uint8_t const* GetIconData() const { return m_iconData.data(); }
    size_t GetIconDataSize() const { return m_iconData.size(); }
    uint8_t const* GetInstanceData() const { return m_instanceData.data(); }
    size_t GetInstanceDataSize() const { return m_instanceData.size(); }

    // Where Read lists the region names, one a line, for the editor's level
    // compilation; empty (the default) writes no list. Only a read that
    // succeeds writes it; a list that cannot be written is logged, and the
    // read still stands. The path goes through
    // the engine's file system, so it stays under its sources.
    static void SetRegionListPath(std::string const& path);
    static std::string const& GetRegionListPath();

private:
    bool ReadOldRegions(BinaryReader& reader, int version);
    bool ReadRegions(BinaryReader& reader, int version, std::string& names);
    bool ReadQuestFiles(BinaryReader& reader);

    mem::vector<std::string> m_questFiles;
    mem::vector<Region> m_regions;
    mem::vector<uint8_t> m_iconData;
    mem::vector<uint8_t> m_instanceData;
};

} // namespace GAME
