/*
 * Checks the list that runs overlay activities and the boat crossing that plays in it. The list
 * tests hand heap-allocated probes to a manager, walk them with updates or draws, and compare a
 * shared log and a destruction counter with the expected result. The boat is checked for timing
 * first, then on a canvas where texture references and recorded draws can be counted. An added
 * activity belongs to the manager until it is removed; from then on the test must delete it.
 */
#include "engine/OverlayActivity.h"

#include "graphics/GraphicsTexture.h"
#include "resources/BaseResourceManager.h"
#include "tests/graphics/CanvasFixture.h"
#include "tests/support/DdsWriter.h"
#include "tests/support/TexWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace GAME::Test {
namespace {

// Logs its updates and draws by name, and counts its own destruction.
class OverlayActivityProbe : public OverlayActivity
{
public:
    // Both references are to locals of the test, declared ahead of the manager there, so they are
    // still alive when the manager's destructor deletes the probe and the counter goes up.
    OverlayActivityProbe(std::string name, std::vector<std::string>& log, int& destroyed)
        : m_name(std::move(name)), m_log(log), m_destroyed(destroyed)
    {}
    ~OverlayActivityProbe() override { ++m_destroyed; }
    void Update(int elapsed) override { m_log.push_back(m_name + " update " + std::to_string(elapsed)); }
    void Render(GraphicsCanvas&) const override { m_log.push_back(m_name + " render"); }
    void Finish() { m_finished = true; }

private:
    std::string m_name;
    std::vector<std::string>& m_log;
    int& m_destroyed;
};

TEST(OverlayActivityManager, FinishedActivitiesStayListedButAreSkipped)
{
    std::vector<std::string> log;
    int destroyed = 0;
    OverlayActivityManager manager;
    auto* first = new OverlayActivityProbe("first", log, destroyed);
    auto* second = new OverlayActivityProbe("second", log, destroyed);
    manager.AddActivity(first);
    manager.AddActivity(second);
    second->Finish();
    manager.Update(16);
    // Never dereferenced: the probe's Render does not touch the canvas.
    manager.Render(*reinterpret_cast<GraphicsCanvas*>(&manager));
    EXPECT_EQ(log, (std::vector<std::string>{"first update 16", "first render"}));
    EXPECT_EQ(manager.GetNumActivities(), 2u);

    // The list now reads first, second, first. One removal has to take out both entries of it for
    // the count to come down to 1.
    manager.AddActivity(first);
    manager.RemoveActivity(first);
    EXPECT_EQ(manager.GetNumActivities(), 1u) << "every entry of it";
    EXPECT_EQ(destroyed, 0) << "removing does not delete";
    // With no entry left in the manager, the test owns the probe. A leftover entry would make the
    // Clear below delete it a second time.
    delete first;
    EXPECT_EQ(destroyed, 1);

    manager.Clear();
    EXPECT_EQ(destroyed, 2) << "deleted through the base class, the derived destructor runs";
    EXPECT_EQ(manager.GetNumActivities(), 0u);
}

TEST(OverlayActivityManager, TheDestructorClears)
{
    std::vector<std::string> log;
    int destroyed = 0;
    {
        OverlayActivityManager manager;
        manager.AddActivity(new OverlayActivityProbe("a", log, destroyed));
        manager.AddActivity(new OverlayActivityProbe("b", log, destroyed));
    }
    EXPECT_EQ(destroyed, 2);
}

// On its first update or drawing, adds a probe to its manager, takes itself
// out of it, or both.
class MeddlingActivity : public OverlayActivityProbe
{
public:
    MeddlingActivity(OverlayActivityManager& manager, bool adds, bool removes, std::vector<std::string>& log,
                     int& destroyed)
        : OverlayActivityProbe("meddler", log, destroyed), m_manager(manager), m_adds(adds), m_removes(removes),
          m_log(log), m_destroyed(destroyed)
    {}
    void Update(int elapsed) override
    {
        OverlayActivityProbe::Update(elapsed);
        Meddle();
    }
    void Render(GraphicsCanvas& canvas) const override
    {
        OverlayActivityProbe::Render(canvas);
        Meddle();
    }

private:
    // Const because the drawing walk calls it from a const Render, hence the mutable flag and the
    // cast. Removal does not delete, so the object is still alive when this returns into the walk.
    void Meddle() const
    {
        if (m_done)
            return;
        m_done = true;
        if (m_adds)
            m_manager.AddActivity(new OverlayActivityProbe("added", m_log, m_destroyed));
        if (m_removes)
            m_manager.RemoveActivity(const_cast<MeddlingActivity*>(this));
    }

