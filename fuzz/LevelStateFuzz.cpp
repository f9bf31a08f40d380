// Restores the fuzzer's bytes as a saved level state into a fresh level, then
// walks what the level holds: every entity it lists must be in its space, in
// its region, and counted.

#include "core/ObjectManager.h"
#include "core/UniqueIdMap.h"
#include "engine/Engine.h"
#include "fuzz/FuzzEngine.h"
#include "fuzz/FuzzRecordsEngine.h"
#include "tests/support/StreamingFixture.h"
#include "world/Level.h"
#include "world/Region.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

// The process's engine, with a database of the entities the seeds restore.
GAME::Fuzz::RecordsEngine& MakeEngine()
{
    return GAME::Fuzz::ProcessEngine<GAME::Fuzz::RecordsEngine>([] {
        GAME::Test::RegisterStreamingTestClasses();
        return new GAME::Fuzz::RecordsEngine([](GAME::Test::ArzWriter& writer) {
            writer.AddRecord("records/stream/counter.dbr").String("Class", {"CounterProp"});
            writer.AddRecord("records/stream/rock.dbr").String("Class", {"Entity"});
        });
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    GAME::Fuzz::RecordsEngine& engine = MakeEngine();
    {
        GAME::Level level(&engine.region);
        level.NewSpace(GAME::Vec2(64.0f, 64.0f));
        level.RestoreState(data, static_cast<unsigned>(size));
        engine.CheckEntities(level);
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
