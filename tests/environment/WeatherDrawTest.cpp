// The weather kinds in a started engine: what they draw on the headless
// device, the sound that follows them and the systems the engine's weather
// makes from its templates.

#include "environment/WeatherKinds.h"

#include "core/Name.h"
#include "engine/Options.h"
#include "graphics/Camera.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsShader2.h"
#include "graphics/RenderDevice.h"
#include "graphics/Viewport.h"
#include "scene/GraphicsMTRenderer.h"
#include "scene/GraphicsScene.h"
#include "scene/RenderFlag.h"
#include "scene/RenderablePass.h"
#include "sound/SoundManager.h"
#include "sound/SoundPak.h"
#include "tests/support/ArzWriter.h"
#include "tests/support/HeadlessControl.h"
#include "tests/support/RenderablePassDraw.h"
#include "tests/support/RecordingEngine.h"
#include "tests/support/RegionFixture.h"
#include "tests/support/SoundEngineHost.h"
#include "tests/support/SshWriter.h"
#include "world/SectorData.h"
#include "world/World.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace GAME {
namespace {

// The engine started over the headless device and sound module with the
// eight weather shaders (one style, "Default") and the templates "Rain"
// (with a sound), "Downpour" (ten-second drops), "Wind", "Mist", "Fog", and
// additive "Glitter" (leaves) and "Sleet" (snow);
// the viewer stands at (10, 0, 10) of a region 2048 along x.
class WeatherDrawTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The same shader bytes are written under each weather shader's file name, so tests tell
        // shaders apart by file name and not by content. Its single style "Default" is the one
        // Draw and GetShader2 ask for.
        std::vector<uint8_t> const shader =
            GAME::Test::MakeEffectSsh({{"worldToScreenMatrix", GAME::Test::SSH_FLOAT4X4, 1, false, 0},
                                       {"baseTexture", GAME::Test::SSH_TEXTURE_NAME, 1, false, 0},
                                       {"depthTexture", GAME::Test::SSH_TEXTURE_NAME, 1, false, 0}},
                                      {"Default"}, 0);
        for (unsigned i = 0; i < WeatherManager::kShaderCount; ++i)
            ASSERT_TRUE(m_host.WriteFile(WeatherManager::GetShaderFileName(i), shader));
        ASSERT_TRUE(m_host.WriteWav("rain.wav", 44100));
        GAME::Test::ArzWriter writer(true);
        writer.AddRecord(WeatherManager::kConfigRecord)
            .String("systems",
                    {"records/w/rain.dbr", "records/w/downpour.dbr", "records/w/wind.dbr", "records/w/mist.dbr",
                     "records/w/fog.dbr", "records/w/glitter.dbr", "records/w/sleet.dbr"});
        // One row for each template record; blending stays an empty string unless the row names
        // one, as Glitter and Sleet do with "Additive".
        struct Template
        {
            char const* name;
            char const* type;
            float life;
            char const* blending = "";
        };
        for (Template const t :
             {Template{"Rain", "Rain", 1.0f}, Template{"Downpour", "Rain", 10.0f},
              Template{"Wind", "WindParticle", 2.0f}, Template{"Mist", "Mist", 2.0f}, Template{"Fog", "Fog", 0.0f},
              Template{"Glitter", "Leaves", 2.0f, "Additive"}, Template{"Sleet", "Snow", 2.0f, "Additive"}}) {
            // The path is the template name in lower case, so "Downpour" becomes
            // "records/w/downpour.dbr". It has to match an entry of the "systems" list written
            // above, so a new template needs a row here and a path there.
            std::string record = std::string("records/w/") + t.name + ".dbr";
            for (char& ch : record)
                ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            // The templates differ in type, life, blending and sound; speed, size and spawn volume
            // are shared. "Rain" alone names a sound record, the others get an empty string.
            writer.AddRecord(record)
                .String("type", {t.type})
                .String("name", {t.name})
                .Float("particleLife", {t.life})
                .Float("particleSpeed", {10.0f})
                .Float("particleSize", {0.25f})
                .Float("spawnRadius", {10.0f})
                .Float("spawnHeight", {8.0f})
                .String("blending", {t.blending})
                .String("sound", {std::string(t.name) == "Rain" ? "records/w/rainsound.dbr" : ""});
        }
        writer.AddRecord("records/w/rainsound.dbr").String("Class", {"SoundPak"}).String("soundName1", {"rain.wav"});
        // Equal minimum and maximum leave no room for a random intensity, so the engine's own
        // weather starts Rain at exactly 100.
        writer.AddRecord("records/w/rainchoice.dbr")
            .String("system1", {"Rain"})
            .Int("minIntensity1", {100})
            .Int("maxIntensity1", {100});
        // This is the climate's only entry, so the climate has nothing else to pick.
        writer.AddRecord("records/w/rainy.dbr")
            .Int("climate1chance", {1})
            .String("climate1dbr", {"records/w/rainchoice.dbr"});
        // All shaders, sounds and records have to be written before this call, because the engine
        // reads its configuration while starting.
        ASSERT_TRUE(m_host.Start(writer));
        m_engine = &m_host.GetEngine();
        m_weather = m_engine->GetWeatherManager();
        m_device = m_engine->GetGraphicsEngine()->GetRenderDevice();
        World* world = m_engine->GetWorld();
        ASSERT_NE(world, nullptr);
        m_region = world->GetRegion(GAME::Test::AddRegionRow(*world, 1, "weatherdraw", 2048));
        // An update of zero milliseconds tells the manager where the viewer is without letting
        // weather time pass. It comes before any system is made, so drops are counted from an
        // untouched start.
        m_weather->Update(WorldVec3(m_region, Vec3(10.0f, 0.0f, 10.0f)), 0);
        m_control.SetDrawRecording(m_device, true);
    }
    void TearDown() override
    {
        // The systems were built on the engine's weather manager, so they are destroyed while the
        // engine is still up. Stopping the host first would leave them with a reference to a
        // manager that has already been shut down.
        m_systems.clear();
        m_host.Stop();
    }

    void SetQuality(Options::Quality quality) { m_engine->GetOptions()->SetQuality(Options::weatherQuality, quality); }

    // Finds the template by name and runs the system through Initialize, Start and SetIntensity,
    // so that it is ready for Update. The fixture keeps ownership and the returned pointer is
    // borrowed until TearDown. An unknown name records a failure and gives null, as does a system
    // that is not a particle system, which is why callers check the result before using it.
    ParticleWeatherSystem* Make(std::string const& name, float intensity)
    {
        for (unsigned i = 0; i < m_weather->GetNumTemplates(); ++i) {
            if (m_weather->GetTemplate(i).name != name)
                continue;
            // The template's index becomes the system's id, and tests use GetId to find the
            // template again.
            std::unique_ptr<WeatherSystem> system =
                MakeWeatherSystem(*m_weather, m_weather->GetTemplate(i), static_cast<int>(i), intensity);
            system->Initialize();
            system->Start();
            system->SetIntensity(intensity, true);
            // The cast is done before the move, while the local pointer still owns the system.
            auto* particles = dynamic_cast<ParticleWeatherSystem*>(system.get());
            m_systems.push_back(std::move(system));
            return particles;
        }
        ADD_FAILURE() << "no template " << name;
        return nullptr;
    }

    // Gives the number of draws made: 1 for a system with live particles and 0 for an empty one.
    // The tests then read the first recorded draw back from the headless device.
    unsigned Draw(ParticleWeatherSystem const& system)
    {
        return GAME::Test::DrawFirstPass(system, "Default", m_engine->GetGraphicsEngine()->GetCanvas(), m_control,
                                         m_device, m_region);
    }

    // The recorded vertices are laid out one per index, with shared corners repeated, so k counts
    // positions in the index list and not entries of the vertex buffer. Copying the bytes avoids
    // reading a WeatherVertex through a pointer that may not be aligned for it.
    static WeatherVertex VertexOf(HeadlessDrawRecord const& draw, unsigned k)
    {
        WeatherVertex v;
        std::memcpy(&v, draw.vertices + size_t(k) * draw.stride, sizeof(v));
        return v;
    }

    // Every index of the draw in the shared quad pattern, each vertex at its
    // corner and particle.
    static void ExpectQuads(HeadlessDrawRecord const& draw, ParticleWeatherSystem const& system, Vec3 const& offset,
                            bool velocityAsDirection, Vec3 const& wind)
    {
        // Mismatches are summed and checked once at the end, so a broken layout gives one failure
        // instead of thousands. The two assertions come first because the loop reads six indices
        // per particle and relies on the 44-byte stride.
        int const n = system.GetNumParticles();
        ASSERT_EQ(draw.indexCount, static_cast<uint32_t>(6 * n));
        ASSERT_EQ(draw.stride, 44u);
        float const corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        int mismatches = 0;
        for (int q = 0; q < n; ++q) {
            uint32_t const v = 4u * static_cast<uint32_t>(q);
            // Two triangles share the diagonal between corners 3 and 1. For the third particle, q
            // = 2 and v = 8, so the indices are 8, 11, 9 and 11, 10, 9.
            uint32_t const expected[6] = {v, v + 3, v + 1, v + 3, v + 2, v + 1};
            WeatherParticle const& p = system.GetParticle(q);
            // Vertices are relative to the region while particles are in world space. A drop right
            // over the viewer has x = 2048 + 10 = 2058 in the world and x = 10 in the vertex.
            Vec3 const at = p.position - offset;
            // Rain is stretched along each drop's own velocity; the other case expects the one
            // wind vector on all quads. The wind argument is not read when velocityAsDirection is
            // true.
            Vec3 const direction = velocityAsDirection ? p.velocity : wind;
            for (unsigned k = 0; k < 6; ++k) {
                unsigned const i = 6u * static_cast<unsigned>(q) + k;
                mismatches += draw.indices[i] != expected[k];
                WeatherVertex const vertex = VertexOf(draw, i);
                // The subtraction is unsigned, so an index below v wraps to a huge corner and
                // counts as a mismatch, just like one above v + 3.
                uint32_t const corner = draw.indices[i] - v;
                mismatches += corner > 3 || vertex.u != corners[corner & 3][0] || vertex.v != corners[corner & 3][1];
                mismatches += vertex.position[0] != at.x || vertex.position[1] != at.y || vertex.position[2] != at.z;
                mismatches += vertex.direction[0] != direction.x || vertex.direction[1] != direction.y ||
                              vertex.direction[2] != direction.z;
                mismatches += vertex.size != p.size || vertex.angle != p.angle;
                // Alpha is cut off and not rounded: 0.5 * 255 = 127.5 is expected as 127.
                mismatches += vertex.color[3] != static_cast<uint8_t>(static_cast<int>(p.color.a * 255.0f));
            }
        }
        EXPECT_EQ(mismatches, 0);
    }

    // Declared first and so destroyed last, after the systems and the device control below.
    GAME::Test::SoundEngineHost m_host;
    GAME::Test::HeadlessControl m_control{"headless"};
    // This pointer and the next three are borrowed from the started engine; SetUp fills them in.
    GAME::Test::RecordingEngine* m_engine = nullptr;
    WeatherManager* m_weather = nullptr;
    RenderDevice* m_device = nullptr;
    Region* m_region = nullptr;
    // Owns each system handed out by Make, so a test may make several and hold plain pointers to
    // them.
    std::vector<std::unique_ptr<WeatherSystem>> m_systems;
};

