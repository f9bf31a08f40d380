/*
 * Gives streaming tests a small world of their own: a database built in memory, level files
 * written to a temporary folder, and props whose saves, loads and updates leave a trace. The
 * constructor registers the prop classes, drops the global object tables and lends its file system
 * and database to the engine; the destructor takes these back after the loading thread has gone.
 * The gate prop shares file-wide state with the test: arm it, start a load on another thread, wait
 * for the entered event, then open it.
 */
#include "tests/support/StreamingFixture.h"

#include "core/BinaryReader.h"
#include "core/BinaryWriter.h"
#include "core/ObjectManager.h"
#include "core/UniqueIdMap.h"
#include "platform/FileIO.h"
#include "tests/support/ArzWriter.h"
#include "tests/support/LevelFileWriter.h"
#include "tests/support/ObjectCleanup.h"
#include "world/Level.h"
#include "world/Region.h"
#include "world/World.h"

#include <cstdint>
#include <mutex>

namespace GAME::Test {

RTTI_DEFINE_CLASS(CounterProp, Entity)
RTTI_DEFINE_CLASS(UnsaveableProp, CounterProp)
RTTI_DEFINE_CLASS(GateProp, Entity)

void RegisterStreamingTestClasses()
{
    // Each fixture calls this, so the flag keeps registration to one round per process, even with
    // callers on several threads.
    static std::once_flag once;
    std::call_once(once, [] {
        CounterProp::GetStaticClassInfo().Register("CounterProp");
        UnsaveableProp::GetStaticClassInfo().Register("UnsaveableProp");
        GateProp::GetStaticClassInfo().Register("GateProp");
    });
}

namespace {
// The loading thread reads this flag while the test thread writes it, hence the atomic.
std::atomic<bool> gGateArmed{false};
Event gGateOpen;
Event gGateEntered;
} // namespace

void CounterProp::Read(BinaryReader& reader)
{
    counter = reader.ReadUInt32();
}

void CounterProp::Write(BinaryWriter& writer) const
{
    writer.WriteUInt32(counter);
}

void CounterProp::SaveState(BinaryWriter& writer) const
{
    Entity::SaveState(writer);
    // The counter follows the base class's state, and RestoreState has to read the two in the same
    // order.
    writer.WriteUInt32(counter);
}

void CounterProp::RestoreState(BinaryReader& reader, Restoration kind)
{
    Entity::RestoreState(reader, kind);
    // For any other kind the counter keeps its value and its four bytes stay unread.
    if (kind == RESTORATION_FULL)
        counter = reader.ReadUInt32();
}

void CounterProp::UpdateBoundingBox()
{
    SetRegionBoundingBox(ABBox(m_placement.GetOrigin().GetRegionPosition(), Vec3(1, 1, 1)), false);
}

void CounterProp::OnAddToWorld()
{
    Entity::OnAddToWorld();
    ++addedToWorld;
}

void CounterProp::UpdateSelf(int dt)
{
    Entity::UpdateSelf(dt);
    ++updates;
}

void UnsaveableProp::SaveState(BinaryWriter& writer) const
{
    // More than any buffer can hold: the writer refuses it without touching
    // the bytes.
    writer.WriteBytes(this, SIZE_MAX);
}

void GateProp::Load(LoadTable const& table)
{
    // The base load runs before the gate, so a held load has already been through Entity's part.
    Entity::Load(table);
    if (!gGateArmed.load())
        return;
    // Signalled before the wait: a test blocked on Entered() would otherwise never get to open the
    // gate, and both threads would stand still.
    gGateEntered.SetSignaled();
    gGateOpen.Wait(Event::kInfinite);
}

void GateProp::Arm()
{
    // Both events are cleared before the flag is set, so a load that sees the gate armed cannot
    // slip through on a signal left by an earlier Open.
    gGateOpen.Reset();
    gGateEntered.Reset();
    gGateArmed.store(true);
}

void GateProp::Open()
{
    // Later loads pass by once the flag is down; the signal then frees a load already waiting.
    gGateArmed.store(false);
    gGateOpen.SetSignaled();
}

Event& GateProp::Entered()
{
    return gGateEntered;
}

// The engine is declared before the world reference, so it already exists when it is asked to make
// the world.
StreamingFixture::StreamingFixture() : world(*engine.MakeWorld())
{
    RegisterStreamingTestClasses();
    ObjectManager::Destroy();
    UniqueIdMap::Destroy();
    files.AddSource(FileSystem::PARTITION_MAIN, folder.Path().c_str(), nullptr, false, false, false);
    engine.SetFileSystem(&files);
    ArzWriter writer(true);
    writer.AddRecord("records/stream/counter.dbr").String("Class", {"CounterProp"});
    writer.AddRecord("records/stream/unsaveable.dbr").String("Class", {"UnsaveableProp"});
    writer.AddRecord("records/stream/gate.dbr").String("Class", {"GateProp"});
    writer.AddRecord("records/stream/rock.dbr").String("Class", {"Entity"});
    writer.AddRecord("records/stream/sky.dbr").String("mesh", {"meshes/stream/sky.msh"}).Float("scale", {30.0f});
    // The buffer is a member declared ahead of the archive, so the pointer given to Load stays
    // valid for the archive's whole life.
    m_databaseBytes = writer.Build();
    m_database.Load(m_databaseBytes.data(), static_cast<uint32_t>(m_databaseBytes.size()));
    engine.SetDatabaseArchive(&m_database);
}

StreamingFixture::~StreamingFixture()
{
    // This comes first because a load still held at the gate would keep the loading thread from
    // ending when it is destroyed below.
    GateProp::Open();
    world.SetLevelLoadQueue(nullptr);
    world.Unload();
    Singleton<LevelLoadingThread>::Destroy();
    // With the loading thread gone, no background load can add objects during this sweep.
    DestroyEveryObject();
    UniqueIdMap::Destroy();
    // The engine is the first member and so is destroyed last; without these resets it would hold
    // pointers to members that are already gone.
    engine.SetDatabaseArchive(nullptr);
    engine.SetFileSystem(nullptr);
    engine.SetEditorMode(false);
}

void StreamingFixture::WriteLevel(std::string const& name, std::vector<std::string> const& records)
{
    LevelFileWriter writer;
    writer.Box(ABBox(Vec3(0, 0, 0), Vec3(64, 64, 64)));
    for (size_t i = 0; i < records.size(); ++i) {
        Coords frame;
        // Index 6 stands at x = 60, while index 7 stands at 70, past the box's reach of 64.
        frame.origin = Vec3(10.0f * static_cast<float>(i), 0.0f, 0.0f);
        writer.Entity(records[i], frame);
    }
    // The name may contain subfolders, which have to exist before the file is written.
    std::filesystem::create_directories((folder.Path() / name).parent_path());
    writer.WriteFile(folder.File(name));
}

Region* StreamingFixture::AddRegion(std::string const& name, IntVec3 const& offset)
{
    int const index = world.AddRegion(name, offset, ABBox(Vec3(0, 0, 0), Vec3(64, 64, 64)), RegionId());
    Region* const region = world.GetRegion(index);
    return region;
}

Entity* StreamingFixture::FindOfClass(Level* level, RTTI_ClassInfo const& info) const
{
    if (level == nullptr)
        return nullptr;
    mem::vector<Entity*> entities;
    level->GetEntities(entities, ENTITY_LIST_ALL);
    for (Entity* entity : entities) {
        // Derived classes match too: a search for CounterProp can return an UnsaveableProp.
        if (entity->GetRTTIClassInfo().IsA(&info))
            return entity;
    }
    return nullptr;
}

size_t StreamingFixture::CountOfClass(Level* level, RTTI_ClassInfo const& info) const
{
    if (level == nullptr)
        return 0;
    mem::vector<Entity*> entities;
    level->GetEntities(entities, ENTITY_LIST_ALL);
    size_t count = 0;
    for (Entity* entity : entities)
        count += entity->GetRTTIClassInfo().IsA(&info) ? 1 : 0;
    return count;
}

void StreamingFixture::DestroyPendingObjects()
{
    ObjectManager::Get()->DestroyPendingObjects(ObjectManager::kDestroyAll);
}

void StreamingFixture::NextFrame()
{
    engine.Update(nullptr, nullptr, false, nullptr);
}

} // namespace GAME::Test
