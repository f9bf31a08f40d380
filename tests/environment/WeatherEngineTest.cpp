/*
 * Runs the weather manager inside a started engine through start-up, device reset, wind sound,
 * scene building and shut-down. The fixture writes a small database, starts the host on it and
 * keeps borrowed pointers to the engine and its weather manager, which the tests then drive. Tests
 * that need a running system replace the system maker before changing the climate, and tests that
 * need the wind heard load its sound before the update that should start it. Starting the sound
 * depends on the weather manager's update, while fading and releasing it depend on the sound
 * manager's.
 */
#include "environment/WeatherManager.h"

#include "engine/Engine.h"
#include "environment/WeatherSystem.h"
#include "graphics/RenderBuffers.h"
#include "sound/SoundManager.h"
#include "sound/SoundPak.h"
#include "tests/support/ArzWriter.h"
#include "tests/support/RecordingEngine.h"
#include "graphics/Camera.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/Viewport.h"
#include "scene/GraphicsMTRenderer.h"
#include "scene/GraphicsScene.h"
#include "scene/RenderFlag.h"
#include "tests/support/RegionFixture.h"
#include "tests/support/SoundEngineHost.h"
#include "tests/support/TestRenderable.h"
#include "world/SectorData.h"
#include "world/World.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace GAME {
namespace {

// A weather system that draws nothing; enough for the engine's shut-down to
// find one running.
class WeatherEngineTestSystem : public WeatherSystem
{
public:
    WeatherEngineTestSystem(WeatherManager& manager, int id, float intensity)
        : WeatherSystem(manager, id, intensity), m_renderable(ABBox(Vec3(), Vec3(1.0f, 1.0f, 1.0f)), "weather")
    {}
    void Initialize() override {}
    // Reports the one renderable it adds. The scene receives the address of a member, so this
    // system has to outlive the scene's use of that entry.
    unsigned AddToScene(GraphicsScene& scene, Region* region) override
    {
        scene.AddRenderable(&m_renderable, region);
        return 1;
    }
    // Gives tests the address to look for among the scene's entries.
    GraphicsRenderable const* GetRenderable() const { return &m_renderable; }

private:
    GAME::Test::TestRenderable m_renderable;
};

// The engine's own start-up and shut-down with its weather, over the headless
// render device and sound module, with a database of one template, a wind
// sound and a climate.
class WeatherEngineTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_host.WriteWav("wind.wav", 44100));
        GAME::Test::ArzWriter writer(true);
        // The wind sound and the rain template name the same sound record, so one wave file serves
        // both.
        writer.AddRecord(WeatherManager::kConfigRecord)
            .String("systems", {"records/w/rain.dbr"})
            .String("windSound", {"records/w/wind.dbr"});
        writer.AddRecord("records/w/rain.dbr")
            .String("type", {"Rain"})
            .String("name", {"Rain"})
            .String("texture", {"weather/rain.tex"})
            .String("sound", {"records/w/wind.dbr"});
        writer.AddRecord("records/w/wind.dbr").String("Class", {"SoundPak"}).String("soundName1", {"wind.wav"});
        // Equal minimum and maximum fix the intensity, so the result does not depend on chance.
        writer.AddRecord("records/w/choice.dbr")
            .String("system1", {"Rain"})
            .Int("minIntensity1", {50})
            .Int("maxIntensity1", {50});
        writer.AddRecord("records/w/climate.dbr")
            .Int("climate1chance", {1})
            .String("climate1dbr", {"records/w/choice.dbr"});
        ASSERT_TRUE(m_host.Start(writer));
        m_engine = &m_host.GetEngine();
        m_weather = m_engine->GetWeatherManager();
        ASSERT_NE(m_weather, nullptr);
    }

    // The weather plays its packs only once loaded; the loader's thread is
    // not waited for.
    void LoadWindSound() const
    {
        // Variant 0 comes from "soundName1", the only sound in the pack. A failed assertion here
        // leaves this helper but not the test that called it.
        SoundPak* wind = m_weather->GetWindSound();
        ASSERT_NE(wind, nullptr);
        ASSERT_NE(wind->GetVariant(0).resource, nullptr);
        m_host.Load(wind->GetVariant(0).resource);
    }

    // The climate's one choice: rain at 50 %.
    void StartRaining()
    {
        // The maker must be in place before ChangeClimate, which creates the system through it. It
        // ignores the template and passes on the index as the system's id.
        m_weather->SetSystemMaker([](WeatherManager& owner, WeatherTemplate const&, int index, float intensity) {
            return std::make_unique<WeatherEngineTestSystem>(owner, index, intensity);
        });
        ClimateSectorData sector;
        sector.climateRecord = "records/w/climate.dbr";
        m_weather->ChangeClimate(&sector);
        ASSERT_EQ(m_weather->GetNumSystems(), 1u);
    }

    void ExpectQuadIndices() const
    {
        RenderIndexBuffer* buffer = m_weather->GetIndexBuffer();
        ASSERT_NE(buffer, nullptr);
        // The indices are 16 bits wide. The buffer stays locked only while they are compared and
        // is unlocked before the result is checked.
        auto const* indices = static_cast<uint16_t const*>(buffer->Lock());
        ASSERT_NE(indices, nullptr);
        int mismatches = 0;
        for (unsigned q = 0; q < WeatherManager::kQuads; ++q) {
            unsigned const v = 4 * q;
            // The second quad, q = 1, has v = 4 and so the indices 4, 7, 5 and 7, 6, 5.
            unsigned const expected[6] = {v, v + 3, v + 1, v + 3, v + 2, v + 1};
            for (unsigned k = 0; k < 6; ++k)
                mismatches += indices[6 * q + k] != expected[k];
        }
        buffer->Unlock();
        EXPECT_EQ(mismatches, 0);
    }

    GAME::Test::SoundEngineHost m_host;
    GAME::Test::RecordingEngine* m_engine = nullptr;
    WeatherManager* m_weather = nullptr;
};