TEST_F(WeatherDrawTest, RainDrawsOneQuadPerDropAlongItsOwnVelocity)
{
    ParticleWeatherSystem* rain = Make("Rain", 1.0f);
    ASSERT_NE(rain, nullptr);
    m_weather->SetWindStrength(3.0f);
    // Rain at full intensity gains 50 drops per 100 ms, so four updates give 200. None has reached
    // its one-second life yet, which keeps the count exact.
    for (int i = 0; i < 4; ++i)
        rain->Update(100);
    ASSERT_EQ(rain->GetNumParticles(), 200);
    ASSERT_EQ(Draw(*rain), 1u);
    HeadlessDrawRecord const draw = m_control.GetDraw(m_device, 0);
    EXPECT_STREQ(draw.objectName, "Weather");
    EXPECT_EQ(draw.primitiveType, RPT_TRIANGLE_LIST);
    EXPECT_EQ(draw.firstIndex, 0);
    // 200 drops with 4 corners each are 800 vertices, and with 2 triangles each 400 primitives.
    EXPECT_EQ(draw.vertexCount, 800);
    EXPECT_EQ(draw.primitiveCount, 400);
    EXPECT_EQ(draw.state.indexBuffer, m_weather->GetIndexBuffer());
    ExpectQuads(draw, *rain, Vec3(2048.0f, 0.0f, 0.0f), true, Vec3());
}

