#include "sound/SoundPak.h"

#include "core/ObjectManager.h"
#include "core/Rand.h"
#include "sound/SoundManager.h"
#include "engine/Engine.h"
#include "tests/support/ArzWriter.h"
#include "tests/support/SoundEngineHost.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace GAME {
namespace {

// Packs made from records by the object manager of a started engine, over the
// headless sound module, played through the engine's own sound manager.
class SoundPakPlayTest : public testing::Test
{
protected:
    void SetUp() override
    {
        for (char const* file : {"a.wav", "b.wav"})
            ASSERT_TRUE(m_host.WriteWav(file, 4410));
        GAME::Test::ArzWriter writer(true);
        // The first name empty, the third set: one variant, with the third
        // weight.
        writer.AddRecord("records/s/gap.dbr")
            .String("Class", {"SoundPak"})
            .String("soundName3", {"b.wav"})
            .Int("weight3", {7})
            .String("volumeSet", {"music"});
        writer.AddRecord("records/s/two.dbr")
            .String("Class", {"SoundPak"})
            .String("soundName1", {"a.wav"})
            .String("soundName2", {"b.wav"})
            .Int("weight1", {10})
            .Int("weight2", {30})
            .Float("volume", {1.0f})
            .String("volumeSet", {"Ambient"});
        writer.AddRecord("records/s/notapak.dbr").String("Class", {"TerrainType"});
        ASSERT_TRUE(m_host.Start(writer));
    }
    void TearDown() override
    {
        for (SoundPak* pak : m_paks)
            ObjectManager::Get()->DestroyObjectEx(pak, __FILE__, __LINE__);
        m_host.Stop();
    }

    // Made and loaded, its sounds loaded on this thread.
    SoundPak* Make(std::string const& record)
    {
        SoundPak* pak = ObjectManager::Get()->CreateObjectFromFile<SoundPak>(record);
        if (pak == nullptr)
            return nullptr;
        m_paks.push_back(pak);
        for (int i = 0; i < pak->GetNumLoaded(); ++i)
            m_host.Load(pak->GetVariant(i).resource);
        return pak;
    }

    GAME::Test::SoundEngineHost m_host;
    std::vector<SoundPak*> m_paks;
};

TEST_F(SoundPakPlayTest, PlayPicksByWeightAndStops)
{
    SoundPak* pak = Make("records/s/two.dbr");
    ASSERT_NE(pak, nullptr);
    ASSERT_EQ(pak->GetNumLoaded(), 2);
    // r = rand() mod 40 after the pitch draw: 0 to 10 the first, 11 to 39 the
    // second.
    int firsts = 0, seconds = 0;
    for (unsigned seed = 1; seed < 60; ++seed) {
        SeedRand(seed);
        Rand();
        int const r = Rand() % 40;
        SeedRand(seed);
        pak->Play2D(false, false);
        int const expected = pak->GetVariant(r <= 10 ? 0 : 1).id;
        ASSERT_EQ(pak->GetLastPlayedId(), expected) << r;
        (r <= 10 ? firsts : seconds)++;
        EXPECT_TRUE(pak->IsPlaying());
        pak->Stop();
        // The stopped sound leaves its slot on the manager's next update.
        m_host.GetEngine().GetSoundManager()->Update(0, nullptr);
        EXPECT_FALSE(pak->IsPlaying());
    }
    EXPECT_GT(firsts, 0);
    EXPECT_GT(seconds, 0);
    EXPECT_EQ(m_host.GetControl().CountCalls("Play"), 59);
    EXPECT_EQ(m_host.GetControl().CountCalls("Stop"), 59);
}

} // namespace
} // namespace GAME
