#pragma once

#include "platform/ThreadControl.h"
#include "scene/GraphicsMTJob.h"
#include "scene/GraphicsMTRenderer.h"

#include <gtest/gtest.h>

namespace GAME::Test {

// Binds every worker of the renderer as a tool outside the process would,
// then lets it see the bindings: each frame's wait reads one.
inline void BindWorkers(GraphicsMTRenderer& renderer, ProcessorSet const& processors)
{
    for (unsigned i = 0; i < renderer.GetWorkerThreadCount(); ++i)
        ASSERT_TRUE(SetThreadProcessors(renderer.GetWorkerThread(i)->GetKernelId(), processors));
    for (unsigned i = 0; i < renderer.GetWorkerThreadCount(); ++i)
        renderer.WaitForJobs();
}

// The processors the renderer's first worker may run on.
inline ProcessorSet WorkerProcessors(GraphicsMTRenderer const& renderer)
{
    return GetThreadProcessors(renderer.GetWorkerThread(0)->GetKernelId());
}

// A worker processor reader (SetWorkerProcessorReader) that gives each
// worker `Count` processors, and a quota reader that finds no quota.
template <unsigned Count> unsigned GivenProcessors(Thread const&)
{
    return Count;
}
inline unsigned NoProcessorQuota()
{
    return 0;
}

// Has the renderer take its workers to have what `reader` gives them, under
// no quota, whatever the machine gives: a rule of the job system that turns
// on the processors is then checked on one processor as on many.
inline void GiveWorkerProcessors(GraphicsMTRenderer& renderer, GraphicsMTRenderer::WorkerProcessorReader reader)
{
    renderer.SetProcessorQuotaReader(&NoProcessorQuota);
    renderer.SetWorkerProcessorReader(reader);
}

} // namespace GAME::Test
