#include "world/Space.h"

#include "core/Frustum.h"
#include "core/Plane.h"
#include "world/Entity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace GAME {
namespace {

// A kept object: a box, and for the ray queries a solid one (the ray hits it
// where it enters the box) unless told otherwise.
struct Item
{
    explicit Item(ABBox const& box_) : box(box_) {}

    ABBox box;
    bool hasAlt = false;
    ABBox alt;
    SpaceLink<Item> link;
    bool visible = true;
    bool solid = true;
    bool blocksSight = false;
    mutable int asked = 0;

    SpaceLink<Item>& GetSpaceLink() { return link; }
    ABBox GetSpaceBox() const { return box; }
    bool GetSpaceAltBox(ABBox& out) const
    {
        out = alt;
        return hasAlt;
    }
    bool IsVisible() const { return visible; }
    void GetIntersection(Ray const& ray, Intersection& hit, PhysicsSurface, bool) const
    {
        ++asked;
        hit.distance = solid ? box.IntersectRay(ray) : std::numeric_limits<float>::infinity();
    }
    void GetIntersection(Ray const& ray, float radius, Intersection& hit, PhysicsSurface) const
    {
        ++asked;
        ABBox widened = box;
        widened.half += Vec3(radius, radius, radius);
        hit.distance = solid ? widened.IntersectRay(ray) : std::numeric_limits<float>::infinity();
    }
    bool CheckLOS(Ray const& ray, float maxDistance) const
    {
        ++asked;
        return !(blocksSight && box.IntersectRay(ray) <= maxDistance);
    }
};

class SpaceTest : public ::testing::Test
{
protected:
    // A level 1000 units across, centred on (500, 500).
    Space<Item> space{Vec2(500.0f, 500.0f), Vec2(500.0f, 500.0f)};
    std::deque<Item> items;

