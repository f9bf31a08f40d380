#pragma once

#include "environment/TerrainBase.h"

#include <vector>

namespace GAME {

class RenderIndexBuffer;

// The stack of texture layers that both terrain forms keep, and the layer
// accessors they answer alike: null for an index out of range. `Layer` has
// at least a type, an opacity texture and a clutter index buffer. Same
// threads as the terrain.
template <class Layer> class TerrainLayerStack : public TerrainBase
{
public:
    using TerrainBase::TerrainBase;

    unsigned GetNumTextureLayers() const override { return static_cast<unsigned>(m_layers.size()); }
    TerrainType* GetLayerTerrainType(unsigned layer) override
    {
        return layer < m_layers.size() ? m_layers[layer].type : nullptr;
    }
    TerrainType const* GetLayerTerrainType(unsigned layer) const override
    {
        return layer < m_layers.size() ? m_layers[layer].type : nullptr;
    }
    RenderTexture const* GetLayerOpacityTexture(unsigned layer) const override
    {
        return layer < m_layers.size() ? m_layers[layer].opacityTexture : nullptr;
    }
    Layer const* GetTerrainLayer(unsigned layer) const { return layer < m_layers.size() ? &m_layers[layer] : nullptr; }
    RenderIndexBuffer* GetIndexBufferForLayer(unsigned layer) const
    {
        return layer < m_layers.size() ? m_layers[layer].clutterIndexBuffer : nullptr;
    }

protected:
    std::vector<Layer> m_layers;
};

} // namespace GAME
