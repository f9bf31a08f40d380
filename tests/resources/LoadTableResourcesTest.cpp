/*
 * Checks the LoadTable getters that return loaded resources by comparing each result with what the
 * engine's own manager returns for the same file. SetUp parses a small text record whose fields
 * name the files; Start then brings up an engine over a temporary directory, and
 * ExpectManagersResource does the comparison and hands the references back. The tests cover one
 * load through each kind of manager, the choice of an element by index, names that lead to no
 * resource, and an engine that was not started.
 */
#include "resources/LoadTable.h"

#include "core/BasicTextParser.h"
#include "effects/EffectResource.h"
#include "engine/Engine.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsShader2.h"
#include "graphics/GraphicsTexture.h"
#include "platform/ThreadControl.h"
#include "resources/BaseResourceManager.h"
#include "resources/FileSystem.h"
#include "scene/GraphicsAnim.h"
#include "scene/GraphicsMesh.h"
#include "tests/support/EngineStart.h"
#include "tests/support/RecordingEngine.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <string>

namespace GAME {
namespace {

// The record getters that load resources, on a started engine: each must give
// exactly what its manager gives for the named file, with one reference.
class LoadTableResources : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Start-up pins the calling thread; the test thread gets its processors back.
        m_affinity = GetCurrentThreadProcessors();
        // The fixture writes none of the named files into this directory, so the tests compare
        // pointers, types and counts and not file contents.
        m_fileSystem.AddSource(FileSystem::PARTITION_MAIN, m_dir.Path().string().c_str(), nullptr, false, false, false);
        // Each line is a field name, a value and a closing comma; semicolons split the value into
        // elements. "texture" has an empty element 1 between its two names, and "mesh" is written
        // with a backslash and capitals on purpose.
        std::string const text = "mesh,Meshes\\Lamp.msh,\n"
                                 "shader,shaders/glow.ssh;shaders/plain.ssh,\n"
                                 "texture,textures/a.tex;;textures/c.tex,\n"
                                 "effect,effects/torch.pfx,\n"
                                 "animation,anims/walk.anm;anims/run.anm,\n"
                                 "empty,,\n";
        BasicTextParser<char> parser(text.data(), text.size());
        m_record.Deserialize(parser);
    }
    // GoogleTest runs this after a failed assertion too, so the processors come back whatever the
    // test did.
    void TearDown() override { SetCurrentThreadProcessors(m_affinity); }

    // Kept out of SetUp so that a test can use the parsed record on an engine that was not
    // started.
    void Start()
    {
        GAME::Test::SetEnginePaths(m_engine, m_dir.Path().string(), m_dir.Path().string());
        GAME::Test::InitializeEngine(m_engine, &m_fileSystem);
        ASSERT_NE(m_engine.GetGraphicsEngine(), nullptr);
    }

    // The getter's resource is the manager's for `fileName`, of `type`, and
    // holds one reference of its own; both references are given back.
    static void ExpectManagersResource(BaseResourceManager* manager, Resource const* got, char const* fileName,
                                       ResourceType type)
    {
        // Fatal, because the lines below read through the pointer.
        ASSERT_NE(got, nullptr) << fileName;
        // This load takes a second reference to the same resource, next to the one the getter
        // took.
        Resource const* expected = manager->LoadResource(fileName);
        EXPECT_EQ(got, expected) << fileName;
        EXPECT_EQ(got->GetResourceType(), type) << fileName;
        // One reference from the getter and one from LoadResource make 2; a getter that took none
        // would show 1, one that took two would show 3.
        EXPECT_EQ(manager->GetReferenceCount(got), 2u) << fileName;
        // One release for each of the two loads, so nothing stays held when the engine shuts down.
        manager->UnloadResource(expected);
        manager->UnloadResource(got);
    }

    ProcessorSet m_affinity;
    GAME::Test::TempDir m_dir;
    FileSystem m_fileSystem;
    // Declared after the directory and the file system, so it is destroyed before both; it was
    // handed a pointer to the file system in Start.
    GAME::Test::RecordingEngine m_engine;
    LoadTable m_record;
};

