/*
 * Checks how effect files become shared resources: loading on first use, handling of unusable or
 * missing files, memory accounting, texture references and unloading. One fixture drives a manager
 * on the test's own thread without graphics, so no textures are held. The other starts an engine,
 * where effects take references from the texture manager and textures load on the loader's thread.
 * In both, a resource can lose its content and still keep its identity and reference count, and
 * the next request for its data reads the file again.
 */
#include "effects/EffectResource.h"

#include "effects/EffectData.h"
#include "effects/EmitterData.h"
#include "engine/Engine.h"
#include "graphics/GraphicsEngine.h"
#include "platform/ThreadControl.h"
#include "resources/FileSystem.h"
#include "resources/ResourceLoader.h"
#include "resources/ResourceManager.h"
#include "tests/support/DdsWriter.h"
#include "tests/support/EffectFileWriter.h"
#include "tests/support/EngineStart.h"
#include "tests/support/FileContents.h"
#include "tests/support/RecordingEngine.h"
#include "tests/support/TempDir.h"
#include "tests/support/TexWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

namespace GAME {
namespace {

using Bytes = std::vector<uint8_t>;

// The cast is unchecked, so it may be used only on resources that came from a manager of effects.
EffectResource const* AsEffect(Resource const* resource)
{
    return static_cast<EffectResource const*>(resource);
}

// Effect files in a mounted folder, and the engine's file system.
class EffectFiles : public testing::Test
{
protected:
    EffectFiles()
    {
        // The folder is mounted while still empty; tests write their files afterwards, and a file
        // only has to exist by the time it is loaded.
        m_fileSystem.AddSource(FileSystem::PARTITION_MAIN, m_dir.Path().string().c_str(), nullptr, false, false, false);
    }

    void WriteEffect(std::string const& name, EffectData const& effect)
    {
        // A failed ASSERT leaves this helper but not the test that called it; the failure is still
        // recorded against that test.
        ASSERT_TRUE(GAME::Test::WriteFileContents(m_dir.File(name), GAME::Test::EffectFileBytes(effect)));
    }

    GAME::Test::TempDir m_dir;
    FileSystem m_fileSystem;
};

// A manager of effects over a loader whose thread is not started, with no
// graphics engine: loads happen on the test's thread and keep no textures.
class EffectResourceTest : public EffectFiles
{
protected:
    EffectResourceTest() { m_engine.SetFileSystem(&m_fileSystem); }
    ~EffectResourceTest() override
    {
        // Resources are destroyed before the engine loses its file system, while the loader and
        // manager are still alive.
        m_effects.DestroyAllResources();
        m_engine.SetFileSystem(nullptr);
    }

    GAME::Test::RecordingEngine m_engine;
    ResourceLoader m_loader{1};
    // Holds a pointer to m_loader, so it is declared after it and therefore destroyed before it.
    ResourceManager<EffectResource> m_effects{"- EffectResourceManager", &m_loader};
};

TEST_F(EffectResourceTest, LoadsItsEffectWhenFirstAskedFor)
{
    EffectData written;
    GAME::Test::AddSampleEmitters(written, 2);
    WriteEffect("effects/fire.pfx", written);

    // Only registers the resource under its normalised name, here effects/fire.pfx; the file is
    // not read yet, as GetIsReadyToUse() shows below.
    EffectResource const* effect = AsEffect(m_effects.LoadResource("Effects\\Fire.pfx"));
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->GetResourceType(), RESOURCE_TYPE_EFFECT);
    EXPECT_EQ(effect->GetResourceType(), 1);
    EXPECT_STREQ(effect->GetFileName(), "effects/fire.pfx");
    EXPECT_FALSE(effect->GetIsReadyToUse());

