// Writes the starting corpus of entity_state_fuzz and entity_replication_fuzz
// into the folder given: saved state blocks of entities with and without a
// unique id, back to back, the same for actors with and without a pose, and
// the replication data of two entities.

#include "core/BinaryWriter.h"
#include "core/UniqueId.h"
#include "fuzz/SeedWriterMain.h"
#include "network/NetPacketBuffer.h"
#include "tests/support/FileContents.h"
#include "fuzz/FuzzEntity.h"
#include "world/Entity.h"

#include <string>
#include <vector>

using namespace GAME;

namespace {

bool WriteSeeds(std::string const& folder)
{
    Fuzz::FuzzEntity plain;
    Fuzz::FuzzEntity identified;
    identified.SetUniqueID(UniqueId{1, 2, 3, 4}, false);
    identified.SetVisibility(static_cast<Visibility>(300));
    identified.SetSaveState(true);
    identified.SetShouldServerSpawn(true);

    BinaryWriter state(0);
    plain.SaveState(state);
    identified.SaveState(state);
    plain.SaveState(state);

    NetPacketOutBuffer replication;
    plain.WriteReplicationData(replication);
    identified.WriteReplicationData(replication);

    // An actor writes its pose while its simulation is the host's.
    Fuzz::FuzzActor still;
    Fuzz::FuzzActor posed;
    posed.SetUniqueID(UniqueId{5, 6, 7, 8}, false);
    posed.SetPhysicsSimulation(PHYSICS_SIMULATION_ACTOR);
    BinaryWriter actors(0);
    still.SaveState(actors);
    posed.SaveState(actors);
    still.SaveState(actors);

    std::vector<uint8_t> const stateBytes(state.GetBuffer(), state.GetBuffer() + state.GetLength());
    std::vector<uint8_t> const actorBytes(actors.GetBuffer(), actors.GetBuffer() + actors.GetLength());
    bool written = Test::WriteFileContents(folder + "/state.bin", stateBytes);
    written = Test::WriteFileContents(folder + "/actors.bin", actorBytes) && written;
    written = Test::WriteFileContents(folder + "/replication.bin", replication.GetPayload()) && written;
    return written;
}

} // namespace

ENGINE_REGISTER_SEED_WRITER(&WriteSeeds)