TEST_F(WeatherEngineTest, StartUpReadsTheConfigurationAndMakesTheQuadIndices)
{
    ASSERT_EQ(m_weather->GetNumTemplates(), 1u);
    EXPECT_EQ(m_weather->GetTemplate(0).texture, "weather/rain.tex");
    ASSERT_NE(m_weather->GetWindSound(), nullptr);
    EXPECT_EQ(m_weather->GetWindSound()->GetNumLoaded(), 1);
    EXPECT_EQ(m_weather->GetWindSound()->GetVariant(0).volumeSet, VOLUME_SET_AMBIENT);
    EXPECT_NE(m_weather->GetSound(0), nullptr);
    ExpectQuadIndices();

    // The index buffer is given up before a device reset and made again after it, so a pointer to
    // it must not be kept across the reset. The contents are compared again because the new buffer
    // has to be refilled.
    m_engine->PreDeviceReset();
    EXPECT_FALSE(m_weather->HasSharedResources());
    EXPECT_EQ(m_weather->GetIndexBuffer(), nullptr);
    m_engine->PostDeviceReset();
    EXPECT_TRUE(m_weather->HasSharedResources());
    ExpectQuadIndices();
}

TEST_F(WeatherEngineTest, WindSoundStartsAboveThresholdAndResetFadesIt)
{
    LoadWindSound();
    SoundPak* wind = m_weather->GetWindSound();
    // Strength 1.25 stays silent and 1.5 plays, so the threshold lies between them, with 1.25
    // itself still on the quiet side.
    m_weather->SetWindStrength(1.25f);
    m_weather->Update(WorldVec3(), 16);
    EXPECT_FALSE(wind->IsPlaying());
    GAME::Test::SoundControl const& control = m_host.GetControl();
    // The calls are cleared so that the count below covers only the update at strength 1.5.
    control.ClearCalls();
    m_weather->SetWindStrength(1.5f);
    m_weather->Update(WorldVec3(), 16);
    EXPECT_TRUE(wind->IsPlaying());
    EXPECT_EQ(control.CountCalls("Play"), 1);

    m_weather->Reset();
    EXPECT_EQ(m_weather->GetWindStrength(), WeatherManager::kCalmWind);
    // A fade already runs for the wind's sound, so a second one is refused.
    EXPECT_FALSE(m_engine->GetSoundManager()->FadeSound(wind->GetLastPlayedId(), 3000, 0, false));
    control.ClearCalls();
    // The fade runs 3000 ms in the manager's steps of at most 100 ms.
    for (int i = 0; i < 29; ++i)
        m_engine->GetSoundManager()->Update(100, nullptr);
    EXPECT_TRUE(wind->IsPlaying());
    EXPECT_GE(control.CountCalls("SetVolume"), 29);
    EXPECT_EQ(control.CountCalls("Stop"), 0);
    // The stopped sound leaves its slot on the next update.
    for (int i = 0; i < 3; ++i)
        m_engine->GetSoundManager()->Update(100, nullptr);
    EXPECT_FALSE(wind->IsPlaying());
    EXPECT_EQ(control.CountCalls("Stop"), 1);
}

