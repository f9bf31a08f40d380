/*
 * Checks that decal types are shared by record name and counted, so that a type stays registered
 * until its last load or reference is given back. The fixture serves the records from an archive
 * built in memory, and the loads go through one registry that the tests share. A test therefore
 * has to give back what it loaded, which TearDown checks before it takes the archive away.
 */
#include "effects/DecalType.h"

#include "core/ObjectManager.h"
#include "resources/DatabaseArchive.h"
#include "tests/support/ArzWriter.h"
#include "tests/support/RecordingEngine.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace GAME {
namespace {

class DecalTypeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ObjectManager::Destroy();
        GAME::Test::ArzWriter writer(true);
        writer.AddRecord("records/decals/scorch.dbr")
            .String("Class", {"DecalType"})
            .Float("width", {2.5f})
            .Float("height", {0.5f});
        writer.AddRecord("records/decals/bare.dbr").String("Class", {"DecalType"}).String("shader", {""});
        // A record of another class, which must not pass for a decal type.
        writer.AddRecord("records/decals/plain.dbr").String("Class", {"Object"});
        m_bytes = writer.Build();
        m_database.Load(m_bytes.data(), static_cast<uint32_t>(m_bytes.size()));
        m_engine.SetDatabaseArchive(&m_database);
    }
    void TearDown() override
    {
        EXPECT_EQ(DecalTypeMgr::Get().GetNumTypes(), 0u);
        m_engine.SetDatabaseArchive(nullptr);
        ObjectManager::Get()->DestroyPendingObjects(ObjectManager::kDestroyAll);
        ObjectManager::Destroy();
    }

    GAME::Test::RecordingEngine m_engine;
    std::vector<uint8_t> m_bytes;
    DatabaseArchive m_database;
};

TEST_F(DecalTypeTest, RecordKeysAndDefaults)
{
    DecalTypeMgr& registry = DecalTypeMgr::Get();
    DecalType const* scorch = registry.LoadDecalType("records/decals/scorch.dbr");
    DecalType const* bare = registry.LoadDecalType("records/decals/bare.dbr");
    ASSERT_NE(scorch, nullptr);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(scorch->GetWidth(), 2.5f);
    EXPECT_EQ(scorch->GetHeight(), 0.5f);
    // The record gives no width or height, so both fall back to 1.
    EXPECT_EQ(bare->GetWidth(), 1.0f);
    EXPECT_EQ(bare->GetHeight(), 1.0f);
    EXPECT_EQ(bare->GetShader(), nullptr);
    EXPECT_EQ(bare->GetTexture(), nullptr);
    EXPECT_STREQ(scorch->GetObjectName(), "records/decals/scorch.dbr");
    registry.UnloadDecalType(scorch);
    registry.UnloadDecalType(bare);
}

// Two loads and one explicit reference count alike, so it takes three unloads, leaving 2, 1 and 0.
// After that the pointer no longer stands for a registered type, and the registry has to turn it
// away.
TEST_F(DecalTypeTest, CountsLoadsAndReferencesUntilTheLastUnload)
{
    DecalTypeMgr& registry = DecalTypeMgr::Get();
    DecalType const* first = registry.LoadDecalType("records/decals/scorch.dbr");
    DecalType const* second = registry.LoadDecalType("records/decals/scorch.dbr");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(registry.GetReferenceCount(first), 2u);
    EXPECT_TRUE(registry.ReferenceDecalType(first));
    EXPECT_EQ(registry.GetReferenceCount(first), 3u);

    for (unsigned left : {2u, 1u, 0u}) {
        registry.UnloadDecalType(first);
        EXPECT_EQ(registry.GetReferenceCount(first), left);
    }
    EXPECT_EQ(registry.GetNumTypes(), 0u);
    // The type is gone: a further unload or reference of it is ignored.
    registry.UnloadDecalType(first);
    registry.UnloadDecalType(nullptr);
    EXPECT_FALSE(registry.ReferenceDecalType(first));
    EXPECT_EQ(registry.GetNumTypes(), 0u);

    // A later load makes the type anew.
    DecalType const* again = registry.LoadDecalType("records/decals/scorch.dbr");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(registry.GetReferenceCount(again), 1u);
    registry.UnloadDecalType(again);
}

TEST_F(DecalTypeTest, RefusesWhatMakesNoDecalType)
{
    DecalTypeMgr& registry = DecalTypeMgr::Get();
    EXPECT_EQ(registry.LoadDecalType(""), nullptr);
    // This refusal is silent, while the two below log the name of the record.
    EXPECT_FALSE(m_engine.Logged("Could not create DecalType"));

    struct Case
    {
        char const* name;
    };
    for (Case const& c : {Case{"records/decals/missing.dbr"}, Case{"records/decals/plain.dbr"}}) {
        m_engine.ClearMessages();
        EXPECT_EQ(registry.LoadDecalType(c.name), nullptr) << c.name;
        EXPECT_TRUE(m_engine.Logged(std::string("Could not create DecalType '") + c.name + "'!")) << c.name;
    }
    EXPECT_EQ(registry.GetNumTypes(), 0u);

    // A type made outside the registry is not taken.
    auto* outside = RegistryCast<DecalType>(ObjectManager::Get()->CreateObject("DecalType"));
    ASSERT_NE(outside, nullptr);
    EXPECT_FALSE(registry.ReferenceDecalType(outside));
    // Unloading a type the registry does not know has to leave it alone, because the test still
    // owns it and destroys it below.
    registry.UnloadDecalType(outside);
    EXPECT_EQ(registry.GetNumTypes(), 0u);
    ObjectManager::Get()->DestroyObjectEx(outside, nullptr, 0);
}

TEST_F(DecalTypeTest, ThreadsLoadingOneNewNameShareOneType)
{
    constexpr int kThreads = 8;
    DecalTypeMgr& registry = DecalTypeMgr::Get();
    // Sized before the threads start, so each thread writes its own element and the vector never
    // moves. The results are read after the joins, which make those writes visible here.
    std::vector<DecalType const*> loaded(kThreads, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] { loaded[i] = registry.LoadDecalType("records/decals/scorch.dbr"); });
    for (std::thread& thread : threads)
        thread.join();

    ASSERT_NE(loaded[0], nullptr);
    for (DecalType const* type : loaded)
        EXPECT_EQ(type, loaded[0]);
    EXPECT_EQ(registry.GetNumTypes(), 1u);
    // A thread that finds the type already made still counts as a load, so the one type carries 8
    // references and needs 8 unloads.
    EXPECT_EQ(registry.GetReferenceCount(loaded[0]), static_cast<unsigned>(kThreads));
    for (DecalType const* type : loaded)
        registry.UnloadDecalType(type);
}

} // namespace
} // namespace GAME
