/*
 * Checks regions that stand alone or are still loading, and above all the pictures made of a
 * region for its icon and mini-map. A test actor registered under its own class name comes in two
 * records, one meant for the map and one not, and counts how often it is added to a scene. The
 * picture tests call the image builder directly for sizes, refused areas and write errors, then go
 * through the region's own rebuild for the files and navigation data around it. Failures are
 * brought about with injected file faults, a missing file system or a level file that does not
 * exist.
 */
#include "core/Frustum.h"
#include "core/WorldCoords.h"
#include "engine/EngineAccess.h"
#include "graphics/GraphicsEngine.h"
#include "navigation/NavManager.h"
#include "core/Singleton.h"
#include "platform/Dialogs.h"
#include "platform/FileIO.h"
#include "resources/Image.h"
#include "scene/GraphicsScene.h"
#include "tests/support/FailedSteps.h"
#include "tests/support/FileContents.h"
#include "tests/support/LevelFileWriter.h"
#include "tests/support/NavCoreFixture.h"
#include "tests/support/PathingWriters.h"
#include "tests/world/ActorFixture.h"
#include "world/MapImageBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace GAME {
namespace {

// An actor whose record says whether it belongs on the map ("minimap"); it
// counts the scenes it is added to, and notes whether the watched region's
// loading had finished when it was read.
class MapTestActor final : public Actor
{
    RTTI_DECLARE_CLASS(MapTestActor)

public:
    void Load(LoadTable const& table) override
    {
        Actor::Load(table);
        // The default of false matters: the off-map record leaves the field out and relies on it.
        m_minimap = table.GetBool("minimap", false);
        // Loaded from a level file while the level reads it.
        if (s_watched != nullptr) {
            // A load runs within one call, so its middle cannot be seen from the test. The actor
            // takes the sample while it is being read from the level file.
            ++s_levelEntries;
            s_loadingFinishedOnEntry = s_watched->IsLoadingFinished();
        }
    }
    bool IncludeInMinimap() const override { return m_minimap; }
    void AddToScene(GraphicsScene& scene, Frustum const* frustum) override
    {
        // Counts first and then passes the call on, so the actor is drawn as usual.
        ++scenes;
        Actor::AddToScene(scene, frustum);
    }

    int scenes = 0;
    int updates = 0;
    // These are static because actors read from a level file are created out of the test's reach.
    // They carry over from one test to the next unless the fixture resets them.
    static inline Region const* s_watched = nullptr;
    static inline int s_levelEntries = 0;
    static inline bool s_loadingFinishedOnEntry = false;

protected:
    void UpdateSelf(int dt) override
    {
        ++updates;
        Actor::UpdateSelf(dt);
    }

private:
    // The private destructor keeps tests from deleting an actor directly; they go through the
    // object manager instead.
    ~MapTestActor() override = default;
    bool m_minimap = false;
};

RTTI_DEFINE_CLASS(MapTestActor, Actor)

void RegisterMapTestActor()
{
    // SetUp runs before each test, but the class may be registered just once per process.
    static std::once_flag once;
    std::call_once(once, [] { MapTestActor::GetStaticClassInfo().Register("MapTestActor"); });
}

// Any entity passes.
class RegionMapAnyEntity final : public FilterFunction<Entity>
{
public:
    bool operator()(Entity const*) const override { return true; }
};

class RegionMapTest : public Test::ActorFixture
{
protected:
    void SetUp() override
    {
        ActorFixture::SetUp();
        // The class has to be known by name before an actor is created from the records below,
        // which refer to it.
        RegisterMapTestActor();
        MapTestActor::s_levelEntries = 0;
        MapTestActor::s_watched = nullptr;
        Records([](GAME::Test::ArzWriter& writer) {
            writer.AddRecord("records/onmap.dbr", "MapTestActor")
                .String("Class", {"MapTestActor"})
                .String("mesh", {"meshes/box.msh"})
                .Bool("minimap", {true});
            writer.AddRecord("records/offmap.dbr", "MapTestActor")
                .String("Class", {"MapTestActor"})
                .String("mesh", {"meshes/box.msh"});
        });
    }

