/*
 * Exercises the shared cache that owns physics meshes by name. Meshes go in through Add, are
 * marked by MarkReleased, and are deleted by a trim in Update or with the singleton itself.
 * TrackedMesh writes its name into the fixture's set when it dies, which is how the tests see what
 * was deleted. Each test ends by destroying the cache, so the next one starts with no meshes and a
 * full timer.
 */
#include "physics/PhysicsMeshCache.h"

#include "physics/PhysicsMesh.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

namespace GAME {
namespace {

// A mesh that records its deletion by name.
class TrackedMesh : public PhysicsMesh
{
public:
    // The set is held by reference and written at deletion, so it must outlive the mesh; TearDown
    // destroys the cache while the fixture's set still exists.
    TrackedMesh(std::set<std::string>& deleted, std::string name) : m_deleted(deleted), m_name(std::move(name)) {}
    ~TrackedMesh() override { m_deleted.insert(m_name); }

private:
    std::set<std::string>& m_deleted;
    std::string m_name;
};

class PhysicsMeshCacheTest : public ::testing::Test
{
protected:
    void TearDown() override { Singleton<PhysicsMeshCache>::Destroy(); }

    // Asks the singleton each time, as a kept reference would dangle after Destroy.
    PhysicsMeshCache& Cache() { return *Singleton<PhysicsMeshCache>::Get(); }

    static std::string Name(int i) { return "meshes/m" + std::to_string(i) + ".msh"; }

    // Caches `count` meshes named Name(0) onwards.
    void Fill(int count)
    {
        for (int i = 0; i < count; ++i)
            EXPECT_NE(Cache().Add(Name(i), new TrackedMesh(m_deleted, Name(i))), nullptr);
    }

