#include "engine/OverlayActivity.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace GAME::Test {
namespace {

// Logs its updates and draws by name, and counts its own destruction.
class OverlayActivityProbe : public OverlayActivity
{
public:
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

    manager.AddActivity(first);
    manager.RemoveActivity(first);
    EXPECT_EQ(manager.GetNumActivities(), 1u) << "every entry of it";
    EXPECT_EQ(destroyed, 0) << "removing does not delete";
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

TEST(BoatOverlayActivity, MapsAlternateEveryHalfSecondAndTheShipCrossesInFive)
{
    BoatOverlayActivity boat("none/map1.tex", "none/map2.tex", "none/ship.tex");
    struct Case
    {
        int step;
        int map;
        bool finished;
    };
    // Elapsed after each step: 0, 600, 1000, 1500, 5000, 5001.
    Case const cases[] = {{0, 1, false}, {600, 0, false}, {400, 1, false},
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

} // namespace
} // namespace GAME::Test
