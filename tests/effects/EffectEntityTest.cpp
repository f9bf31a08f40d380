/*
 * Checks how an effect entity carries a particle effect through its life: loading from a record or
 * effect file, placement in a region, updates, and removal once its effect and decal have ended.
 * Three fixtures give it growing surroundings: a bare object manager, a world with one loaded
 * level, and a started engine with effect files and a record database on disk. In the started
 * engine the tests step a test clock and the entity together by 100 ms, so results can be given as
 * frame counts. Objects are created and destroyed through the object manager, whose queue of
 * pending deletions has to be emptied before the engine or manager goes away.
 */
#include "effects/EffectEntity.h"

#include "effects/Decal.h"
#include "scene/GraphicsMesh.h"
#include "scene/GraphicsMeshInstance.h"
#include "scene/SkeletalPose.h"
#include "tests/support/MeshFileWriter.h"
#include "world/Actor.h"

#include "core/Clock.h"
#include "core/EventManager.h"
#include "core/TestClock.h"
#include "core/WorldCoords.h"
#include "effects/Effect.h"
#include "effects/EffectData.h"
#include "effects/EffectResource.h"
#include "effects/DecalSet.h"
#include "effects/DecalType.h"
#include "effects/EmitterData.h"
#include "platform/ThreadControl.h"
#include "resources/FileSystem.h"
#include "core/IntVec3.h"
#include "core/Intersection.h"
#include "core/ObjectManager.h"
#include "core/Ray.h"
#include "physics/PhysicsSurface.h"
#include "resources/DatabaseArchive.h"
#include "tests/support/ArzWriter.h"
#include "tests/support/EffectFileWriter.h"
#include "tests/support/EmitterDefinition.h"
#include "tests/support/EngineStart.h"
#include "tests/support/FileContents.h"
#include "tests/support/LevelFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/RecordingEngine.h"
#include "tests/support/TextRecordTable.h"
#include "tests/support/TextRecordWriter.h"
#include "world/Level.h"
#include "world/Region.h"
#include "world/World.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace GAME::Test {
namespace {

// Needs no world or level: these tests look at state that the entity holds by itself, or at its
// link to a holder entity.
class EffectEntityTest : public ::testing::Test
{
protected:
    // Dropping the manager first keeps objects left by an earlier test out of this one; the next
    // Get() is then the first use of a fresh manager.
    void SetUp() override { ObjectManager::Destroy(); }
    void TearDown() override
    {
        // Queued objects have to be destroyed while their manager still exists, so this comes
        // before Destroy().
        ObjectManager::Get()->DestroyPendingObjects(ObjectManager::kDestroyAll);
        ObjectManager::Destroy();
    }