    void TearDown() override
    {
        // A test's callback captures its local variables by reference, and they no longer exist
        // once the test has ended.
        SetDialogCallback({});
        MapTestActor::s_watched = nullptr;
        ActorFixture::TearDown();
    }

    MapTestActor* NewMapActor(char const* record)
    {
        auto* actor = ObjectManager::Get()->CreateObjectFromFile<MapTestActor>(record);
        // Makes the mesh available right away, so that what is drawn does not depend on loading in
        // the background. A failed creation is handed back as null for the test to check.
        if (actor != nullptr)
            actor->GetMeshInstance()->GetMesh()->EnsureAvailable();
        return actor;
    }

    // The encoded picture decoded again.
    static bool Decode(MapImageBuilder const& builder, Image& image)
    {
        // A refused build has no encoded image, so the pointer is checked before the decoder sees
        // it.
        return builder.GetImage() != nullptr &&
               image.Load(builder.GetImage(), builder.GetImageSize(), Image::Format_RGBA) == Image::Error_None;
    }
};

TEST_F(RegionMapTest, AStandAloneRegionTakesAnEntityAtOnceAndDrawsIt)
{
    // These are half extents, so the region is 64 wide, 32 high and 64 deep. Both regions use the
    // same bounds, which shows that their differing ids do not come from the bounds.
    ABBox const bounds(Vec3(), Vec3(32, 16, 32));
    Region region(bounds);
    Region other(bounds);
    EXPECT_EQ(region.GetWorld(), nullptr);
    EXPECT_EQ(region.GetWorldIndex(), 0);
    EXPECT_FALSE(region.GetRegionId().IsInvalid());
    EXPECT_FALSE(region.GetRegionId() == other.GetRegionId());
    // The constructor alone has to supply a level that is loaded, post-loaded and equipped with a
    // space; no load call is made here.
    Level* level = region.GetLevelPtr();
    ASSERT_NE(level, nullptr);
    EXPECT_TRUE(level->GetPostLoadCalled());
    EXPECT_TRUE(level->HasLoadedRenderData());
    EXPECT_TRUE(region.IsLevelLoaded());
    EXPECT_TRUE(region.IsLoadingFinished());
    ASSERT_NE(level->GetSpace(), nullptr);

    MapTestActor* actor = NewMapActor("records/offmap.dbr");
    ASSERT_NE(actor, nullptr);
    // Near a corner of the bounds: the space spans them.
    ASSERT_TRUE(region.AddEntity(actor, WorldCoords(&region, Coords::Translation(Vec3(-30, 0, 30))), true, true));
    EXPECT_TRUE(level->HasEntity(*actor));
    GraphicsScene scene(nullptr);
    region.AddToScene(scene, Coords(), region.GetEnclosingFrustum(), nullptr);
    EXPECT_EQ(actor->scenes, 1);
    // Never updated before: the first frame's update reaches the entity.
    int const updates = actor->updates;
    region.Update(16);
    EXPECT_GT(actor->updates, updates);
    // The actor leaves the region before it is destroyed, so the level does not keep a pointer to
    // it.
    region.RemoveEntity(actor, false);
    ObjectManager::Get()->DestroyObjectEx(actor, __FILE__, __LINE__);
}

TEST_F(RegionMapTest, LoadingIsNotFinishedWhileALoadIsMarked)
{
    WriteData("levels/watched.lvl",
              GAME::Test::LevelFileWriter().Entity("records/offmap.dbr", Coords::Translation(Vec3(1, 0, 1))).Build());
    int const index =
        m_world->AddRegion("levels/watched.lvl", IntVec3(-4096, 0, 0), ABBox(Vec3(), Vec3(64, 64, 64)), RegionId());
    Region* region = m_world->GetRegion(index);
    EXPECT_FALSE(region->IsLoadingFinished()) << "no level yet";
    // Set just before the load, so that the entry counted is the actor from this level file.
    MapTestActor::s_watched = region;
    ASSERT_TRUE(region->LoadLevel(false, false));
    // Shows that the sample was really taken. The flag starts as false, so without this check the
    // next expectation would hold even if no actor had been read.
    ASSERT_EQ(MapTestActor::s_levelEntries, 1);
    EXPECT_FALSE(MapTestActor::s_loadingFinishedOnEntry) << "the level exists, the load is still marked";
    EXPECT_TRUE(region->IsLoadingFinished());
}

TEST_F(RegionMapTest, PictureSizeFollowsTheAreaAndScaleAndIsTransparentWithoutNavigationData)
{
    struct Case
    {
        // The picture is the area's side times the scale: 128 x 96 gives 256 x 192 at two pixels a
        // unit and 64 x 48 at half a pixel.
        float scale;
        uint32_t width;
        uint32_t height;
    } const cases[] = {{2.0f, 256, 192}, {0.5f, 64, 48}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.scale);
        MapImageBuilder builder;
        builder.Build(m_region, {}, Vec3(0, 0, 0), Vec3(128, 0, 96), c.scale);
        EXPECT_EQ(builder.GetPixelWidth(), c.width);
        EXPECT_EQ(builder.GetPixelHeight(), c.height);
        Image image;
        ASSERT_TRUE(Decode(builder, image));
        EXPECT_EQ(image.GetWidth(), c.width);
        EXPECT_EQ(image.GetHeight(), c.height);
        // The red background, nowhere walkable.
        uint8_t const* pixels = image.GetData();
        bool allTransparent = true;
        // Pixels are four bytes each, with alpha in the last one. The colour is checked at the
        // first pixel alone.
        for (size_t i = 0; i < size_t(c.width) * c.height; ++i)
            allTransparent = allTransparent && pixels[i * 4 + 3] == 0;
        EXPECT_TRUE(allTransparent);
        EXPECT_EQ(pixels[0], 255);
        EXPECT_EQ(pixels[1], 0);
        EXPECT_EQ(pixels[2], 0);
    }
}

