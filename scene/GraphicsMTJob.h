#pragma once

#include "core/ABBox.h"
#include "core/Containers.h"
#include "core/Event.h"
#include "core/Thread.h"
#include "core/Vec3.h"

#include <atomic>
#include <cstdint>

namespace GAME {

class Entity;
class GraphicsMTRenderer;
class GraphicsScene;
class Region;
class WorldFrustum;
struct LightEntry;
struct ReflectionGroup;
struct RenderablePass;

// One unit of a frame's work for the scene renderer. Build jobs run on the
// thread that drives the frame; prepare jobs may run on a worker thread. A
// job is handed out by the renderer's pools, run once, then cleared and
// pooled again. The done flag is written last by Execute and read by
// GraphicsMTRenderer::WaitForJobs on another thread.
class GraphicsMTJob
{
public:
    // The pool each kind returns to; a job of kind KIND_OTHER belongs to its
    // maker and is never pooled.
    enum Kind : unsigned
    {
        KIND_BUILD_SCENE,
        KIND_PREPARE_SCENE,
        KIND_PREPARE_DEPTH,
        KIND_PREPARE_TRANSPARENCY,
        KIND_BUILD_REFLECTION,
        KIND_PREPARE_REFLECTION,
        KIND_BUILD_SHADOW,
        KIND_PREPARE_SHADOW,
        KIND_OTHER,
    };

    GraphicsMTJob(GraphicsMTRenderer& renderer, Kind kind) : m_renderer(renderer), m_kind(kind) {}
    virtual ~GraphicsMTJob() = default;
    GraphicsMTJob(GraphicsMTJob const&) = delete;
    GraphicsMTJob& operator=(GraphicsMTJob const&) = delete;

    // Does the work and, as its last step, marks the job done.
    virtual void Execute() = 0;
    // Empties the job for reuse (the vectors keep their capacity).
    virtual void Clear();

    Kind GetKind() const { return m_kind; }
    bool IsDone() const { return m_done.load(std::memory_order_acquire); }
    // False when the job is handed out.
    void SetDone(bool done) { m_done.store(done, std::memory_order_release); }
    GraphicsScene* GetScene() const { return m_scene; }
    void SetScene(GraphicsScene* scene) { m_scene = scene; }

protected:
    GraphicsMTRenderer& m_renderer;
    GraphicsScene* m_scene = nullptr;

private:
    Kind const m_kind;
    std::atomic<bool> m_done{false};
};

// Builds the camera-view scene from the regions the view can see.
class GraphicsMTJob_BuildScene final : public GraphicsMTJob
{
public:
    static constexpr Kind kKind = KIND_BUILD_SCENE;
    explicit GraphicsMTJob_BuildScene(GraphicsMTRenderer& renderer) : GraphicsMTJob(renderer, kKind) {}
    void Execute() override;
    void Clear() override;

    bool regionFlag = false;
    WorldFrustum const* worldFrustum = nullptr;
    mem::vector<Region*> regions;
};

// Collects the scene's lit, emissive, fog and stencil passes into the
// scene's own pass vector.
class GraphicsMTJob_PrepareScene final : public GraphicsMTJob
{
public:
    static constexpr Kind kKind = KIND_PREPARE_SCENE;
    explicit GraphicsMTJob_PrepareScene(GraphicsMTRenderer& renderer) : GraphicsMTJob(renderer, kKind) {}
    void Execute() override;
    void Clear() override;

    LightEntry const* sun = nullptr;
};

// Collects the depth pre-pass into its own vector.
class GraphicsMTJob_PrepareDepth final : public GraphicsMTJob
{
public:
    static constexpr Kind kKind = KIND_PREPARE_DEPTH;
    explicit GraphicsMTJob_PrepareDepth(GraphicsMTRenderer& renderer);
    ~GraphicsMTJob_PrepareDepth() override;
    void Execute() override;
    void Clear() override;

    mem::vector<RenderablePass> passes;
};

// The far-to-near order key of one transparent pass.
struct PassDepthKey
{
    float distanceSquared;
    uint32_t index;
};

// Collects the transparent passes into its own vector, far to near.
class GraphicsMTJob_PrepareTransparency final : public GraphicsMTJob
{
public:
    static constexpr Kind kKind = KIND_PREPARE_TRANSPARENCY;
    explicit GraphicsMTJob_PrepareTransparency(GraphicsMTRenderer& renderer);
    ~GraphicsMTJob_PrepareTransparency() override;
    void Execute() override;
    void Clear() override;

    mem::vector<RenderablePass> passes;
    LightEntry const* sun = nullptr;

private:
    // Room for sorting, kept with the job so that steady frames allocate
    // nothing.
    mem::vector<PassDepthKey> m_sortKeys;
};

// Builds a reflection view's scene.
class GraphicsMTJob_BuildReflection final : public GraphicsMTJob
{
public:
    static constexpr Kind kKind = KIND_BUILD_REFLECTION;
    explicit GraphicsMTJob_BuildReflection(GraphicsMTRenderer& renderer) : GraphicsMTJob(renderer, kKind) {}
    void Execute() override;
    void Clear() override;

    ReflectionGroup* group = nullptr;
    mem::vector<Region*> regions;
};

// Collects a reflection view's passes.
class GraphicsMTJob_PrepareReflection final : public GraphicsMTJob
{
public:
    static constexpr Kind kKind = KIND_PREPARE_REFLECTION;
    explicit GraphicsMTJob_PrepareReflection(GraphicsMTRenderer& renderer) : GraphicsMTJob(renderer, kKind) {}
    void Execute() override;
    void Clear() override;

    LightEntry const* sun = nullptr;
    ReflectionGroup* group = nullptr;
};

// Builds a shadow view's scene for one light.
class GraphicsMTJob_BuildShadow final : public GraphicsMTJob
{
public:
    static constexpr Kind kKind = KIND_BUILD_SHADOW;
    explicit GraphicsMTJob_BuildShadow(GraphicsMTRenderer& renderer) : GraphicsMTJob(renderer, kKind) {}
    void Execute() override;
    void Clear() override;

    Vec3 sceneMin;
    Vec3 sceneMax;
    LightEntry* light = nullptr;
    mem::vector<Entity*> entities;
    mem::vector<ABBox> casterBoxes;
};

// Collects a shadow view's passes.
class GraphicsMTJob_PrepareShadow final : public GraphicsMTJob
{
public:
    static constexpr Kind kKind = KIND_PREPARE_SHADOW;
    explicit GraphicsMTJob_PrepareShadow(GraphicsMTRenderer& renderer) : GraphicsMTJob(renderer, kKind) {}
    void Execute() override;
    void Clear() override;

    LightEntry const* light = nullptr;
};

// One of the scene renderer's four workers: runs
// GraphicsMTRenderer::ProcessJobs until the renderer stops its workers.
// Started and joined by the renderer; WaitUntilNamed is the renderer's, from
// the thread that started it.
class GraphicsMTWorkerThread final : public Thread
{
public:
    GraphicsMTWorkerThread(GraphicsMTRenderer& renderer, unsigned index) : m_renderer(renderer), m_index(index) {}
    ~GraphicsMTWorkerThread() override { Join(); }

    // Returns once the started thread has given the kernel its name, which
    // it does before Run.
    void WaitUntilNamed() { m_named.Wait(Event::kInfinite); }

protected:
    void Run() override;

private:
    GraphicsMTRenderer& m_renderer;
    unsigned const m_index;
    Event m_named;
};

} // namespace GAME