    RecordingEngine m_engine;
};

TEST_F(EffectEntityTest, IsAnEntityClassMadeByName)
{
    RTTI_ClassInfo const& info = EffectEntity::GetStaticClassInfo();
    EXPECT_STREQ(info.GetName(), "EffectEntity");
    // Class infos are compared by address, so this holds only if the parent is the one info object
    // that Entity itself returns.
    EXPECT_EQ(info.GetParent(), &Entity::GetStaticClassInfo());
    auto* effect = RegistryCast<EffectEntity>(ObjectManager::Get()->CreateObject("EffectEntity"));
    ASSERT_NE(effect, nullptr);
    EXPECT_NE(RegistryCast<Entity>(effect), nullptr);
    ObjectManager::Get()->DestroyObjectEx(effect, __FILE__, __LINE__);
}

TEST_F(EffectEntityTest, EitherWayOfLeavingMakesItSelfDeleting)
{
    struct Case
    {
        bool selfRemove;
        bool child;
        bool deleting;
    };
    // The two flags are independent and either one is enough: the rows cover every combination,
    // and the expected result is selfRemove or child.
    for (Case const c :
         {Case{false, false, false}, Case{true, false, true}, Case{false, true, true}, Case{true, true, true}}) {
        auto* effect = RegistryCast<EffectEntity>(ObjectManager::Get()->CreateObject("EffectEntity"));
        ASSERT_NE(effect, nullptr);
        effect->SetSelfRemove(c.selfRemove);
        if (c.child)
            effect->MakeSelfDeletingChild();
        EXPECT_EQ(effect->IsSelfDeleting(), c.deleting) << c.selfRemove << c.child;
        // Clearing selfRemove leaves the child flag as the only cause. Row {true, false} therefore
        // drops from true to false, while {true, true} stays true.
        effect->SetSelfRemove(false);
        EXPECT_EQ(effect->IsSelfDeleting(), c.child) << "a self-deleting child stays one";
        EXPECT_TRUE(effect->IsSavedByEditor());
        effect->SetSavedByEditor(false);
        EXPECT_FALSE(effect->IsSavedByEditor());
        ObjectManager::Get()->DestroyObjectEx(effect, __FILE__, __LINE__);
    }
}

TEST_F(EffectEntityTest, AnEntitysIlluminationIsOneEmittingEffectAtItsOffset)
{
    // The database is built in memory, with one record of the wanted class and one of a plain
    // Entity, to show that the record's class decides whether an illumination is made.
    ArzWriter writer(true);
    writer.AddRecord("records/glow.dbr").String("Class", {"EffectEntity"});
    writer.AddRecord("records/rock.dbr").String("Class", {"Entity"});
    std::vector<uint8_t> const bytes = writer.Build();
    DatabaseArchive database;
    ASSERT_TRUE(database.Load(bytes.data(), static_cast<uint32_t>(bytes.size())));
    // The engine gets a pointer to a local variable, so the test has to take it back before it
    // returns; the engine is a fixture member and outlives the database.
    m_engine.SetDatabaseArchive(&database);
    auto* holder = RegistryCast<Entity>(ObjectManager::Get()->CreateObject("Entity"));
    ASSERT_NE(holder, nullptr);

    // A record of another class makes no illumination.
    holder->AttachIllumination("records/rock.dbr", Vec3());
    EXPECT_EQ(holder->GetIllumination(), nullptr);

    holder->AttachIllumination("records/glow.dbr", Vec3(0.0f, 2.0f, 0.0f));
    EffectEntity* illumination = holder->GetIllumination();
    ASSERT_NE(illumination, nullptr);
    EXPECT_TRUE(illumination->IsEmitting());
    // The holder counts the illumination among its ordinary attached entities, so it appears at
    // index 0 as well as through GetIllumination().
    EXPECT_EQ(holder->GetNumAttachedEntities(), 1);
    EXPECT_EQ(holder->GetAttachedEntity(0), illumination);
    EXPECT_EQ(illumination->GetAttachOffset().origin.y, 2.0f);
    // A second one is not made while the first is there.
    holder->AttachIllumination("records/glow.dbr", Vec3());
    EXPECT_EQ(holder->GetIllumination(), illumination);

    holder->DetachIllumination();
    EXPECT_EQ(holder->GetIllumination(), nullptr);
    EXPECT_EQ(holder->GetAttachedEntity(0), nullptr);
    // A repeated detach finds no illumination and has to return without needing one.
    holder->DetachIllumination();
    ObjectManager::Get()->DestroyObjectEx(holder, __FILE__, __LINE__);
    // Objects waiting for deletion are destroyed here while the database is still set; only then
    // is the engine's pointer to it cleared.
    ObjectManager::Get()->DestroyPendingObjects(ObjectManager::kDestroyAll);
    m_engine.SetDatabaseArchive(nullptr);
}

TEST_F(EffectEntityTest, EmittingIsOnUntilStopped)
{
    auto* effect = RegistryCast<EffectEntity>(ObjectManager::Get()->CreateObject("EffectEntity"));
    ASSERT_NE(effect, nullptr);
    EXPECT_TRUE(effect->IsEmitting());
    // StopEmitting and StartEmitting are called with no effect built, so the flag must be kept by
    // the entity itself. TheEffectIsBuiltLazilyOnceTheResourceIsLoaded shows it being handed on
    // later.
    effect->StopEmitting();
    EXPECT_FALSE(effect->IsEmitting());
    effect->StartEmitting();
    EXPECT_TRUE(effect->IsEmitting());
    ObjectManager::Get()->DestroyObjectEx(effect, __FILE__, __LINE__);
}

// The record's keys, loaded into an entity made by class name.
EffectEntity* MakeLoaded(std::vector<std::pair<std::string, std::string>> const& fields)
{
    // Goes through the class registry, as the game's own record loading names classes by string. A
    // null result is passed on for the caller's ASSERT_NE to report.
    auto* entity = RegistryCast<EffectEntity>(ObjectManager::Get()->CreateObject("EffectEntity"));
    if (entity == nullptr)
        return nullptr;
    TextRecordWriter writer;
    for (auto const& [name, value] : fields)
        writer.Field(name, value);
    // The table is built after the last field is written, and Load runs once over the finished
    // record.
    TextRecordTable const table(writer);
    entity->Load(table.Table());
    return entity;
}

// Receives camera-shake events.
class ShakeCatcher : public EventHandlerInterface
{
public:
    // Registration lasts exactly as long as the object, so the event manager holds no pointer to a
    // catcher that has gone out of scope at the end of a test.
    ShakeCatcher() { EventManager::Get()->Register(CameraShakeEvent::kKind, this); }
    ~ShakeCatcher() override { EventManager::Get()->UnRegister(CameraShakeEvent::kKind, this); }
    void HandleEvent(GameEvent const* event) override
    {
        // The cast is unchecked and is right because the catcher registers for this one event
        // kind. The event is copied, since the sender's object need not outlive the call.
        shakes.push_back(*static_cast<CameraShakeEvent const*>(event));
    }
    char const* GetHandlerTypeName() const override { return "ShakeCatcher"; }

    std::vector<CameraShakeEvent> shakes;
};

// Effect entities placed in the region of a world whose level is loaded.
class EffectEntityPlacedTest : public ::testing::Test
{
protected:
    // The terrain is made before the level is handed to the region, so the region receives a
    // complete level. The test does not delete the level afterwards.
    EffectEntityPlacedTest()
    {
        Level* level = new Level(m_fixture.region);
        level->NewTerrain(65, 65);
        m_fixture.region->SetLevel(level);
    }
    // PicksOnlyInTheWorldEditor ends with editor mode switched on. This body runs before the
    // fixture members are destroyed, so their clean-up happens in normal mode.
    ~EffectEntityPlacedTest() override { m_fixture.engine.SetEditorMode(false); }

    bool Place(EffectEntity* entity, Vec3 const& position)
    {
        return m_fixture.world.AddEntity(entity, WorldCoords(m_fixture.region, Coords::Translation(position)), false);
    }