    OverlayActivityManager& m_manager;
    bool m_adds;
    bool m_removes;
    std::vector<std::string>& m_log;
    int& m_destroyed;
    mutable bool m_done = false;
};

TEST(OverlayActivityManager, AnActivityMayAddOthersOrRemoveItselfDuringTheWalk)
{
    struct Case
    {
        bool adds;
        bool removes;
        std::vector<std::string> walked;
        // Entries left after the walk. With both flags set: 4 at the start, plus the added one,
        // minus the meddler, makes 4.
        size_t listed;
    };
    // Four entries fill the list's room, so that an addition moves it.
    Case const cases[] = {
        {true, false, {"meddler", "a", "b", "c", "added"}, 5},
        {false, true, {"meddler", "a", "b", "c"}, 3},
        {true, true, {"meddler", "a", "b", "c", "added"}, 4},
    };
    for (bool const drawing : {false, true}) {
        for (Case const& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << (drawing ? "render" : "update") << " adds " << c.adds << " removes " << c.removes);
            std::vector<std::string> log;
            int destroyed = 0;
            OverlayActivityManager manager;
            // Listed first, so its change falls while a, b and c are still to come. If the removal
            // shifted the walk, a would be missing from the log; if an added probe had to wait for
            // the next walk, its line would be.
            auto* meddler = new MeddlingActivity(manager, c.adds, c.removes, log, destroyed);
            manager.AddActivity(meddler);
            for (char const* name : {"a", "b", "c"})
                manager.AddActivity(new OverlayActivityProbe(name, log, destroyed));
            std::string const suffix = drawing ? " render" : " update 16";
            if (drawing) {
                // Never dereferenced: the probes' Render does not touch the canvas.
                manager.Render(*reinterpret_cast<GraphicsCanvas*>(&manager));
            } else {
                manager.Update(16);
            }
            std::vector<std::string> expected;
            for (std::string const& name : c.walked)
                expected.push_back(name + suffix);
            EXPECT_EQ(log, expected);
            EXPECT_EQ(manager.GetNumActivities(), c.listed);
            // A meddler that took itself out is the test's to delete; otherwise Clear does it.
            // Both ways it is destroyed once, so only the added probe changes the total.
            if (c.removes)
                delete meddler;
            manager.Clear();
            EXPECT_EQ(destroyed, c.adds ? 5 : 4);
        }
    }
}

TEST(BoatOverlayActivity, MapsAlternateEveryHalfSecondAndTheShipCrossesInFive)
{
    BoatOverlayActivity boat("none/map1.tex", "none/map2.tex", "none/ship.tex");
    struct Case
    {
        int step;
        // Index of the shown map, which follows from the half seconds completed: 600 ms is one, an
        // odd number, and gives 0; 1000 ms is two, an even number, and gives 1. At 5000 and 5001
        // ms it is ten, so 1 both times.
        int map;
        bool finished;
    };
    // Elapsed after each step: 0, 600, 1000, 1500, 5000, 5001.
    Case const cases[] = {{0, 1, false},   {600, 0, false},  {400, 1, false},
                          {500, 0, false}, {3500, 1, false}, {1, 1, true}};
    for (Case const& c : cases) {
        boat.Update(c.step);
        EXPECT_EQ(boat.GetShownMap(), c.map) << c.step;
        EXPECT_EQ(boat.Finished(), c.finished) << c.step;
    }
    BoatOverlayActivity start("none/map1.tex", "none/map2.tex", "none/ship.tex");
    EXPECT_EQ(start.GetShipPosition().x, 350.0f);
    EXPECT_EQ(start.GetShipPosition().y, 460.0f);
    start.Update(5000);
    EXPECT_NEAR(start.GetShipPosition().x, 700.0f, 1e-3f);
    EXPECT_NEAR(start.GetShipPosition().y, 314.0f, 1e-3f);
    EXPECT_FALSE(start.Finished()) << "finished only past 5000 ms";
}

