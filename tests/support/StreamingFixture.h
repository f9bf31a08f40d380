#pragma once

#include "core/Event.h"
#include "core/IntVec3.h"
#include "resources/DatabaseArchive.h"
#include "resources/FileSystem.h"
#include "tests/support/RecordingEngine.h"
#include "tests/support/TempDir.h"
#include "world/Entity.h"
#include "world/LevelLoadingThread.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace GAME {
class Level;
class Region;
class World;
} // namespace GAME

namespace GAME::Test {

// A placed entity that keeps state: its counter goes into its level's saved
// state and into its extra data, so that it survives an unload in every
// mode. "records/stream/counter.dbr".
class CounterProp : public Entity
{
    RTTI_DECLARE_CLASS(CounterProp)

public:
    CounterProp() { m_saveState = true; }
    void Read(BinaryReader& reader) override;
    void Write(BinaryWriter& writer) const override;
    void SaveState(BinaryWriter& writer) const override;
    void RestoreState(BinaryReader& reader, Restoration kind) override;
    void UpdateBoundingBox() override;
    bool HasParentsUniqueID() const override { return parentsId; }
    void OnAddToWorld() override;
    void UpdateSelf(int dt) override;

    uint32_t counter = 0;
    bool parentsId = false;
    int addedToWorld = 0;
    int updates = 0;
};

// A state-keeping entity whose state cannot be written: its SaveState asks
// the writer for more room than exists. "records/stream/unsaveable.dbr".
class UnsaveableProp : public CounterProp
{
    RTTI_DECLARE_CLASS(UnsaveableProp)

public:
    void SaveState(BinaryWriter& writer) const override;
};

// An entity whose record load waits at a gate the test opens, so that a load
// on the level-loading thread can be held in the middle.
// "records/stream/gate.dbr".
class GateProp : public Entity
{
    RTTI_DECLARE_CLASS(GateProp)

public:
    void Load(LoadTable const& table) override;
    // Armed: the next loads signal `entered` and wait for `open`.
    static void Arm();
    static void Open();
    static Event& Entered();
};

// Registers the classes above with the class registry; any number of calls.
void RegisterStreamingTestClasses();

// A recorder of background load requests in place of the loading thread.
class RecordingLoadQueue final : public LevelLoadQueue
{
public:
    void QueueLevelLoad(LevelLoadRequest const& request) override { requests.push_back(request); }
    std::vector<LevelLoadRequest> requests;
};

// A recording engine with a world whose file system reads a fresh folder,
// a database of the stream records above, of "records/stream/rock.dbr"
// (an Entity) and of the sky box "records/stream/sky.dbr" (a mesh, scale 30),
// and level files written into the folder. Tears down what the loading thread
// and the objects left: the world is unloaded, the thread joined, the objects
// destroyed and the temporary level files removed.
class StreamingFixture
{
public:
    StreamingFixture();
    ~StreamingFixture();
    StreamingFixture(StreamingFixture const&) = delete;
    StreamingFixture& operator=(StreamingFixture const&) = delete;

    // A level file at `name` (relative to the folder) holding one entity of
    // each record, 10 units apart along x.
    void WriteLevel(std::string const& name, std::vector<std::string> const& records);
    // A region of that name, a cube of half size 64 at the offset.
    Region* AddRegion(std::string const& name, IntVec3 const& offset = IntVec3());
    // The first entity of the level of that class, or null.
    template <class C> C* Find(Level* level) const
    {
        return RegistryCast<C>(FindOfClass(level, C::GetStaticClassInfo()));
    }
    Entity* FindOfClass(Level* level, RTTI_ClassInfo const& info) const;
    size_t CountOfClass(Level* level, RTTI_ClassInfo const& info) const;
    // Runs the pending deletions, as the next frame would.
    void DestroyPendingObjects();
    // One engine frame without a world update: the frame count moves on and
    // the post-load pass runs.
    void NextFrame();

    RecordingEngine engine;
    World& world;
    TempDir folder;
    FileSystem files;

private:
    std::vector<uint8_t> m_databaseBytes;
    DatabaseArchive m_database;
};

} // namespace GAME::Test