    std::set<std::string> m_deleted;
};

TEST_F(PhysicsMeshCacheTest, FindsWhatWasAddedAndKeepsTheFirstOfAName)
{
    EXPECT_EQ(Cache().Find("a.msh"), nullptr);
    auto* first = new TrackedMesh(m_deleted, "first");
    EXPECT_EQ(Cache().Add("a.msh", first), first);
    EXPECT_EQ(Cache().Find("a.msh"), first);
    EXPECT_EQ(Cache().Find("A.msh"), nullptr);

    // A second load of the same file gets the cached mesh; its own copy,
    // which nobody would own, is deleted.
    EXPECT_EQ(Cache().Add("a.msh", new TrackedMesh(m_deleted, "second")), first);
    EXPECT_EQ(m_deleted, std::set<std::string>{"second"});
    // Adding the cached pointer itself must not delete it as a duplicate, and a null mesh is not
    // stored.
    EXPECT_EQ(Cache().Add("a.msh", first), first);
    EXPECT_EQ(Cache().Add("a.msh", nullptr), first);
    EXPECT_EQ(Cache().Add("b.msh", nullptr), nullptr);
    EXPECT_EQ(Cache().GetNumMeshes(), 1u);

    Singleton<PhysicsMeshCache>::Destroy();
    EXPECT_EQ(m_deleted, (std::set<std::string>{"first", "second"}));
}

TEST_F(PhysicsMeshCacheTest, TimerCountsDownAndUpdateRestartsIt)
{
    EXPECT_EQ(Cache().GetTimer(), 10000);
    EXPECT_FALSE(Cache().AdvanceTimer(9999));
    EXPECT_TRUE(Cache().AdvanceTimer(1));
    EXPECT_TRUE(Cache().AdvanceTimer(40));
    EXPECT_EQ(Cache().GetTimer(), -40);
    // The restart sets the full 10000 and does not subtract the 40 of overrun.
    Cache().Update();
    EXPECT_EQ(Cache().GetTimer(), 10000);
}

struct TrimCase
{
    int cached;
    int released;
    int referenced; // among the released ones, from the first
    size_t deleted;
};

TEST_F(PhysicsMeshCacheTest, TrimsOnlyAboveFiftyAndAtMostTenReleasedUnreferenced)
{
    // The limit of 50 opens a pass but does not end it: 51 meshes with 20 released drop to 41. In
    // the last case 12 released less 5 referenced leaves 7 deleted.
    TrimCase const cases[] = {
        {50, 50, 0, 0},  // 50 are never trimmed, however long released
        {51, 20, 0, 10}, // ten a pass
        {51, 5, 0, 5},   //
        {51, 0, 0, 0},   // nothing released
        {51, 12, 12, 0}, // referenced meshes stay whatever their mark
        {60, 12, 5, 7},  //
    };
    for (TrimCase const& c : cases) {
        Fill(c.cached);
        std::vector<PhysicsMeshBase*> referenced;
        for (int i = 0; i < c.released; ++i) {
            Cache().MarkReleased(Name(i));
            if (i < c.referenced) {
                referenced.push_back(Cache().Find(Name(i)));
                referenced.back()->IncRefCount();
                Cache().MarkReleased(Name(i)); // Find cleared it
            }
        }
        Cache().AdvanceTimer(20000);
        Cache().Update();
        EXPECT_EQ(m_deleted.size(), c.deleted) << c.cached << " cached, " << c.released << " released";
        EXPECT_EQ(Cache().GetNumMeshes(), static_cast<size_t>(c.cached) - c.deleted);
        EXPECT_EQ(Cache().GetTimer(), 10000);
        for (std::string const& name : m_deleted) {
            EXPECT_EQ(Cache().Find(name), nullptr);
            // The prefix meshes/m has 8 characters, and stoi stops at the dot.
            EXPECT_LT(std::stoi(name.substr(8)), c.released) << name;
        }
        // Given back while the meshes still exist, since Destroy deletes them.
        for (PhysicsMeshBase* mesh : referenced)
            mesh->DecRefCount();
        Singleton<PhysicsMeshCache>::Destroy();
        // Cleared only after Destroy, which adds the names of the remaining meshes.
        m_deleted.clear();
    }
}

TEST_F(PhysicsMeshCacheTest, FindingAReleasedMeshSavesItFromTheTrim)
{
    Fill(51);
    Cache().MarkReleased(Name(3));
    Cache().MarkReleased(Name(4));
    Cache().MarkReleased("not cached");
    EXPECT_NE(Cache().Find(Name(3)), nullptr);
    // Update trims without waiting for the timer to run out. 51 meshes less the one still marked
    // leaves 50.
    Cache().Update();
    EXPECT_EQ(m_deleted, std::set<std::string>{Name(4)});
    EXPECT_NE(Cache().Find(Name(3)), nullptr);
    // Down to 50: the rest stay even when released.
    Cache().MarkReleased(Name(5));
    Cache().Update();
    EXPECT_EQ(m_deleted.size(), 1u);
}

TEST_F(PhysicsMeshCacheTest, ThreadsShareOneMeshPerName)
{
    std::vector<std::thread> threads;
    // Sized in advance, so each thread writes an element of its own and nothing moves.
    std::vector<PhysicsMeshBase*> found(8, nullptr);
    for (size_t t = 0; t < found.size(); ++t)
        threads.emplace_back([this, t, &found] {
            for (int i = 0; i < 100; ++i) {
                PhysicsMeshBase* mesh = Cache().Find("shared.msh");
                // Two threads may both find nothing and both add. Add then keeps the first mesh,
                // deletes the other and returns the first to both.
                if (mesh == nullptr)
                    mesh = Cache().Add("shared.msh", new PhysicsMesh);
                if (i == 99)
                    found[t] = mesh;
                Cache().MarkReleased("shared.msh");
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(Cache().GetNumMeshes(), 1u);
    for (PhysicsMeshBase* mesh : found)
        EXPECT_EQ(mesh, found[0]);
}

} // namespace
} // namespace GAME