// The boat's three pictures (maps 40 x 24 and 20 x 10, ship 8 x 6) in the
// canvas fixture's data folder.
class BoatOverlayActivityCanvasTest : public CanvasFixture
{
protected:
    static constexpr char const* kBoatPictures[3] = {"overlay/map1.tex", "overlay/map2.tex", "overlay/ship.tex"};

    void SetUp() override
    {
        CanvasFixture::SetUp();
        std::filesystem::create_directories(m_dir.File("data/overlay"));
        // The three sizes differ, so the corners of a drawing tell which picture it took its size
        // from.
        uint32_t const sizes[3][2] = {{40, 24}, {20, 10}, {8, 6}};
        for (int i = 0; i < 3; ++i) {
            DdsLayout layout;
            layout.width = sizes[i][0];
            layout.height = sizes[i][1];
            ASSERT_TRUE(WriteFileContents(m_dir.File("data/") + kBoatPictures[i], MakeTex({MakeDds(layout)}, 1.0f)));
        }
    }
    BoatOverlayActivity* MakeBoat() const
    {
        return new BoatOverlayActivity(kBoatPictures[0], kBoatPictures[1], kBoatPictures[2]);
    }
    // The picture's texture as the canvas binds it.
    RenderTexture const* BoatPicture(int index)
    {
        GraphicsTexture const* texture = m_graphics.LoadTexture(kBoatPictures[index]);
        RenderTexture const* device = texture->GetTexture();
        // The reference was needed only to look the texture up. The caller compares the returned
        // pointer while its boat still holds references of its own.
        m_graphics.UnloadTexture(texture);
        return device;
    }
};

TEST_F(BoatOverlayActivityCanvasTest, ClearingGivesEveryPictureBack)
{
    BaseResourceManager* textures = m_graphics.GetTextureManager();
    // A reference of the test's own on each, so that the entries outlive
    // the activity and can be counted.
    GraphicsTexture const* held[3];
    for (int i = 0; i < 3; ++i)
        held[i] = m_graphics.LoadTexture(kBoatPictures[i]);
    OverlayActivityManager manager;
    manager.AddActivity(MakeBoat());
    // Also when one picture serves twice.
    manager.AddActivity(new BoatOverlayActivity(kBoatPictures[2], kBoatPictures[2], kBoatPictures[2]));
    // The maps have one reference from the test and one from the first boat. The ship picture has
    // those two and three more from the second boat, which makes 5.
    EXPECT_EQ(textures->GetReferenceCount(held[0]), 2u);
    EXPECT_EQ(textures->GetReferenceCount(held[1]), 2u);
    EXPECT_EQ(textures->GetReferenceCount(held[2]), 5u);
    manager.Clear();
    for (GraphicsTexture const* texture : held) {
        EXPECT_EQ(textures->GetReferenceCount(texture), 1u) << texture->GetFileName();
        m_graphics.UnloadTexture(texture);
    }
}

TEST_F(BoatOverlayActivityCanvasTest, DrawsTheShownMapAtTheFirstOnesSizeThenTheShip)
{
    OverlayActivityManager manager;
    BoatOverlayActivity* boat = MakeBoat();
    manager.AddActivity(boat);
    struct Case
    {
        int step;
        int map;
    };
    for (Case const& c : {Case{0, 1}, Case{600, 0}}) {
        boat->Update(c.step);
        // Drops the draws of the round before, so that the count and the indices below refer to
        // this round alone.
        m_control.ClearDrawLog(m_device);
        manager.Render(*m_canvas);
        ASSERT_EQ(DrawCount(), 2u) << c.step;
        EXPECT_EQ(Draw(0).state.textures[0], BoatPicture(c.map)) << c.step;
        // The corners span 532 - 492 = 40 by 396 - 372 = 24 in both rounds, although the first
        // round shows the 20 x 10 map. The vertex's z holds the vertical canvas coordinate.
        for (CanvasVertex const& corner : ReadVertices(Draw(0))) {
            EXPECT_TRUE(corner.position.x == 492.0f || corner.position.x == 532.0f) << corner.position.x;
            EXPECT_TRUE(corner.position.z == 372.0f || corner.position.z == 396.0f) << corner.position.z;
        }
        EXPECT_EQ(Draw(1).state.textures[0], BoatPicture(2)) << c.step;
    }
}

} // namespace
} // namespace GAME::Test