TEST_F(LoadTableResources, EachGetterLoadsThroughItsManager)
{
    Start();
    GraphicsEngine* graphics = m_engine.GetGraphicsEngine();
    // The record says "Meshes\Lamp.msh" and the manager is asked for "meshes/lamp.msh": both
    // spellings must lead to one resource.
    ExpectManagersResource(graphics->GetMeshManager(), m_record.LoadMesh("mesh", 0), "meshes/lamp.msh",
                           RESOURCE_TYPE_MESH);
    ExpectManagersResource(graphics->GetShaderManager(), m_record.LoadShader2("shader", 1), "shaders/plain.ssh",
                           RESOURCE_TYPE_SHADER);
    ExpectManagersResource(graphics->GetTextureManager(), m_record.LoadTexture("texture", 0), "textures/a.tex",
                           RESOURCE_TYPE_TEXTURE);
    ExpectManagersResource(m_engine.GetEffectResourceManager(), m_record.LoadResourceEffect("effect", 0),
                           "effects/torch.pfx", RESOURCE_TYPE_EFFECT);
    ExpectManagersResource(graphics->GetAnimationManager(), m_record.LoadAnimation("animation", 0), "anims/walk.anm",
                           RESOURCE_TYPE_ANIM);
    // This getter takes a file name instead of a field name, so the record plays no part in the
    // choice; the capitals again must not matter.
    ExpectManagersResource(graphics->GetAnimationManager(), m_record.LoadAnimationFromFile("Anims/Run.anm"),
                           "anims/run.anm", RESOURCE_TYPE_ANIM);
    m_engine.Shutdown();
}

TEST_F(LoadTableResources, ElementsAreChosenLikeTheArrayGetters)
{
    Start();
    GraphicsEngine* graphics = m_engine.GetGraphicsEngine();
    // An index past the end takes the last element.
    ExpectManagersResource(graphics->GetTextureManager(), m_record.LoadTexture("texture", 9), "textures/c.tex",
                           RESOURCE_TYPE_TEXTURE);
    // The field has two elements, so index 5 falls back to index 1, "anims/run.anm".
    ExpectManagersResource(graphics->GetAnimationManager(), m_record.LoadAnimation("animation", 5), "anims/run.anm",
                           RESOURCE_TYPE_ANIM);
    // Empty elements, empty and missing fields name nothing and make no resource.
    uint32_t const texturesBefore = graphics->GetTextureManager()->GetNumResources();
    // Element 1 is the empty text between the two semicolons; it gives null and does not slide on
    // to the next name.
    EXPECT_EQ(m_record.LoadTexture("texture", 1), nullptr);
    EXPECT_EQ(m_record.LoadMesh("empty", 0), nullptr);
    EXPECT_EQ(m_record.LoadShader2("missing", 0), nullptr);
    EXPECT_EQ(m_record.LoadResourceEffect("empty", 0), nullptr);
    EXPECT_EQ(m_record.LoadAnimation("missing", 0), nullptr);
    EXPECT_EQ(m_record.LoadAnimationFromFile(nullptr), nullptr);
    EXPECT_EQ(m_record.LoadAnimationFromFile(""), nullptr);
    // The count was taken after the texture load above, so a resource made for an empty name would
    // show as one more.
    EXPECT_EQ(graphics->GetTextureManager()->GetNumResources(), texturesBefore);
    m_engine.Shutdown();
}

// The field names are the ones that load in the first test, so a null here comes from the absent
// managers and not from a bad name.
TEST_F(LoadTableResources, WithoutTheManagersEveryGetterGivesNull)
{
    // An engine that was never started has no graphics engine and no effect manager.
    EXPECT_EQ(m_record.LoadMesh("mesh", 0), nullptr);
    EXPECT_EQ(m_record.LoadShader2("shader", 0), nullptr);
    EXPECT_EQ(m_record.LoadTexture("texture", 0), nullptr);
    EXPECT_EQ(m_record.LoadResourceEffect("effect", 0), nullptr);
    EXPECT_EQ(m_record.LoadAnimation("animation", 0), nullptr);
    EXPECT_EQ(m_record.LoadAnimationFromFile("anims/walk.anm"), nullptr);
}

} // namespace
} // namespace GAME
