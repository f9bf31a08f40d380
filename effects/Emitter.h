#pragma once

#include "core/ABBox.h"
#include "core/Containers.h"
#include "core/Coords.h"
#include "core/Timer.h"
#include "core/Vec3.h"
#include "core/WorldCoords.h"
#include "core/WorldVec3.h"
#include "graphics/GraphicsRenderable.h"

#include <cstdint>
#include <memory>
#include <string>

namespace GAME {

class DecalType;
class EffectEntity;
class EmitterData;
class EmitterLight;
struct Frustum;
class GraphicsScene;
class GraphicsShader2;
class GraphicsTexture;
class Region;
class RenderDevice;
class RenderVertexDeclaration;

// One live particle; the default value (life 1, the rest 0) fills a grown
// particle array.
struct Particle
{
    float life = 1.0f;
    float age = 0.0f;
    // Degrees.
    float rotation = 0.0f;
    float size = 0.0f;
    float shaderFactor = 0.0f;
    int32_t frame = 0;
    // In the emitter's region (world emitters) or its frame (local ones).
    Vec3 position;
    Vec3 velocity;
    float color[4] = {0.0f, 0.0f, 0.0f, 0.0f};

    // Stores position and velocity and restarts the particle; travelling to
    // the target re-aims the velocity and shortens the life to the trip.
    void Initialize(Vec3 const& position, Vec3 const& target, Vec3 const& velocity, EmitterData const& definition);
};

// One segment particles are emitted along: distances are measured from the
// second point toward the first; the length is also the segment's share.
struct EmitterBone
{
    Vec3 firstPoint;
    Vec3 secondPoint;
    float length = 0.0f;
    int32_t emitted = 0;
    float budget = 0.0f;
    // An inactive bone counts its due particles as emitted.
    bool active = true;
};

// The running instance of one emitter definition: its own game-time clock,
// emission (from the offset point in one of five shapes, between two moving
// anchors, or along bones), the particles' motion, colour and death, a point
// light lit by the particles, and the camera-facing quads the scene renderer
// draws. Live particles are the dense prefix of the particle array.
//
// Main thread only: the owning effect's update, AddToScene and the render
// pass all run there.
class Emitter final : public GraphicsRenderable
{
public:
    static constexpr unsigned kMaxParticles = 10000;
    // Slack kept above the wanted size, so that small swings never resize.
    static constexpr unsigned kCapacitySlack = 100;
    static constexpr float kMaxFrameStep = 0.1f;
    static constexpr unsigned kVertexBytes = 68;
    static constexpr unsigned kParticleBytes = 4 * kVertexBytes;

    // `definition` is never null.
    explicit Emitter(EmitterData const* definition);
    ~Emitter();
    Emitter(Emitter const&) = delete;
    Emitter& operator=(Emitter const&) = delete;

    // Restarts the clock and the age, reloads the resources and turns the
    // local frame by the initial rotations; live particles stay.
    void Reset(EmitterData const& definition);
    // One frame; `box` receives the emitter's bounding box.
    void Update(WorldCoords const& placement, ABBox& box, EmitterData const& definition,
                mem::vector<EmitterBone> const* bones);

    void StartEmitting();
    void StopEmitting() { m_stopRequested = true; }
    void SetPause(bool paused) { m_paused = paused; }
    void DisableLooping() { m_loopingAllowed = false; }
    void SetScale(float scale) { m_scale = scale; }
    void SetLocalOrientFix(bool fix) { m_localOrientationFix = fix; }
    void SetCanBeSoft(bool canBeSoft);
    void SetAnchored(bool anchored) { m_anchored = anchored; }
    void SetEditorRegion(Region* region) { m_editorRegion = region; }
    void SetParentEntity(EffectEntity* parent) { m_parent = parent; }
    void SetBoundingBox(ABBox const& box) { m_boundingBox = box; }
    void SetAnchor1(WorldVec3 const& position) { RecordAnchor(0, position); }
    void SetAnchor2(WorldVec3 const& position) { RecordAnchor(1, position); }