    Item* Add(Vec3 const& centre, Vec3 const& half)
    {
        items.emplace_back(ABBox(centre, half));
        space.Insert(&items.back());
        return &items.back();
    }
};

struct PlacementCase
{
    char const* name;
    Vec3 centre;
    Vec3 half;
    int depth;
};

TEST_F(SpaceTest, InsertPlacesByFitTable)
{
    PlacementCase const cases[] = {
        {"larger than any quadrant", {500, 0, 500}, {400, 10, 400}, 0},
        {"straddles the centre", {500, 0, 500}, {30, 1, 30}, 0},
        {"one quadrant only", {300, 0, 300}, {200, 1, 200}, 1},
        {"a point far down", {1, 0, 1}, {0, 0, 0}, 8},
    };
    for (PlacementCase const& test : cases) {
        Item* item = Add(test.centre, test.half);
        ASSERT_NE(item->link.node, nullptr) << test.name;
        EXPECT_EQ(item->link.node->GetDepth(), test.depth) << test.name;
    }
}

TEST_F(SpaceTest, OversizedEntityStaysInTheRootAndGrowsIt)
{
    Item* item = Add(Vec3(500, 50, 500), Vec3(900, 40, 900));
    SpaceNode<Item>* root = space.GetRoot();
    EXPECT_EQ(item->link.node, root);
    EXPECT_FALSE(root->HasChildren());
    EXPECT_FLOAT_EQ(root->GetHalfExtents().x, 900.0f);
    EXPECT_FLOAT_EQ(root->GetCentre().y, 45.0f);
    EXPECT_FLOAT_EQ(root->GetHalfExtents().y, 45.0f);
}

TEST_F(SpaceTest, DepthEightGetsNoChildren)
{
    Item* a = Add(Vec3(1, 0, 1), Vec3());
    Item* b = Add(Vec3(1, 0, 1), Vec3());
    ASSERT_EQ(a->link.node, b->link.node);
    SpaceNode<Item>* leaf = a->link.node;
    EXPECT_EQ(leaf->GetDepth(), 8);
    EXPECT_FALSE(leaf->HasChildren());
    EXPECT_EQ(leaf->GetFirst(), b); // new objects go first
    EXPECT_EQ(b->link.next, a);
}

TEST_F(SpaceTest, RemovingTheLastEntityPrunesToTheRoot)
{
    Item* big = Add(Vec3(500, 0, 500), Vec3(400, 0, 400));
    Item* point = Add(Vec3(1, 0, 1), Vec3());
    space.Remove(point);
    EXPECT_EQ(point->link.node, nullptr);
    EXPECT_FALSE(space.GetRoot()->HasChildren());
    space.Remove(big);
    EXPECT_EQ(space.GetRoot()->GetFirst(), nullptr);
    EXPECT_EQ(space.GetCount(), 0u);
}

TEST_F(SpaceTest, SmallMovePushesDownAndBorderCrossingReinserts)
{
    Item* item = Add(Vec3(300, 0, 300), Vec3(200, 1, 200));
    SpaceNode<Item>* node = item->link.node;
    ASSERT_EQ(node->GetDepth(), 1);
    // Shrunk in place: only pushed further down below its node.
    item->box = ABBox(Vec3(300, 0, 300), Vec3(1, 1, 1));
    space.Move(item);
    EXPECT_GT(item->link.node->GetDepth(), 1);
    for (SpaceNode<Item>* up = item->link.node; up != nullptr; up = up->GetParent()) {
        if (up == node)
            break;
        ASSERT_NE(up->GetParent(), nullptr);
    }
    // Across to the other side: back in from the root, count unchanged.
    item->box = ABBox(Vec3(800, 0, 800), Vec3(1, 1, 1));
    space.Move(item);
    EXPECT_GT(item->link.node->GetCentre().x, 500.0f);
    EXPECT_EQ(space.GetCount(), 1u);
    mem::vector<Item*> all;
    space.GetAll(all);
    EXPECT_EQ(all, mem::vector<Item*>{item});
}

// A frustum of the four side planes of the box lo..hi in x and z.
Frustum SlabFrustum(float loX, float hiX, float loZ, float hiZ)
{
    Frustum f;
    f.AddPlane(Plane(Vec3(1, 0, 0), -loX));
    f.AddPlane(Plane(Vec3(-1, 0, 0), hiX));
    f.AddPlane(Plane(Vec3(0, 0, 1), -loZ));
    f.AddPlane(Plane(Vec3(0, 0, -1), hiZ));
    return f;
}

TEST_F(SpaceTest, TwoFrustumsGiveEachEntityOnceWithFirstFrustumMarks)
{
    Item* west = Add(Vec3(100, 0, 500), Vec3(1, 1, 1));
    Item* middle = Add(Vec3(500, 0, 500), Vec3(1, 1, 1));
    Item* east = Add(Vec3(900, 0, 500), Vec3(1, 1, 1));
    Frustum const frustums[2] = {SlabFrustum(0, 600, 0, 1000), SlabFrustum(400, 1000, 0, 1000)};
    mem::vector<Item*> out;
    mem::vector<bool> marks;
    space.GetEntitiesInFrustums(out, frustums, 2, false, false, &marks);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_TRUE(std::is_sorted(out.begin(), out.end()));
    EXPECT_EQ(std::set<Item*>(out.begin(), out.end()), (std::set<Item*>{west, middle, east}));
    for (size_t j = 0; j < out.size(); ++j)
        EXPECT_EQ(marks[j], out[j] != east) << j;

    out.clear();
    space.GetEntitiesInFrustums(out, frustums, 1, false, true, nullptr);
    EXPECT_EQ(std::set<Item*>(out.begin(), out.end()), (std::set<Item*>{west, middle}));
}

// Sphere, box and frustum queries about `centre`, reaching `reach`, against
// a scan of `kept`. The frustum is the box's slab in x and z above a tilted
// floor and below a ceiling, so that the heights of the nodes count too.
void ExpectQueriesMatchAScan(Space<Item>& space, std::vector<Item*> const& kept, Vec3 const& centre, float reach,
                             std::string const& context)
{
    Sphere const sphere(centre, reach);
    ABBox const query(centre, Vec3(reach, reach, reach));
    Frustum frustum = SlabFrustum(centre.x - reach, centre.x + reach, centre.z - reach, centre.z + reach);
    frustum.AddPlane(Plane::FromPointAndNormal(centre - Vec3(0, reach, 0), Vec3(0.2f, 1.0f, -0.3f)));
    frustum.AddPlane(Plane::FromPointAndNormal(centre + Vec3(0, reach * 0.5f, 0), Vec3(0.0f, -1.0f, 0.1f)));
    mem::vector<Item*> wantSphere, wantBox, wantFrustum, got;
    for (Item* item : kept) {
        ABBox const& b = item->box;
        if (SpaceDetail::SquaredDistanceToBox(centre, b.center, b.half) <= reach * reach)
            wantSphere.push_back(item);
        if (std::fabs(centre.x - b.center.x) <= reach + b.half.x &&
            std::fabs(centre.y - b.center.y) <= reach + b.half.y &&
            std::fabs(centre.z - b.center.z) <= reach + b.half.z)
            wantBox.push_back(item);
        if (IsBoxInFrustum(b, frustum))
            wantFrustum.push_back(item);
    }
    auto sorted = [](mem::vector<Item*> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    space.QuerySphere(got, sphere, false);
    EXPECT_EQ(sorted(got), sorted(wantSphere)) << "sphere, " << context;
    got.clear();
    space.QueryBox(got, query, false);
    EXPECT_EQ(sorted(got), sorted(wantBox)) << "box, " << context;
    got.clear();
    space.GetEntitiesInFrustums(got, &frustum, 1, false, false, nullptr);
    EXPECT_EQ(sorted(got), sorted(wantFrustum)) << "frustum, " << context;
}

using Node = SpaceNode<Item>;

// What a node keeps of its children for the queries: per quadrant the node
// a query goes to, and lanes of its box in x and z (centre x, centre z,
// half x, half z).
struct Slots
{
    Node* const* descend;
    float const* lanes[4];
};

// The slots are private, as no caller needs them. An explicit instantiation
// may name private members (no access is checked there), and the friend it
// defines reads them for the test.
Slots SlotsOf(Node const& node);
template <auto kDescend, auto kCentreX, auto kCentreZ, auto kHalfX, auto kHalfZ> struct SlotReader
{
    friend Slots SlotsOf(Node const& node)
    {
        return {node.*kDescend, {node.*kCentreX, node.*kCentreZ, node.*kHalfX, node.*kHalfZ}};
    }
};
template struct SlotReader<&Node::m_descend, &Node::m_slotCentreX, &Node::m_slotCentreZ, &Node::m_slotHalfX,
                           &Node::m_slotHalfZ>;

// The node a query goes to in place of `node`: past every node that holds no
// objects and has one child.
Node const* QueryTarget(Node const* node)
{
    for (;;) {
        Node const* only = nullptr;
        int children = 0;
        for (int i = 0; i < 4; ++i) {
            if (Node const* child = node->GetChild(i)) {
                only = child;
                ++children;
            }
        }
        if (node->GetFirst() != nullptr || children != 1)
            return node;
        node = only;
    }
}

// Each slot of each node below `node` leads to its child's query target and
// holds that node's box in x and z, bit for bit: a stale copy hides the part
// of the node it left out from every query through the slot.
testing::AssertionResult SlotsFollowTheTree(Node const* node)
{
    for (int i = 0; i < 4; ++i) {
        Node const* const child = node->GetChild(i);
        Node const* const target = child ? QueryTarget(child) : nullptr;
        Slots const slots = SlotsOf(*node);
        if (slots.descend[i] != target)
            return testing::AssertionFailure() << "slot " << i << " at depth " << node->GetDepth() << " leads to "
                                               << slots.descend[i] << ", not to " << target;
        if (target == nullptr)
            continue;
        float const want[4] = {target->GetCentre().x, target->GetCentre().z, target->GetHalfExtents().x,
                               target->GetHalfExtents().z};
        for (int lane = 0; lane < 4; ++lane) {
            float const copied = slots.lanes[lane][i];
            if (std::bit_cast<uint32_t>(copied) != std::bit_cast<uint32_t>(want[lane]))
                return testing::AssertionFailure()
                       << "slot " << i << " at depth " << node->GetDepth() << " to the node at depth "
                       << target->GetDepth() << " holds " << copied << " in lane " << lane << " (centre x, z, "
                       << "half x, z), not " << want[lane];
        }
        if (testing::AssertionResult const below = SlotsFollowTheTree(child); !below)
            return below;
    }
    return testing::AssertionSuccess();
}

// Inserts, moves (small and across the level) and removals in rounds, each
// change followed by queries about the object changed, each round by queries
// anywhere, against a scan of the items still kept: the tree's links past
// nodes without objects, and the copies of their boxes the nodes above keep,
// must follow every change. Boxes beyond the level grow the nodes they go
// through; a quadrant worked out from a grown node then takes boxes beyond
// its child's box, which grows too.
TEST_F(SpaceTest, ChurnKeepsQueriesEqualToAScan)
{
    uint32_t seed = 2024;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / static_cast<float>(1u << 24);
    };
    auto randomBox = [&next] {
        // Mostly small boxes, clustered in one corner for deep chains.
        float const size = next() < 0.9f ? 0.5f + next() * 2.0f : 5.0f + next() * 40.0f;
        float const spread = next() < 0.5f ? 100.0f : 1000.0f;
        float const beyond = next() < 0.03f ? 400.0f : 0.0f;
        return ABBox(Vec3(next() * (spread + 2 * beyond) - beyond, next() * 30.0f, next() * spread + beyond),
                     Vec3(size, size, size));
    };
    // About the changed object's box: from its centre, reaching a little
    // beyond it.
    auto expectAbout = [&](std::vector<Item*> const& kept, ABBox const& box, char const* change, int round) {
        ExpectQueriesMatchAScan(space, kept, box.center, box.half.x + next() * 5.0f,
                                std::string(change) + " in round " + std::to_string(round));
    };
    std::vector<Item*> kept;
    for (int round = 0; round < 8; ++round) {
        for (int i = 0; i < 400; ++i) {
            items.emplace_back(randomBox());
            space.Insert(&items.back());
            kept.push_back(&items.back());
            ASSERT_TRUE(SlotsFollowTheTree(space.GetRoot())) << "insert in round " << round;
            expectAbout(kept, items.back().box, "insert", round);
        }
        for (int i = 0; i < 150 && !kept.empty(); ++i) {
            size_t const at = static_cast<size_t>(next() * static_cast<float>(kept.size())) % kept.size();
            Item* item = kept[at];
            ABBox const was = item->box;
            float const kind = next();
            if (kind < 0.4f) {
                space.Remove(item);
                kept[at] = kept.back();
                kept.pop_back();
            } else if (kind < 0.7f) {
                item->box.center += Vec3(next() - 0.5f, next() - 0.5f, next() - 0.5f);
                space.Move(item);
            } else {
                item->box = randomBox();
                space.Move(item);
            }
            ASSERT_TRUE(SlotsFollowTheTree(space.GetRoot())) << "change in round " << round;
            expectAbout(kept, was, "before a change", round);
            expectAbout(kept, item->box, "after a change", round);
        }
        ASSERT_EQ(space.GetCount(), kept.size());
        for (int q = 0; q < 12; ++q) {
            Vec3 const centre(next() * 1000.0f, next() * 30.0f, next() * 1000.0f);
            ExpectQueriesMatchAScan(space, kept, centre, 5.0f + next() * 150.0f,
                                    "round " + std::to_string(round) + " query " + std::to_string(q));
        }
    }
    for (Item* item : kept)
        space.Remove(item);
    EXPECT_FALSE(space.GetRoot()->HasChildren());
}

TEST_F(SpaceTest, SphereTakesBoxesAtExactlyTheRadius)
{
    Item* item = Add(Vec3(100, 0, 100), Vec3(1, 1, 1));
    struct
    {
        float radius;
        bool taken;
    } const cases[] = {{9.0f, true}, {8.999f, false}, {20.0f, true}};
    for (auto const& test : cases) {
        mem::vector<Item*> out;
        // The box's face is at x = 101; the centre 9 beyond it.
        space.QuerySphere(out, Sphere(Vec3(110, 0, 100), test.radius), false);
        EXPECT_EQ(out.size() == 1 && out[0] == item, test.taken) << test.radius;
    }
    // The alternative box is used when asked.
    item->hasAlt = true;
    item->alt = ABBox(Vec3(100, 0, 100), Vec3());
    mem::vector<Item*> out;
    space.QuerySphere(out, Sphere(Vec3(101.5f, 0, 100), 1.0f), false);
    EXPECT_EQ(out.size(), 1u);
    out.clear();
    space.QuerySphere(out, Sphere(Vec3(101.5f, 0, 100), 1.0f), true);
    EXPECT_TRUE(out.empty());
    space.QueryBox(out, ABBox(Vec3(98, 0, 100), Vec3(1, 1, 1)), false);
    EXPECT_EQ(out.size(), 1u);
    out.clear();
    space.QueryBox(out, ABBox(Vec3(98, 0, 100), Vec3(1, 1, 1)), true);
    EXPECT_TRUE(out.empty()); // the point at 100 is beyond 99
    // A node wholly within the sphere still has its alternative boxes
    // tested: the tree holds the boxes, not the alternatives.
    item->alt = ABBox(Vec3(900, 0, 900), Vec3(1, 1, 1));
    out.clear();
    space.QuerySphere(out, Sphere(Vec3(100, 0, 100), 50.0f), true);
    EXPECT_TRUE(out.empty());
    space.QuerySphere(out, Sphere(Vec3(100, 0, 100), 50.0f), false);
    EXPECT_EQ(out.size(), 1u);
}

// Items along a ray down the x axis at z = 100 and one beside it, at
// different depths of the tree: a point-like one deep down, a middle one and
// one too large for any quadrant.
class SpaceRayTest : public SpaceTest
{
protected:
    void SetUp() override
    {
        near = Add(Vec3(100, 0, 100), Vec3(2, 2, 2));
        middle = Add(Vec3(300, 0, 100), Vec3(10, 10, 10));
        far = Add(Vec3(600, 0, 150), Vec3(300, 60, 300));
        beside = Add(Vec3(100, 0, 400), Vec3(2, 2, 2));
    }
    std::set<Item*> Set(mem::vector<Item*> const& list) const { return std::set<Item*>(list.begin(), list.end()); }

