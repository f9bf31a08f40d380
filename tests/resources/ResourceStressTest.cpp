#include "tests/resources/ResourceFixture.h"

#include <random>
#include <thread>

namespace GAME::Test {
namespace {

class ResourceStress : public ResourceFixture
{};

// Several threads take, queue, use and release resources while the main
// thread runs the per-frame work: frames, time, eviction, budget and
// deletion of unreferenced resources. Every use sees the file's bytes, and
// no resource is initialised twice without an unload between.
TEST_F(ResourceStress, EnqueueEnsureUnloadAndEvictFromSeveralThreads)
{
    constexpr int kNames = 40;
    constexpr int kThreads = 4;
    constexpr int kIterations = 1500;
    for (int i = 0; i < kNames; ++i)
        WriteResourceFile("stress/" + std::to_string(i) + ".dat", "content " + std::to_string(i));
    m_manager.SetMemoryBudget(100);
    m_manager.IncrementMemoryUsage(200);
    m_loader.StartThreads();

    std::atomic<int> running{kThreads};
    std::atomic<int> failures{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&, t] {
            std::mt19937 random(static_cast<unsigned>(t) * 7919u + 1u);
            std::vector<TestResource*> held;
            for (int i = 0; i < kIterations; ++i) {
                int const index = static_cast<int>(random() % kNames);
                // Different spellings of the same names.
                std::string const name =
                    (random() % 2 ? "STRESS\\" : "stress/") + std::to_string(index) + (random() % 2 ? ".DAT" : ".dat");
                TestResource* const resource = Load(name);
                switch (random() % 4) {
                case 0:
                    m_loader.EnqueueResource(resource, static_cast<ResourcePriority>(random() % 2), random() % 2 == 0,
                                             random() % 2 == 0);
                    break;
                case 1:
                    m_manager.PreLoadResource(resource);
                    break;
                default:
                    resource->EnsureAvailable();
                    // Eviction may unload it again at any moment; the lock
                    // keeps an unload from running during the check.
                    resource->Lock();
                    if (resource->IsAvailable() && resource->GetContent() != "content " + std::to_string(index))
                        ++failures;
                    resource->Unlock();
                    break;
                }
                held.push_back(resource);
                if (held.size() > 8 || random() % 3 == 0) {
                    size_t const which = random() % held.size();
                    m_manager.UnloadResource(held[which]);
                    held.erase(held.begin() + static_cast<long>(which));
                }
            }
            for (TestResource* resource : held)
                m_manager.UnloadResource(resource);
            --running;
        });
    }

    std::mt19937 random(12345);
    while (running > 0) {
        ResourceHooksScope::AdvanceFrames(1);
        m_clock.AdvanceMilliseconds(random() % 2000);
        m_manager.EvictOldResources(3, 3, 0, random() % 3);
        m_manager.MaintainBudget();
        m_manager.UnloadUnreferencedResources();
        if (random() % 50 == 0) {
            uint32_t const marker = m_loader.CreateMarker();
            (void)m_loader.GetHasMarkerPast(marker);
        }
        std::this_thread::yield();
    }
    for (std::thread& worker : workers)
        worker.join();
    m_loader.StopThreads();
    EXPECT_EQ(failures, 0);

    std::vector<ResourceReference> references;
    m_manager.AppendResourceList(references);
    for (ResourceReference const& reference : references) {
        EXPECT_EQ(reference.referenceCount, 0u);
        auto const* resource = static_cast<TestResource const*>(reference.resource);
        int const loaded = resource->GetIsLoaded(false) ? 1 : 0;
        EXPECT_EQ(resource->initializeCalls, resource->destroyCalls + loaded) << resource->GetFileName();
    }
    // Everything is released: after the delay the passes delete it all.
    m_clock.AdvanceSeconds(31);
    for (int pass = 0; pass < (kNames + 9) / 10; ++pass)
        m_manager.UnloadUnreferencedResources();
    EXPECT_EQ(m_manager.GetNumResources(), 0u);
}

} // namespace
} // namespace GAME::Test