    // Asking for the data is what triggers the load, and the call returns once it is done, so the
    // state can be checked straight away.
    EffectData const* data = effect->GetEffectData();
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(effect->GetIsReadyToUse());
    EXPECT_TRUE(effect->IsAvailable());
    ASSERT_EQ(data->GetNumEmitters(), 2u);
    std::string name;
    data->GetName(1, name);
    EXPECT_EQ(name, "Emitter 1");
    // Writing both effects back to bytes compares every stored field at once, with no need for a
    // field-by-field check.
    EXPECT_EQ(GAME::Test::EffectFileBytes(*data), GAME::Test::EffectFileBytes(written));
    // No graphics engine, no texture manager: nothing is held.
    EXPECT_EQ(effect->GetNumTextures(), 0u);
    // The sum is the object, the 16 characters of the file name without a terminator, one pointer
    // to the definition, and the definition's own size.
    EXPECT_EQ(effect->GetSystemMemoryUsage(), sizeof(EffectResource) + std::strlen("effects/fire.pfx") +
                                                  sizeof(EffectData*) + data->GetAllocatedSize());

    // An unload frees the definition; the next use reads the file again.
    const_cast<EffectResource*>(effect)->Unload(0);
    EXPECT_FALSE(effect->GetIsReadyToUse());
    EXPECT_EQ(effect->GetSystemMemoryUsage(), sizeof(EffectResource) + std::strlen("effects/fire.pfx"));
    ASSERT_NE(effect->GetEffectData(), nullptr);
    EXPECT_EQ(effect->GetEffectData()->GetNumEmitters(), 2u);
    m_effects.UnloadResource(effect);
}

TEST_F(EffectResourceTest, UnusableBytesStillMakeAnAvailableEffectWithoutEmitters)
{
    struct Case
    {
        char const* name;
        Bytes bytes;
        bool logsVersion;
    };
    // The first four bytes are the version, low byte first. 101 is accepted even with nothing
    // after it or with the rest cut off. 100 is refused, and two bytes are too few to hold a
    // version; those two rows log the message.
    Case const cases[] = {
        {"effects/version.pfx", {101, 0, 0, 0}, false},
        {"effects/wrong.pfx", {100, 0, 0, 0, 1, 2, 3, 4}, true},
        {"effects/short.pfx", {101, 0}, true},
        {"effects/cut.pfx", {101, 0, 0, 0, 2, 0, 0, 0, 'a'}, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the messages of earlier rows, so a version error logged by one row is not counted
        // for the next.
        m_engine.ClearMessages();
        ASSERT_TRUE(GAME::Test::WriteFileContents(m_dir.File(c.name), c.bytes));
        EffectResource const* effect = AsEffect(m_effects.LoadResource(c.name));
        ASSERT_NE(effect->GetEffectData(), nullptr);
        // Bad content is not treated as a failed load: the result is an available effect with no
        // emitters, so callers get a definition instead of null.
        EXPECT_EQ(effect->GetInitResult(), Resource::INIT_SUCCESS);
        EXPECT_TRUE(effect->IsAvailable());
        EXPECT_EQ(effect->GetEffectData()->GetNumEmitters(), 0u);
        EXPECT_EQ(m_engine.Logged("LOAD_EFFECT:Wrong Version or Incompatible File."), c.logsVersion);
        m_effects.UnloadResource(effect);
    }
}

TEST_F(EffectResourceTest, MissingFileLeavesNoDefinition)
{
    EffectResource const* effect = AsEffect(m_effects.LoadResource("effects/missing.pfx"));
    EXPECT_EQ(effect->GetEffectData(), nullptr);
    // Ready here means that the attempt is over, not that it worked. A caller has to look at
    // IsAvailable() or the null definition to tell a missing file from a loaded one.
    EXPECT_TRUE(effect->GetIsReadyToUse());
    EXPECT_FALSE(effect->IsAvailable());
    EXPECT_EQ(effect->GetInitResult(), Resource::INIT_NOT_INITIALIZED);
    EXPECT_TRUE(m_engine.Logged("Couldn't load resource 'effects/missing.pfx' (file not found)"));
    m_effects.UnloadResource(effect);
}

TEST_F(EffectResourceTest, InitializeTwiceKeepsOneDefinition)
{
    EffectData written;
    GAME::Test::AddSampleEmitters(written, 3);
    Bytes const bytes = GAME::Test::EffectFileBytes(written);
    EffectResource effect(&m_effects, "effects/direct.pfx");
    int const length = static_cast<int>(bytes.size());
    EXPECT_EQ(effect.Initialize("effects/direct.pfx", bytes.data(), length), Resource::INIT_SUCCESS);
    EXPECT_EQ(effect.Initialize("effects/direct.pfx", bytes.data(), length), Resource::INIT_SUCCESS);
    // A null pointer and a negative length are accepted because the effect already has its
    // definition, so these arguments need not be read.
    EXPECT_EQ(effect.Initialize("effects/direct.pfx", nullptr, -5), Resource::INIT_SUCCESS);
    effect.InitializeDefault();
    // Only the object and the 18 characters of its name are counted here; the definition made by
    // the direct calls is not part of the figure.
    EXPECT_EQ(effect.GetSystemMemoryUsage(), sizeof(EffectResource) + std::strlen("effects/direct.pfx"));
}

// The engine's own manager, after start-up.
class EngineEffectResources : public EffectFiles
{
protected:
    void SetUp() override { m_affinity = GetCurrentThreadProcessors(); }
    void TearDown() override { SetCurrentThreadProcessors(m_affinity); }

    // Each test makes its own engine and starts it after writing its effect files, so it can also
    // look at the engine before start-up.
    void Start(GAME::Test::RecordingEngine& engine)
    {
        GAME::Test::SetEnginePaths(engine, m_dir.Path().string(), m_dir.Path().string());
        GAME::Test::InitializeEngine(engine, &m_fileSystem);
    }

    ProcessorSet m_affinity;
};

TEST_F(EngineEffectResources, StartUpCreatesTheManagerThatLoadsEffects)
{
    EffectData written;
    GAME::Test::AddSampleEmitters(written, 2);
    WriteEffect("effects/torch.pfx", written);

    GAME::Test::RecordingEngine engine;
    EXPECT_EQ(engine.GetEffectResourceManager(), nullptr);
    Start(engine);
    BaseResourceManager* effects = engine.GetEffectResourceManager();
    ASSERT_NE(effects, nullptr);
    EXPECT_EQ(effects->GetName(), "- EffectResourceManager");
    EXPECT_EQ(effects->GetResourceLoader(), engine.GetResourceLoader());

    // Differences in case and slash direction disappear in the normalised name, so both calls
    // return one resource with two references. Each call needs its own UnloadResource.
    Resource const* first = effects->LoadResource("Effects\\Torch.PFX");
    Resource const* second = effects->LoadResource("effects/torch.pfx");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(effects->GetReferenceCount(first), 2u);
    EXPECT_EQ(first->GetResourceType(), RESOURCE_TYPE_EFFECT);
    EffectData const* data = AsEffect(first)->GetEffectData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->GetNumEmitters(), 2u);
    effects->UnloadResource(first);
    effects->UnloadResource(second);

    // Shut-down deletes the manager (before the graphics engine whose
    // textures its effects may hold).
    engine.Shutdown();
    EXPECT_EQ(engine.GetEffectResourceManager(), nullptr);
}

TEST_F(EngineEffectResources, EffectsHoldOneTextureReferencePerNamedEmitter)
{
    EffectData written;
    GAME::Test::AddSampleEmitters(written, 3);
    // Two emitters share a texture, one has none.
    written.ImageLoad(1, "Effects/Sample/particle0.tex");
    written.ImageLoad(2, "");
    WriteEffect("effects/shared.pfx", written);
    GAME::Test::DdsLayout layout;
    layout.width = 4;
    layout.height = 4;
    ASSERT_TRUE(GAME::Test::WriteFileContents(m_dir.File("effects/sample/particle0.tex"),
                                              GAME::Test::MakeTex({GAME::Test::MakeDds(layout)}, 0.0f)));

    GAME::Test::RecordingEngine engine;
    Start(engine);
    BaseResourceManager* textures = engine.GetGraphicsEngine()->GetTextureManager();
    ASSERT_NE(textures, nullptr);
    // The test's own reference. It gives an address to compare with, and keeps the texture
    // registered after the effect has given its references back.
    Resource const* probe = textures->LoadResource("effects/sample/particle0.tex");
    ASSERT_NE(probe, nullptr);

    BaseResourceManager* effects = engine.GetEffectResourceManager();
    EffectResource const* effect = AsEffect(effects->LoadResource("effects/shared.pfx"));
    ASSERT_NE(effect->GetEffectData(), nullptr);
    ASSERT_EQ(effect->GetNumTextures(), 2u);
    EXPECT_EQ(effect->GetTexture(0), probe);
    EXPECT_EQ(effect->GetTexture(1), probe);
    // The probe's reference and one for each emitter that names it.
    EXPECT_EQ(textures->GetReferenceCount(probe), 3u);
    // The effect queued its texture for the loader's thread.
    engine.GetResourceLoader()->WaitForIdle();
    EXPECT_TRUE(probe->GetIsLoaded(true));
    EXPECT_TRUE(probe->IsAvailable());

    // Unloading the effect gives the references back.
    const_cast<EffectResource*>(effect)->Unload(0);
    EXPECT_EQ(effect->GetNumTextures(), 0u);
    EXPECT_EQ(textures->GetReferenceCount(probe), 1u);
    effects->UnloadResource(effect);
    textures->UnloadResource(probe);
}

// Rebuilding all content (a device reset, a new render generation) unloads
// the engine's effects and images with the graphics resources; references stay.
TEST_F(EngineEffectResources, UnloadingAllGraphicsResourcesUnloadsEffectsFirst)
{
    EffectData written;
    GAME::Test::AddSampleEmitters(written, 1);
    written.ImageLoad(0, "effects/sample/particle0.tex");
    WriteEffect("effects/reset.pfx", written);
    GAME::Test::DdsLayout layout;
    ASSERT_TRUE(GAME::Test::WriteFileContents(m_dir.File("effects/sample/particle0.tex"),
                                              GAME::Test::MakeTex({GAME::Test::MakeDds(layout)}, 0.0f)));

    GAME::Test::RecordingEngine engine;
    Start(engine);
    BaseResourceManager* effects = engine.GetEffectResourceManager();
    BaseResourceManager* textures = engine.GetGraphicsEngine()->GetTextureManager();
    EffectResource const* effect = AsEffect(effects->LoadResource("effects/reset.pfx"));
    ASSERT_NE(effect->GetEffectData(), nullptr); // loads it
    ASSERT_EQ(effect->GetNumTextures(), 1u);
    // Fetched now because the effect's texture list is empty after the unload, while the count
    // must still be looked up for this texture.
    Resource const* texture = effect->GetTexture(0);
    EXPECT_TRUE(effect->GetIsLoaded(false));

    engine.GetGraphicsEngine()->UnloadAllResources();
    EXPECT_FALSE(effect->GetIsLoaded(false));
    // The unloaded effect gave its texture reference back.
    EXPECT_EQ(effect->GetNumTextures(), 0u);
    // The effect held the only reference, so the count falls from 1 to 0. The effect's own count
    // stays at 1 below, since unloading drops content and not the references of its users.
    EXPECT_EQ(textures->GetReferenceCount(texture), 0u);
    EXPECT_EQ(effects->GetReferenceCount(effect), 1u);
    effects->UnloadResource(effect);
    engine.Shutdown();
}

} // namespace
} // namespace GAME
