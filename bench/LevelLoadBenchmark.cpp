// Loading a level of 2 000 placed entities from its file beside creating the
// same objects through the object manager alone: the reading, placing and
// unloading the level adds must stay within a quarter of the creation.

#include "bench/BenchmarkMain.h"
#include "core/ObjectManager.h"
#include "tests/support/LevelFileWriter.h"
#include "tests/support/LevelFixture.h"
#include "world/Level.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace GAME;

constexpr int kEntities = 2000;
char const* const kRecords[] = {"records/level/rock.dbr", "records/level/tree.dbr", "records/level/crate.dbr"};

struct Fixture
{
    Test::LevelFixture level;
    std::vector<uint8_t> file;

    Fixture()
    {
        Test::LevelFileWriter writer;
        writer.Box(ABBox(Vec3(256, 0, 256), Vec3(256, 64, 256))).SectorLayers(16, 16);
        for (int i = 0; i < kEntities; ++i) {
            Coords frame = Coords::Identity();
            frame.origin = Vec3(static_cast<float>(i % 50) * 10.0f, 0.0f, static_cast<float>(i / 50) * 10.0f);
            writer.Entity(kRecords[i % 3], frame);
        }
        file = writer.Build();
    }
};

Fixture& TheFixture()
{
    return Bench::ProgramFixture<Fixture>();
}

void LoadLevel(benchmark::State& state)
{
    Fixture& fixture = TheFixture();
    for (auto _ : state) {
        Level level(fixture.level.region);
        if (!level.Load(fixture.file.data(), static_cast<int>(fixture.file.size()), false, false) ||
            level.GetNumEntities() != kEntities)
            state.SkipWithError("the level did not load");
        level.Unload(false);
        ObjectManager::Get()->DestroyPendingObjects(ObjectManager::kDestroyAll);
    }
    state.SetItemsProcessed(state.iterations() * kEntities);
}

void CreateObjects(benchmark::State& state)
{
    TheFixture();
    ObjectManager* const objects = ObjectManager::Get();
    std::vector<Entity*> made(kEntities);
    for (auto _ : state) {
        for (int i = 0; i < kEntities; ++i) {
            made[i] = objects->CreateObjectFromFile<Entity>(kRecords[i % 3], 0, false);
            objects->LoadObjectData(made[i]);
        }
        for (Entity* entity : made)
            objects->DestroyObjectEx(entity, __FILE__, __LINE__);
        objects->DestroyPendingObjects(ObjectManager::kDestroyAll);
    }
    state.SetItemsProcessed(state.iterations() * kEntities);
}

// Side by side in every round. Each run first loads unmeasured for a
// moment, then the level two hundred times, so that one disturbed load moves
// its figure by little.
BENCHMARK(LoadLevel)->Name("LevelLoad/engine level of 2000 entities")->MinWarmUpTime(0.3)->MinTime(1.0);
BENCHMARK(CreateObjects)->Name("LevelLoad/limit object manager alone")->MinWarmUpTime(0.3)->MinTime(1.0);

} // namespace
