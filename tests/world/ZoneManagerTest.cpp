/*
 * Checks how the zone manager turns a master table of zone lists into pages, per-zone data, region
 * tints and a drawn colour key. Each test first calls Records, which builds a small database in
 * memory and hands it to the engine, and only then asks for the manager, because the manager reads
 * the zones when it is made. Regions are then pointed at zone paths and asked for their page or
 * tint, or the key is drawn and read back from the draw log. The manager is a shared instance, so
 * it has to be destroyed between tests or the next one would see the old tables.
 */
#include "world/ZoneManager.h"

#include "core/ObjectManager.h"
#include "core/Rand.h"
#include "resources/DatabaseArchive.h"
#include "tests/graphics/CanvasFixture.h"
#include "tests/support/ArzWriter.h"
#include "tests/support/ObjectCleanup.h"
#include "tests/support/RegionFixture.h"
#include "world/Region.h"
#include "world/World.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <utility>

namespace GAME::Test {
namespace {

class ZoneManagerTest : public CanvasFixture
{
protected:
    void SetUp() override
    {
        CanvasFixture::SetUp();
        ObjectManager::Destroy();
    }
    void TearDown() override
    {
        // Order matters: the manager goes first so that the next test builds its own, objects go
        // before the manager that tracks them, and the engine lets go of the archive while both
        // still exist.
        ZoneManager::Destroy();
        DestroyEveryObject();
        ObjectManager::Destroy();
        m_engine.SetDatabaseArchive(nullptr);
        CanvasFixture::TearDown();
    }

    // The master table lists "town" (written with capitals and backslashes)
    // and "shared" on page 1, "shared" and "field" on page 2, and "last" and
    // a zone without a record on page 5; `master` false leaves it out.
    void Records(bool master)
    {
        ArzWriter writer(true);
        if (master) {
            writer.AddRecord(ZoneManager::kMasterRecord)
                .String("Region001ZoneList", {"Records\\Zones\\Town.dbr", "records/zones/shared.dbr"})
                .String("Region002ZoneList", {"records/zones/shared.dbr", "records/zones/field.dbr"})
                .String("Region005ZoneList", {"records/zones/last.dbr", "records/zones/missing.dbr"});
        }
        writer.AddRecord("records/zones/town.dbr")
            .String("ZoneNameTag", {"tagTown"})
            .String("TeleportNameTag", {"tagTownGate"})
            .Int("mapIndex", {3});
        for (char const* zone : {"records/zones/shared.dbr", "records/zones/field.dbr", "records/zones/last.dbr"})
            writer.AddRecord(zone).String("ZoneNameTag", {"tagOther"});
        m_bytes = writer.Build();
        // ASSERT_TRUE returns from the function it stands in, so this helper has to stay void; on
        // a failed load the archive is not installed.
        ASSERT_TRUE(m_database.Load(m_bytes.data(), static_cast<uint32_t>(m_bytes.size())));
        m_engine.SetDatabaseArchive(&m_database);
    }

    // Top-left corners of the white 30-pixel squares drawn.
    std::set<std::pair<float, float>> KeySquares() const
    {
        // A set makes the comparison independent of drawing order, and two squares on the same
        // corner count once.
        std::set<std::pair<float, float>> corners;
        for (Rect const& rect : RectsOfColor(Color(1, 1, 1, 1))) {
            if (rect.width == 30 && rect.height == 30)
                corners.insert({rect.x, rect.y});
        }
        return corners;
    }