TEST_F(WeatherDrawTest, OtherKindsDrawAlongTheWindAndFadeIn)
{
    ParticleWeatherSystem* wind = Make("Wind", 1.0f);
    ASSERT_NE(wind, nullptr);
    // The test asks only for some particles, not for an exact number, as the quads are compared
    // with whatever the system holds. The alpha check in ExpectQuads covers the fade, since it
    // compares each vertex with its particle's current alpha.
    for (int i = 0; i < 3; ++i)
        wind->Update(100);
    ASSERT_GT(wind->GetNumParticles(), 0);
    ASSERT_EQ(Draw(*wind), 1u);
    ExpectQuads(m_control.GetDraw(m_device, 0), *wind, Vec3(2048.0f, 0.0f, 0.0f), false, m_weather->GetWind());
}

TEST_F(WeatherDrawTest, AFullSystemDrawsAllItsParticlesInOneDraw)
{
    ParticleWeatherSystem* downpour = Make("Downpour", 1.0f);
    ASSERT_NE(downpour, nullptr);
    // The ten-second life means that no drop dies during these 2.5 seconds, so the count climbs
    // until the manager's limit stops it.
    for (int i = 0; i < 25; ++i)
        downpour->Update(100);
    ASSERT_EQ(downpour->GetNumParticles(), WeatherManager::maxParticles);
    ASSERT_EQ(Draw(*downpour), 1u);
    HeadlessDrawRecord const draw = m_control.GetDraw(m_device, 0);
    // 4096 vertices are 1024 quads of 4, and 2048 triangles are the same quads with 2 each. The
    // last quad's highest index is 4 * 1023 + 3 = 4095, still inside the range.
    EXPECT_EQ(draw.vertexCount, 4096);
    EXPECT_EQ(draw.primitiveCount, 2048);
    EXPECT_EQ(draw.outsideVertexRange, 0);
    ExpectQuads(draw, *downpour, Vec3(2048.0f, 0.0f, 0.0f), true, Vec3());

    downpour->Stop();
    downpour->SetIntensity(0.0f, true);
    // 120 updates are 12 seconds, longer than the ten-second life, so the last drops die even if
    // they were spawned just before the stop. The empty system then must not issue a draw at all.
    for (int i = 0; i < 120; ++i)
        downpour->Update(100);
    EXPECT_EQ(downpour->GetNumParticles(), 0);
    EXPECT_EQ(Draw(*downpour), 0u);
}

