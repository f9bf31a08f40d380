// One frame's update of an emitter with 10 000 live particles beside a plain
// loop over an array of the same particles that does the same arithmetic:
// the same curves sampled, the same motion, colour and box.

#include "bench/BenchmarkMain.h"
#include "effects/Emitter.h"
#include "effects/EmitterData.h"
#include "tests/support/EmitterDefinition.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using namespace GAME;

// The plain array, the emitter's particle count and both item rates use this one number, so the
// two loops stay comparable.
constexpr uint32_t kParticles = 10000;

// Fills kParticles entries from the index alone, so the emitter's array and the plain one start
// out identical. The target must already hold that many particles.
void Seed(Particle* particles)
{
    for (uint32_t i = 0; i < kParticles; ++i) {
        Particle& p = particles[i];
        p = Particle();
        // Far beyond the seeded ages, so no particle reaches the end of its life during the
        // measurement.
        p.life = 1.0e6f;
        // Ages repeat every 100 particles, from 0 to 4.95. On the size curve, whose points lie at
        // 0, 3 and 10, roughly the first 60 of each hundred sample the first segment and the rest
        // the second.
        p.age = static_cast<float>(i % 100) * 0.05f;
        p.position = Vec3(static_cast<float>(i % 37), static_cast<float>(i % 11), static_cast<float>(i % 23));
        p.velocity = Vec3(0.5f, 1.0f, -0.25f);
    }
}

// Holds both copies of the particles and the definition they share. The emitter is given the
// definition's address, so the curves are set before it is built, and the destructor body deletes
// it while the definition still exists.
struct Fixture
{
    EmitterData definition;
    Emitter* emitter = nullptr;
    std::vector<Particle> plain;

    Fixture()
    {
        Test::MakeStillEmitter(definition, 10.0f, 5.0f);
        // Rising curves, so every sample lands inside a segment.
        Test::SetFlatCurve(definition.GetCurve(EmitterData::alpha), 1.0f);
        definition.GetCurve(EmitterData::size).GetPointList().assign({Vec2(0, 1), Vec2(3, 2), Vec2(10, 4)});
        // The points were replaced directly in the list, so the segments are rebuilt from them
        // before anything samples the curve.
        definition.GetCurve(EmitterData::size).UpdateSegmentList();
        emitter = new Emitter(&definition);
        emitter->StopEmitting();
        // The count is set before seeding, because Seed writes kParticles entries through the
        // emitter's pointer.
        emitter->SetNumParticlesForTest(kParticles);
        Seed(emitter->GetMutableParticles());
        plain.resize(kParticles);
        Seed(plain.data());
    }
    ~Fixture() { delete emitter; }
};

Fixture& TheFixture()
{
    return Bench::ProgramFixture<Fixture>();
}

void EmitterUpdate(benchmark::State& state)
{
    Fixture& fixture = TheFixture();
    Region* const region = nullptr;
    WorldCoords const placement(region, Coords());
    for (auto _ : state) {
        // A fresh box for each frame, so no bounds carry over from the previous iteration.
        ABBox box;
        fixture.emitter->Update(placement, box, fixture.definition, nullptr);
        benchmark::DoNotOptimize(box);
    }
    // The rate below is computed from kParticles, so it holds only if the emitter still has them
    // all. Otherwise the run is marked as failed, and the reporter leaves failed runs out of its
    // ratios.
    if (fixture.emitter->GetNumParticles() != kParticles)
        state.SkipWithError("particles died");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kParticles);
}

// The update's particle loop for a world emitter without a texture, written
// out over a bare array.
void PlainLoop(benchmark::State& state)
{
    Fixture& fixture = TheFixture();
    EmitterData const& d = fixture.definition;
    // With a zero step no age or position advances, so every iteration samples the same curve
    // points while still doing the motion arithmetic.
    float const step = 0.0f;
    for (auto _ : state) {
        Particle* particles = fixture.plain.data();
        // Starting from the first particle avoids sentinel bounds, but needs at least one
        // particle.
        Vec3 lo = particles[0].position, hi = lo;
        float brightest = 0.0f;
        for (uint32_t i = 0; i < kParticles; ++i) {
            Particle& p = particles[i];
            p.age += step;
            if (p.life <= p.age)
                continue;
            float const age = p.age;
            p.size = d.GetCurve(EmitterData::size).GetYFast(age);
            p.shaderFactor = d.GetCurve(EmitterData::shaderFactor).GetYFast(age);
            p.position += p.velocity * step;
            CurveData const& spin = d.GetCurve(EmitterData::particleSpin);
            // Half the range is subtracted to centre the sample: with a range of 4, a sample of 3
            // turns at +1 and a sample of 1 at -1.
            p.rotation += (spin.GetYFast(age) - spin.GetRange() * 0.5f) * step;
            CurveData const& gravity = d.GetCurve(EmitterData::gravity);
            p.velocity.y -= (gravity.GetYFast(age) - gravity.GetRange() * 0.5f) * step;
            // Drag is not scaled by the step: a sample of 0.1 leaves 0.9 of the velocity after
            // each pass.
            p.velocity *= 1.0f - d.GetCurve(EmitterData::drag).GetYFast(age);
            p.color[0] = d.GetCurve(EmitterData::red).GetYFast(age);
            p.color[1] = d.GetCurve(EmitterData::green).GetYFast(age);
            p.color[2] = d.GetCurve(EmitterData::blue).GetYFast(age);
            p.color[3] = d.GetCurve(EmitterData::alpha).GetYFast(age);
            brightest = std::max(brightest, p.color[3]);
            p.frame = 0;
            lo = Vec3(std::min(lo.x, p.position.x), std::min(lo.y, p.position.y), std::min(lo.z, p.position.z));
            hi = Vec3(std::max(hi.x, p.position.x), std::max(hi.y, p.position.y), std::max(hi.z, p.position.z));
        }
        benchmark::DoNotOptimize(lo);
        benchmark::DoNotOptimize(hi);
        benchmark::DoNotOptimize(brightest);
        // Makes the compiler treat the particle writes as observed, so they cannot be dropped as
        // dead stores.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kParticles);
}

// These names must match the strings in main's goal exactly, since the reporter looks figures up
// by name.
BENCHMARK(EmitterUpdate)->Name("ParticleUpdate/engine emitter")->MinTime(0.2);
BENCHMARK(PlainLoop)->Name("ParticleUpdate/limit plain loop")->MinTime(0.2);

} // namespace

int main(int argc, char** argv)
{
    using GAME::Bench::Goal;
    // The emitter's frame may cost at most half as much again as the bare
    // loop: at least 1 / 1.5 of its particles a second.
    std::vector<Goal> const goals = {
        {"ParticleUpdate/engine emitter", "ParticleUpdate/limit plain loop", Goal::AT_LEAST, 1.0 / 1.5},
    };
    return GAME::Bench::RunBenchmarks(argc, argv, goals);
}
