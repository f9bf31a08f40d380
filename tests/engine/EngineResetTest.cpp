/*
 * Checks the device reset sequence: registered objects are told before and after it, and resource
 * loading is held back in between. Callbacks append to the shared gTold list, so one vector
 * comparison covers both who was told and in what order. A reset runs as PreDeviceReset followed
 * by PostDeviceReset, usually after SetDeviceLost. The last test starts a full engine with a file
 * system and uses the engine's own log message as the signal that the reset has begun, which lets
 * it hold the loader thread until that point.
 */
#include "engine/Engine.h"

#include "graphics/ResetObject.h"
#include "platform/ThreadControl.h"
#include "resources/FileSystem.h"
#include "resources/ResourceLoader.h"
#include "tests/support/EngineStart.h"
#include "tests/support/FileContents.h"
#include "tests/support/RecordingEngine.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestResource.h"
#include "tests/support/TimeOut.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdarg>
#include <memory>
#include <thread>

namespace GAME {
namespace {

// Shared by the reset objects below and kept between tests, so SetUp empties it and the table test
// empties it again for each case.
std::vector<std::string> gTold;

// Does not register itself, which lets a test register one object twice or remove it by hand.
class RecordingResetObject : public ResetObject
{
public:
    explicit RecordingResetObject(std::string name) : m_name(std::move(name)) {}
    void PreDeviceReset() override { gTold.push_back("pre " + m_name); }
    void PostDeviceReset() override { gTold.push_back("post " + m_name); }

private:
    std::string m_name;
};

// Opens a gate when the reset begins, so a test can hold the loader busy up
// to that moment.
class GateEngine : public GAME::Test::RecordingEngine
{
public:
    // A variadic call cannot be passed on as it is, so the text is formatted here first; anything
    // beyond 1023 characters is cut. The format attribute says 3 and 4 because the implicit this
    // counts as argument 1.
    void Log(LogPriority priority, char const* format, ...) const override __attribute__((format(printf, 3, 4)))
    {
        char text[1024];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof(text), format, args);
        va_end(args);
        if (std::string(text) == "PreDeviceReset")
            resetBegun = true;
        // Passed through "%s" so that a percent sign in the finished text is not read as a format
        // again.
        RecordingEngine::Log(priority, "%s", text);
    }
    using Engine::Log;

    // Mutable because Log is const, and atomic because the loader thread polls it while the reset
    // sets it.
    mutable std::atomic<bool> resetBegun{false};
};

class EngineReset : public testing::Test
{
protected:
    void SetUp() override
    {
        gTold.clear();
        m_affinity = GetCurrentThreadProcessors();
    }
    void TearDown() override { SetCurrentThreadProcessors(m_affinity); }

    GAME::Test::TempDir m_dir;
    ProcessorSet m_affinity;
};

TEST_F(EngineReset, ObjectsAreToldInRegistrationOrderAndTwiceWhenRegisteredTwice)
{
    GAME::Test::RecordingEngine engine;
    RecordingResetObject a("a");
    RecordingResetObject b("b");
    RecordingResetObject gone("gone");
    engine.RegisterResetObject(&a);
    engine.RegisterResetObject(&gone);
    engine.RegisterResetObject(&b);
    engine.RegisterResetObject(&a);
    // Removing the middle registration must leave the others in order: a, b, a.
    engine.UnregisterResetObject(&gone);

    engine.SetDeviceLost();
    // The engine counts as in reset from the loss of the device, before PreDeviceReset, until
    // PostDeviceReset has finished.
    EXPECT_TRUE(engine.IsInDeviceReset());
    engine.PreDeviceReset();
    engine.PostDeviceReset();
    EXPECT_FALSE(engine.IsInDeviceReset());

    std::vector<std::string> const expected = {"pre a", "pre b", "pre a", "post a", "post b", "post a"};
    EXPECT_EQ(gTold, expected);
    EXPECT_EQ(engine.Messages().front().text, "PreDeviceReset");
    EXPECT_EQ(engine.Messages().back().text, "PostDeviceReset");
}

// A reset object that may, while it is told, unregister (and destroy) itself
// or another.
class ResetTestObject : public ResetObject
{
public:
    // Registers on construction and unregisters on destruction, so destroying one from a callback
    // changes the engine's registrations while the engine is still telling objects.
    ResetTestObject(Engine& engine, std::string name) : m_engine(engine), m_name(std::move(name))
    {
        m_engine.RegisterResetObject(this);
    }
    ~ResetTestObject() override { m_engine.UnregisterResetObject(this); }

    void PreDeviceReset() override
    {
        gTold.push_back("pre " + m_name);
        // Must stay the last statement: Act may destroy this very object, after which no member
        // may be touched. The name is recorded before it for the same reason. PostDeviceReset
        // follows the same order.
        Act(onPre);
    }
    void PostDeviceReset() override
    {
        gTold.push_back("post " + m_name);
        Act(onPost);
    }

    // Unregistered, and destroyed, when this object is told.
    std::unique_ptr<ResetTestObject>* onPre = nullptr;
    // Points at the test's owning pointer, not at the object, so after the destruction the test
    // can see that pointer become null.
    std::unique_ptr<ResetTestObject>* onPost = nullptr;

private:
    // Static, so it uses nothing of the calling object once reset has destroyed the victim, which
    // may be that same object.
    static void Act(std::unique_ptr<ResetTestObject>* victim)
    {
        if (victim != nullptr)
            victim->reset();
    }