TEST_F(RegionMapTest, APictureNoDeviceCouldHoldOrOfNoAreaIsNotMade)
{
    struct Case
    {
        // The areas start at the origin, so `maximum` is also their size. 2147483648 is one more
        // than a 32-bit int can hold, and NaN fails every ordered comparison, so the size has to
        // be judged before it is turned into an integer. The negative value of the same size does
        // fit at scale 1 but not at scale 4.
        char const* what;
        Vec3 maximum;
    } const cases[] = {
        {"wider than a map image may be", Vec3(Region::kMaxMapImageSide + 1.0f, 0, 8)},
        {"corners swapped", Vec3(-8, 0, -8)},
        {"no depth", Vec3(8, 0, 0)},
        // Areas whose sides, or the pixels over them, no int holds.
        {"2^31 wide", Vec3(2147483648.0f, 0, 8)},
        {"2^31 deep", Vec3(8, 0, 2147483648.0f)},
        {"1e30 wide", Vec3(1e30f, 0, 8)},
        {"not a number", Vec3(std::nanf(""), 0, 8)},
        {"infinitely deep", Vec3(8, 0, std::numeric_limits<float>::infinity())},
        {"swapped by 2^31", Vec3(-2147483648.0f, 0, 8)},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // At a scale of 4 pixels a unit, as the underground mini-map.
        for (float scale : {1.0f, 4.0f}) {
            MapImageBuilder builder;
            builder.Build(m_region, {}, Vec3(0, 0, 0), c.maximum, scale);
            // A refused area leaves the builder without pixels and without an encoded image, and
            // the reported size is zero.
            EXPECT_EQ(builder.GetPixels(), nullptr);
            EXPECT_EQ(builder.GetImage(), nullptr);
            EXPECT_EQ(builder.GetImageSize(), 0u);
        }
    }
}