    // Must stay declared before m_engine, which is a reference into it: members are initialised in
    // declaration order.
    LevelFixture m_fixture;
    RecordingEngine& m_engine = m_fixture.engine;
};

TEST_F(EffectEntityTest, RecordKeysSetTheBoneFlagsOnlyForExactTypeNames)
{
    struct Case
    {
        char const* type;
        bool allBones;
        bool boneEmission;
    };
    // Each entity starts from AllBones, so that an ignored name shows.
    Case const cases[] = {
        {"Standard", false, false}, {"", false, false},       {"BoneList", false, true},
        {"AllBones", true, true},   {"bonelist", true, true}, {"Sparks", true, true},
    };
    // Each entity is loaded twice. The first record sets both flags; the second then either
    // changes them or leaves them alone. "Standard" and an empty name clear both, "BoneList" keeps
    // emission but clears all-bones, while "bonelist" and "Sparks" match nothing and leave true,
    // true.
    for (Case const& c : cases) {
        EffectEntity* entity = MakeLoaded({{"emitterType", "AllBones"}});
        ASSERT_NE(entity, nullptr);
        TextRecordWriter writer;
        writer.Field("emitterType", c.type)
            .Field("Anchored", "1")
            .Field("localOrientFix", "1")
            .Field("boneList", "Bip01 Head;Bip01 Hand")
            .Field("canBeSoft", "1")
            .Field("cameraShakeDuration", "0.5")
            .Field("cameraShakeAmplitude", "3");
        TextRecordTable const table(writer);
        entity->Load(table.Table());
        EXPECT_EQ(entity->IsAllBones(), c.allBones) << c.type;
        EXPECT_EQ(entity->IsBoneEmission(), c.boneEmission) << c.type;
        EXPECT_TRUE(entity->IsAnchored());
        EXPECT_TRUE(entity->GetLocalOrientFix());
        EXPECT_TRUE(entity->GetCanBeSoft());
        // The bone list is one string split at the semicolon, so "Bip01 Head;Bip01 Hand" gives two
        // names and the space inside each name is kept.
        ASSERT_EQ(entity->GetBoneNames().size(), 2u);
        EXPECT_EQ(entity->GetBoneNames()[1], "Bip01 Hand");
        EXPECT_FLOAT_EQ(entity->GetCameraShakeDuration(), 0.5f);
        EXPECT_FLOAT_EQ(entity->GetCameraShakeAmplitude(), 3.0f);
        EXPECT_EQ(entity->GetEffectResource(), nullptr) << "no effect file";
        ObjectManager::Get()->DestroyObjectEx(entity, __FILE__, __LINE__);
    }
}

TEST_F(EffectEntityPlacedTest, CameraShakeGoesOutOnceWhenTheEntityHasARegion)
{
    ShakeCatcher catcher;
    EffectEntity* entity = MakeLoaded({{"cameraShakeDuration", "0.5"}, {"cameraShakeAmplitude", "2"}});
    ASSERT_NE(entity, nullptr);
    // An entity without a region has no position to send, so this update must keep the shake
    // pending rather than use it up.
    entity->Update(16);
    EXPECT_TRUE(catcher.shakes.empty()) << "nowhere yet";
    ASSERT_TRUE(Place(entity, Vec3(11, 2, 13)));
    entity->Update(16);
    entity->Update(16);
    // Placement and two further updates together give one event, not one per update.
    ASSERT_EQ(catcher.shakes.size(), 1u);
    CameraShakeEvent const& shake = catcher.shakes[0];
    EXPECT_EQ(shake.kind, 7u);
    // The record gives seconds and the event carries milliseconds: 0.5 becomes 500. The amplitude
    // passes through unchanged.
    EXPECT_FLOAT_EQ(shake.duration, 500.0f);
    EXPECT_FLOAT_EQ(shake.amplitude, 2.0f);
    EXPECT_EQ(shake.position.GetRegion(), m_fixture.region);
    EXPECT_EQ(shake.position.GetRegionPosition(), Vec3(11, 2, 13));
    // The entity's own duration is back at zero after sending, so later updates have no shake left
    // to send.
    EXPECT_EQ(entity->GetCameraShakeDuration(), 0.0f);
    // Without an effect resource there is nothing to wait for.
    EXPECT_TRUE(entity->IsEffectComplete());
}

TEST_F(EffectEntityPlacedTest, SegmentsBecomeBonesAndTheBoxStartsAroundTheEntity)
{
    auto* entity = RegistryCast<EffectEntity>(ObjectManager::Get()->CreateObject("EffectEntity"));
    ASSERT_NE(entity, nullptr);
    ASSERT_TRUE(Place(entity, Vec3(14, 5, 16)));
    // With no effect there is nothing to measure, so the box falls back to half-extents of 1
    // around the entity's position. PicksOnlyInTheWorldEditor relies on the same box.
    entity->UpdateBoundingBox();
    EXPECT_EQ(entity->GetRegionBoundingBox(false), ABBox(Vec3(14, 5, 16), Vec3(1, 1, 1)));

    mem::vector<SimpleSeg> segments(2);
    // A segment of no length. Its end is moved by 0.001 on each axis, so the bone's length is
    // 0.001 times the square root of 3, about 0.00173, rather than zero.
    segments[0] = {Vec3(0, 0, 0), Vec3(0, 0, 0)};
    // A 3-4-5 triangle, so the expected length is exactly 5. It is marked inactive to show that
    // flags are matched to segments by index and that inactive ones are still kept in the list.
    segments[1] = {Vec3(0, 0, 0), Vec3(3, 4, 0)};
    mem::vector<bool> const active = {true, false};
    entity->SetDynamicLines(segments, active);
    EXPECT_TRUE(entity->HasDynamicLines());
    mem::vector<EmitterBone> const& bones = entity->GetBoneList();
    ASSERT_EQ(bones.size(), 2u);
    EXPECT_EQ(bones[0].secondPoint, Vec3(0.001f, 0.001f, 0.001f));
    EXPECT_NEAR(bones[0].length, 0.0017320508f, 1e-9f);
    EXPECT_TRUE(bones[0].active);
    EXPECT_FLOAT_EQ(bones[1].length, 5.0f);
    EXPECT_FALSE(bones[1].active);
    EXPECT_EQ(bones[1].firstPoint, Vec3(0, 0, 0));
}

TEST_F(EffectEntityPlacedTest, AddToWorldPlacesOnceAndAlwaysSetsSelfRemoval)
{
    auto* entity = RegistryCast<EffectEntity>(ObjectManager::Get()->CreateObject("EffectEntity"));
    ASSERT_NE(entity, nullptr);
    // Coordinates without a region cannot place the entity, yet the self-removal argument still
    // takes effect.
    entity->AddToWorld(WorldCoords(), true);
    EXPECT_EQ(entity->GetRegion(), nullptr);
    EXPECT_TRUE(entity->IsSelfDeleting());
    // The first call with a region places the entity, and passing false clears the flag that the
    // failed call had set.
    entity->AddToWorld(WorldCoords(m_fixture.region, Coords::Translation(Vec3(30, 0, 30))), false);
    EXPECT_EQ(entity->GetRegion(), m_fixture.region);
    EXPECT_FALSE(entity->IsSelfDeleting());
    // Once the entity has a region the new position is ignored, so it stays at 30 rather than 40;
    // the flag is still taken from this call.
    entity->AddToWorld(WorldCoords(m_fixture.region, Coords::Translation(Vec3(40, 0, 40))), true);
    EXPECT_EQ(entity->GetCoords().GetOrigin().GetRegionPosition(), Vec3(30, 0, 30)) << "already placed";
    EXPECT_TRUE(entity->IsSelfDeleting());
}

TEST_F(EffectEntityPlacedTest, PicksOnlyInTheWorldEditor)
{
    auto* entity = RegistryCast<EffectEntity>(ObjectManager::Get()->CreateObject("EffectEntity"));
    ASSERT_NE(entity, nullptr);
    ASSERT_TRUE(Place(entity, Vec3(10, 0, 20)));
    struct Case
    {
        bool editor;
        uint32_t filter;
        Ray ray;
        float distance;
    };
    // An Intersection that nothing has hit keeps an infinite distance, so a miss can be compared
    // for equality just like a hit.
    float const miss = std::numeric_limits<float>::infinity();
    // The entity at (10, 0, 20) has a box of half-extent 1, whose near face is at z = 19. A ray
    // from z = 10 along +z enters it after 9, one starting inside reports 0, and one pointing away
    // misses. Outside the editor, or with a filter of 0, the ray that would hit also misses.
    Case const cases[] = {
        {false, 1, Ray(Vec3(10, 0, 10), Vec3(0, 0, 1)), miss}, {true, 0, Ray(Vec3(10, 0, 10), Vec3(0, 0, 1)), miss},
        {true, 1, Ray(Vec3(10, 0, 10), Vec3(0, 0, 1)), 9.0f},  {true, 1, Ray(Vec3(10, 0.5f, 20), Vec3(1, 0, 0)), 0.0f},
        {true, 1, Ray(Vec3(10, 0, 10), Vec3(0, 0, -1)), miss},
    };
    for (Case const& c : cases) {
        m_engine.SetEditorMode(c.editor);
        Intersection hit;
        entity->GetIntersection(c.ray, hit, static_cast<PhysicsSurface>(c.filter), false);
        EXPECT_EQ(hit.distance, c.distance);
        if (std::isfinite(c.distance)) {
            EXPECT_EQ(hit.surface, 0u);
        }
    }
}

// Effect entities of a started engine, whose effect resource manager loads
// "effects/puff.pfx": one still emitter, 80 particles a second living 0.2 s,
// that stops emitting after 0.3 s.
class EffectEntityEngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Saved before the engine starts and put back in TearDown, so that a change to this
        // thread's processors during start-up does not reach later tests.
        m_affinity = GetCurrentThreadProcessors();
        EffectData effect;
        auto* emitter = new EmitterData();
        MakeStillEmitter(*emitter, 80.0f, 0.2f);
        emitter->SetTextureName("");
        // The length of this curve is what ends the emission: with a domain of 0.3 the emitter
        // runs for 0.3 s.
        emitter->GetCurve(EmitterData::emissionRadius).SetDomain(0.3f);
        // The effect takes the emitter over; it is not deleted here.
        effect.AddEmitterData(emitter);
        std::filesystem::create_directories(m_dir.File("effects"));
        // Has to be written before DropDecalLoad below changes the same effect object, or puff.pfx
        // would leave decals too.
        ASSERT_TRUE(WriteFileContents(m_dir.File("effects/puff.pfx"), EffectFileBytes(effect)));
        // The same, leaving a burn mark where each particle dies.
        effect.DropDecalLoad(0, "records/fx/burn.dbr");
        ASSERT_TRUE(WriteFileContents(m_dir.File("effects/scorch.pfx"), EffectFileBytes(effect)));
        ArzWriter records(true);
        records.AddRecord("records/fx/burn.dbr")
            .String("Class", {"DecalType"})
            .Float("width", {1.0f})
            .Float("height", {1.0f});
        // Scorch marks an effect entity carries: one that fades after 1 s,
        // one with no life.
        records.AddRecord("records/fx/scorchmark.dbr").String("Class", {"Decal"}).Float("life", {1.0f});
        records.AddRecord("records/fx/lastingmark.dbr").String("Class", {"Decal"});
        std::filesystem::create_directories(m_dir.File("database"));
        // The database, like the effect files, has to be on disk before InitializeEngine below
        // starts the engine that reads it.
        ASSERT_TRUE(records.WriteFile(m_dir.File("database/database.arz")));
        m_fileSystem.AddSource(FileSystem::PARTITION_MAIN, m_dir.Path().string().c_str(), nullptr, false, false, false);
        SetEnginePaths(m_engine, m_dir.Path().string(), m_dir.Path().string());
        InitializeEngine(m_engine, &m_fileSystem);
        World* world = m_engine.GetWorld();
        ASSERT_NE(world, nullptr);
        int const index = world->AddRegion("levels/effects.lvl", IntVec3(0, 0, 0),
                                           ABBox(Vec3(), Vec3(512.0f, 512.0f, 512.0f)), RegionId());
        m_region = world->GetRegion(index);
        Level* level = new Level(m_region);
        level->NewTerrain(65, 65);
        m_region->SetLevel(level);
        // Samples the clock once after the slow set-up, so the first Frame() measures its 100 ms
        // from here.
        UpdateTime();
    }
    // The order matters: the world lets go of its entities, queued objects are destroyed, and only
    // then does the engine they use shut down.
    void TearDown() override
    {
        m_engine.GetWorld()->Unload();
        ObjectManager::Get()->DestroyPendingObjects(ObjectManager::kDestroyAll);
        m_engine.Shutdown();
        SetCurrentThreadProcessors(m_affinity);
    }

    EffectEntity* Make() { return RegistryCast<EffectEntity>(ObjectManager::Get()->CreateObject("EffectEntity")); }
    // Adding the entity to the world also gives it its first update, which is why tests can look
    // at the effect or an attached decal straight after this call.
    bool Place(EffectEntity* entity)
    {
        return m_engine.GetWorld()->AddEntity(entity, WorldCoords(m_region, Coords::Translation(Vec3(20, 0, 20))),
                                              false);
    }
    // The global clock and the time passed to Update move by the same 100 ms, so code that reads
    // either one sees the same frame.
    void Frame(Entity* entity)
    {
        m_clock.AdvanceMilliseconds(100);
        UpdateTime();
        entity->Update(100);
    }

    ProcessorSet m_affinity;
    // Declared before the file system and the engine, so the folder is removed after both have
    // been destroyed.
    TempDir m_dir;
    FileSystem m_fileSystem;
    RecordingEngine m_engine;
    TestClock m_clock;
    Region* m_region = nullptr;
};

