#include "tools/sample-host/SampleWeather.h"

#include "engine/Options.h"
#include "environment/WeatherKinds.h"
#include "environment/WeatherManager.h"
#include "graphics/RenderDevice.h"
#include "tests/support/ArzWriter.h"
#include "tests/support/SshWriter.h"
#include "tools/sample-host/SampleArguments.h"
#include "tools/sample-host/SampleData.h"
#include "tools/sample-host/SampleHostEngine.h"
#include "tools/sample-host/SampleRun.h"
#include "tools/sample-host/SampleWater.h"
#include "world/World.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace {

constexpr char const* kSampleRainRecord = "records/sample/weather/rain.dbr";
constexpr char const* kSampleRainChoiceRecord = "records/sample/weather/rainchoice.dbr";
// The climate the start sector's record names.
constexpr char const* kSampleClimateRecord = "records/climates/rain.dbr";
// The frames' fixed step, as the walker's.
constexpr int kSampleWeatherFrameMs = 33;
constexpr uint32_t kSampleWeatherSeed = 85;

// What the frames add up; one run a process.
struct SampleWeatherCounts
{
    int particles = 0;
    int mostParticles = 0;
    int draws = 0;
    int ripples = 0;
};

SampleWeatherCounts& Counts()
{
    static SampleWeatherCounts counts;
    return counts;
}

void CountWeather(GAME::WeatherManager const& weather, SampleWeatherCounts& counts)
{
    counts.particles = 0;
    int ripples = 0;
    int draws = 0;
    for (unsigned i = 0; i < weather.GetNumSystems(); ++i) {
        auto const* particles = dynamic_cast<GAME::ParticleWeatherSystem const*>(weather.GetSystem(i));
        counts.particles += particles != nullptr ? particles->GetNumParticles() : 0;
        draws += particles != nullptr ? particles->GetNumDraws() : 0;
        if (auto const* rain = dynamic_cast<GAME::RainSystem const*>(particles))
            ripples += rain->GetRipplesStarted();
    }
    counts.mostParticles = std::max(counts.mostParticles, counts.particles);
    // A rain system lives as long as its climate keeps it: the most seen.
    counts.ripples = std::max(counts.ripples, ripples);
    counts.draws = std::max(counts.draws, draws);
}

} // namespace

void AddSampleWeatherRecords(GAME::Test::ArzWriter& database)
{
    database.AddRecord(GAME::WeatherManager::kConfigRecord).String("systems", {kSampleRainRecord});
    // Drops from 10 above, as far around as the pond reaches.
    database.AddRecord(kSampleRainRecord)
        .String("type", {"Rain"})
        .String("name", {"SampleRain"})
        .Float("particleSize", {0.05f})
        .Float("particleSpeed", {12.0f})
        .Float("particleLife", {1.5f})
        .Float("spawnRadius", {8.0f})
        .Float("spawnHeight", {10.0f});
    database.AddRecord(kSampleRainChoiceRecord)
        .String("system1", {"SampleRain"})
        .Int("minIntensity1", {100})
        .Int("maxIntensity1", {100});
    database.AddRecord(kSampleClimateRecord)
        .Int("climate1chance", {1})
        .String("climate1dbr", {kSampleRainChoiceRecord});
}

bool WriteSampleWeatherFiles(std::string const& folder)
{
    std::vector<GAME::Test::SshSection> sections;
    for (int id = 0; id < GAME::RGI_COUNT; ++id)
        sections.push_back(GAME::Test::MakeEffectSshSection(
            GAME::RenderDevice::GetNameForGeneration(static_cast<GAME::RenderGenerationId>(id)),
            {{"worldToScreenMatrix", GAME::Test::SSH_FLOAT4X4},
             {"baseTexture", GAME::Test::SSH_DEVICE_TEXTURE},
             {"depthTexture", GAME::Test::SSH_DEVICE_TEXTURE}},
            {"emissiveStyle"}, 0));
    std::vector<uint8_t> const shader = GAME::Test::MakeSsh(sections);
    bool written = true;
    for (unsigned i = 0; i < GAME::WeatherManager::kShaderCount; ++i)
        written = WriteSampleFile(folder + "/" + GAME::WeatherManager::GetShaderFileName(i), shader) && written;
    return written;
}

void DriveSampleWeather(SampleRun& run)
{
    GAME::WeatherManager* weather = run.engine->GetWeatherManager();
    if (weather == nullptr)
        return;
    SampleWeatherCounts& counts = Counts();
    // Drops end where they meet the ground or the water, which they ring.
    // The host seeds the weather, so that every run rains alike.
    if (run.framesRun == 0) {
        run.engine->GetOptions()->SetQuality(GAME::Options::weatherQuality, GAME::Options::QUALITY_VERY_HIGH);
        weather->GetRandomGen().Seed(kSampleWeatherSeed);
    }
    // Over the pond while the water view watches it: the view keeps the
    // start level in use, and the weather would keep it so too.
    GAME::World& world = *run.engine->GetWorld();
    GAME::WorldVec3 const pond(world.GetRegion(0), GAME::WaterViewWidget::GetViewBox().center);
    bool const overPond = run.worldStart.groundMade && run.waterView != nullptr && run.waterView->IsWatching() &&
                          pond.GetRegion() != nullptr;
    weather->Update(overPond ? pond : run.viewer, kSampleWeatherFrameMs);
    CountWeather(*weather, counts);
    if (run.framesRun + 1 == run.arguments.frames)
        std::printf("sample-host: weather: %d particles in the last frame (at most %d), %d \"Weather\" draws, %d "
                    "ripples the rain started on the pond\n",
                    counts.particles, counts.mostParticles, counts.draws, counts.ripples);
}