TEST_F(WeatherDrawTest, SoftShadersReadTheDepthWithTheDepthTargetTakenAway)
{
    RenderSurface* depth = m_device->GetDepthSurface();
    ASSERT_NE(depth, nullptr);
    GraphicsCanvas& canvas = m_engine->GetGraphicsEngine()->GetCanvas();
    // The canvas needs a depth target to begin with, otherwise a null target during the draw would
    // prove nothing.
    canvas.SetDepthTarget(depth);
    ASSERT_GE(static_cast<int>(m_engine->GetGraphicsEngine()->GetPixelShaderVersion()), 5);
    struct Case
    {
        char const* name;
        bool softParticles;
        bool soft;
    };
    // Mist goes soft when the option is on and stays hard when it is off; Rain stays hard even
    // with the option on.
    for (Case const c : {Case{"Mist", true, true}, Case{"Mist", false, false}, Case{"Rain", true, false}}) {
        SCOPED_TRACE(std::string(c.name) + (c.softParticles ? " with" : " without") + " soft particles");
        m_engine->GetOptions()->SetBool(Options::softParticles, c.softParticles);
        ParticleWeatherSystem* system = Make(c.name, 1.0f);
        ASSERT_NE(system, nullptr);
        EXPECT_EQ(system->IsSoft(), c.soft);
        // One update spawns particles, since a system without any would make no draw to inspect.
        system->Update(100);
        ASSERT_EQ(Draw(*system), 1u);
        HeadlessDrawRecord const draw = m_control.GetDraw(m_device, 0);
        // A surface cannot be depth target and shader input in the same draw, so a soft draw is
        // recorded without a depth target. The next two checks see that the canvas and the device
        // both have it back afterwards, for whatever is drawn next.
        EXPECT_EQ(draw.state.depthTarget == nullptr, c.soft);
        EXPECT_EQ(canvas.GetDepthTarget(), depth);
        EXPECT_EQ(m_control.GetState(m_device).depthTarget, depth);
    }
}