TEST_F(EffectEntityEngineTest, SelfRemovingEntityLeavesOnceItsEffectIsComplete)
{
    EffectEntity* entity = Make();
    ASSERT_NE(entity, nullptr);
    // The file was written as effects/puff.pfx; the capitals and backslash show that the name is
    // normalised before the lookup.
    entity->Load("Effects\\Puff.pfx");
    ASSERT_NE(entity->GetEffectResource(), nullptr);
    entity->SetSelfRemove(true);
    ASSERT_TRUE(Place(entity));
    ASSERT_NE(entity->GetEffect(), nullptr) << "built by the first update";
    ASSERT_EQ(entity->GetEffect()->GetNumEmitters(), 1);
    Frame(entity);
    // 80 particles a second over 0.1 s would be 8 at full quality. The engine's quality setting
    // scales that, so the check asks for more than none instead of an exact number.
    EXPECT_GT(entity->GetNumParticles(), 0u) << "8 times the engine's effect quality";
    EXPECT_TRUE(entity->HasActiveParticles());
    // The box is the effect's, around the entity.
    EXPECT_NEAR(entity->GetRegionBoundingBox(false).center.x, 20.0f, 0.1f);

    int frames = 0;
    // The limit of 20 ends the loop if the entity never leaves. An entity on the deleted list is
    // queued, not yet freed, so it can still be asked for its region below.
    while (!ObjectManager::Get()->IsObjectOnDeletedList(entity) && frames < 20) {
        Frame(entity);
        ++frames;
    }
    EXPECT_TRUE(ObjectManager::Get()->IsObjectOnDeletedList(entity));
    // Emission ends at 0.3 s; the last particles, born at 0.2 s, die 0.2 s
    // later.
    EXPECT_EQ(frames, 2);
    EXPECT_EQ(entity->GetRegion(), nullptr) << "out of the world";
}

