// Loads the fuzzer's bytes as a level file, once as a game and once as the
// editor restoring a saved state, then walks what the level holds: every
// entity it lists must be in its space, in its region, and counted.

#include "core/ObjectManager.h"
#include "core/UniqueIdMap.h"
#include "engine/Engine.h"
#include "fuzz/FuzzEngine.h"
#include "fuzz/FuzzRecordsEngine.h"
#include "tests/support/LevelFixture.h"
#include "world/Level.h"
#include "world/Region.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

// The process's engine, with a database of the props the seeds place.
GAME::Fuzz::RecordsEngine& MakeEngine()
{
    return GAME::Fuzz::ProcessEngine<GAME::Fuzz::RecordsEngine>([] {
        GAME::Test::RegisterLevelTestClasses();
        return new GAME::Fuzz::RecordsEngine([](GAME::Test::ArzWriter& writer) {
            writer.AddRecord("records/level/rock.dbr").String("Class", {"Prop"});
            writer.AddRecord("records/level/tree.dbr").String("Class", {"Prop"}).Float("size", {2.0f});
            writer.AddRecord("records/level/saver.dbr").String("Class", {"SaverProp"});
        });
    });
}

void LoadAndWalk(GAME::Fuzz::RecordsEngine& engine, uint8_t const* data, size_t size, bool editor, bool restoreState)
{
    engine.SetEditorMode(editor);
    GAME::Level level(&engine.region);
    if (level.Load(data, static_cast<int>(size), restoreState, false)) {
        engine.CheckEntities(level);
    }
    level.Unload(false);
    GAME::ObjectManager::Get()->DestroyPendingObjects(GAME::ObjectManager::kDestroyAll);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    GAME::Fuzz::RecordsEngine& engine = MakeEngine();
    LoadAndWalk(engine, data, size, false, false);
    LoadAndWalk(engine, data, size, true, true);
    engine.SetEditorMode(false);
    GAME::UniqueIdMap::Destroy();
    return 0;
}
