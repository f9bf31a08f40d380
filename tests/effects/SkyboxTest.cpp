/*
 * Checks how a sky reads its mesh, texture, shader and scale from a database record, and how it
 * adds its mesh to a scene. The fixture builds a small archive in memory and hands it to the
 * engine before any sky is created, since the constructor takes only a record name. A sky without
 * a mesh, whether the key or the whole record is missing, stays valid and adds nothing.
 */
#include "effects/Skybox.h"

#include "core/Coords.h"
#include "resources/DatabaseArchive.h"
#include "scene/GraphicsMeshInstance.h"
#include "scene/GraphicsScene.h"
#include "tests/support/ArzWriter.h"
#include "tests/support/RecordingEngine.h"

#include <gtest/gtest.h>

#include <vector>

namespace GAME {
namespace {

class SkyboxTest : public testing::Test
{
protected:
    void SetUp() override
    {
        GAME::Test::ArzWriter writer(true);
        writer.AddRecord("records/sky/night.dbr")
            .String("mesh", {"meshes/sky/dome.msh"})
            .String("texture", {"textures/sky/stars.tex"})
            .String("shader", {"shaders/sky.ssh"})
            .Float("scale", {40.0f});
        writer.AddRecord("records/sky/plain.dbr").String("mesh", {"meshes/sky/dome.msh"});
        writer.AddRecord("records/sky/nomesh.dbr").String("texture", {"textures/sky/stars.tex"});
        m_bytes = writer.Build();
        ASSERT_TRUE(m_archive.Load(m_bytes.data(), static_cast<uint32_t>(m_bytes.size())));
        m_engine.SetDatabaseArchive(&m_archive);
    }
    // Detaches the archive from the engine while both still exist.
    void TearDown() override { m_engine.SetDatabaseArchive(nullptr); }

    // Declared before the archive, so the buffer it was loaded from is destroyed after it.
    std::vector<uint8_t> m_bytes;
    DatabaseArchive m_archive;
    GAME::Test::RecordingEngine m_engine;
};

TEST_F(SkyboxTest, ReadsItsRecordWithDefaults)
{
    Skybox const night("records/sky/night.dbr");
    EXPECT_EQ(night.GetRecordName(), "records/sky/night.dbr");
    EXPECT_TRUE(night.HasMesh());
    EXPECT_EQ(night.GetMeshName(), "meshes/sky/dome.msh");
    EXPECT_EQ(night.GetTextureName(), "textures/sky/stars.tex");
    EXPECT_EQ(night.GetShaderName(), "shaders/sky.ssh");
    EXPECT_EQ(night.GetScale(), 40.0f);

    Skybox const plain("records/sky/plain.dbr");
    EXPECT_TRUE(plain.HasMesh());
    EXPECT_EQ(plain.GetTextureName(), "");
    // A record without a scale gives 1, not 0, which would shrink the mesh to nothing.
    EXPECT_EQ(plain.GetScale(), 1.0f);
}

TEST_F(SkyboxTest, WithoutAMeshItDrawsNothing)
{
    // This record exists but has no mesh key, while the one below is not in the archive at all;
    // both end up the same.
    EXPECT_FALSE(Skybox("records/sky/nomesh.dbr").HasMesh());
    Skybox const missing("records/sky/missing.dbr");
    EXPECT_FALSE(missing.HasMesh());
    EXPECT_EQ(missing.GetScale(), 1.0f);
}

TEST_F(SkyboxTest, AMeshRecordAddsOneScaledInstanceAtTheFrame)
{
    struct Case
    {
        char const* record;
        bool drawn;
        float scale;
    };
    Case const cases[] = {
        {"records/sky/night.dbr", true, 40.0f},
        {"records/sky/plain.dbr", true, 1.0f},
        {"records/sky/nomesh.dbr", false, 1.0f},
        {"records/sky/missing.dbr", false, 1.0f},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.record);
        Skybox sky(c.record);
        ASSERT_EQ(sky.GetMeshInstance() != nullptr, c.drawn);
        for (int frame = 0; frame < 3; ++frame) {
            // The camera moves to x = 0, 1 and 2, so an instance that kept its first position
            // would fail on the second frame.
            Coords const camera = Coords::Translation(Vec3(1.0f * frame, 2, 3));
            // A new scene each frame, so the count below covers just this frame's call.
            GraphicsScene scene(nullptr);
            scene.SetRegionToSceneCoords(nullptr, Coords());
            sky.AddToScene(nullptr, camera, scene);
            ASSERT_EQ(scene.GetRenderables().size(), c.drawn ? 1u : 0u);
            // Without a mesh there is no instance to inspect, and the pointer below would be null.
            if (!c.drawn)
                continue;
            GraphicsMeshInstance const* instance = sky.GetMeshInstance();
            EXPECT_EQ(scene.GetRenderables()[0].renderable, instance);
            EXPECT_EQ(instance->GetScale(), Vec3(c.scale, c.scale, c.scale));
            EXPECT_EQ(instance->GetObjectToRegionCoords().origin, camera.origin);
            EXPECT_EQ(instance->GetRegionSpaceABBox().center, camera.origin);
        }
    }
}

} // namespace
} // namespace GAME