TEST_F(EffectEntityEngineTest, TheEffectIsBuiltLazilyOnceTheResourceIsLoaded)
{
    EffectEntity* entity = Make();
    ASSERT_NE(entity, nullptr);
    ASSERT_TRUE(Place(entity));
    EXPECT_EQ(entity->GetEffect(), nullptr) << "nothing to build from";
    // Called while there is no effect, so the entity has to remember the state and give it to the
    // effect it builds later.
    entity->StopEmitting();
    entity->Load("effects/puff.pfx");
    // Finishes the load on the spot. Without it, whether the next frame could build the effect
    // would depend on how far the loader had got.
    entity->GetEffectResource()->EnsureAvailable();
    Frame(entity);
    ASSERT_NE(entity->GetEffect(), nullptr);
    EXPECT_EQ(entity->GetNumParticles(), 0u) << "built stopped, as the entity is";
    entity->StartEmitting();
    Frame(entity);
    EXPECT_GT(entity->GetNumParticles(), 0u);

    // A beam's segments reach the effect at every update.
    mem::vector<SimpleSeg> const segments = {{Vec3(0, 0, 0), Vec3(2, 0, 0)}};
    // One active segment from 0 to 2 along x. The entity only stores it; the frame that follows
    // passes it on to the effect, where it shows as a bone of length 2.
    entity->SetDynamicLines(segments, {true});
    Frame(entity);
    ASSERT_EQ(entity->GetEffect()->GetBoneList().size(), 1u);
    EXPECT_FLOAT_EQ(entity->GetEffect()->GetBoneList()[0].length, 2.0f);
}

