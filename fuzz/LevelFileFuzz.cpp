// Loads the fuzzer's bytes as a level file, once as a game and once as the
// editor restoring a saved state, then walks what the level holds: every
// entity it lists must be in its space, in its region, and counted.

#include "core/ObjectManager.h"
#include "core/UniqueIdMap.h"
#include "engine/Engine.h"
#include "fuzz/FuzzEngine.h"
#include "resources/DatabaseArchive.h"
#include "tests/support/ArzWriter.h"
#include "tests/support/LevelFixture.h"
#include "world/Level.h"
#include "world/Region.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

// An engine that skips start-up, with a database of the props the seeds
// place; made once and deleted at exit.
class FuzzEngine : public GAME::Engine
{
public:
    static FuzzEngine& Make()
    {
        return GAME::Fuzz::ProcessEngine<FuzzEngine>([] { return new FuzzEngine; });
    }

    GAME::Region region{nullptr,
                        0,
                        "levels/fuzz.lvl",
                        GAME::ABBox(GAME::Vec3(), GAME::Vec3(512, 512, 512)),
                        GAME::IntVec3(),
                        GAME::RegionId{1, 0, 0, 0},
                        0,
                        0};

private:
    FuzzEngine()
    {
        GAME::Test::RegisterLevelTestClasses();
        GAME::Test::ArzWriter writer(false);
        writer.AddRecord("records/level/rock.dbr").String("Class", {"Prop"});
        writer.AddRecord("records/level/tree.dbr").String("Class", {"Prop"}).Float("size", {2.0f});
        writer.AddRecord("records/level/saver.dbr").String("Class", {"SaverProp"});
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

void LoadAndWalk(FuzzEngine& engine, uint8_t const* data, size_t size, bool editor, bool restoreState)
{
    engine.SetEditorMode(editor);
    GAME::Level level(&engine.region);
    if (level.Load(data, static_cast<int>(size), restoreState, false)) {
        mem::vector<GAME::Entity*> entities;
        level.GetEntities(entities, GAME::ENTITY_LIST_ALL);
        if (entities.size() != level.GetNumEntities())
            std::abort();
        for (GAME::Entity* entity : entities) {
            if (!entity->IsInSpace() || entity->GetRegion() != &engine.region || !level.HasEntity(*entity))
                std::abort();
        }
    }
    level.Unload(false);
    GAME::ObjectManager::Get()->DestroyPendingObjects(GAME::ObjectManager::kDestroyAll);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    FuzzEngine& engine = FuzzEngine::Make();
    LoadAndWalk(engine, data, size, false, false);
    LoadAndWalk(engine, data, size, true, true);
    engine.SetEditorMode(false);
    GAME::UniqueIdMap::Destroy();
    return 0;
}