// The shader a template's type names, with its blending, is the one its
// system draws with: soft where the kind goes soft and the options ask.
TEST_F(WeatherDrawTest, EveryKindDrawsWithTheShaderItsTypeNames)
{
    m_engine->GetGraphicsEngine()->GetCanvas().SetDepthTarget(m_device->GetDepthSurface());
    ASSERT_GE(static_cast<int>(m_engine->GetGraphicsEngine()->GetPixelShaderVersion()), 5);
    struct Case
    {
        char const* name;
        char const* plain;
        char const* soft;
    };
    // Plain and soft names differ only for Mist and Fog. The other four repeat the name, so
    // turning the option on must not change their shader.
    for (Case const c : {Case{"Rain", "weatherparticledirectional", "weatherparticledirectional"},
                         Case{"Wind", "weatherparticlesimple", "weatherparticlesimple"},
                         Case{"Mist", "weatherparticlesimple", "softweatherparticlesimple"},
                         Case{"Fog", "weatherparticlesimple", "softweatherparticlesimple"},
                         Case{"Glitter", "weatherparticlesimpleadditive", "weatherparticlesimpleadditive"},
                         Case{"Sleet", "weatherparticledirectionaladditive", "weatherparticledirectionaladditive"}}) {
        for (bool const softParticles : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (softParticles ? " with" : " without") + " soft particles");
            m_engine->GetOptions()->SetBool(Options::softParticles, softParticles);
            ParticleWeatherSystem* system = Make(c.name, 1.0f);
            ASSERT_NE(system, nullptr);
            WeatherTemplate const& weatherTemplate = m_weather->GetTemplate(static_cast<unsigned>(system->GetId()));
            WeatherManager::ShaderChoice choice{};
            ASSERT_TRUE(GetWeatherKindShader(weatherTemplate.type, choice));
            // Mist with soft particles on gives "shaders/particle/softweatherparticlesimple.ssh".
            std::string const wanted = std::string("shaders/particle/") + (softParticles ? c.soft : c.plain) + ".ssh";
            GraphicsShader2 const* shader = system->GetShader2(0, Name::Create("Default"));
            ASSERT_NE(shader, nullptr);
            EXPECT_EQ(shader->GetFileNameString(), wanted);
            EXPECT_EQ(system->IsSoft(), softParticles && choice.softWhenPossible);
            // The same file name is reached a second way, from the type's shader choice, the
            // template's blending and the system's softness. This ties the manager's index
            // calculation to the shader the system really uses.
            EXPECT_EQ(WeatherManager::GetShaderFileName(
                          WeatherManager::GetShaderIndex(choice.shader, weatherTemplate.blending, system->IsSoft())),
                      wanted);
        }
    }
    // An unknown type must return false and leave the caller's choice as it was. The starting
    // values are set on purpose, so that a write to either field could show; the empty type counts
    // as unknown too.
    WeatherManager::ShaderChoice untouched{WeatherManager::Directional, true};
    for (char const* type : {"Lightning", "Hail", ""}) {
        EXPECT_FALSE(GetWeatherKindShader(type, untouched)) << type;
        EXPECT_EQ(untouched.shader, WeatherManager::Directional);
        EXPECT_TRUE(untouched.softWhenPossible);
    }
}

TEST_F(WeatherDrawTest, FogIsOpaqueOnlyWhereTheDeviceReadsDepth)
{
    struct Case
    {
        bool softParticles;
        float alpha;
    };
    for (Case const c : {Case{true, 1.0f}, Case{false, 0.5f}}) {
        SCOPED_TRACE(c.softParticles);
        m_engine->GetOptions()->SetBool(Options::softParticles, c.softParticles);
        // Ambient occlusion is held off in both cases, so the soft particles option is the only
        // thing that differs between them.
        m_engine->GetOptions()->SetBool(Options::ambientocclusion, false);
        auto* fog = dynamic_cast<FogSystem*>(Make("Fog", 1.0f));
        ASSERT_NE(fog, nullptr);
        EXPECT_EQ(fog->GetFogOpacity(), c.alpha);
        // The Fog template has a life of 0, yet the capacity is 50 with either option setting.
        EXPECT_EQ(fog->GetCapacity(), 50);
    }
}

