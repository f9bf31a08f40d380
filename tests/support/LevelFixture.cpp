/*
 * Sets up what a level test needs: an in-memory database of records, a world with one region, and
 * props that count the calls made on them. The constructor registers the classes before it builds
 * the records that name them, and NewProp then creates objects from those records. The object
 * manager and the unique-id map are shared by the whole process, so both are emptied on the way in
 * as well as on the way out.
 */
#include "tests/support/LevelFixture.h"

#include "core/BinaryReader.h"
#include "core/BinaryWriter.h"
#include "core/Intersection.h"
#include "core/ObjectManager.h"
#include "core/Ray.h"
#include "core/UniqueIdMap.h"
#include "resources/LoadTable.h"
#include "tests/support/ArzWriter.h"
#include "world/Region.h"
#include "world/World.h"

#include <mutex>

namespace GAME::Test {

RTTI_DEFINE_CLASS(Prop, Entity)
RTTI_DEFINE_CLASS(SaverProp, Prop)
RTTI_DEFINE_CLASS(SpawnedProp, Prop)

void RegisterLevelTestClasses()
{
    static std::once_flag once;
    // Later calls return without registering again, so each fixture can call this.
    std::call_once(once, [] {
        Prop::GetStaticClassInfo().Register("Prop");
        SaverProp::GetStaticClassInfo().Register("SaverProp");
        SpawnedProp::GetStaticClassInfo().Register("SpawnedProp");
    });
}

void Prop::Load(LoadTable const& table)
{
    Entity::Load(table);
    ++loads;
    // The second argument applies when the record leaves the field out: rock.dbr is saved by the
    // editor, ghost.dbr is not.
    m_saved = table.GetBool("saved", true);
    m_static = table.GetBool("static", false);
    m_size = table.GetFloat("size", 1.0f);
}

void Prop::Read(BinaryReader& reader)
{
    // Takes all that is left in the reader and keeps no length of its own, so the reader must end
    // where this prop's data ends.
    extra.resize(reader.GetRemaining());
    reader.ReadBytes(extra.data(), extra.size());
}

void Prop::Write(BinaryWriter& writer) const
{
    writer.WriteBytes(extra.data(), extra.size());
}

bool Prop::PreLoad(bool inView)
{
    ++preloads;
    lastPreloadInView = inView;
    return true;
}

void Prop::UpdateBoundingBox()
{
    // SetSize only stores the number; the box follows when this runs again. A crate of size 3
    // reaches 3 units each way, 6 across.
    SetRegionBoundingBox(ABBox(m_placement.GetOrigin().GetRegionPosition(), Vec3(m_size, m_size, m_size)), false);
}

void Prop::GetIntersection(Ray const& ray, Intersection& hit, PhysicsSurface, bool) const
{
    // Tests the box alone, whatever surface filter or exactness the caller asks for.
    hit.distance = GetRegionBoundingBox(false).IntersectRay(ray);
    hit.surface = Intersection::kNoSurface;
}

void Prop::OnAddToLevel(Level* level)
{
    Entity::OnAddToLevel(level);
    ++addedToLevel;
}

void Prop::OnRemoveFromLevel(Level* level)
{
    Entity::OnRemoveFromLevel(level);
    ++removedFromLevel;
}

void Prop::OnAddToWorld()
{
    Entity::OnAddToWorld();
    ++addedToWorld;
}

void Prop::OnRemoveFromWorld()
{
    Entity::OnRemoveFromWorld();
    ++removedFromWorld;
}

void Prop::UpdateSelf(int dt)
{
    Entity::UpdateSelf(dt);
    ++updates;
}

// The engine is declared before the world reference, so it exists when MakeWorld is called.
LevelFixture::LevelFixture() : world(*engine.MakeWorld())
{
    RegisterLevelTestClasses();
    ObjectManager::Destroy();
    UniqueIdMap::Destroy();
    ArzWriter writer(true);
    writer.AddRecord("records/level/rock.dbr").String("Class", {"Prop"});
    writer.AddRecord("records/level/tree.dbr").String("Class", {"Prop"}).Float("size", {2.0f});
    writer.AddRecord("records/level/ghost.dbr").String("Class", {"Prop"}).Bool("saved", {false});
    writer.AddRecord("records/level/crate.dbr").String("Class", {"Prop"}).Bool("static", {true}).Float("size", {3.0f});
    writer.AddRecord("records/level/saver.dbr").String("Class", {"SaverProp"});
    writer.AddRecord("records/level/spawned.dbr").String("Class", {"SpawnedProp"});
    writer.AddRecord("records/level/plain.dbr").String("Class", {"Object"});
    // The bytes stay in a member declared before the database, so they outlive it.
    m_databaseBytes = writer.Build();
    m_database.Load(m_databaseBytes.data(), static_cast<uint32_t>(m_databaseBytes.size()));
    engine.SetDatabaseArchive(&m_database);
    int const index = world.AddRegion("levels/test.lvl", IntVec3(0, 0, 0),
                                      ABBox(Vec3(0.0f, 0.0f, 0.0f), Vec3(512.0f, 512.0f, 512.0f)), RegionId());
    region = world.GetRegion(index);
}

LevelFixture::~LevelFixture()
{
    // The world lets go of its objects while the manager still exists; only then are the remaining
    // objects and the manager destroyed.
    world.Unload();
    DestroyAllObjects();
    ObjectManager::Destroy();
    UniqueIdMap::Destroy();
    // The database member is destroyed before the engine, which must not keep a pointer to it.
    engine.SetDatabaseArchive(nullptr);
}

Prop* LevelFixture::NewProp(std::string const& record)
{
    return ObjectManager::Get()->CreateObjectFromFile<Prop>(record, 0, true);
}

void LevelFixture::DestroyAllObjects()
{
    ObjectManager* const objects = ObjectManager::Get();
    mem::vector<Object const*> alive;
    // The list is complete before the first object goes, so the loop does not depend on the
    // manager's contents while they change.
    objects->GetObjectList(alive);
    for (Object const* object : alive)
        objects->DestroyObjectEx(const_cast<Object*>(object), __FILE__, __LINE__);
    objects->DestroyPendingObjects(ObjectManager::kDestroyAll);
}

} // namespace GAME::Test