    Engine& m_engine;
    std::string m_name;
};

// An object destroyed during a reset (it unregisters as it goes) is never
// told of the reset again; ASan reports any call on the freed object.
TEST_F(EngineReset, ObjectsDestroyedDuringTheResetAreNotToldAgain)
{
    struct Case
    {
        char const* name;
        std::vector<std::string> expected;
    };
    // The lists differ by when b goes. Destroyed by a's post call, b has been told "pre" but not
    // "post"; destroyed by a's pre call, it appears in neither half. In its own pre call it
    // records "pre b" first and then goes.
    Case const cases[] = {
        {"between the two halves", {"pre a", "pre b", "pre c", "post a", "post c"}},
        {"by one told before it after the reset", {"pre a", "pre b", "pre c", "post a", "post c"}},
        {"by itself before the reset", {"pre a", "pre b", "pre c", "post a", "post c"}},
        {"by one told before it, before the reset", {"pre a", "pre c", "post a", "post c"}},
    };
    for (Case const& c : cases) {
        gTold.clear();
        // Declared before the objects, so it outlives them and their destructors can still
        // unregister.
        GAME::Test::RecordingEngine engine;
        auto a = std::make_unique<ResetTestObject>(engine, "a");
        auto b = std::make_unique<ResetTestObject>(engine, "b");
        auto cObject = std::make_unique<ResetTestObject>(engine, "c");
        // A std::string, so the comparisons below look at the text and not at pointers.
        std::string const name = c.name;
        if (name == "by one told before it after the reset")
            a->onPost = &b;
        else if (name == "by itself before the reset")
            b->onPre = &b;
        else if (name == "by one told before it, before the reset")
            a->onPre = &b;
        engine.SetDeviceLost();
        engine.PreDeviceReset();
        if (name == "between the two halves")
            b.reset();
        engine.PostDeviceReset();
        EXPECT_EQ(b, nullptr) << c.name;
        EXPECT_EQ(gTold, c.expected) << c.name;
        // The hooks in a stay set for the second reset, but b's pointer is now null and resetting
        // it again does nothing.
        gTold.clear();
        // The survivors stay registered for the next reset.
        engine.PreDeviceReset();
        engine.PostDeviceReset();
        EXPECT_EQ(gTold, (std::vector<std::string>{"pre a", "pre c", "post a", "post c"})) << c.name;
    }
}

TEST_F(EngineReset, ResetWithRequestsQueuedWaitsForThemAndLoadsNothingUntilItEnds)
{
    constexpr int kResources = 20;
    for (int i = 0; i < kResources; ++i)
        ASSERT_TRUE(GAME::Test::WriteFileContents(m_dir.File("r" + std::to_string(i) + ".bin"), "bytes"));
    ASSERT_TRUE(GAME::Test::WriteFileContents(m_dir.File("late.bin"), "late"));
    FileSystem fileSystem;
    fileSystem.AddSource(0, m_dir.Path().c_str(), "", false, false, false);

    GateEngine engine;
    GAME::Test::SetEnginePaths(engine, m_dir.Path().string(), m_dir.Path().string());
    GAME::Test::InitializeEngine(engine, &fileSystem);
    ResourceLoader* loader = engine.GetResourceLoader();
    ASSERT_NE(loader, nullptr);
    auto manager = std::make_unique<GAME::Test::TestResourceManager>("- TestResourceManager", loader);

    // The first load holds the loader thread until the reset has begun, so
    // the reset starts with the other requests still queued.
    std::atomic<bool> firstTaken{false};
    std::vector<GAME::Test::TestResource*> resources;
    for (int i = 0; i < kResources; ++i) {
        auto* resource = const_cast<GAME::Test::TestResource*>(
            static_cast<GAME::Test::TestResource const*>(manager->LoadResource("r" + std::to_string(i) + ".bin")));
        resources.push_back(resource);
    }
    // Set before anything is passed to EnqueueResource. It runs on the loader thread and spins
    // until the reset logs its first message, so PreDeviceReset has to log before it waits for the
    // loader, or the two would wait for each other forever.
    resources[0]->SetInitializeHook([&] {
        firstTaken = true;
        while (!engine.resetBegun)
            std::this_thread::yield();
    });
    for (GAME::Test::TestResource* resource : resources)
        loader->EnqueueResource(resource, RESOURCE_PRIORITY_HIGH, false, false);
    ASSERT_TRUE(GAME::Test::WaitUntil([&] { return firstTaken.load(); }));
    // Of the 20 requests the loader is held in the first, so others must still be queued.
    EXPECT_GT(loader->GetQueueCount(RESOURCE_PRIORITY_HIGH), 0u);

    engine.SetDeviceLost();
    engine.PreDeviceReset();
    // PreDeviceReset has to return with the queue empty, although it started with requests in it.
    EXPECT_EQ(loader->GetQueueCount(RESOURCE_PRIORITY_HIGH), 0u);
    // Queued during the reset: it waits for the paused loader.
    auto* late = const_cast<GAME::Test::TestResource*>(
        static_cast<GAME::Test::TestResource const*>(manager->LoadResource("late.bin")));
    loader->EnqueueResource(late, RESOURCE_PRIORITY_HIGH, false, false);
    EXPECT_EQ(loader->GetQueueCount(RESOURCE_PRIORITY_HIGH), 1u);
    EXPECT_EQ(late->initializeCalls.load(), 0);
    engine.PostDeviceReset();

    loader->WaitForIdle();
    // By now the resumed loader may already have loaded it; the count of 1 shows that asking again
    // does not initialize it twice.
    loader->LoadResource(late);
    EXPECT_EQ(late->initializeCalls.load(), 1);
    // The manager was built on the engine's loader, so the resources and then the manager go
    // before the engine shuts down.
    for (GAME::Test::TestResource* resource : resources)
        manager->UnloadResource(resource);
    manager->UnloadResource(late);
    manager.reset();
    engine.Shutdown();
}

} // namespace
} // namespace GAME
