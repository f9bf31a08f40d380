#pragma once

#include "core/Color.h"
#include "core/Containers.h"
#include "core/Object.h"
#include "physics/PhysicsSurface.h"

#include <string>

namespace GAME {

class GraphicsMesh;
class GraphicsShader2;
class GraphicsTexture;
class LoadTable;

// One kind of ground a terrain layer paints, made from its record: the
// ground texture and bump map, the minimap colour, the physics surface, and
// the grass blades or clutter mesh that grow on it. Registered as
// "TerrainType" under "Object". Main thread; its resources load on the
// resource loader's thread after PreLoad.
class TerrainType : public Object
{
    RTTI_DECLARE_CLASS(TerrainType)

public:
    // The record's field that names the type's clutter mesh.
    static constexpr char const* kClutterMeshField = "clutterMesh";

    TerrainType() = default;

    void Load(LoadTable const& table) override;

    // The textures one LoadTextures call adds: made without touching the
    // type (LoadTextureSet, any thread), taken by AdoptTextures on the main
    // thread, or given back by ReleaseTextureSet.
    struct TextureSet
    {
        GraphicsTexture const* texture = nullptr;
        GraphicsTexture const* bumpMap = nullptr;
        GraphicsTexture const* blade = nullptr;
    };
    void LoadTextures();
    TextureSet LoadTextureSet() const;
    // Takes the set's textures (the set is left empty).
    void AdoptTextures(TextureSet& set);
    static void ReleaseTextureSet(TextureSet& set);
    void ReloadBumpmaps();
    // With `full`, queues every resource on the engine's loader.
    void PreLoad(bool full);
    void SetShaderParams(GraphicsShader2 const& shader, int unused) const;
    void SetGrassShaderParams(GraphicsShader2 const& shader) const;

    // The blade variation a value selects by the probability weights.
    int GetRandomTexture(int value) const;
    // Swaps variations of a (width + 1) by (height + 1) lattice until each
    // has its clumpiness of equal neighbours, at most 256 times; the swaps.
    int PerformClumping(int seed, mem::vector<int>& grid, int width, int height) const;

    std::string GetActorName() const { return m_actorName; }
    unsigned GetNumTextures() const { return static_cast<unsigned>(m_textures.size()); }
    unsigned GetNumBumpMaps() const { return static_cast<unsigned>(m_bumpMaps.size()); }
    GraphicsTexture const* GetTexture(unsigned index) const;
    GraphicsTexture const* GetBumpMapTexture(unsigned index) const;
    int GetNumBladeVariations() const { return m_bladeVariations; }
    int GetBladeSpacing() const { return m_bladeSpacing; }
    float GetBladeWidth() const { return m_bladeWidth; }
    float GetBladeHeight() const { return m_bladeHeight; }
    bool GetAffectedByWind() const { return m_affectedByWind; }
    bool GetTransparentClutter() const { return m_transparentClutter; }
    Color const& GetMiniMapColor() const { return m_minimapColor; }
    GraphicsMesh const* GetClutterMesh() const { return m_clutterMesh; }
    GraphicsTexture const* GetBladeTexture() const { return m_bladeTexture; }
    PhysicsSurface GetSurface() const { return m_surface; }
    // The minimum blade opacity on the 0 to 255 scale.
    int GetMinimumBladeOpacity() const;

    // The surface a record's word names; 100 for anything unknown.
    static PhysicsSurface SurfaceFromWord(std::string const& word);

protected:
    ~TerrainType() override;

private:
    int ClumpFind(mem::vector<int> const& grid, int start, int width, int height) const;
    int ClumpNeighbours(mem::vector<int> const& grid, int index, int width, int height) const;
    void ReleaseBumpMaps();

    mem::vector<GraphicsTexture const*> m_textures;
    mem::vector<GraphicsTexture const*> m_bumpMaps;
    Color m_minimapColor{0.0f, 0.0f, 0.0f, 1.0f};
    mem::vector<int> m_variationProbabilities;
    int m_probabilityTotal = 0;
    mem::vector<int> m_variationClumpiness;
    mem::vector<float> m_noiseScales;
    GraphicsTexture const* m_bladeTexture = nullptr;
    GraphicsMesh const* m_clutterMesh = nullptr;
    int m_minimumBladeOpacity = 0;
    int m_bladeSpacing = 0;
    int m_bladeVariations = 0;
    float m_bladeWidth = 0.0f;
    float m_bladeHeight = 0.0f;
    PhysicsSurface m_surface = PHYSICS_SURFACE_UNWALKABLE;
    std::string m_textureFileName;
    std::string m_bumpMapFileName;
    std::string m_bladeTextureFileName;
    std::string m_actorName;
    bool m_affectedByWind = false;
    bool m_transparentClutter = false;
};

} // namespace GAME
