/*
 * Tests a singleton that is created on first use, both under racing threads and through repeated
 * destruction, and then a manager that passes Update on to registered objects. The construction
 * and destruction counts are shared by the singleton tests, so each test destroys any instance
 * left behind before it resets them.
 */
#include "core/Singleton.h"
#include "core/SingletonManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace GAME {
namespace {

// Atomic because the constructor may run on any of the racing threads.
std::atomic<int> s_constructed{0};
std::atomic<int> s_destroyed{0};

class Counted
{
    // The constructor and destructor are private, so the singleton template needs friendship to
    // create and delete the instance.
    friend class Singleton<Counted>;

    Counted()
    {
        // Widen the window in which racing first calls could both construct.
        std::this_thread::yield();
        ++s_constructed;
    }
    ~Counted() { ++s_destroyed; }
};

TEST(Singleton, SixteenRacingFirstCallsConstructOne)
{
    Singleton<Counted>::Destroy();
    s_constructed = 0;
    EXPECT_FALSE(Singleton<Counted>::HasInstantiated());
    // Asked twice because the question itself must not create an instance.
    EXPECT_FALSE(Singleton<Counted>::HasInstantiated());

    std::atomic<bool> go{false};
    std::vector<Counted*> seen(16, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < 16; ++i)
        threads.emplace_back([&, i] {
            // The threads wait on the flag so that their first calls to Get fall close together.
            // Each writes its own slot of a vector sized beforehand, so no lock is needed, and the
            // slots are read only after the joins.
            while (!go.load())
                std::this_thread::yield();
            seen[i] = Singleton<Counted>::Get();
        });
    go = true;
    for (std::thread& t : threads)
        t.join();

    EXPECT_EQ(s_constructed.load(), 1);
    for (Counted* instance : seen)
        EXPECT_EQ(instance, seen[0]);
    EXPECT_TRUE(Singleton<Counted>::HasInstantiated());
}

TEST(Singleton, DestroyIsRepeatableAndGetRecreates)
{
    // Must come before the counters are cleared, or the destruction of an instance left by another
    // test would be counted.
    Singleton<Counted>::Destroy();
    s_constructed = 0;
    s_destroyed = 0;
    Singleton<Counted>::Destroy(); // before any Get
    Singleton<Counted>::Get();
    Singleton<Counted>::Destroy();
    Singleton<Counted>::Destroy();
    // Of the three calls since the reset, only the one after Get had something to destroy.
    EXPECT_EQ(s_destroyed.load(), 1);
    EXPECT_FALSE(Singleton<Counted>::HasInstantiated());
    Singleton<Counted>::Get();
    EXPECT_EQ(s_constructed.load(), 2);
    Singleton<Counted>::Destroy();
}

class Recorder : public SingletonInterface
{
public:
    Recorder(int id, std::vector<std::pair<int, int>>& log) : m_id(id), m_log(log) {}
    void Update(int frameTime) override { m_log.emplace_back(m_id, frameTime); }

private:
    int m_id;
    std::vector<std::pair<int, int>>& m_log;
};

TEST(SingletonManager, UpdatesInRegistrationOrderAndUnRegistersFirstMatch)
{
    std::vector<std::pair<int, int>> log;
    Recorder a(1, log), b(2, log), c(3, log);
    SingletonManager manager;
    manager.Register(&b);
    manager.Register(&a);
    manager.Register(&c);
    // A second registration is kept as a separate entry, so b is updated twice in each pass.
    manager.Register(&b);
    manager.Update(16);
    EXPECT_EQ(log, (std::vector<std::pair<int, int>>{{2, 16}, {1, 16}, {3, 16}, {2, 16}}));

    log.clear();
    manager.UnRegister(&b); // only the first of the two entries
    Recorder absent(9, log);
    manager.UnRegister(&absent);
    manager.Update(33);
    EXPECT_EQ(log, (std::vector<std::pair<int, int>>{{1, 33}, {3, 33}, {2, 33}}));
}

} // namespace
} // namespace GAME