    // Declared before the archive loaded from it, so the buffer is destroyed after the archive.
    std::vector<uint8_t> m_bytes;
    DatabaseArchive m_database;
};

TEST_F(ZoneManagerTest, RegionsFindTheFirstPageListingTheirZone)
{
    Records(true);
    ZoneManager const& zones = *ZoneManager::Get();
    World& world = *m_engine.MakeWorld();
    AddRegionRow(world, 1);
    Region* region = world.GetRegion(0);
    struct Case
    {
        char const* zone;
        ZonePage page;
    } const cases[] = {
        {"records/zones/town.dbr", ZONE_PAGE_1},    {"RECORDS\\ZONES\\FIELD.DBR", ZONE_PAGE_2},
        {"records/zones/shared.dbr", ZONE_PAGE_1},  {"records/zones/missing.dbr", ZONE_PAGE_5},
        {"records/zones/nowhere.dbr", ZONE_PAGE_1},
    };
    // The same region is reused, so the page has to follow its current record. "shared" is on
    // pages 1 and 2 and gives 1; "missing" gives 5 because the lists decide, not the records; the
    // unlisted "nowhere" falls back to page 1.
    for (Case const& c : cases) {
        region->SetZoneRecord(c.zone);
        EXPECT_EQ(zones.GetActFromRegion(region), c.page) << c.zone;
    }
    EXPECT_EQ(zones.GetActFromRegion(nullptr), ZONE_PAGE_1);
    // A page value of 7 is answered with the list written as Region005ZoneList.
    EXPECT_EQ(zones.GetZoneList(static_cast<ZonePage>(7)),
              (mem::vector<std::string>{"records/zones/last.dbr", "records/zones/missing.dbr"}));
    // Town was written with capitals and backslashes but comes back in lower case with forward
    // slashes, and the order within the list is kept.
    EXPECT_EQ(zones.GetZoneList(ZONE_PAGE_1),
              (mem::vector<std::string>{"records/zones/town.dbr", "records/zones/shared.dbr"}));
    EXPECT_TRUE(zones.GetZoneList(ZONE_PAGE_3).empty());
}

TEST_F(ZoneManagerTest, ZoneRecordsGiveTagsIndexAndColoursAndMissingOnesNothing)
{
    Records(true);
    // Making the manager draws the zone colours, so the seed is set just before. Seeding again
    // with 11 replays the same draws for the expected values.
    SeedRand(11);
    ZoneManager const& zones = *ZoneManager::Get();
    SeedRand(11);
    // Separate statements fix the order of the draws. A remainder of 51 gives 0.2, and the
    // largest, 254, stays just under 1.
    float const red = float(Rand() % 255) / 255.0f;
    float const green = float(Rand() % 255) / 255.0f;
    float const blue = float(Rand() % 255) / 255.0f;
    ZoneManager::ZoneData const* town = zones.GetZoneData("records/zones/town.dbr");
    ASSERT_NE(town, nullptr);
    EXPECT_EQ(town->zoneNameTag, "tagTown");
    EXPECT_EQ(town->teleportNameTag, "tagTownGate");
    EXPECT_EQ(town->mapIndex, 3);
    EXPECT_EQ(town->red, red) << "the first zone read draws the first colours, red first";
    EXPECT_EQ(town->green, green);
    EXPECT_EQ(town->blue, blue);
    EXPECT_EQ(zones.GetZoneData("Records\\Zones\\Town.dbr"), nullptr) << "lookups take the stored form";
    EXPECT_EQ(zones.GetZoneData("records/zones/missing.dbr"), nullptr) << "no record, no entry";
    ASSERT_NE(zones.GetZoneData("records/zones/last.dbr"), nullptr);
    // The record of "last" has only a name tag, so the other fields show their defaults.
    EXPECT_EQ(zones.GetZoneData("records/zones/last.dbr")->mapIndex, 0);
    EXPECT_TRUE(zones.GetZoneData("records/zones/last.dbr")->teleportNameTag.empty());
}

TEST_F(ZoneManagerTest, ARegionIsTintedWithItsZonesColour)
{
    Records(true);
    World& world = *m_engine.MakeWorld();
    AddRegionRow(world, 1);
    Region* region = world.GetRegion(0);
    // Making a world and a region must not create the manager; asking for the tint does.
    ASSERT_FALSE(ZoneManager::HasInstance());
    // Written unlike the stored form, which GetZoneData would not find, so the tint only matches
    // if the path is normalised on the way.
    region->SetZoneRecord("Records\\Zones\\Town.dbr");
    Color const tint = region->GetTintColor();
    ASSERT_TRUE(ZoneManager::HasInstance()) << "the manager is made on first use";
    ZoneManager::ZoneData const* town = ZoneManager::Get()->GetZoneData("records/zones/town.dbr");
    ASSERT_NE(town, nullptr);
    EXPECT_EQ(tint, Color(town->red, town->green, town->blue, 1.0f));
    for (char const* unknown : {"records/zones/missing.dbr", "records/zones/nowhere.dbr", ""}) {
        region->SetZoneRecord(unknown);
        EXPECT_EQ(region->GetTintColor(), Color(0.0f, 0.0f, 0.0f, 1.0f)) << unknown;
    }
}

TEST_F(ZoneManagerTest, TheKeyStartsANewColumnWhenTheBackBufferEnds)
{
    Records(true);
    m_graphics.SetResolution(kWidth, 100);
    ASSERT_EQ(m_device->GetHeight(), 100);
    // Drops what was drawn earlier, so that only the key's squares are read back.
    m_control.ClearDrawLog(m_device);
    ZoneManager::Get()->RenderKey(*m_canvas);
    // Four zones with records, in name order.
    EXPECT_EQ(KeySquares(), (std::set<std::pair<float, float>>{{0, 0}, {0, 34}, {300, 0}, {300, 34}}));
}

TEST_F(ZoneManagerTest, WithoutTheMasterRecordEverythingIsEmpty)
{
    Records(false);
    ZoneManager const& zones = *ZoneManager::Get();
    for (int page = 0; page < ZoneManager::kNumPages; ++page)
        EXPECT_TRUE(zones.GetZoneList(static_cast<ZonePage>(page)).empty()) << page;
    // Town's own record is still in the database; without a list naming it, it is not read.
    EXPECT_EQ(zones.GetZoneData("records/zones/town.dbr"), nullptr);
    m_control.ClearDrawLog(m_device);
    zones.RenderKey(*m_canvas);
    EXPECT_EQ(DrawCount(), 0u);
}

} // namespace
} // namespace GAME::Test
