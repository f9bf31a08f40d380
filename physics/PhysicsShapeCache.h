#pragma once

#include "core/Vec3.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <tuple>

class btCollisionShape;

namespace GAME {

// Library shapes of the kinds fixed by kind and size alone, one per kind and
// size, shared by every body that asks for the same: a thousand crates of one
// size step over one shape, as a hand-built world would have them. The cache
// holds no shape alive; each body keeps its shape, so a shared shape lives as
// long as its last body. Main thread, where bodies are made.
class PhysicsShapeCache
{
public:
    using Shape = std::shared_ptr<btCollisionShape>;

    // The shape of `kind` and `size`, made by `make` when no body holds one.
    Shape Get(int kind, Vec3 const& size, std::function<btCollisionShape*()> const& make);
    // Shapes some body still holds.
    size_t GetNumLive() const;

private:
    // Sizes by their bits: a shape is shared only with its exact twin.
    using Key = std::tuple<int, uint32_t, uint32_t, uint32_t>;

    void DropExpired();

    std::map<Key, std::weak_ptr<btCollisionShape>> m_shapes;
    // Expired entries are swept once the map has doubled since the last sweep.
    size_t m_sweepAt = 64;
};

} // namespace GAME
