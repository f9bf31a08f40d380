#pragma once

#include "core/Containers.h"
#include "core/Object.h"
#include "core/Vec3.h"

#include <cstdint>
#include <string>

namespace GAME {

class GraphicsMesh;
class LoadTable;

// The piece set of a grid region, made from its record: the cell spacing,
// fifteen kinds of wall piece (A to O) each with interchangeable meshes, the
// feature meshes, optional texture overrides and the lowest opacity walls
// fade to. Registered as "GridSystem" under "Object". Loaded on the level
// loading thread, then read on the main thread; holds its meshes until it
// goes.
class GridSystem : public Object
{
    RTTI_DECLARE_CLASS(GridSystem)

public:
    static constexpr int kNumWallPieces = 15;

    // Walls read from a starting corner i: bit 7 - n is corner i + n, bit
    // 3 - n is edge i + n (indices modulo 4).
    struct WallPiece
    {
        uint8_t mask = 0;
        mem::vector<GraphicsMesh const*> meshes;
    };

    GridSystem();
    ~GridSystem() override;

    void Load(LoadTable const& table) override;
    // Queues every piece and feature mesh that is not loaded; stamps the
    // loaded ones used.
    void PreLoad() const;

    Vec3 const& GetCellSpacing() const { return m_cellSpacing; }
    std::string const& GetDiffuseTexture() const { return m_diffuseTexture; }
    std::string const& GetBumpTexture() const { return m_bumpTexture; }
    float GetMinWallOpacity() const { return m_minWallOpacity; }

    // The piece of the two four-character keys ('1' a wall): the first
    // starting corner whose mask is known sets `rotation` to (4 - i) mod 4;
    // without one, piece A with `rotation` untouched.
    WallPiece const& GetWallPiece(char const* cornerKey, char const* edgeKey, int& rotation) const;
    WallPiece const& GetPiece(int index) const { return m_wallPieces[static_cast<size_t>(index)]; }
    unsigned GetNumVariationsForCell(char const* cornerKey, char const* edgeKey) const;
    // The piece's mesh at the variation, its first for a variation beyond
    // its meshes, null for a piece without meshes.
    GraphicsMesh const* GetMeshForCell(char const* cornerKey, char const* edgeKey, unsigned variation,
                                       int& rotation) const;

    unsigned GetNumFeatures() const { return static_cast<unsigned>(m_features.size()); }
    // Empty for an index beyond the features.
    std::string GetFeatureName(unsigned index) const;
    GraphicsMesh const* GetFeatureMesh(unsigned index) const;
    bool GetFeatureTexturesOverriden(unsigned index) const;

private:
    void LoadWallPiece(LoadTable const& table, WallPiece& piece, char const* key, uint8_t mask);
    void ReleaseMeshes();

    Vec3 m_cellSpacing{8.0f, 8.0f, 8.0f};
    mem::vector<WallPiece> m_wallPieces;
    mem::vector<GraphicsMesh const*> m_features;
    float m_minWallOpacity = 0.0f;
    std::string m_diffuseTexture;
    std::string m_bumpTexture;
    mem::vector<int> m_featureTextureOverrides;
};

} // namespace GAME