TEST_F(WeatherEngineTest, CameraFrameAddsTheRunningSystems)
{
    StartRaining();
    World* world = m_engine->GetWorld();
    ASSERT_NE(world, nullptr);
    Region* region = world->GetRegion(GAME::Test::AddRegionRow(*world, 1, "weather"));
    GraphicsMTRenderer renderer(m_engine->GetGraphicsEngine()->GetCanvas());
    Viewport const viewport{0, 0, 640, 480};
    Camera const camera;
    struct Case
    {
        uint32_t flags;
        size_t added;
    };
    // The same running system is expected once with the weather flag and not at all without it.
    for (Case const c : {Case{RENDER_FLAG_WEATHER, 1}, Case{0, 0}}) {
        // Each case builds a new scene, so entries from the first cannot be counted in the second.
        GraphicsScene scene(&renderer);
        scene.SetViewer(camera, region, viewport, camera.GetFrustum(viewport));
        scene.SetRenderFlags(c.flags);
        mem::vector<Region*> regions;
        renderer.BuildScene(false, nullptr, scene, regions);
        auto const& entries = scene.GetRenderables();
        // The static cast holds because StartRaining installs a maker that returns nothing but
        // WeatherEngineTestSystem.
        GraphicsRenderable const* rain =
            static_cast<WeatherEngineTestSystem*>(m_weather->GetSystem(0))->GetRenderable();
        EXPECT_EQ(static_cast<size_t>(std::count_if(entries.begin(), entries.end(),
                                                    [rain](RenderableEntry const& e) { return e.renderable == rain; })),
                  c.added);
    }
}

TEST_F(WeatherEngineTest, ShutdownWithWeatherRunningFreesEverythingOnce)
{
    StartRaining();
    LoadWindSound();
    // Strength 2 is above the threshold, so the update starts the wind. The two assertions make
    // sure that shut-down really meets a running system and a playing sound.
    m_weather->SetWindStrength(2.0f);
    m_weather->Update(WorldVec3(), 16);
    ASSERT_EQ(m_weather->GetNumSystems(), 1u);
    ASSERT_TRUE(m_weather->GetWindSound()->IsPlaying());

    m_engine->Shutdown();
    EXPECT_EQ(m_weather->GetNumSystems(), 0u);
    EXPECT_EQ(m_weather->GetWindSound(), nullptr);
    EXPECT_EQ(m_weather->GetIndexBuffer(), nullptr);
    // The manager object outlives the engine's shut-down and only its contents are gone, which is
    // why m_weather can still be asked here.
    EXPECT_EQ(m_engine->GetWeatherManager(), m_weather);
    // Repeating the shut-down, through the engine and then on the manager itself, must find
    // nothing left to free. The live sound count of 0 then shows that no sound was left behind.
    m_engine->Shutdown();
    m_weather->Shutdown();
    EXPECT_EQ(m_host.GetControl().GetSystemInfo().liveSounds, 0);
}

} // namespace
} // namespace GAME