TEST_F(RegionMapTest, OnlyMapEntitiesAreDrawnAndTheEngineIsSetBackAfterwards)
{
    MapTestActor* onMap = NewMapActor("records/onmap.dbr");
    MapTestActor* offMap = NewMapActor("records/offmap.dbr");
    ASSERT_NE(onMap, nullptr);
    ASSERT_NE(offMap, nullptr);
    ASSERT_TRUE(Place(onMap, Vec3(10, 0, 10)));
    ASSERT_TRUE(Place(offMap, Vec3(12, 0, 12)));
    // The filter and the map flag are set beforehand so that a change shows. Afterwards the filter
    // is null and the flag false; the earlier values are not put back.
    RegionMapAnyEntity before;
    m_engine.SetEntityRenderFilter(&before);
    m_engine.SetMapRendering(true);

    MapImageBuilder builder;
    builder.Build(m_region, {}, Vec3(0, 0, 0), Vec3(64, 0, 64), 1.0f);
    ASSERT_NE(builder.GetImage(), nullptr);
    // At least one, as the picture may be drawn in more than one pass. The off-map actor stands
    // inside the area too, so its count of zero is due to its record.
    EXPECT_GE(onMap->scenes, 1);
    EXPECT_EQ(offMap->scenes, 0);
    EXPECT_EQ(CurrentEntityRenderFilter(), nullptr);
    EXPECT_FALSE(IsMapRendering());
}

// An image that cannot be encoded or written is said in one line that names
// its file and, for a file, the system's reason.
TEST_F(RegionMapTest, AnImageThatCannotBeMadeIsSaidInOneLine)
{
    // A folder with the name of the picture makes opening it for writing fail with a reason from
    // the system.
    std::filesystem::create_directories(m_dir.File("data/levels/folder.tga"));
    // 4 x 4 pixels of four bytes each, 64 bytes in all.
    std::vector<uint8_t> const pixels(4 * 4 * 4, 128);
    struct Case
    {
        char const* name;
        bool pixels;
        FileFault fault;
        char const* reason;
    } const cases[] = {
        {"levels/none.tga", false, FileFault::None, "could not be encoded"},
        {"levels/folder.tga", true, FileFault::None, "Is a directory"},
        {"levels/full.tga", true, FileFault::ShortWrite, "No space left on device"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        m_engine.ClearMessages();
        MapImageBuilder builder;
        // The fault is set just before the call and cleared straight after it, so no other file
        // access runs into it.
        InjectFileFault(c.fault, 10);
        EXPECT_FALSE(builder.EncodeTGA(c.pixels ? pixels.data() : nullptr, c.name, 4, 4));
        InjectFileFault(FileFault::None);
        std::vector<std::string> const errors = m_engine.ErrorLines();
        // Exactly one line: a failure reported both where it happens and by its caller would make
        // two.
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find(c.name), std::string::npos) << errors[0];
        EXPECT_NE(errors[0].find(c.reason), std::string::npos) << errors[0];
    }
}

// A mini-map image written while the disk fails or the process is killed at
// any step is the old image or the new one whole, and the next write takes
// the staging files the kills left.
TEST_F(RegionMapTest, AnImageKilledAtAnyStepIsWholeAndTheNextWriteTakesWhatItLeft)
{
    std::vector<uint8_t> const pixels(4 * 4 * 4, 128);
    MapImageBuilder builder;
    // Writes the picture once undisturbed to learn its exact bytes. The same pixels must encode to
    // the same bytes, or a complete new file could not be told from a damaged one.
    ASSERT_TRUE(builder.EncodeTGA(pixels.data(), "levels/new.tga", 4, 4));
    std::optional<std::string> const replacement = GAME::Test::ReadFileContents(m_dir.File("data/levels/new.tga"));
    ASSERT_TRUE(replacement.has_value());
    // The builder takes names relative to the data folder, while the helper needs the full path of
    // the same file.
    EXPECT_TRUE(
        GAME::Test::ReplacesWholeAtEveryStep(m_dir.File("data/levels/map.tga"), "the old image", *replacement,
                                             [&] { return builder.EncodeTGA(pixels.data(), "levels/map.tga", 4, 4); }));
}

