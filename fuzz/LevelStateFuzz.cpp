// Restores the fuzzer's bytes as a saved level state into a fresh level, then
// walks what the level holds: every entity it lists must be in its space, in
// its region, and counted.

#include "core/ObjectManager.h"
#include "core/UniqueIdMap.h"
#include "engine/Engine.h"
#include "fuzz/FuzzEngine.h"
#include "resources/DatabaseArchive.h"
#include "tests/support/ArzWriter.h"
#include "tests/support/StreamingFixture.h"
#include "world/Level.h"
#include "world/Region.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

// An engine that skips start-up, with a database of the entities the seeds
// restore; made once and deleted at exit.
class FuzzEngine : public GAME::Engine
{
public:
    static FuzzEngine& Make()
    {
        return GAME::Fuzz::ProcessEngine<FuzzEngine>([] { return new FuzzEngine; });
    }

    GAME::Region region{nullptr,
                        0,
                        "levels/state.lvl",
                        GAME::ABBox(GAME::Vec3(), GAME::Vec3(64, 64, 64)),
                        GAME::IntVec3(),
                        GAME::RegionId{1, 0, 0, 0},
                        0,
                        0};

private:
    FuzzEngine()
    {
        GAME::Test::RegisterStreamingTestClasses();
        GAME::Test::ArzWriter writer(false);
        writer.AddRecord("records/stream/counter.dbr").String("Class", {"CounterProp"});
        writer.AddRecord("records/stream/rock.dbr").String("Class", {"Entity"});
        m_bytes = writer.Build();
        if (!m_database.Load(m_bytes.data(), static_cast<uint32_t>(m_bytes.size())))
            std::abort();
        m_databaseArchive = &m_database;
    }
    ~FuzzEngine() override
    {
        m_databaseArchive = nullptr;
        Shutdown();
    }

    std::vector<uint8_t> m_bytes;
    GAME::DatabaseArchive m_database;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    FuzzEngine& engine = FuzzEngine::Make();
    {
        GAME::Level level(&engine.region);
        level.NewSpace(GAME::Vec2(64.0f, 64.0f));
        level.RestoreState(data, static_cast<unsigned>(size));
        mem::vector<GAME::Entity*> entities;
        level.GetEntities(entities, GAME::ENTITY_LIST_ALL);
        if (entities.size() != level.GetNumEntities())
            std::abort();
        for (GAME::Entity* entity : entities) {
            if (!entity->IsInSpace() || entity->GetRegion() != &engine.region || !level.HasEntity(*entity))
                std::abort();
        }
        level.Unload(false);
    }
    // Restored entities the level never placed are the object manager's.
    GAME::ObjectManager* const objects = GAME::ObjectManager::Get();
    mem::vector<GAME::Object const*> alive;
    objects->GetObjectList(alive);
    for (GAME::Object const* object : alive)
        objects->DestroyObjectEx(const_cast<GAME::Object*>(object), __FILE__, __LINE__);
    objects->DestroyPendingObjects(GAME::ObjectManager::kDestroyAll);
    GAME::UniqueIdMap::Destroy();
    return 0;
}