TEST_F(EffectEntityEngineTest, AnchoredWithoutAnchorsOrParentItHandsItsOwnPositionAsBoth)
{
    auto* entity = Make();
    ASSERT_NE(entity, nullptr);
    TextRecordWriter writer;
    writer.Field("effectFile", "effects/puff.pfx").Field("Anchored", "1");
    TextRecordTable const table(writer);
    entity->Load(table.Table());
    ASSERT_NE(entity->GetEffectResource(), nullptr);
    ASSERT_TRUE(Place(entity));
    // Two frames bring the effect to 0.2 s, inside its 0.3 s of emission, so there are live
    // particles whose position can be checked.
    Frame(entity);
    Frame(entity);
    Emitter const* emitter = entity->GetEffect()->GetEmitter(0);
    // Both anchors at the entity: the distance counts as 0.1.
    EXPECT_FLOAT_EQ(emitter->GetAnchorDistance(), 0.1f);
    ASSERT_GT(emitter->GetNumParticles(), 0u);
    // The emitter is a still one, so a particle's position shows where it was born: at the entity,
    // 20 along both x and z.
    Vec3 const p = emitter->GetParticles()[0].position;
    EXPECT_NEAR(p.x, 20.0f, 0.02f);
    EXPECT_NEAR(p.z, 20.0f, 0.02f);
}

TEST_F(EffectEntityEngineTest, DyingParticlesLeaveDecalsOnTheGround)
{
    EffectEntity* entity = Make();
    ASSERT_NE(entity, nullptr);
    entity->Load("effects/scorch.pfx");
    ASSERT_TRUE(Place(entity));
    Emitter const* emitter = entity->GetEffect()->GetEmitter(0);
    ASSERT_NE(emitter->GetDropDecalType(), nullptr);
    // Particles live 0.2 s, so by the end of four frames, 0.4 s, the earliest ones have died and
    // left their marks in the level's decal set.
    for (int frame = 0; frame < 4; ++frame)
        Frame(entity);
    DecalSet const& decals = m_region->GetLevelPtr()->GetDecalSet();
    ASSERT_GT(decals.GetNumDecals(), 0u);
    Vec3 const origin = decals.GetDecal(0).origin;
    EXPECT_NEAR(origin.x, 20.0f, 0.05f);
    EXPECT_NEAR(origin.z, 20.0f, 0.05f);
    // Flat ground: the decal lies flat, its up axis the ground's normal.
    EXPECT_NEAR(decals.GetDecal(0).upAxis.y, 1.0f, 1e-4f);
}

TEST_F(EffectEntityEngineTest, ScaleReachesTheEffectAtReLoadAndEffectScaleAtOnce)
{
    EffectEntity* entity = Make();
    ASSERT_NE(entity, nullptr);
    entity->Load("effects/puff.pfx");
    ASSERT_TRUE(entity->GetEffect() == nullptr);
    ASSERT_TRUE(Place(entity));
    // The particles' size is the curve's 2 times the emitter's scale; the
    // effect restarts each time, as it finishes after 0.3 s.
    auto newestSize = [this, entity] {
        // Starts the effect afresh, so the frame that follows falls inside the 0.3 s of emission
        // however many measurements came before.
        entity->Reset();
        Frame(entity);
        Emitter const* emitter = entity->GetEffect()->GetEmitter(0);
        // The last entry is taken as the newest particle. With no particles the result is 0, which
        // fails the comparison instead of reading outside the array.
        return emitter->GetNumParticles() > 0 ? emitter->GetParticles()[emitter->GetNumParticles() - 1].size : 0.0f;
    };
    EXPECT_FLOAT_EQ(newestSize(), 2.0f);
    entity->SetScale(2.0f);
    EXPECT_FLOAT_EQ(newestSize(), 2.0f) << "not before ReLoad";
    // Sets the live effect's scale directly: 2 times 3 gives 6. The entity's own scale of 2 is
    // left alone, as GetScale() shows below.
    entity->SetEffectScale(3.0f);
    EXPECT_FLOAT_EQ(newestSize(), 6.0f);
    EXPECT_EQ(entity->GetScale(), 2.0f);
    // Applies the entity's scale in place of the effect scale rather than on top of it: the size
    // becomes 2 times 2, or 4, not 12.
    entity->ReLoad();
    EXPECT_FLOAT_EQ(newestSize(), 4.0f);
}

