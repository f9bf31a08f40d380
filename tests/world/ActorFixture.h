#pragma once

#include "core/IntVec3.h"
#include "core/ObjectManager.h"
#include "core/UniqueIdMap.h"
#include "resources/DatabaseArchive.h"
#include "resources/LoadTable.h"
#include "scene/GraphicsMeshInstance.h"
#include "tests/scene/MeshFixture.h"
#include "tests/support/ArzWriter.h"
#include "tests/support/CollisionMeshWriter.h"
#include "tests/support/ObjectCleanup.h"
#include "world/Actor.h"
#include "world/Level.h"
#include "world/Region.h"
#include "world/World.h"

#include <functional>
#include <string>
#include <vector>

namespace GAME::Test {

// The host's kind of actor the tests place: its record's "static" sets
// IsStatic; it counts its pose adjustments and opens the obstacle calls.
class TestActor final : public Actor
{
    RTTI_DECLARE_CLASS(TestActor)

public:
    ~TestActor() override = default;
    void Load(LoadTable const& table) override
    {
        Actor::Load(table);
        m_static = table.GetBool("static", false);
    }
    bool IsStatic() const override { return m_static; }
    void TweakPose() override { ++tweaks; }
    using Actor::CreatePathObstacles;
    using Actor::RemovePathObstacles;

    int tweaks = 0;

private:
    bool m_static = false;
};

// Registers TestActor with the class registry; any number of calls.
void RegisterActorTestClasses();

// Hit boxes of the box mesh: a body, a "Visibility" box and a head.
inline std::vector<MeshFileHitBox> ActorHitBoxes()
{
    return {{"Body", Vec3(0.5f, 1, 0.5f), Coords::Translation(Vec3(0, 1, 0)), -1},
            {"Visibility", Vec3(1, 1, 1), Coords::Translation(Vec3(0, 1, 0)), -1},
            {"Head", Vec3(0.25f, 0.25f, 0.25f), Coords::Translation(Vec3(0, 2, 0)), -1}};
}

// A world of one region ("levels/test.lvl", half size 512, at `kRegionOffset`)
// with a flat terrain level, the headless graphics engine for meshes, and
// these mesh files: "meshes/box.msh" (box (-1, 0, -1) to (1, 2, 1), the hit
// boxes above, the quad's faces), "meshes/flat.msh" (a box of no height),
// "meshes/crate.msh" (the quad with a collision mesh of two unit squares on
// y = 0 from x = 0 to 2) and "meshes/mirror.msh" (one bone "root" whose frame
// is mirrored in x). Records come from Records; every object goes at the end.
class ActorFixture : public MeshFixture
{
protected:
    static constexpr int kRegionOffset = 2048;

    void SetUp() override
    {
        MeshFixture::SetUp();
        RegisterActorTestClasses();
        DestroyEveryObject();
        UniqueIdMap::Destroy();
        m_world = m_engine.MakeWorld();
        int const index = m_world->AddRegion("levels/test.lvl", IntVec3(kRegionOffset, 0, 0),
                                             ABBox(Vec3(), Vec3(512, 512, 512)), RegionId());
        m_region = m_world->GetRegion(index);
        m_level = new Level(m_region);
        m_level->NewTerrain(64, 64);
        m_region->SetLevel(m_level);

        WriteData("meshes/box.msh",
                  QuadMesh().BoundingBox(Vec3(-1, 0, -1), Vec3(1, 2, 1)).HitBoxes(ActorHitBoxes()).Bytes());
        WriteData("meshes/flat.msh", QuadMesh().BoundingBox(Vec3(-1, 0, -1), Vec3(1, 0, 1)).Bytes());
        WriteData("meshes/crate.msh",
                  QuadMesh().CollisionMesh(MakeCollisionMesh(MakeCollisionMeshStrip(2, 2))).Bytes());
        Coords mirrored = Coords::Identity();
        mirrored.X = Vec3(-1, 0, 0);
        WriteData("meshes/mirror.msh", QuadMesh().Bones({{"root", 0, 0, mirrored}}).Bytes());
    }

    void TearDown() override
    {
        m_world->Unload();
        DestroyEveryObject();
        UniqueIdMap::Destroy();
        m_engine.SetDatabaseArchive(nullptr);
        MeshFixture::TearDown();
    }

    static MeshFileWriter QuadMesh()
    {
        MeshFileWriter writer;
        writer.Vertices(MeshFileLayout(false), QuadVertices()).Faces(QuadFaces(), {WholeFaceSet(2)}).Materials({{}});
        return writer;
    }

    // Makes the database of the records `add` writes (class "TestActor"
    // unless a record names its own).
    void Records(std::function<void(ArzWriter&)> const& add)
    {
        ArzWriter writer(true);
        add(writer);
        m_databaseBytes = writer.Build();
        ASSERT_TRUE(m_database.Load(m_databaseBytes.data(), static_cast<uint32_t>(m_databaseBytes.size())));
        m_engine.SetDatabaseArchive(&m_database);
    }

    // A new actor of the record, its mesh made available.
    TestActor* NewActor(std::string const& record)
    {
        TestActor* actor = ObjectManager::Get()->CreateObjectFromFile<TestActor>(record);
        if (actor != nullptr && actor->GetMeshInstance()->GetMesh() != nullptr)
            actor->GetMeshInstance()->GetMesh()->EnsureAvailable();
        return actor;
    }

    // Placed in the region at the position, facing +z.
    bool Place(Entity* entity, Vec3 const& position)
    {
        return m_world->AddEntity(entity, WorldCoords(m_region, Coords::Translation(position)), false);
    }

    World* m_world = nullptr;
    Region* m_region = nullptr;
    Level* m_level = nullptr;
    std::vector<uint8_t> m_databaseBytes;
    DatabaseArchive m_database;
};

} // namespace GAME::Test
