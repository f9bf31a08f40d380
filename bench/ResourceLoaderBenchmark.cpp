// Loading N small resources through the loader (queue, read through the file
// system, initialise, wait for a marker, the waiting caller helping the
// loader thread) beside a plain loop that reads the same files with stdio and
// initialises them on the calling thread: the ratio of the two is the
// loader's overhead. The loader thread is also measured against the same
// plain loop run as a std::async task that the caller waits for, what a
// program would write to load in the background without the loader.

#include "bench/BenchmarkMain.h"
#include "engine/Engine.h"
#include "resources/FileSystem.h"
#include "resources/ResourceLoader.h"
#include "tests/support/FileContents.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestResource.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace {

using GAME::Test::TempDir;
using GAME::Test::TestResource;
using GAME::Test::TestResourceManager;

constexpr int kFileCount = 500;
constexpr size_t kFileSize = 512;

struct Fixture
{
    GAME::Engine engine;
    TempDir dir;
    std::vector<std::string> names;
    std::vector<std::string> paths;
    GAME::FileSystem fileSystem;
};

// Made by main and destroyed before it returns: the engine's threads must end
// before the library's statics go.
Fixture* g_fixture = nullptr;

Fixture& GetFixture()
{
    return *g_fixture;
}

std::unique_ptr<Fixture> MakeFixture()
{
    auto made = std::make_unique<Fixture>();
    for (int i = 0; i < kFileCount; ++i) {
        std::string const name = "r" + std::to_string(i) + ".dat";
        std::string const path = made->dir.File(name);
        std::string bytes(kFileSize, static_cast<char>('a' + i % 26));
        if (!GAME::Test::WriteFileContents(path, bytes))
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
        made->names.push_back(name);
        made->paths.push_back(path);
    }
    made->fileSystem.AddSource(GAME::FileSystem::PARTITION_MAIN, made->dir.Path().string().c_str(), nullptr, false,
                               false, false);
    made->engine.SetFileSystem(&made->fileSystem);
    return made;
}

void LoaderThread(benchmark::State& state)
{
    Fixture& fixture = GetFixture();
    GAME::ResourceLoader loader(1);
    TestResourceManager manager("- BenchResourceManager", &loader);
    std::vector<GAME::Resource const*> resources;
    for (std::string const& name : fixture.names)
        resources.push_back(manager.LoadResource(name));
    loader.StartThreads();
    for (auto _ : state) {
        state.PauseTiming();
        manager.UnloadAllResources();
        state.ResumeTiming();
        for (GAME::Resource const* resource : resources)
            loader.EnqueueResource(resource, GAME::RESOURCE_PRIORITY_HIGH, false, false);
        // The main thread waits for its marker as a game's loading screen
        // does; waiting, it takes queued requests off the loader thread.
        loader.WaitForMarker(loader.CreateMarker());
    }
    loader.StopThreads();
    for (GAME::Resource const* resource : resources) {
        if (!resource->IsAvailable())
            state.SkipWithError("a resource did not load");
        manager.UnloadResource(resource);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kFileCount);
}

// The same loads on the calling thread (Resource::EnsureAvailable): what the
// file system costs without the thread.
void SynchronousEnsureAvailable(benchmark::State& state)
{
    Fixture& fixture = GetFixture();
    GAME::ResourceLoader loader(1);
    TestResourceManager manager("- BenchResourceManager", &loader);
    std::vector<GAME::Resource const*> resources;
    for (std::string const& name : fixture.names)
        resources.push_back(manager.LoadResource(name));
    for (auto _ : state) {
        state.PauseTiming();
        manager.UnloadAllResources();
        state.ResumeTiming();
        for (GAME::Resource const* resource : resources)
            resource->EnsureAvailable();
    }
    for (GAME::Resource const* resource : resources)
        manager.UnloadResource(resource);
    state.SetItemsProcessed(int64_t(state.iterations()) * kFileCount);
}

// Reads every file with stdio and initialises it; false when one cannot be
// opened.
bool ReadAndInitializeAll(Fixture const& fixture, TestResource& resource, std::vector<char>& buffer)
{
    for (size_t i = 0; i < fixture.paths.size(); ++i) {
        std::FILE* file = std::fopen(fixture.paths[i].c_str(), "rb");
        if (!file)
            return false;
        size_t const read = std::fread(buffer.data(), 1, buffer.size(), file);
        std::fclose(file);
        resource.Initialize(fixture.names[i], buffer.data(), static_cast<int>(read));
        resource.Destroy();
    }
    return true;
}

void PlainReadAndInitialize(benchmark::State& state)
{
    Fixture& fixture = GetFixture();
    TestResource resource(nullptr, "plain");
    std::vector<char> buffer(kFileSize * 2);
    for (auto _ : state) {
        if (!ReadAndInitializeAll(fixture, resource, buffer)) {
            state.SkipWithError("cannot open");
            return;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kFileCount);
}

void AsyncReadAndInitialize(benchmark::State& state)
{
    Fixture& fixture = GetFixture();
    TestResource resource(nullptr, "plain");
    std::vector<char> buffer(kFileSize * 2);
    for (auto _ : state) {
        std::future<bool> loaded =
            std::async(std::launch::async, [&] { return ReadAndInitializeAll(fixture, resource, buffer); });
        if (!loaded.get()) {
            state.SkipWithError("cannot open");
            return;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kFileCount);
}

} // namespace

int main(int argc, char** argv)
{
    // Each goal's pair runs side by side in every round (the order turns
    // round every other round), so that a busy spell of the machine falls on
    // both; a round loads the files a hundred times over, so that one slow
    // wake-up or thread start moves its figure by little.
    auto const add = [](char const* name, void (*run)(benchmark::State&)) {
        benchmark::RegisterBenchmark(name, run)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinWarmUpTime(0.2)
            ->MinTime(0.5);
    };
    add("Load/engine synchronous EnsureAvailable", SynchronousEnsureAvailable);
    add("Load/limit plain read and initialise", PlainReadAndInitialize);
    add("Load/engine loader thread", LoaderThread);
    add("Load/limit std::async read and initialise", AsyncReadAndInitialize);
    using GAME::Bench::Goal;
    std::vector<Goal> const goals = {
        {"Load/engine loader thread", "Load/limit plain read and initialise", Goal::AT_LEAST, 0.8},
        {"Load/engine synchronous EnsureAvailable", "Load/limit plain read and initialise", Goal::AT_LEAST, 0.8},
        // Loading in the background at least as fast as a std::async task.
        {"Load/engine loader thread", "Load/limit std::async read and initialise", Goal::AT_LEAST, 1.0},
    };
    std::unique_ptr<Fixture> fixture;
    int const result = GAME::Bench::RunBenchmarks(argc, argv, goals, [&fixture] {
        fixture = MakeFixture();
        g_fixture = fixture.get();
        GAME::gEngine = &fixture->engine;
        std::printf("%d resource files of %zu bytes\n", kFileCount, kFileSize);
    });
    GAME::gEngine = nullptr;
    g_fixture = nullptr;
    fixture.reset();
    return result;
}