TEST_F(RegionMapTest, RebuildingMakesTheIconAndWritesTheMinimapNextToTheLevel)
{
    // A value other than zero, so that a rebuild which changes the reduction and forgets to
    // restore it is noticed.
    m_graphics.SetTextureReduction(1);
    ASSERT_TRUE(m_region->RebuildMapData());
    EXPECT_EQ(m_graphics.GetTextureReduction(), 1);
    // The level's box is its 64 x 64 terrain: the icon at half a pixel a
    // unit, the mini-map at two.
    EXPECT_EQ(m_region->GetIconWidth(), 32u);
    EXPECT_EQ(m_region->GetIconHeight(), 32u);
    EXPECT_FALSE(m_region->GetIconData().empty());
    EXPECT_NE(m_region->GetIcon(), nullptr);
    // The picture takes the level's name with a different extension. It is decoded again, so the
    // sizes checked are those stored in the file.
    std::optional<std::string> const written = GAME::Test::ReadFileContents(m_dir.File("data/levels/test.tga"));
    ASSERT_TRUE(written.has_value());
    Image minimap;
    ASSERT_EQ(minimap.Load(written->data(), static_cast<uint32_t>(written->size()), Image::Format_RGBA),
              Image::Error_None);
    EXPECT_EQ(minimap.GetWidth(), 128u);
    EXPECT_EQ(minimap.GetHeight(), 128u);
}

TEST_F(RegionMapTest, AMinimapFileThatCannotBeOpenedIsReportedInAMessageBox)
{
    std::string caption;
    std::string text;
    // Answers in place of a real message box, which would hold up the test, and keeps the texts
    // for the checks below.
    SetDialogCallback([&](DialogRequest const& request) {
        caption = request.caption;
        text = request.text;
        return kMessageBoxOk;
    });
    m_engine.SetFileSystem(nullptr);
    // The rebuild still succeeds: a mini-map that cannot be written is reported to the user but
    // does not count as a failure.
    EXPECT_TRUE(m_region->RebuildMapData());
    EXPECT_EQ(caption, "Error");
    EXPECT_EQ(text, "Could not open TGA file");
}

TEST_F(RegionMapTest, ALevelPutInPlaceWithItsOwnBlobIsDrawnWithoutWaitingForALoad)
{
    std::vector<NavMesh> floor;
    // One walkable square of 64 x 64, placed at the region's offset, as are the bounds of the blob
    // built from it.
    floor.push_back(GAME::Test::MakeNavQuad(Vec3(kRegionOffset, 0, 0), 64, 64, NavMesh::FACE_WALKABLE));
    std::vector<uint8_t> const blob =
        GAME::Test::BuildPathingData(Vec3(kRegionOffset, 0, 0), Vec3(kRegionOffset + 64, 0, 64), std::move(floor));
    ASSERT_FALSE(blob.empty());
    std::vector<uint8_t> const bytes = GAME::Test::LevelFileWriter().Chunk(28, blob).Build();
    auto* level = new Level(m_region);
    ASSERT_TRUE(level->Load(bytes.data(), static_cast<int>(bytes.size()), false, false));
    // The level is loaded and finished in single calls before the region gets it, so the region's
    // own loading does not run and does not register the blob.
    level->PostLoad(false);
    m_region->SetLevel(level);
    NavManager& navigation = *Singleton<NavManager>::Get();
    // The starting point of the test: the level has a blob that the manager does not know yet.
    ASSERT_FALSE(navigation.HasData(level->GetNavigationData()));

    EXPECT_TRUE(m_region->RebuildMapData());
    // The rebuild has to register the blob itself. Waiting for a load to do so would not end,
    // since none is under way.
    EXPECT_TRUE(navigation.HasData(level->GetNavigationData()));
    EXPECT_FALSE(m_region->GetIconData().empty());
}

TEST_F(RegionMapTest, ARegionWithoutALevelDrawsNothingAndKeepsTheTextureReduction)
{
    // No file of this name is written, so the region cannot get a level.
    int const index =
        m_world->AddRegion("levels/missing.lvl", IntVec3(-4096, 0, 0), ABBox(Vec3(), Vec3(64, 64, 64)), RegionId());
    m_graphics.SetTextureReduction(1);
    EXPECT_FALSE(m_world->GetRegion(index)->RebuildMapData());
    // The early way out must leave the texture reduction as it was, just like a complete rebuild.
    EXPECT_EQ(m_graphics.GetTextureReduction(), 1);
}

} // namespace
} // namespace GAME
