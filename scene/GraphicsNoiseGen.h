#pragma once

#include "core/Name.h"
#include "core/Singleton.h"

#include <cstdint>
#include <vector>

namespace GAME {

class GraphicsCanvas;
class GraphicsEngine;
class GraphicsShader2;
class NoiseTexture;
class RenderDevice;
class RenderIndexBuffer;
class RenderTexture;
class RenderVertexBuffer;
class RenderVertexDeclaration;

// The process-wide generator of the animated noise textures: it keeps one
// shared noise texture per record name with a reference count, owns the
// random lattice textures the layers sample and, once a frame, redraws the
// textures whose layers have moved with "Shaders/NoiseTextureGen.ssh". It
// takes the engine's graphics engine and device when it is made; without a
// device it stays empty and draws nothing. Created on first Get, which any
// thread may call; everything else belongs to the main thread.
class GraphicsNoiseGen
{
public:
    static constexpr int kLatticeTextureCount = 256;
    // Lattice textures are square, one byte a texel.
    static constexpr int kLatticeWidth = 32;
    static constexpr int kLatticeTexelCount = kLatticeWidth * kLatticeWidth;

    // Never null.
    static GraphicsNoiseGen* Get() { return Singleton<GraphicsNoiseGen>::Get(); }
    static bool HasInstantiated() { return Singleton<GraphicsNoiseGen>::HasInstantiated(); }
    // Shutdown, then the instance and its lock go; the next Get makes a new one.
    static void Destroy();

    // The shared texture of the record, one reference more; made through the
    // object manager on first use. Names compare ignoring letter case. Null
    // when the record makes no noise texture.
    NoiseTexture* AcquireNoiseTexture(char const* fileName);
    // One reference less; the last destroys the texture through the object
    // manager and frees its entry. Nothing for null or a texture not held.
    void ReleaseNoiseTexture(NoiseTexture* texture);

    // Redraws on the canvas every registered texture that needs it.
    void Update(GraphicsCanvas* canvas);
    // The lattice, the quad's buffers and the textures' surfaces go before a
    // device reset and are made again after it; the declaration survives.
    void PreDeviceReset();
    void PostDeviceReset();
    // Releases the device objects and the shader and forgets the registry
    // (the noise textures themselves belong to the object manager).
    void Shutdown();

    // The texels of lattice texture `index`, row by row.
    static void BuildLatticeTexels(int index, uint8_t (&texels)[kLatticeTexelCount]);

    // Registry entries, free ones included.
    size_t GetNumRegisteredTextures() const { return m_registry.size(); }
    // 0 for a texture the registry does not hold.
    int GetReferenceCount(NoiseTexture const* texture) const;
    // The entry that holds the texture, or -1.
    int FindEntry(NoiseTexture const* texture) const;
    RenderTexture* GetLatticeTexture(int index) const { return m_lattice[index]; }
    RenderVertexDeclaration* GetVertexDeclaration() const { return m_vertexDeclaration; }
    RenderVertexBuffer* GetVertexBuffer() const { return m_vertexBuffer; }
    RenderIndexBuffer* GetIndexBuffer() const { return m_indexBuffer; }
    GraphicsShader2 const* GetShader() const { return m_shader; }
    // Calls of Update with a canvas.
    unsigned GetUpdateCount() const { return m_updates; }

private:
    friend class Singleton<GraphicsNoiseGen>;
    struct Entry
    {
        NoiseTexture* texture = nullptr;
        int referenceCount = 0;
    };

    GraphicsNoiseGen();
    ~GraphicsNoiseGen() = default;

    void CreateScreenQuad();
    // The buffers only: the declaration outlives a device reset.
    void DestroyQuadBuffers();
    void CreateLattice();
    void DestroyLattice();
    void DrawNoiseTexture(GraphicsCanvas& canvas, NoiseTexture& texture);

    std::vector<Entry> m_registry;
    RenderVertexDeclaration* m_vertexDeclaration = nullptr;
    RenderVertexBuffer* m_vertexBuffer = nullptr;
    RenderIndexBuffer* m_indexBuffer = nullptr;
    GraphicsShader2 const* m_shader = nullptr;
    Name m_compositeBaseStyle;
    Name m_compositeAddStyle;
    Name m_convertStyle;
    Name m_texture0;
    RenderTexture* m_lattice[kLatticeTextureCount] = {};
    GraphicsEngine* m_graphicsEngine = nullptr;
    RenderDevice* m_device = nullptr;
    unsigned m_updates = 0;
};

} // namespace GAME
