#pragma once

#include "core/ObjectManager.h"
#include "fuzz/FuzzEngine.h"
#include "fuzz/FuzzRecordsEngine.h"

namespace GAME::Fuzz {

// Runs `read` with the process's engine for the ground readers, whose
// database holds the terrain types the seeds name, then destroys the types
// the terrains gave back: they wait on the deletion list until an engine
// frame would take them.
template <class Read> int RunWithTerrainTypes(Read const& read)
{
    ProcessEngine<RecordsEngine>([] {
        return new RecordsEngine([](Test::ArzWriter& writer) {
            writer.AddRecord("records/terrain/grass.dbr").String("Class", {"TerrainType"});
            writer.AddRecord("records/terrain/dirt.dbr").String("Class", {"TerrainType"});
        });
    });
    read();
    ObjectManager::Get()->DestroyPendingObjects(ObjectManager::kDestroyAll);
    return 0;
}

} // namespace GAME::Fuzz