    EmitterLight* GetLight() const { return m_light.get(); }
    uint32_t GetNumParticles() const { return m_activeCount; }
    bool HasActiveParticles() const { return m_activeCount > 0; }
    bool HasEmittedParticles() const { return m_emittedCount > 0; }
    bool GetIsEmitLocally() const { return m_emitLocally; }
    // 0 for a looping definition, else how far the age is through the
    // emission-rate curve's domain.
    float GetProgress(EmitterData const& definition) const;
    bool IsComplete() const { return m_activeCount == 0 && (m_finished || m_stopRequested); }

    void UpdateTexture(EmitterData const& definition);
    void UpdateShader(EmitterData const& definition);
    void UpdateDropDecal(EmitterData const& definition);
    void ReloadShader();
    // Queues the texture and both shaders on the resource loader.
    void PreLoad(bool preload);
    void AddToScene(GraphicsScene& scene, Frustum const* frustum);

    // Smoothed cost of the last updates and passes, in thousands of ticks
    // (nanoseconds) scaled by 0.01; each call moves it a tenth of the way.
    float GetFrameScore();
    // Steady-clock nanoseconds: the ticks the cost is counted in.
    static uint64_t ReadCostClock();
    // One step of that running average.
    static float NextFrameScore(float score, uint64_t costTicks);
    uint32_t CalculateMemoryUsage() const;

    // Read access for the effect, the renderer's tests and the bench.
    float GetAge() const { return m_age; }
    uint32_t GetCapacity() const { return static_cast<uint32_t>(m_particles.size()); }
    int32_t GetEmittedCount() const { return m_emittedCount; }
    bool IsFinished() const { return m_finished; }
    bool IsStopRequested() const { return m_stopRequested; }
    bool IsEnabled() const { return m_enabled; }
    bool IsSoftInUse() const { return m_softInUse; }
    bool WasDrawnThisFrame() const { return m_drawnThisFrame; }
    Particle const* GetParticles() const { return m_particles.data(); }
    // For tests and the bench: the array to seed live particles in place.
    Particle* GetMutableParticles() { return m_particles.data(); }
    void SetNumParticlesForTest(uint32_t count);
    mem::vector<EmitterBone> const& GetBoneList() const { return m_bones; }
    Coords const& GetLocalFrame() const { return m_localFrame; }
    GraphicsTexture const* GetTextureResource() const { return m_texture; }
    GraphicsShader2 const* GetShader() const { return m_shader; }
    GraphicsShader2 const* GetSoftShader() const { return m_softShader; }
    DecalType const* GetDropDecalType() const { return m_dropDecal; }
    std::string const& GetShaderName() const { return m_shaderName; }
    float GetAnchorDistance() const { return m_anchorDistance; }
    WorldVec3 const& GetCurrentPosition() const { return m_currentPosition; }

    // The shader names a particle shader and its soft variant map to
    // (both lower case, forward slashes).
    static std::string GetHardShaderName(std::string const& name);
    static std::string GetSoftShaderName(std::string const& hardName);

    // GraphicsRenderable.
    int GetNumRenderPasses(Name const& style, RenderGenerationId generation) const override;
    ABBox const& GetRenderPassBoundingBox() const override { return m_boundingBox; }
    int GetRenderPassSortOrder(int pass, Name const& style, unsigned flags,
                               RenderGenerationId generation) const override;
    GraphicsShader2 const* GetShader2(int pass, Name const& style) const override;
    Name const& GetShaderStyle(int pass, Name const& style, RenderGenerationId generation,
                               GraphicsLight const* light) const override;
    GraphicsTexture const* GetTexture(int pass, Name const& style) const override;
    void RenderPass(RenderablePass const& pass, Name const& style, GraphicsCanvas& canvas,
                    GraphicsScene const& scene) const override;
    void LogInfo() const override;

private:
    struct FaceGroup
    {
        mem::vector<uint32_t> bases;
        uint32_t count = 0;
    };

