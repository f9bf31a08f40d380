#pragma once

#include "core/Containers.h"

#include <cstdint>
#include <memory>

namespace GAME {

template <class Batch> class RenderBatchPool;

// Where a pooled render batch stands: taken for a frame, or free again once
// the scene renderer has drawn a pass of it (the batch's RenderPass, which is
// const, sets the flag).
class PooledRenderBatch
{
public:
    bool IsFree() const { return m_free; }

protected:
    mutable bool m_free = false;

private:
    template <class Batch> friend class RenderBatchPool;

    // The engine frame of the submission.
    uint32_t m_frame = 0;
};

// Render batches handed out per frame and owned by the pool. A batch is
// taken again once it was drawn, or once its frame is kLifetimeFrames past:
// the scene renderer draws at most one frame behind, so by then it has drawn
// the batch or dropped it (culled), and a culled batch, never drawn, would
// otherwise stay taken while the pool grew every frame. No lock: taking a
// batch and drawing a pass of the same pool must not overlap.
template <class Batch> class RenderBatchPool
{
public:
    static constexpr uint32_t kLifetimeFrames = 3;

    RenderBatchPool() = default;
    RenderBatchPool(RenderBatchPool const&) = delete;
    RenderBatchPool& operator=(RenderBatchPool const&) = delete;

    // A batch for `frame`: the first one free, emptied by `reset`, or a new
    // one from `make`.
    template <class Make, class Reset> Batch* Take(uint32_t frame, Make&& make, Reset&& reset)
    {
        for (std::unique_ptr<Batch>& batch : m_batches) {
            PooledRenderBatch& state = *batch;
            if (state.m_free || frame - state.m_frame >= kLifetimeFrames) {
                reset(*batch);
                state.m_free = false;
                state.m_frame = frame;
                return batch.get();
            }
        }
        m_batches.emplace_back(make());
        static_cast<PooledRenderBatch&>(*m_batches.back()).m_frame = frame;
        return m_batches.back().get();
    }

    void Clear() { m_batches.clear(); }
    size_t GetSize() const { return m_batches.size(); }

private:
    mem::vector<std::unique_ptr<Batch>> m_batches;
};

} // namespace GAME
