/*
 * Turns one terrain record into plain fields, gets the textures and clutter mesh the record names,
 * binds them for the ground and grass shaders, and chooses and clusters blade variations. Load has
 * to run before LoadTextures, because the texture calls work only from the file names it stored.
 * Textures travel in a TextureSet that owns them until AdoptTextures moves them into the type or
 * ReleaseTextureSet gives them back. Everything is loaded and unloaded through the current
 * graphics engine, and the code tolerates there being none. The variation code is separate from
 * the textures and depends only on the weights and clumpiness read by Load.
 */
#include "environment/TerrainType.h"

#include "core/Name.h"
#include "core/RandomUniform.h"
#include "engine/EngineAccess.h"
#include "environment/WeatherManager.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsShader2.h"
#include "graphics/GraphicsTexture.h"
#include "resources/LoadTable.h"
#include "resources/ResourceLoader.h"
#include "scene/GraphicsMesh.h"

#include <numeric>
#include <utility>

namespace GAME {

RTTI_DEFINE_CLASS(TerrainType, Object)

namespace {

// Bump maps exist only from this pixel shader version on.
constexpr int kBumpMapShaderVersion = 4;
// Clumping need not settle: when a single entry is short of neighbours both searches return it and
// the grid stops changing, so this cap is what ends the loop.
constexpr int kMaxClumpingSwaps = 256;

// One step of the Park-Miller generator with multiplier 16807; the returned value is both the
// random number and the state for the next step.
uint32_t ClumpStep(uint32_t state)
{
    return ParkMillerStep<16807>(state);
}

// A null resource or an absent loader is passed over, so PreLoad can hand in a blade texture or
// mesh that was never loaded.
void Enqueue(Resource const* resource)
{
    ResourceLoader* loader = CurrentResourceLoader();
    if (loader != nullptr && resource != nullptr)
        loader->EnqueueResource(resource, RESOURCE_PRIORITY_HIGH, true, true);
}

} // namespace

// Gives back each texture and mesh the type holds. Without an engine there is nobody to give them
// to, and the pointers are simply dropped.
TerrainType::~TerrainType()
{
    GraphicsEngine* graphics = CurrentGraphicsEngine();
    if (graphics == nullptr)
        return;
    for (GraphicsTexture const* texture : m_textures)
        graphics->UnloadTexture(texture);
    ReleaseBumpMaps();
    if (m_bladeTexture != nullptr)
        graphics->UnloadTexture(m_bladeTexture);
    if (m_clutterMesh != nullptr)
        graphics->UnloadMesh(m_clutterMesh);
}

// The match is exact and case-sensitive, so "Grass" gives the grass surface while "grass" falls
// through to PHYSICS_SURFACE_NONE.
PhysicsSurface TerrainType::SurfaceFromWord(std::string const& word)
{
    struct Entry
    {
        char const* word;
        PhysicsSurface surface;
    };
    static Entry const kWords[] = {
        {"Unwalkable", PHYSICS_SURFACE_UNWALKABLE},
        {"Grass", PHYSICS_SURFACE_GRASS},
        {"Dirt", PHYSICS_SURFACE_DIRT},
        {"Sand", PHYSICS_SURFACE_SAND},
        {"Snow", PHYSICS_SURFACE_SNOW},
        {"Stone", PHYSICS_SURFACE_STONE},
        {"Wood", PHYSICS_SURFACE_WOOD},
        {"Water", PHYSICS_SURFACE_WATER},
        {"Lava", PHYSICS_SURFACE_LAVA},
    };
    for (Entry const& entry : kWords) {
        if (word == entry.word)
            return entry.surface;
    }
    return PHYSICS_SURFACE_NONE;
}

// The list fields are cleared before they are read, so loading a second record keeps no entries of
// the first. Textures are not touched here; only their file names change.
void TerrainType::Load(LoadTable const& table)
{
    m_actorName = table.GetValue("ActorName", "");
    m_minimumBladeOpacity = table.GetInt("MinimumBladeOpacity", 0);
    m_variationProbabilities.clear();
    table.GetArrayInt("VariationProbability", m_variationProbabilities);
    // GetRandomTexture uses this sum as its modulus, so it must be recomputed whenever the weights
    // change. Weights 50, 30 and 20 give 100.
    m_probabilityTotal = std::accumulate(m_variationProbabilities.begin(), m_variationProbabilities.end(), 0);
    m_variationClumpiness.clear();
    table.GetArrayInt("VariationClumpiness", m_variationClumpiness);
    m_noiseScales.clear();
    table.GetArrayFloat("NoiseScale", m_noiseScales);
    m_bladeWidth = table.GetFloat("BladeWidth", 1.0f);
    m_bladeHeight = table.GetFloat("BladeHeight", 1.5f);
    m_bladeSpacing = table.GetInt("BladeSpacing", 0);
    m_bladeVariations = table.GetInt("BladeVariations", 1);
    // The record holds channels from 0 to 255 and Color takes 0 to 1, so 51 becomes 0.2. Alpha is
    // fixed at opaque.
    m_minimapColor = Color(static_cast<float>(table.GetInt("minimapRed", 0)) / 255.0f,
                           static_cast<float>(table.GetInt("minimapGreen", 0)) / 255.0f,
                           static_cast<float>(table.GetInt("minimapBlue", 0)) / 255.0f, 1.0f);
    m_bladeTextureFileName = table.GetValue("BladeTextureFileName", "");
    m_textureFileName = table.GetValue("TextureFileName1", "");
    m_bumpMapFileName = table.GetValue("BumpMapFileName1", "");
    m_affectedByWind = table.GetBool("affectedByWind", true);
    m_transparentClutter = table.GetBool("transparent", true);
    m_surface = SurfaceFromWord(table.GetValue("surfaceType", ""));
    std::string const clutter = table.GetValue(kClutterMeshField, "");
    // A record with no mesh name leaves the present mesh in place. Otherwise the new mesh is
    // fetched before the old one is unloaded, so a record naming the same mesh again does not give
    // up the old hold first.
    if (!clutter.empty()) {
        GraphicsEngine* graphics = CurrentGraphicsEngine();
        GraphicsMesh const* mesh =
            graphics != nullptr ? static_cast<GraphicsMesh const*>(graphics->LoadMesh(clutter)) : nullptr;
        if (m_clutterMesh != nullptr && graphics != nullptr)
            graphics->UnloadMesh(m_clutterMesh);
        m_clutterMesh = mesh;
    }
}

// Adds to the lists instead of replacing them: each call can append one ground texture and one
// bump map, while the blade is replaced.
void TerrainType::LoadTextures()
{
    TextureSet set = LoadTextureSet();
    AdoptTextures(set);
}

// Reads only the stored file names and the engine, and changes no field. The caller owns what
// comes back and must pass it to AdoptTextures or ReleaseTextureSet; without an engine the set is
// empty.
TerrainType::TextureSet TerrainType::LoadTextureSet() const
{
    TextureSet set;
    GraphicsEngine* graphics = CurrentGraphicsEngine();
    if (graphics == nullptr)
        return set;
    if (!m_textureFileName.empty())
        set.texture = graphics->LoadTexture(m_textureFileName);
    // The comparison is strict: version 4 loads no bump map, version 5 does.
    if (graphics->GetPixelShaderVersion() > kBumpMapShaderVersion && !m_bumpMapFileName.empty())
        set.bumpMap = graphics->LoadTexture(m_bumpMapFileName);
    if (!m_bladeTextureFileName.empty())
        set.blade = graphics->LoadTexture(m_bladeTextureFileName);
    return set;
}

// Each pointer is nulled in the set as it moves into the type, so the release at the end cannot
// unload a texture the type has just taken.
void TerrainType::AdoptTextures(TextureSet& set)
{
    if (set.texture != nullptr)
        m_textures.push_back(std::exchange(set.texture, nullptr));
    if (set.bumpMap != nullptr)
        m_bumpMaps.push_back(std::exchange(set.bumpMap, nullptr));
    // A blade file named always replaces the blade, even by none.
    if (!m_bladeTextureFileName.empty()) {
        if (m_bladeTexture != nullptr) {
            if (GraphicsEngine* graphics = CurrentGraphicsEngine())
                graphics->UnloadTexture(m_bladeTexture);
        }
        m_bladeTexture = std::exchange(set.blade, nullptr);
    }
    // Whatever was not taken is unloaded, such as a blade texture when the type no longer names a
    // blade file.
    ReleaseTextureSet(set);
}

// The pointers are nulled even without an engine, so a second call on the same set does nothing.
void TerrainType::ReleaseTextureSet(TextureSet& set)
{
    GraphicsEngine* graphics = CurrentGraphicsEngine();
    for (GraphicsTexture const** texture : {&set.texture, &set.bumpMap, &set.blade}) {
        if (*texture != nullptr && graphics != nullptr)
            graphics->UnloadTexture(*texture);
        *texture = nullptr;
    }
}

void TerrainType::ReleaseBumpMaps()
{
    GraphicsEngine* graphics = CurrentGraphicsEngine();
    if (graphics != nullptr) {
        for (GraphicsTexture const* bump : m_bumpMaps)
            graphics->UnloadTexture(bump);
    }
    m_bumpMaps.clear();
}

// Drops all bump maps and loads at most one again. The choice goes by the card's generation here,
// not by the pixel shader version as in LoadTextureSet; a generation outside the list ends with
// none.
void TerrainType::ReloadBumpmaps()
{
    ReleaseBumpMaps();
    GraphicsEngine* graphics = CurrentGraphicsEngine();
    if (graphics == nullptr)
        return;
    switch (graphics->GetGenerationId()) {
    case RGI_GEFORCE5:
    case RGI_GEFORCE6:
    case RGI_RADEON9000:
    case RGI_DIRECTX11:
    case RGI_XBOXONE:
        if (GraphicsTexture const* bump = graphics->LoadTexture(m_bumpMapFileName))
            m_bumpMaps.push_back(bump);
        break;
    default:
        break;
    }
}

// Queues only what is already held, so LoadTextures must have run for the textures to be included.
// Without `full` nothing happens.
void TerrainType::PreLoad(bool full)
{
    if (!full)
        return;
    for (GraphicsTexture const* texture : m_textures)
        Enqueue(texture);
    for (GraphicsTexture const* bump : m_bumpMaps)
        Enqueue(bump);
    Enqueue(m_bladeTexture);
    Enqueue(m_clutterMesh);
}

// Binds just the first ground texture and first bump map. EnsureAvailable comes before GetTexture
// so that the texture is ready when its handle is taken; with an empty list the shader parameter
// is left as it was.
void TerrainType::SetShaderParams(GraphicsShader2 const& shader, int) const
{
    static Name const baseTexture = Name::Create("baseTexture");
    static Name const bumpTexture = Name::Create("bumpTexture");
    if (!m_textures.empty()) {
        m_textures.front()->EnsureAvailable();
        shader.SetTexture(baseTexture, 0, m_textures.front()->GetTexture());
    }
    if (!m_bumpMaps.empty()) {
        m_bumpMaps.front()->EnsureAvailable();
        shader.SetTexture(bumpTexture, 0, m_bumpMaps.front()->GetTexture());
    }
}

// Types not affected by wind get a strength of 0. The others follow the weather, or the calm
// default when no weather manager exists.
void TerrainType::SetGrassShaderParams(GraphicsShader2 const& shader) const
{
    static Name const baseTexture = Name::Create("baseTexture");
    static Name const bladeHeight = Name::Create("bladeHeight");
    static Name const windStrength = Name::Create("windStrength");
    if (m_bladeTexture != nullptr) {
        m_bladeTexture->EnsureAvailable();
        shader.SetTexture(baseTexture, 0, m_bladeTexture->GetTexture());
    }
    shader.SetFloat(bladeHeight, 0, m_bladeHeight);
    float wind = 0.0f;
    if (m_affectedByWind) {
        WeatherManager const* weather = CurrentWeatherManager();
        wind = weather != nullptr ? weather->GetWindStrength() : WeatherManager::kCalmWind;
    }
    shader.SetFloat(windStrength, 0, wind);
}

GraphicsTexture const* TerrainType::GetTexture(unsigned index) const
{
    return index < m_textures.size() ? m_textures[index] : nullptr;
}

GraphicsTexture const* TerrainType::GetBumpMapTexture(unsigned index) const
{
    return index < m_bumpMaps.size() ? m_bumpMaps[index] : nullptr;
}

// Scales a percentage by 2.55 and cuts off the fraction: 10 gives 25 and 50 gives 127.
int TerrainType::GetMinimumBladeOpacity() const
{
    return static_cast<int>(static_cast<float>(m_minimumBladeOpacity) * 2.55f);
}

// Walks the running sum of the weights until it reaches value modulo the total. With weights 50,
// 30 and 20, value 175 leaves 75; the sum 50 is too small and 80 is enough, so the result is 1.
// The test includes equality, so a remainder of 50 still picks 0.
int TerrainType::GetRandomTexture(int value) const
{
    // Guards the modulo below against a zero total.
    if (m_probabilityTotal == 0 || m_variationProbabilities.empty())
        return 0;
    int const r = value % m_probabilityTotal;
    int sum = 0;
    for (size_t i = 0; i < m_variationProbabilities.size(); ++i) {
        sum += m_variationProbabilities[i];
        if (sum >= r)
            return static_cast<int>(i);
    }
    // A negative weight can keep the running sum below r to the end.
    return static_cast<int>(m_variationProbabilities.size()) - 1;
}

// Counts how many of the eight surrounding entries hold the same value. Here width and height are
// the lattice's own column and row counts, not the counts less one that ClumpFind takes.
int TerrainType::ClumpNeighbours(mem::vector<int> const& grid, int index, int width, int height) const
{
    int const row = index / width;
    int const column = index % width;
    int const value = grid[static_cast<size_t>(index)];
    int count = 0;
    for (int dr = -1; dr <= 1; ++dr) {
        for (int dc = -1; dc <= 1; ++dc) {
            if (dr == 0 && dc == 0)
                continue;
            // Edges wrap around, and adding the size first keeps the modulo from going negative:
            // row 0 with dr -1 in 5 rows gives 4. In a lattice two wide, left and right are the
            // same entry and it counts twice.
            int const r = (row + dr + height) % height;
            int const c = (column + dc + width) % width;
            if (grid[static_cast<size_t>(r * width + c)] == value)
                ++count;
        }
    }
    return count;
}

// Returns the first entry at or after start, wrapping past the end, that has fewer equal
// neighbours than its value asks for; -1 when all are content or the grid has the wrong size. A
// width of 4 and height of 3 need 5 by 4, or 20, entries.
int TerrainType::ClumpFind(mem::vector<int> const& grid, int start, int width, int height) const
{
    int const columns = width + 1;
    int const rows = height + 1;
    int const n = static_cast<int>(grid.size());
    if (n == 0 || columns * rows != n)
        return -1;
    for (int step = 0; step < n; ++step) {
        int const index = (start + step) % n;
        int const value = grid[static_cast<size_t>(index)];
        // Values outside the variations have no clumpiness and never move.
        if (value < 0 || value >= static_cast<int>(m_variationClumpiness.size()))
            continue;
        if (ClumpNeighbours(grid, index, columns, rows) < m_variationClumpiness[static_cast<size_t>(value)])
            return index;
    }
    return -1;
}

// The result depends only on the seed and the grid, so the same inputs give the same arrangement.
// Nothing is swapped unless there is exactly one clumpiness for each blade variation.
int TerrainType::PerformClumping(int seed, mem::vector<int>& grid, int width, int height) const
{
    uint32_t d = ClumpStep(static_cast<uint32_t>(seed));
    if (static_cast<int>(m_variationClumpiness.size()) != m_bladeVariations)
        return 0;
    // An empty grid uses 1 to avoid a modulo by zero; ClumpFind then returns -1 and the loop ends.
    uint32_t const n = grid.empty() ? 1u : static_cast<uint32_t>(grid.size());
    int swaps = 0;
    while (swaps < kMaxClumpingSwaps) {
        uint32_t const o = ClumpStep(d);
        int const first = ClumpFind(grid, static_cast<int>(o % n), width, height);
        if (first < 0)
            break;
        // The second draw also becomes the state from which the next round starts.
        d = ClumpStep(o);
        int const second = ClumpFind(grid, static_cast<int>(d % n), width, height);
        if (second < 0)
            break;
        std::swap(grid[static_cast<size_t>(first)], grid[static_cast<size_t>(second)]);
        ++swaps;
    }
    return swaps;
}

} // namespace GAME
