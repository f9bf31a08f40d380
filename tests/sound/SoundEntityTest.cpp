/*
 * Plays a looping and a non-looping bell from an entity and checks when it sounds, falls silent
 * and leaves the world and the client's entity list. Each test places the entity and then moves
 * time by hand on two sides: UpdateSelf lets the entity decide to start, fade or leave, and the
 * sound manager's Update carries that out and frees ended sounds. The order of these two calls
 * matters in both tests.
 */
#include "sound/SoundEntity.h"

#include "core/ObjectManager.h"
#include "network/NetworkEntityList.h"
#include "sound/SoundPak.h"
#include "tests/sound/SoundSessionFixture.h"
#include "tests/support/LevelFixture.h"
#include "world/Level.h"
#include "world/Region.h"

#include <gtest/gtest.h>

namespace GAME::Test {
namespace {

// A sound entity in the west region, which gets a level, on a server with
// one client.
class SoundEntityTest : public SoundSessionFixture
{
protected:
    SoundEntityTest() : m_server(0)
    {
        auto* level = new Level(west);
        level->NewSpace(Vec2(512, 512));
        level->PostLoad(false);
        west->SetLevel(level);
        m_server.list.CreateNewClient(1);
        engine.SetNetworkRole(&m_server, false);
    }
    // The engine was given a pointer to m_server. Members are destroyed after this body has run,
    // so the role is taken back while the object still exists.
    ~SoundEntityTest() override { engine.SetNetworkRole(nullptr, true); }

    void SetUp() override
    {
        ArzWriter records(false);
        // With volume 1 the last volume sent is the fade factor itself, which the loop test reads
        // as 0.5.
        records.AddRecord("records/sound/bell.dbr")
            .String("Class", {"SoundPak"})
            .String("soundName1", {Wav("bell.wav")})
            .Float("fallOff", {10.0f})
            .Float("volume", {1.0f});
        StartWith(records);
    }

    // Entering the world updates the entity once, which starts its sound.
    SoundEntity* Place(Vec3 const& at, bool selfRemove, bool loop)
    {
        auto* entity = RegistryCast<SoundEntity>(ObjectManager::Get()->CreateObject("SoundEntity"));
        if (entity == nullptr)
            return nullptr;
        entity->SetSoundPak("records/sound/bell.dbr");
        entity->StartPlaying(loop);
        // Cleared here so that the recorded plays are those caused by entering the world.
        m_control.ClearCalls();
        entity->AddToWorld(WorldCoords(west, Coords(at)), selfRemove);
        m_server.list.AddEntity(1, entity, 0);
        return entity;
    }

    HostConnectionManager m_server;
};

TEST_F(SoundEntityTest, PlaysOnceAndRemovesItselfThroughTheNetworkList)
{
    SoundEntity* entity = Place(Vec3(5.0f, 0.0f, 0.0f), true, false);
    ASSERT_NE(entity, nullptr);
    ASSERT_NE(entity->GetSoundPak(), nullptr);
    EXPECT_EQ(entity->GetRegion(), west);
    EXPECT_FALSE(entity->IsSavedByEditor());
    unsigned const id = entity->GetObjectId();
    EXPECT_EQ(Played(), (std::vector<std::string>{"bell.wav"}));
    EXPECT_FALSE(entity->WantsPlaying()) << "once";
    entity->UpdateSelf(16);
    EXPECT_EQ(Played().size(), 1u);
    EXPECT_TRUE(m_server.list.IsEntityExistOnClient(1, entity)) << "still playing";

    End("bell.wav");
    // The manager has to notice the ended sound first; the entity's update then finds it silent
    // and removes itself.
    Sound().Update(1, nullptr);
    entity->UpdateSelf(16);
    EXPECT_EQ(Played().size(), 1u) << "not again";
    EXPECT_FALSE(m_server.list.IsEntityExistOnClient(1, entity));
    EXPECT_EQ(entity->GetRegion(), nullptr);
    ObjectManager::Get()->DestroyPendingObjects(ObjectManager::kDestroyAll);
    EXPECT_EQ(ObjectManager::Get()->GetObject(id), nullptr);
}

TEST_F(SoundEntityTest, ALoopFadesOutOverHalfASecondOutOfRange)
{
    SoundEntity* entity = Place(Vec3(5.0f, 0.0f, 0.0f), false, true);
    ASSERT_NE(entity, nullptr);
    ASSERT_EQ(PlayedSounds().size(), 1u);
    int const sound = PlayedSounds()[0];
    EXPECT_TRUE(entity->WantsPlaying());
    for (int i = 0; i < 4; ++i) {
        entity->UpdateSelf(250);
        Sound().Update(250, nullptr);
    }
    EXPECT_TRUE(entity->GetSoundPak()->IsPlaying()) << "in range";

    Sound().SetEarsPosition(WorldVec3(west, Vec3(100.0f, 0.0f, 0.0f)));
    // The loop is now 95 units away. This update has to start the fade before the manager's next
    // Update, whose distance check ends a looping sound that is not fading.
    entity->UpdateSelf(16);
    for (int i = 0; i < 5; ++i)
        Sound().Update(50, nullptr);
    EXPECT_TRUE(entity->GetSoundPak()->IsPlaying()) << "half way";
    // Five steps of 50 ms are 250 of 500 ms: 1 - 0.5 = 0.5.
    EXPECT_NEAR(LastVolume(sound), 0.5f, 0.01f);
    for (int i = 0; i < 6; ++i)
        Sound().Update(50, nullptr);
    int stops = 0;
    for (HeadlessSoundCall const& call : m_control.CallsOn(sound))
        stops += std::string(call.name) == "Stop" ? 1 : 0;
    EXPECT_EQ(stops, 1) << "stopped once the 500 ms are over";
    Sound().Update(50, nullptr);
    EXPECT_FALSE(entity->GetSoundPak()->IsPlaying());

    // Out of reach a loop is not started again.
    m_control.ClearCalls();
    entity->UpdateSelf(16);
    EXPECT_TRUE(PlayedSounds().empty());
    entity->SetSelfRemove(true);
    entity->UpdateSelf(16);
    EXPECT_EQ(entity->GetRegion(), nullptr) << "a silent self-removing entity leaves";
}

} // namespace
} // namespace GAME::Test