// An entity loaded from a record naming the puff effect and that decal.
EffectEntity* MakeWithDecal(char const* decalRecord)
{
    return MakeLoaded({{"effectFile", "effects/puff.pfx"}, {"decal", decalRecord}});
}

TEST_F(EffectEntityEngineTest, TheRecordsDecalIsMadeDynamicAndAttachedAtTheFirstUpdate)
{
    struct Case
    {
        char const* record;
        bool editor;
        bool made;
        char const* logged;
    };
    // A decal is made only from an existing record of class Decal, outside the editor. The last
    // row names a record that exists but is a DecalType, so it is refused with a log message.
    Case const cases[] = {
        {"records/fx/scorchmark.dbr", false, true, nullptr},
        {"records/fx/scorchmark.dbr", true, false, nullptr},
        {"", false, false, nullptr},
        {"records/fx/missing.dbr", false, false, nullptr},
        {"records/fx/burn.dbr", false, false,
         "Attempt to CreateObjectFromFile 'records/fx/burn.dbr', requested class Decal, object was class DecalType"},
    };
    for (Case const& c : cases) {
        // Editor mode is on just while the entity loads, because that is when the decal is made or
        // left out; the rest of the loop runs in normal mode.
        m_engine.SetEditorMode(c.editor);
        EffectEntity* entity = MakeWithDecal(c.record);
        m_engine.SetEditorMode(false);
        ASSERT_NE(entity, nullptr);
        Decal* decal = entity->GetDecal();
        EXPECT_EQ(decal != nullptr, c.made) << c.record << c.editor;
        if (c.logged != nullptr) {
            EXPECT_TRUE(m_engine.Logged(c.logged));
        }
        if (decal == nullptr) {
            ObjectManager::Get()->DestroyObjectEx(entity, __FILE__, __LINE__);
            continue;
        }
        EXPECT_TRUE(decal->IsDynamic());
        EXPECT_FALSE(decal->IsSavedByEditor());
        EXPECT_FALSE(entity->IsDecalAttached());
        // An entity with the same effect but no decal gives the base figure, so the difference in
        // memory must be exactly the decal's own usage.
        EffectEntity* bare = Make();
        ASSERT_NE(bare, nullptr);
        bare->Load("effects/puff.pfx");
        EXPECT_EQ(entity->CalculateAllocatedMemory(), bare->CalculateAllocatedMemory() + decal->CalculateMemoryUsage());
        ObjectManager::Get()->DestroyObjectEx(bare, __FILE__, __LINE__);

        // Until now the decal was only held by the entity. The update that comes with placement
        // attaches it, making it a child at the entity's position.
        ASSERT_TRUE(Place(entity));
        EXPECT_TRUE(entity->IsDecalAttached());
        EXPECT_EQ(decal->GetParent(), entity);
        ASSERT_EQ(entity->GetNumAttachedEntities(), 1);
        EXPECT_EQ(entity->GetAttachedEntity(0), decal);
        EXPECT_NEAR(decal->GetCoords().GetOrigin().GetRegionPosition().x, 20.0f, 1e-4f) << "at the entity";
        // Only the entity is updated here, so any age the decal gains must have come through its
        // parent.
        Frame(entity);
        EXPECT_GT(decal->GetAge(), 0) << "ages as the entity's child";
    }
}

TEST_F(EffectEntityEngineTest, ADecalGoesWithTheEntityWhetherAttachedOrNot)
{
    for (bool const placed : {false, true}) {
        EffectEntity* entity = MakeWithDecal("records/fx/scorchmark.dbr");
        ASSERT_NE(entity, nullptr);
        ASSERT_NE(entity->GetDecal(), nullptr);
        // The id is kept because the decal's pointer is no longer valid once it has been
        // destroyed; looking up the id afterwards is still possible.
        uint32_t const decalId = entity->GetDecal()->GetObjectId();
        // Placing the entity attaches the decal as a child. Unplaced, the entity merely holds it,
        // and has to destroy it without help from the attachment.
        if (placed) {
            ASSERT_TRUE(Place(entity));
            m_engine.GetWorld()->RemoveEntity(entity, true);
        }
        ObjectManager::Get()->DestroyObjectEx(entity, __FILE__, __LINE__);
        // Carries out queued deletions first, so that the lookup by id tells whether the decal is
        // really gone.
        ObjectManager::Get()->DestroyPendingObjects(ObjectManager::kDestroyAll);
        EXPECT_EQ(ObjectManager::Get()->GetObject(decalId), nullptr) << placed;
    }
}

