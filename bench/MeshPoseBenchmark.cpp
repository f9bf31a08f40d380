// Posing 1000 instances of a 60-bone mesh (UpdatePose: the skinning
// matrices of every bone from the instance's pose) beside a bare loop that
// composes the same frames from arrays: local frame times pose frame, the
// parent's frame times that, times the inverse bind frame. The engine's
// posing (frames packed by position, the walk and the bind inverses cached
// per mesh) does that work faster than the bare loop, 1.5 to 2.0 times as
// many instances a second: it must pose at least 1.3 times as many, so that
// the gain cannot slip back unseen.

#include "bench/BenchmarkMain.h"
#include "core/Coords.h"
#include "core/Name.h"
#include "graphics/GraphicsEngine.h"
#include "resources/FileSystem.h"
#include "scene/GraphicsMesh.h"
#include "scene/GraphicsMeshInstance.h"
#include "scene/SkeletalPose.h"
#include "tests/support/EngineStart.h"
#include "tests/support/FileContents.h"
#include "tests/support/MeshFileWriter.h"
#include "tests/support/RecordingEngine.h"
#include "tests/support/TempDir.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kBones = 60;
constexpr int kInstances = 1000;
char const* const kMeshName = "meshes/bench_rig.msh";

// A tree in heap order: bone b's children are 2b + 1 and 2b + 2, so every
// child range is contiguous as the file wants and the tree is six deep.
std::vector<GAME::Test::MeshFileBone> RigBones()
{
    std::vector<GAME::Test::MeshFileBone> bones(kBones);
    for (uint32_t b = 0; b < kBones; ++b) {
        GAME::Test::MeshFileBone& bone = bones[b];
        bone.name = "bone" + std::to_string(b);
        uint32_t const first = 2 * b + 1;
        bone.firstChild = first < kBones ? first : 0;
        bone.childCount = first < kBones ? std::min<uint32_t>(2, kBones - first) : 0;
        bone.local = GAME::Coords::Rotation(GAME::Normalize(GAME::Vec3(0.3f, 1.0f, 0.2f)), 0.05f * float(b));
        bone.local.origin = GAME::Vec3(0.1f * float(b % 3), 0.5f, 0.05f * float(b % 5));
    }
    return bones;
}

struct Fixture
{
    Fixture()
    {
        std::filesystem::create_directories(dir.File("data/meshes"));
        if (!GAME::Test::WriteFileContents(dir.File(std::string("data/") + kMeshName),
                                           GAME::Test::MeshFileWriter().Bones(RigBones()).Bytes()))
            std::abort();
        fileSystem.AddSource(GAME::FileSystem::PARTITION_MAIN, dir.File("data").c_str(), nullptr, false, false, false);
        GAME::Test::SetEnginePaths(engine, dir.Path().string(), dir.File("data"));
        GAME::Test::InitializeEngine(engine, &fileSystem);
        if (engine.GetGraphicsEngine() == nullptr)
            std::abort();

        instances.resize(kInstances);
        for (int i = 0; i < kInstances; ++i) {
            GAME::GraphicsMeshInstance& instance = instances[i];
            instance.SetMesh(kMeshName);
            GAME::SkeletalPose pose;
            for (uint32_t b = 0; b < kBones; ++b) {
                GAME::Coords frame = GAME::Coords::Rotation(
                    GAME::Normalize(GAME::Vec3(1.0f, 0.2f * float(b % 4), 0.5f)), 0.001f * float(i) + 0.02f * float(b));
                frame.origin = GAME::Vec3(0.0f, 0.01f * float(i % 7), 0.0f);
                pose.SetBoneCoords(GAME::Name::Create(("bone" + std::to_string(b)).c_str()), frame);
            }
            instance.SetSkeletalPose(pose);
        }
        GAME::GraphicsMesh const* mesh = instances[0].GetMesh();
        mesh->EnsureAvailable();
        if (mesh->GetNumBones() != kBones)
            std::abort();

        // The bare loop's arrays hold the very frames the engine reads.
        for (uint32_t b = 0; b < kBones; ++b) {
            GAME::GraphicsMesh::Bone const& bone = mesh->GetBone(b);
            parents.push_back(bone.parent);
            locals.push_back(bone.local);
            inverseBinds.push_back(bone.bind.GetInverse());
        }
        poseFrames.resize(size_t(kInstances) * kBones);
        for (int i = 0; i < kInstances; ++i) {
            GAME::SkeletalPose& pose = instances[i].GetSkeletalPose();
            for (uint32_t b = 0; b < kBones; ++b)
                poseFrames[size_t(i) * kBones + b] = pose.GetBoneCoords(mesh->GetBone(b).name);
        }
        bareOut.resize(size_t(kInstances) * kBones);
    }
    ~Fixture() { instances.clear(); }

