/*
 * Builds the zone table from the master record on first use and answers lookups from it
 * afterwards. Zone names are normalised both when stored and when taken from a region, so the two
 * spellings meet as the same key. Page lists give a region its act, while the map of zone data
 * supplies names and colours, also for the on-screen colour key. Destroying the instance drops it
 * all, and the next request reads the records again.
 */
#include "world/ZoneManager.h"

#include "core/Color.h"
#include "core/ObjectManager.h"
#include "core/PathUtils.h"
#include "core/Rand.h"
#include "core/Rect.h"
#include "graphics/GraphicsAlign.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsFont2.h"
#include "graphics/RenderDevice.h"
#include "resources/LoadTable.h"
#include "resources/LocalizationManager.h"
#include "world/Region.h"

namespace GAME {

namespace {

// The position in this array is the page number, so the order must match ZonePage.
constexpr char const* kZoneListKeys[ZoneManager::kNumPages] = {
    "Region001ZoneList", "Region002ZoneList", "Region003ZoneList", "Region004ZoneList", "Region005ZoneList",
};
// Leaves a gap of 4 below the 30-high swatch.
constexpr int kKeyEntryHeight = 34;
constexpr int kKeyColumnWidth = 300;

float RandomColorComponent()
{
    // The remainder runs from 0 to 254, so the largest component is 254 / 255, about 0.996.
    return static_cast<float>(Rand() % 255) / 255.0f;
}

// Taken by value because NormalizeFileName edits the string in place.
std::string NormalizedZoneName(std::string name)
{
    NormalizeFileName(name);
    return name;
}

} // namespace

ZoneManager* ZoneManager::instance = nullptr;

ZoneManager::ZoneManager()
{
    ObjectManager* objects = ObjectManager::Get();
    // The depot answers a missing record with an empty table, which would
    // read as a master table without zones: ask whether it exists instead.
    if (!objects->HasRecord(kMasterRecord))
        return;
    LoadTable const* master = objects->LoadTableFile(kMasterRecord);
    for (int page = 0; page < kNumPages; ++page) {
        unsigned const count = master->GetNumElementsForField(kZoneListKeys[page]);
        for (unsigned i = 0; i < count; ++i) {
            std::string const name = NormalizedZoneName(master->GetArrayValue(kZoneListKeys[page], i, ""));
            // Listed even if LoadDBR finds no record, so a name from a page list can still give
            // null from GetZoneData.
            m_zoneLists[page].push_back(name);
            LoadDBR(name);
        }
    }
}

ZoneManager::~ZoneManager() = default;

ZoneManager* ZoneManager::Get()
{
    if (instance == nullptr)
        instance = new ZoneManager();
    return instance;
}

void ZoneManager::Destroy()
{
    delete instance;
    // Without this reset Get would hand out the deleted instance. Pointers and references obtained
    // from the old one end with it.
    instance = nullptr;
}

void ZoneManager::LoadDBR(std::string const& zoneName)
{
    ObjectManager* objects = ObjectManager::Get();
    if (!objects->HasRecord(zoneName))
        return;
    LoadTable const* table = objects->LoadTableFile(zoneName);
    ZoneData data;
    data.zoneNameTag = table->GetValue("ZoneNameTag", "");
    // The draws go in this order, so that a seeded generator gives the same
    // colours every run.
    data.red = RandomColorComponent();
    data.green = RandomColorComponent();
    data.blue = RandomColorComponent();
    data.mapIndex = table->GetInt("mapIndex", 0);
    data.teleportNameTag = table->GetValue("TeleportNameTag", "");
    // A zone listed on several pages is loaded each time; the last load replaces the entry, colour
    // included.
    m_zones[zoneName] = data;
}

mem::vector<std::string> const& ZoneManager::GetZoneList(ZonePage page) const
{
    // Negative values also fall to the last page, so the index stays within the array.
    int const index = page >= ZONE_PAGE_1 && page <= ZONE_PAGE_4 ? page : ZONE_PAGE_5;
    return m_zoneLists[index];
}

ZonePage ZoneManager::GetActFromRegion(Region const* region) const
{
    if (region == nullptr)
        return ZONE_PAGE_1;
    // The lists hold normalised names, so the region's own spelling has to be normalised before
    // comparing.
    std::string const zone = NormalizedZoneName(region->GetZoneRecord());
    for (int page = 0; page < kNumPages; ++page) {
        for (std::string const& listed : m_zoneLists[page]) {
            if (listed == zone)
                return static_cast<ZonePage>(page);
        }
    }
    return ZONE_PAGE_1;
}

ZoneManager::ZoneData const* ZoneManager::GetRegionZoneData(Region const* region) const
{
    return region == nullptr ? nullptr : GetZoneData(NormalizedZoneName(region->GetZoneRecord()));
}

ZoneManager::ZoneData const* ZoneManager::GetZoneData(std::string const& zoneName) const
{
    auto const found = m_zones.find(zoneName);
    // The pointer refers to the map's own entry, so it must not be kept past Destroy.
    return found != m_zones.end() ? &found->second : nullptr;
}

void ZoneManager::RenderKey(GraphicsCanvas& canvas) const
{
    RenderDevice* device = canvas.GetRenderDevice();
    int const height = device != nullptr ? device->GetHeight() : 0;
    int x = 0;
    int y = 0;
    for (auto const& [name, data] : m_zones) {
        // Starts a new column when the next entry would pass the bottom. At height 100 entries fit
        // at 0 and 34; the third would end at 102, so it moves to x = 300, y = 0.
        if (height < y + kKeyEntryHeight) {
            x += kKeyColumnWidth;
            y = 0;
        }
        RenderZoneKey(x, y, data, canvas);
        y += kKeyEntryHeight;
    }
}

void ZoneManager::RenderZoneKey(int x, int y, ZoneData const& data, GraphicsCanvas& canvas) const
{
    float const left = static_cast<float>(x);
    float const top = static_cast<float>(y);
    canvas.RenderRect(Rect(left, top, 30, 30), Color(1, 1, 1, 1));
    // Inset by 1 on each side, so the white square behind shows as a thin border.
    canvas.RenderRect(Rect(left + 1, top + 1, 28, 28), Color(data.red, data.green, data.blue, 1));
    std::wstring const text = LocalizationManager::Instance().Localize("SimpleStringFormat", data.zoneNameTag.c_str());
    // 40 is the swatch's width of 30 plus a gap of 10.
    canvas.RenderText2d(left + 40, top + 10, text, "records/ui/styles/text/style_tabtext_largewhite.dbr", 1.0f, 1.0f,
                        GRAPHICS_X_ALIGN_LEFT, GRAPHICS_Y_ALIGN_TOP, FONT_LAYOUT_LINE_BOX);
}

} // namespace GAME