TEST_F(WeatherDrawTest, TheSoundPlaysWhileActiveAtTheShareOfLiveDrops)
{
    // Template 0 is Rain, the first path in the "systems" list and the one with a sound.
    SoundPak* sound = m_weather->GetSound(0);
    ASSERT_NE(sound, nullptr);
    ASSERT_NE(sound->GetVariant(0).resource, nullptr);
    // The sound data is loaded here, before the first update, so that the update can start the
    // sound at once.
    m_host.Load(sound->GetVariant(0).resource);
    ParticleWeatherSystem* rain = Make("Rain", 1.0f);
    ASSERT_NE(rain, nullptr);
    rain->Update(100);
    EXPECT_TRUE(sound->IsPlaying());
    // 50 of 550, raised by a fifth.
    EXPECT_FLOAT_EQ(sound->GetVolume(), 50.0f / 550.0f * 1.2f);
    // With the update above this makes five, so 250 drops are alive and the volume is 250 / 550 *
    // 1.2, about 0.55.
    for (int i = 0; i < 4; ++i)
        rain->Update(100);
    EXPECT_FLOAT_EQ(sound->GetVolume(), 250.0f / 550.0f * 1.2f);
    for (int i = 0; i < 5; ++i)
        rain->Update(100);
    // The raised share passes 1 from 459 drops on, and ten updates bring about 500, which would
    // give 1.09. The exact 1 shows that the volume is capped.
    EXPECT_EQ(sound->GetVolume(), 1.0f);

    rain->Stop();
    rain->SetIntensity(0.0f, true);
    // Drops live one second, so eleven updates of 100 ms outlast the final ones. The bound also
    // ends the loop if the system never turns inactive, and until then the sound has to go on.
    for (int i = 0; i < 11 && rain->IsActive(); ++i) {
        EXPECT_TRUE(sound->IsPlaying());
        rain->Update(100);
    }
    EXPECT_FALSE(rain->IsActive());
    rain->Update(100);
    // The stopped sound leaves its slot with the sound manager's update.
    m_engine->GetSoundManager()->Update(100, nullptr);
    EXPECT_FALSE(sound->IsPlaying());
}

TEST_F(WeatherDrawTest, TheEnginesWeatherMakesTheKindsItsTemplatesName)
{
    ClimateSectorData sector;
    sector.climateRecord = "records/w/rainy.dbr";
    // The manager follows the sector's climate to the choice record and makes the system itself,
    // without Make. The cast below shows that the type "Rain" led to a RainSystem.
    m_weather->ChangeClimate(&sector);
    ASSERT_EQ(m_weather->GetNumSystems(), 1u);
    auto* rain = dynamic_cast<RainSystem*>(m_weather->GetSystem(0));
    ASSERT_NE(rain, nullptr);
    // The same 550 that the sound test divides by, so the record's 100 stands for full intensity.
    EXPECT_EQ(rain->GetCapacity(), 550);
    // The scene renderer adds it to a camera's scene.
    GraphicsMTRenderer renderer(m_engine->GetGraphicsEngine()->GetCanvas());
    Viewport const viewport{0, 0, 640, 480};
    Camera const camera;
    GraphicsScene scene(&renderer);
    scene.SetViewer(camera, m_region, viewport, camera.GetFrustum(viewport));
    scene.SetRenderFlags(RENDER_FLAG_WEATHER);
    mem::vector<Region*> regions;
    renderer.BuildScene(false, nullptr, scene, regions);
    auto const& entries = scene.GetRenderables();
    EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                            [rain](RenderableEntry const& e) {
                                // The cast goes to the GraphicsRenderable base, the type the
                                // entries store, so both sides compare the same base address. A
                                // count of 1 also rules out the system being added twice.
                                return e.renderable == static_cast<GraphicsRenderable const*>(rain);
                            }),
              1);
}

} // namespace
} // namespace GAME