    GAME::Test::TempDir dir;
    GAME::FileSystem fileSystem;
    // Installs itself as the engine the library reaches.
    GAME::Test::RecordingEngine engine;
    std::vector<GAME::GraphicsMeshInstance> instances;
    std::vector<int32_t> parents;
    std::vector<GAME::Coords> locals;
    std::vector<GAME::Coords> inverseBinds;
    std::vector<GAME::Coords> poseFrames;
    std::vector<GAME::Coords> bareOut;
};

Fixture& GetFixture()
{
    return GAME::Bench::ProgramFixture<Fixture>();
}

// Parents come before their children in index order here.
void ComposeBare(Fixture& fixture, int instance, GAME::Coords* animated)
{
    GAME::Coords const* pose = fixture.poseFrames.data() + size_t(instance) * kBones;
    GAME::Coords* out = fixture.bareOut.data() + size_t(instance) * kBones;
    for (uint32_t b = 0; b < kBones; ++b) {
        GAME::Coords const local = fixture.locals[b] * pose[b];
        int32_t const parent = fixture.parents[b];
        animated[b] = parent >= 0 ? animated[parent] * local : local;
        out[b] = animated[b] * fixture.inverseBinds[b];
    }
}

void EnginePose(benchmark::State& state)
{
    Fixture& fixture = GetFixture();
    for (auto _ : state) {
        for (GAME::GraphicsMeshInstance& instance : fixture.instances)
            instance.UpdatePose(nullptr, false);
        benchmark::DoNotOptimize(fixture.instances.back().GetSkinningMatrices()[kBones - 1]);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kInstances);
}

void BarePose(benchmark::State& state)
{
    Fixture& fixture = GetFixture();
    std::vector<GAME::Coords> animated(kBones);
    for (auto _ : state) {
        for (int i = 0; i < kInstances; ++i)
            ComposeBare(fixture, i, animated.data());
        benchmark::DoNotOptimize(fixture.bareOut.back());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kInstances);
}

// Both sides must give the same matrices, or the pair measures different work.
void CheckSameFrames()
{
    Fixture& fixture = GetFixture();
    std::vector<GAME::Coords> animated(kBones);
    for (int i = 0; i < kInstances; ++i) {
        fixture.instances[i].UpdatePose(nullptr, true);
        ComposeBare(fixture, i, animated.data());
        GAME::Coords const* engine = fixture.instances[i].GetSkinningMatrices();
        for (uint32_t b = 0; b < kBones; ++b) {
            GAME::Coords const& bare = fixture.bareOut[size_t(i) * kBones + b];
            for (int k = 0; k < 3; ++k) {
                if (std::abs(engine[b].X[k] - bare.X[k]) > 1e-4f ||
                    std::abs(engine[b].origin[k] - bare.origin[k]) > 1e-4f) {
                    std::fprintf(stderr, "instance %d bone %u: the engine's frame differs from the bare loop's\n", i,
                                 b);
                    std::abort();
                }
            }
        }
    }
}

} // namespace

BENCHMARK(EnginePose)->Name("Pose/engine UpdatePose 1000 x 60 bones")->MinTime(0.2);
BENCHMARK(BarePose)->Name("Pose/limit bare frame composition")->MinTime(0.2);

int main(int argc, char** argv)
{
    using GAME::Bench::Goal;
    std::vector<Goal> const goals = {
        {"Pose/engine UpdatePose 1000 x 60 bones", "Pose/limit bare frame composition", Goal::AT_LEAST, 1.3},
    };
    return GAME::Bench::RunBenchmarks(argc, argv, goals, CheckSameFrames);
}