    void IncrementXRot(float angle);
    void IncrementYRot(float angle);
    void IncrementZRot(float angle);
    void AllocateParticleArray(EmitterData const& definition);
    void UpdateForRegionChange();
    void UpdateLight(EmitterData const& definition, float step);
    void UpdateBoneList(mem::vector<EmitterBone> const* bones);
    void EmitParticles(EmitterData const& definition, bool withBones);
    void EmitParticle(Coords const& frame, EmitterData const& definition);
    void EmitAnchoredParticle(Vec3 a, Vec3 b, EmitterData const& definition);
    void EmitBoneParticles(int32_t count, EmitterData const& definition);
    void LaunchBetween(Vec3 const& position, EmitterData const& definition);
    void UpdateParticles(EmitterData const& definition);
    void DropDecal(Particle const& particle);
    void RecordAnchor(int which, WorldVec3 const& position);
    Vec3 PickAnchor(int which, float t) const;
    bool IsEmissionOver() const;
    void CreateVertexDeclaration();
    void ReleaseResources();

    GraphicsShader2 const* GetShaderForStyle(Name const& style) const;
    bool RebuildFaceGroup() const;
    void DrawDebugLines(EmitterData const& definition) const;
    // Writes and draws particles [first, first + count) in one lock each;
    // false when nothing could be drawn.
    bool DrawBatch(uint32_t first, uint32_t count, GraphicsShader2 const* shader, GraphicsCanvas& canvas) const;

    EffectEntity* m_parent = nullptr;
    mem::vector<Particle> m_particles;
    uint32_t m_activeCount = 0;
    int32_t m_emittedCount = 0;
    float m_emissionBudget = 0.0f;
    float m_age = 0.0f;
    float m_rawStep = 0.0f;
    float m_frameStep = 0.0f;
    bool m_restartPending = true;
    bool m_paused = false;
    bool m_stopRequested = false;
    bool m_finished = false;
    bool m_loopingAllowed = true;
    // Looping allowed and the definition's loop switch, as of the last update.
    bool m_looping = false;
    bool m_enabled = false;
    bool m_alignToVelocity = false;
    bool m_lightAtNight = false;
    bool m_emitLocally = false;
    bool m_lightAlways = false;
    bool m_orientVertically = false;
    mutable bool m_drawnThisFrame = false;
    bool m_localOrientationFix = false;
    bool m_canBeSoft = false;
    bool m_softInUse = false;
    float m_scale = 1.0f;
    Vec3 m_offset;
    Coords m_localFrame;
    WorldCoords m_placement;
    WorldVec3 m_currentPosition;
    WorldVec3 m_previousPosition;
    bool m_anchored = false;
    // One region per anchor: the two may stand in different regions.
    Region* m_anchorRegion[2] = {nullptr, nullptr};
    mem::vector<WorldVec3> m_anchorHistory[2];
    Vec3 m_anchorPoints[2][4];
    float m_anchorDistance = 0.0f;
    mem::vector<EmitterBone> m_bones;
    ABBox m_boundingBox;
    float m_brightestAlpha = 0.0f;
    std::unique_ptr<EmitterLight> m_light;
    GraphicsTexture const* m_texture = nullptr;
    GraphicsShader2 const* m_shader = nullptr;
    GraphicsShader2 const* m_softShader = nullptr;
    DecalType const* m_dropDecal = nullptr;
    std::string m_textureName;
    std::string m_shaderName;
    std::string m_dropDecalName;
    Region* m_editorRegion = nullptr;
    GameTimer m_clock;
    mutable uint64_t m_costTicks = 0;
    float m_frameScore = 0.0f;
    RenderDevice* m_device = nullptr;
    RenderVertexDeclaration* m_declaration = nullptr;
    mutable mem::vector<FaceGroup> m_faceGroups;
    mutable bool m_hasFaceGroups = false;
};

} // namespace GAME
