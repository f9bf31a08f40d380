#pragma once

#include "core/Object.h"

#include <span>

namespace GAME {

class GraphicsShader2;
class LoadTable;
class RenderSurface;
class RenderTexture;

// An animated procedural texture made from a record: four layers, each
// cross-fading from its current source noise image to its next one at its own
// rate, blended into a size x size render surface by the noise generator,
// which shares one instance per record name. Registered as "NoiseTexture"
// under "Object". Main thread only.
class NoiseTexture : public Object
{
    RTTI_DECLARE_CLASS(NoiseTexture)

public:
    static constexpr int numLayers = 4;

    struct Layer
    {
        // The layer's weight in the blend.
        float level = 0.0f;
        // Cross-fades per second.
        float rate = 0.0f;
        // The cross-fade position, in [0, 1).
        float offset = 0.0f;
        int current = 0;
        int next = 0;
    };

    NoiseTexture() = default;
    // A copy makes a surface of its own when the original has one: the
    // surface is owned, never shared. Neither copies the object id.
    NoiseTexture(NoiseTexture const& other);
    NoiseTexture& operator=(NoiseTexture const& other);

    void Load(LoadTable const& table) override;
    unsigned CalculateMemoryUsage() const override;

    // Advances the layers by the game frame time; a layer moves on by at
    // most one image per call and picks its next image below `count`. A
    // count of 0 or below moves the offsets but leaves the images as they are.
    void UpdateLayers(int count);
    // Binds the layers to the shader for `pass`: one pass of eight images
    // from pixel shader version 5, else two passes (0 and any other number)
    // of four. An image index outside `textures` binds null.
    void SetShaderParams(GraphicsShader2 const& shader, std::span<RenderTexture* const> textures, int pass) const;

    // Creates the size x size colour surface anew on the engine's device.
    void InitalizeSurface();
    void ReleaseRenderSurface();
    // Null without a surface.
    RenderTexture* GetTexture() const;
    RenderSurface* GetRenderSurface() const { return m_surface; }

    int GetSize() const { return m_size; }
    bool IsNormalMap() const { return m_normalMap; }
    bool GetNeedsUpdate() const { return m_needsUpdate; }
    void SetNeedsUpdate(bool needsUpdate) const { m_needsUpdate = needsUpdate; }
    Layer const& GetLayer(int index) const { return m_layers[index]; }
    // For tools and tests that set a layer's state directly.
    void SetLayer(int index, Layer const& layer) { m_layers[index] = layer; }

protected:
    ~NoiseTexture() override;

private:
    void CopyFields(NoiseTexture const& other);

    bool m_normalMap = false;
    mutable bool m_needsUpdate = true;
    int m_size = 0;
    Layer m_layers[numLayers];
    RenderSurface* m_surface = nullptr;
};

} // namespace GAME
