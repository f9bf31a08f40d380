#pragma once

#include "core/Singleton.h"

#include <vector>

namespace GAME {

class GraphicsCanvas;
class NoiseTexture;

// The process-wide generator of the animated noise textures: it keeps the
// shared noise textures by file name with their reference counts and redraws,
// once a frame, those whose layers have moved. Created on first Get; the
// engine shuts it down and destroys it at shut-down. Main thread only, but
// for Get, which any thread may call.
class GraphicsNoiseGen
{
public:
    // Never null.
    static GraphicsNoiseGen* Get() { return Singleton<GraphicsNoiseGen>::Get(); }
    static bool HasInstantiated() { return Singleton<GraphicsNoiseGen>::HasInstantiated(); }
    // Shutdown, then the instance and its lock go; the next Get makes a new one.
    static void Destroy();

    // Redraws on the canvas's device every registered texture that needs it.
    void Update(GraphicsCanvas* canvas);
    // Releases the device objects and forgets the registry (the noise
    // textures themselves are their owners').
    void Shutdown();

    size_t GetNumRegisteredTextures() const { return m_registry.size(); }
    unsigned GetUpdateCount() const { return m_updates; }

private:
    friend class Singleton<GraphicsNoiseGen>;
    struct Entry
    {
        NoiseTexture* texture = nullptr;
        int referenceCount = 0;
    };

    GraphicsNoiseGen() = default;
    ~GraphicsNoiseGen() = default;

    std::vector<Entry> m_registry;
    unsigned m_updates = 0;
};

} // namespace GAME