TEST_F(EffectEntityEngineTest, SelfRemovalWaitsForTheDecal)
{
    struct Case
    {
        char const* decal;
        int framesToLeave; // -1: never
    };
    // The puff alone leaves at the third frame. The scorch mark's life of 1 s
    // ends in the tenth frame; children update after their parent, so the
    // entity sees the end in the eleventh.
    for (Case const c : {Case{"", 3}, Case{"records/fx/scorchmark.dbr", 11}, Case{"records/fx/lastingmark.dbr", -1}}) {
        EffectEntity* entity = MakeWithDecal(c.decal);
        ASSERT_NE(entity, nullptr);
        entity->SetSelfRemove(true);
        ASSERT_TRUE(Place(entity));
        int frames = 0;
        // The limit of 30 lies well past the longest expected wait of 11 frames, so reaching it
        // stands for never leaving.
        while (!ObjectManager::Get()->IsObjectOnDeletedList(entity) && frames < 30) {
            Frame(entity);
            ++frames;
        }
        if (c.framesToLeave < 0) {
            EXPECT_FALSE(ObjectManager::Get()->IsObjectOnDeletedList(entity)) << "a decal with no life never ends";
            // The effect itself has finished, which shows that the lasting decal alone keeps the
            // entity in the world.
            EXPECT_TRUE(entity->IsEffectComplete());
            // This entity did not remove itself, so the test has to take it out and destroy it.
            m_engine.GetWorld()->RemoveEntity(entity, true);
            ObjectManager::Get()->DestroyObjectEx(entity, __FILE__, __LINE__);
        } else {
            EXPECT_EQ(frames, c.framesToLeave) << c.decal;
            EXPECT_EQ(entity->GetRegion(), nullptr);
        }
        // Empties the deleted list between rows, so the next entity's check does not start with
        // pointers from this one.
        ObjectManager::Get()->DestroyPendingObjects(ObjectManager::kDestroyAll);
    }
}

TEST_F(EffectEntityEngineTest, BoneEmissionFollowsTheParentActorsPose)
{
    // root at the origin, "arm" 2 up from it and "hand" 3 along z from the arm.
    MeshFileWriter mesh;
    mesh.Bones({{"root", 1, 1, Coords::Identity()},
                {"arm", 2, 1, Coords::Translation(Vec3(0, 2, 0))},
                {"hand", 0, 0, Coords::Translation(Vec3(0, 0, 3))}});
    std::filesystem::create_directories(m_dir.File("meshes"));
    ASSERT_TRUE(WriteFileContents(m_dir.File("meshes/arm.msh"), mesh.Bytes()));
    auto* actor = RegistryCast<Actor>(ObjectManager::Get()->CreateObject("Actor"));
    ASSERT_NE(actor, nullptr);
    actor->SetMesh("meshes/arm.msh");
    ASSERT_NE(actor->GetMeshInstance(), nullptr);
    GraphicsMesh const* graphicsMesh = actor->GetMeshInstance()->GetMesh();
    ASSERT_NE(graphicsMesh, nullptr);
    // The bones are known only after the mesh has loaded, so this has to come before the count is
    // checked and the pose is used.
    graphicsMesh->EnsureAvailable();
    ASSERT_EQ(graphicsMesh->GetNumBones(), 3u);
    // The arm lifted 5 more.
    SkeletalPose pose;
    pose.SetBoneCoords(Name::Create("arm"), Coords::Translation(Vec3(0, 5, 0)));
    // The pose adds to the arm's rest offset: 2 plus 5 puts it 7 above the root. The hand keeps
    // its offset of 3 along z from the arm.
    actor->SetPose(pose);
    ASSERT_TRUE(
        m_engine.GetWorld()->AddEntity(actor, WorldCoords(m_region, Coords::Translation(Vec3(20, 0, 20))), false));

    struct Case
    {
        char const* type;
        char const* names;
        std::vector<float> lengths; // of the segments in order
    };
    // Each segment joins a bone to its parent. "AllBones" gives arm to root, 7, and hand to arm,
    // 3; the root has no parent and adds nothing. In the list, "hand" gives 3, while the unknown
    // name and the root give none. "Standard" ignores its list.
    Case const cases[] = {
        {"AllBones", "", {7.0f, 3.0f}},
        {"BoneList", "hand;nothing;root", {3.0f}},
        {"Standard", "hand", {}},
    };
    for (Case const& c : cases) {
        TextRecordWriter writer;
        writer.Field("effectFile", "effects/puff.pfx").Field("emitterType", c.type).Field("boneList", c.names);
        TextRecordTable const table(writer);
        EffectEntity* entity = Make();
        ASSERT_NE(entity, nullptr);
        entity->Load(table.Table());
        actor->Attach(entity, Coords::Identity(), Name::noName, false, true);
        // Only the actor is updated; the entity is its child and gets its updates, and the pose's
        // segments, through it.
        Frame(actor);
        Frame(actor);
        ASSERT_NE(entity->GetEffect(), nullptr);
        mem::vector<EmitterBone> const& bones = entity->GetEffect()->GetBoneList();
        ASSERT_EQ(bones.size(), c.lengths.size()) << c.type;
        for (size_t i = 0; i < bones.size(); ++i) {
            EXPECT_FLOAT_EQ(bones[i].length, c.lengths[i]) << c.type << i;
            EXPECT_TRUE(bones[i].active);
        }
        if (!bones.empty()) {
            // The last segment runs from the hand to the posed arm.
            EXPECT_NEAR(bones.back().firstPoint.y, 7.0f, 1e-4f);
            EXPECT_NEAR(bones.back().firstPoint.z, 3.0f, 1e-4f);
            EXPECT_NEAR(bones.back().secondPoint.y, 7.0f, 1e-4f);
            EXPECT_NEAR(bones.back().secondPoint.z, 0.0f, 1e-4f);
        }
        // The same actor serves every row, so the entity is detached before it is destroyed and
        // the actor is left with no child from the previous row.
        actor->Detach(entity);
        ObjectManager::Get()->DestroyObjectEx(entity, __FILE__, __LINE__);
    }
    m_engine.GetWorld()->RemoveEntity(actor, true);
    ObjectManager::Get()->DestroyObjectEx(actor, __FILE__, __LINE__);
}

} // namespace
} // namespace GAME::Test
