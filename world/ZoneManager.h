#pragma once

#include "core/Containers.h"

#include <cstdint>
#include <map>
#include <string>

namespace GAME {

class GraphicsCanvas;
class Region;

// The map pages (acts) a zone is listed on.
enum ZonePage : int32_t
{
    ZONE_PAGE_1 = 0,
    ZONE_PAGE_2 = 1,
    ZONE_PAGE_3 = 2,
    ZONE_PAGE_4 = 3,
    ZONE_PAGE_5 = 4,
};

// The table of the game's map zones, shared by the host's map screen and the
// regions' tints: one master record lists each page's zone records, each zone
// record names the zone, its teleport and its map index, and every zone gets a
// random colour for the life of the instance. The table is read once, when
// the instance is made. Main thread only.
class ZoneManager
{
public:
    static constexpr int kNumPages = 5;
    static constexpr char const* kMasterRecord = "records/ui/riftgatemap/riftgate_mastertable.dbr";

    struct ZoneData
    {
        std::string zoneNameTag;
        std::string teleportNameTag;
        uint32_t reserved[2] = {0, 0};
        int32_t mapIndex = 0;
        float red = 0.0f;
        float green = 0.0f;
        float blue = 0.0f;
    };

    ZoneManager(ZoneManager const& other) = default;
    ZoneManager& operator=(ZoneManager const& other) = default;
    virtual ~ZoneManager();

    static ZoneManager* Get();
    static void Destroy();
    static bool HasInstance() { return instance != nullptr; }

    // Pages past the last give the last page's list.
    mem::vector<std::string> const& GetZoneList(ZonePage page) const;
    // The first page listing the region's zone; page 0 for a null region or
    // an unlisted zone.
    ZonePage GetActFromRegion(Region const* region) const;
    // `zoneName` in normalised form; null for a zone without a record.
    ZoneData const* GetZoneData(std::string const& zoneName) const;
    // The data of the region's zone record, in whatever form the region
    // writes it; null for a null region or a zone without a record.
    ZoneData const* GetRegionZoneData(Region const* region) const;
    // A colour swatch and the localised name of every zone, in columns that
    // fit the back buffer's height.
    void RenderKey(GraphicsCanvas& canvas) const;

private:
    ZoneManager();
    void RenderZoneKey(int x, int y, ZoneData const& data, GraphicsCanvas& canvas) const;
    void LoadDBR(std::string const& zoneName);

    static ZoneManager* instance;

    mem::vector<std::string> m_zoneLists[kNumPages];
    std::map<std::string, ZoneData> m_zones;
};

} // namespace GAME