    Ray const ray{Vec3(0, 0, 100), Vec3(1, 0, 0)};
    Item* near = nullptr;
    Item* middle = nullptr;
    Item* far = nullptr;
    Item* beside = nullptr;
};

TEST_F(SpaceRayTest, ItemsSitAtDifferentDepths)
{
    EXPECT_EQ(far->link.node, space.GetRoot());
    EXPECT_GT(near->link.node->GetDepth(), middle->link.node->GetDepth());
    EXPECT_GT(middle->link.node->GetDepth(), 0);
}

TEST_F(SpaceRayTest, GetIntersectionFindsTheNearestVisibleHit)
{
    struct Case
    {
        char const* name;
        std::function<void()> change;
        float maxDistance;
        bool excludeNear;
        int expected; // 0 near, 1 middle, 2 far, -1 none
        float distance;
    };
    Case const cases[] = {
        {"all there", [] {}, 1000.0f, false, 0, 98.0f},
        {"nearest hidden", [this] { near->visible = false; }, 1000.0f, false, 1, 290.0f},
        {"nearest excluded", [] {}, 1000.0f, true, 1, 290.0f},
        {"nearest not solid", [this] { near->solid = false; }, 1000.0f, false, 1, 290.0f},
        {"only the large one left",
         [this] {
             near->visible = false;
             middle->visible = false;
         },
         1000.0f, false, 2, 300.0f},
        {"boxes beyond the distance", [] {}, 97.0f, false, -1, 0.0f},
        {"nothing visible",
         [this] {
             for (Item* item : {near, middle, far})
                 item->visible = false;
         },
         1000.0f, false, -1, 0.0f},
    };
    for (Case const& test : cases) {
        for (Item& item : items) {
            item.visible = true;
            item.solid = true;
            item.asked = 0;
        }
        test.change();
        Item* const expected[] = {near, middle, far};
        Intersection hit;
        Item* found = space.GetRoot()->GetIntersection(ray, hit, kNoSurfaceFilter, test.maxDistance,
                                                       test.excludeNear ? near : nullptr, false);
        if (test.expected < 0) {
            EXPECT_EQ(found, nullptr) << test.name;
            EXPECT_EQ(hit.distance, std::numeric_limits<float>::infinity()) << test.name;
        } else {
            EXPECT_EQ(found, expected[test.expected]) << test.name;
            EXPECT_FLOAT_EQ(hit.distance, test.distance) << test.name;
        }
        EXPECT_EQ(beside->asked, 0) << test.name << ": the ray misses its box";
    }
}

TEST_F(SpaceRayTest, PickFilteredTakesTheNearestThatPassesTheFilter)
{
    struct Case
    {
        char const* name;
        std::set<Item*> passing;
        bool hideNear;
        Item* expected;
    };
    Case const cases[] = {
        {"every item", {near, middle, far, beside}, false, near},
        {"not the nearest", {middle, far, beside}, false, middle},
        {"hidden items are picked too", {near, middle}, true, near},
        {"only the large one", {far}, false, far},
        {"only one beside the ray", {beside}, false, nullptr},
        {"none", {}, false, nullptr},
    };
    for (Case const& test : cases) {
        near->visible = !test.hideNear;
        Intersection hit;
        Item* found = space.GetRoot()->PickFiltered(
            ray, hit, [&](Item const* item) { return test.passing.count(const_cast<Item*>(item)) != 0; },
            kNoSurfaceFilter);
        EXPECT_EQ(found, test.expected) << test.name;
        if (test.expected)
            EXPECT_FLOAT_EQ(hit.distance, test.expected->box.IntersectRay(ray)) << test.name;
        else
            EXPECT_EQ(hit.distance, std::numeric_limits<float>::infinity()) << test.name;
    }
}

TEST_F(SpaceRayTest, GetAllIntersectionsTakesEveryHitWithinTheDistance)
{
    mem::vector<Item*> found;
    space.GetRoot()->GetAllIntersections(ray, found, false, 1000.0f);
    EXPECT_EQ(Set(found), (std::set<Item*>{near, middle, far}));
    found.clear();
    // The large box begins at 300, beyond the distance.
    space.GetRoot()->GetAllIntersections(ray, found, false, 295.0f);
    EXPECT_EQ(Set(found), (std::set<Item*>{near, middle}));
    found.clear();
    // A box crossed whose item reports no hit is left out.
    middle->solid = false;
    space.GetRoot()->GetAllIntersections(ray, found, false, 1000.0f);
    EXPECT_EQ(Set(found), (std::set<Item*>{near, far}));
    found.clear();
    // With the alternative boxes asked for, an item whose alternative box
    // lies off the ray is not even asked.
    middle->solid = true;
    middle->hasAlt = true;
    middle->alt = ABBox(Vec3(300, 0, 200), Vec3(1, 1, 1));
    middle->asked = 0;
    space.GetRoot()->GetAllIntersections(ray, found, true, 1000.0f);
    EXPECT_EQ(Set(found), (std::set<Item*>{near, far}));
    EXPECT_EQ(middle->asked, 0);
}

TEST_F(SpaceRayTest, GetEntitiesAroundRayWidensEveryBoxByTheRadius)
{
    // A ray 11 beside the near item's face (at z = 102) and 3 beside the
    // middle one's (at 110); the large one's box contains it.
    Ray const aside(Vec3(0, 0, 113), Vec3(1, 0, 0));
    struct
    {
        float radius;
        std::set<Item*> expected;
    } const cases[] = {
        {12.0f, {near, middle, far}},
        {4.0f, {middle, far}},
        {2.0f, {far}},
    };
    for (auto const& test : cases) {
        mem::vector<Item*> found;
        space.GetRoot()->GetEntitiesAroundRay(aside, found, false, 1000.0f, test.radius);
        EXPECT_EQ(Set(found), test.expected) << test.radius;
    }
}

TEST_F(SpaceRayTest, CheckLOSStopsAtTheFirstBlocker)
{
    middle->blocksSight = true;
    EXPECT_FALSE(space.GetRoot()->CheckLOS(ray, 1000.0f));
    EXPECT_TRUE(space.GetRoot()->CheckLOS(ray, 280.0f)) << "the blocker is beyond the distance";
    // An item with an alternative box is tested by it, asked or not.
    middle->hasAlt = true;
    middle->alt = ABBox(Vec3(300, 0, 200), Vec3(1, 1, 1));
    middle->asked = 0;
    EXPECT_TRUE(space.GetRoot()->CheckLOS(ray, 1000.0f));
    EXPECT_EQ(middle->asked, 0);
    // A blocker in the root after one deep down ends the query as well.
    middle->hasAlt = false;
    middle->blocksSight = false;
    far->blocksSight = true;
    EXPECT_FALSE(space.GetRoot()->CheckLOS(ray, 1000.0f));
}

TEST(SpaceClassify, SphereJustTouchingANodeDoesNotVisitIt)
{
    // The root spans x up to 500 * 1.09 = 545 around 0; the sphere touches it.
    Space<Item> space(Vec2(0.0f, 0.0f), Vec2(500.0f, 500.0f));
    Item item(ABBox(Vec3(544, 0, 0), Vec3(1, 0, 1)));
    space.Insert(&item);
    mem::vector<Item*> out;
    space.QuerySphere(out, Sphere(Vec3(555, 0, 0), 10.0f), false);
    EXPECT_TRUE(out.empty());
}

// An entity that lives on the stack for the tree.
class SpaceEntity : public Entity
{
public:
    ~SpaceEntity() override = default;
};

TEST(SpaceOfEntities, EntitiesKnowTheirNode)
{
    Space<Entity> space(Vec2(500.0f, 500.0f), Vec2(500.0f, 500.0f));
    SpaceEntity entity;
    entity.SetRegionBoundingBox(ABBox(Vec3(10, 0, 10), Vec3(1, 1, 1)), false);
    space.Insert(&entity);
    EXPECT_TRUE(entity.IsInSpace());
    Ray const ray(Vec3(0, 0, 10), Vec3(1, 0, 0));
    Intersection hit;
    // Entities report no hit of their own; the box test alone finds none.
    EXPECT_EQ(space.GetRoot()->GetIntersection(ray, hit, PHYSICS_SURFACE_NONE, 100.0f, nullptr, false), nullptr);
    EXPECT_TRUE(space.GetRoot()->CheckLOS(ray, 100.0f));
    mem::vector<Entity*> found;
    space.GetRoot()->GetAllIntersections(ray, found, false, 100.0f);
    EXPECT_TRUE(found.empty());
    // Around the ray the entity answers with its widened box.
    space.GetRoot()->GetEntitiesAroundRay(Ray(Vec3(0, 0, 13), Vec3(1, 0, 0)), found, false, 100.0f, 3.0f);
    EXPECT_EQ(found, mem::vector<Entity*>{&entity});
    found.clear();
    space.GetRoot()->GetEntitiesAroundRay(Ray(Vec3(0, 0, 13), Vec3(1, 0, 0)), found, false, 100.0f, 1.5f);
    EXPECT_TRUE(found.empty());
    space.Remove(&entity);
    EXPECT_FALSE(entity.IsInSpace());
}

} // namespace
} // namespace GAME
