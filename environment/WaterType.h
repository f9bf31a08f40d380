#pragma once

#include "core/Color.h"
#include "core/CriticalSection.h"
#include "core/Name.h"
#include "core/Singleton.h"
#include "core/Vec2.h"
#include "physics/PhysicsSurface.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace GAME {

class BinaryReader;
class BinaryWriter;
class GraphicsShader2;
class GraphicsTexture;
class NoiseTexture;
struct IntVec3;

// The look and behaviour of one kind of water, shared by every layer and
// path that names it: the opacity over depth, the scrolling surface, the
// shading values and colour, the shader and its textures, the animated noise
// texture, the splash effects and textures and the physics surface. Levels
// store the types their water uses in their water data; in memory one type
// per name lives in WaterTypeManager.
//
// A type is loaded and registered on the level-loading or the main thread;
// once registered its values and resources belong to the main thread (the
// editor, the drawing). Copies and assignments take the stored values only.
class WaterType
{
public:
    static constexpr char const* kDefaultShaderName = "shaders/water/waterbasic.ssh";
    static constexpr char const* kDefaultNoiseTexture = "records/level art/water/wavesdefault.dbr";
    static constexpr char const* kDefaultSplashEffect = "records/level art/water/watersplash.dbr";
    static constexpr char const* kDefaultWakeTexture = "level art/water/wavewake.tex";
    static constexpr char const* kDefaultObjectTexture = "level art/water/wavebump.tex";
    static constexpr char const* kDefaultBodyTexture = "level art/water/waveshore.tex";
    // Offered to the editor; the engine itself never loads it.
    static constexpr char const* kDefaultSkyMap = "level art/water/environmentmap_skycloudy512_01.tex";
    // Blocks older than the surface field are lava with this shader only.
    static constexpr char const* kLavaShaderName = "shaders/water/lavabasic.ssh";
    // The texture entry a version 1 block's one texture becomes.
    static constexpr char const* kSkyTextureName = "skyTexture";
    // The version Save writes.
    static constexpr uint32_t kVersion = 4;
    // Wake, object and body.
    static constexpr unsigned kNumSplashKinds = 3;

    WaterType();
    explicit WaterType(std::string const& name);
    // The stored values, then one cached reference to each splash effect.
    WaterType(WaterType const& other);
    // The stored values only: no resource and no cached reference.
    WaterType& operator=(WaterType const& other);
    ~WaterType();

    // Every stored value but the name back to its default, the texture list
    // emptied; loaded resources stay.
    void SetDefaultValues();

    // A type block of any version up to kVersion. False for a block cut
    // short or a field the reader refuses; the type then keeps what it had.
    bool Load(BinaryReader& reader);
    void Save(BinaryWriter& writer) const;

    // With a graphics engine: the listed textures, the noise texture, the
    // shader and the three splash textures; without one, nothing. Off the
    // main thread the noise texture waits for the first SetShaderParams.
    void LoadResources() const;
    void ReloadTextures() const;
    void ReloadNoise() const;
    void ReloadShader() const;
    // On the type's shader, inside its Begin: the shading values, the
    // textures, the noise texture as "bumpTexture" (flagged for redrawing)
    // and the surface offset of a region at `offset`. Main thread.
    void SetShaderParams(IntVec3 const& offset) const;

    float CalculateOpacity(float depth) const;
    // The surface flow on the x-z plane.
    Vec2 CalculateVelocity() const;

    // The texture list; ReloadTextures brings the loaded textures in line.
    unsigned GetNumTextures() const { return static_cast<unsigned>(m_values.textures.size()); }
    // Empty for an index outside the list.
    std::string GetTextureName(unsigned index) const;
    std::string GetTextureFile(unsigned index) const;
    void AddTexture(std::string const& name, std::string const& file);
    void RemoveTexture(unsigned index);
    void ClearTextures() { m_values.textures.clear(); }
    void SetTexture(unsigned index, std::string const& name, std::string const& file);

    float& MinDepthOpacity() { return m_values.minDepthOpacity; }
    float MinDepthOpacity() const { return m_values.minDepthOpacity; }
    float& MaxDepthOpacity() { return m_values.maxDepthOpacity; }
    float MaxDepthOpacity() const { return m_values.maxDepthOpacity; }
    float& MinDepth() { return m_values.minDepth; }
    float MinDepth() const { return m_values.minDepth; }
    float& MaxDepth() { return m_values.maxDepth; }
    float MaxDepth() const { return m_values.maxDepth; }
    float& ScrollSpeed() { return m_values.scrollSpeed; }
    float ScrollSpeed() const { return m_values.scrollSpeed; }
    float& Smoothness() { return m_values.smoothness; }
    float Smoothness() const { return m_values.smoothness; }
    float& Specularity() { return m_values.specularity; }
    float Specularity() const { return m_values.specularity; }
    float& Reflectivity() { return m_values.reflectivity; }
    float Reflectivity() const { return m_values.reflectivity; }
    // Degrees: 0 along +x, 90 along +z.
    float& Direction() { return m_values.direction; }
    float Direction() const { return m_values.direction; }
    Vec2& TextureScale() { return m_values.textureScale; }
    Vec2 TextureScale() const { return m_values.textureScale; }
    // Alpha is kept but never stored.
    Color& WaterColor() { return m_values.waterColor; }
    Color WaterColor() const { return m_values.waterColor; }
    std::string& TypeName() { return m_values.typeName; }
    std::string const& TypeName() const { return m_values.typeName; }
    std::string& ShaderName() { return m_values.shaderName; }
    std::string const& ShaderName() const { return m_values.shaderName; }
    std::string& NoiseTextureName() { return m_values.noiseTextureName; }
    std::string const& NoiseTextureName() const { return m_values.noiseTextureName; }
    std::string& WakeSplashEffect() { return m_values.splashEffects[0]; }
    std::string const& WakeSplashEffect() const { return m_values.splashEffects[0]; }
    std::string& ObjectSplashEffect() { return m_values.splashEffects[1]; }
    std::string const& ObjectSplashEffect() const { return m_values.splashEffects[1]; }
    std::string& BodySplashEffect() { return m_values.splashEffects[2]; }
    std::string const& BodySplashEffect() const { return m_values.splashEffects[2]; }
    std::string& WakeSplashTexture() { return m_values.splashTextures[0]; }
    std::string const& WakeSplashTexture() const { return m_values.splashTextures[0]; }
    std::string& ObjectSplashTexture() { return m_values.splashTextures[1]; }
    std::string const& ObjectSplashTexture() const { return m_values.splashTextures[1]; }
    std::string& BodySplashTexture() { return m_values.splashTextures[2]; }
    std::string const& BodySplashTexture() const { return m_values.splashTextures[2]; }
    PhysicsSurface& GetPhysicsSurface() { return m_values.surface; }
    PhysicsSurface GetPhysicsSurface() const { return m_values.surface; }

    // Null until LoadResources, and without a graphics engine.
    GraphicsShader2 const* GetShader() const { return m_shader; }
    // 0 wake, 1 object, 2 body; null for another index or before
    // LoadResources.
    GraphicsTexture const* GetSplashTexture(unsigned index) const;
    // The loaded texture of list entry `index`, or null.
    GraphicsTexture const* GetLoadedTexture(unsigned index) const;
    NoiseTexture* GetNoiseTexture() const { return m_noiseTexture; }

private:
    // What a type block stores, and what copies and assignments take.
    struct Values
    {
        float minDepthOpacity = 0.0f;
        float maxDepthOpacity = 0.8f;
        float minDepth = 0.0f;
        float maxDepth = 5.0f;
        float scrollSpeed = 1.0f;
        float smoothness = 4.0f;
        float specularity = 100.0f;
        float reflectivity = 1.0f;
        float direction = 0.0f;
        Vec2 textureScale{16.0f, 16.0f};
        Color waterColor;
        std::string typeName;
        std::string shaderName = kDefaultShaderName;
        std::string noiseTextureName = kDefaultNoiseTexture;
        // Name and file of each entry.
        std::vector<std::pair<std::string, std::string>> textures;
        std::array<std::string, kNumSplashKinds> splashEffects{kDefaultSplashEffect, kDefaultSplashEffect,
                                                               kDefaultSplashEffect};
        std::array<std::string, kNumSplashKinds> splashTextures{kDefaultWakeTexture, kDefaultObjectTexture,
                                                                kDefaultBodyTexture};
        PhysicsSurface surface = PHYSICS_SURFACE_WATER;
    };

    static bool ReadValues(BinaryReader& reader, Values& values);
    // Swaps the cached splash effects for those the values name now.
    void CacheSplashEffects();
    void ReleaseSplashEffects();
    void ReleaseTextures() const;
    // With `atOnce`, the listed textures load on the calling thread.
    void FetchTextures(bool atOnce) const;
    void ReleaseNoise() const;
    void AcquireNoise() const;
    void ReleaseShader() const;

    Values m_values;
    // The effect records this type holds a cached reference to; a record the
    // object manager could not make holds none and is not given back.
    std::array<std::string, kNumSplashKinds> m_cachedEffects;
    mutable std::vector<std::pair<Name, GraphicsTexture const*>> m_loadedTextures;
    mutable std::array<GraphicsTexture const*, kNumSplashKinds> m_splashTextures{};
    mutable GraphicsShader2 const* m_shader = nullptr;
    mutable NoiseTexture* m_noiseTexture = nullptr;
    // Set when the resources were loaded off the main thread: the noise
    // texture is taken at the next SetShaderParams.
    mutable bool m_noiseWanted = false;
};

// The process-wide registry of water types by name (letter case ignored),
// each with the count of the layers, paths and level loads that hold it; a
// type goes with its last reference. Any thread: one lock guards every
// lookup, registration and count change, and is never held while a type
// loads its resources or is destroyed. Destroy belongs to shut-down.
class WaterTypeManager
{
public:
    struct WaterTypeRef
    {
        // Null for a free entry.
        WaterType* type = nullptr;
        int references = 0;
    };

    // Made empty on first use.
    static WaterTypeManager* Get() { return Singleton<WaterTypeManager>::Get(); }
    static bool HasInstantiated() { return Singleton<WaterTypeManager>::HasInstantiated(); }
    // Destroys every type still registered, with a warning for each.
    static void Destroy() { Singleton<WaterTypeManager>::Destroy(); }

    bool IsWaterType(std::string const& name);
    // The type with one more reference, or null.
    WaterType* GetWaterType(std::string const& name);
    // The registered type of that name with one more reference, or a new
    // default type of that name with one.
    WaterType* CreateWaterType(std::string const& name);
    // A registered copy of `type` with one reference; null, with nothing
    // changed, when its name is registered already.
    WaterType* AddWaterType(WaterType const& type);
    // Drops one reference; true when that destroyed the type. False for null
    // and for a type the registry does not hold.
    bool ReleaseWaterType(WaterType const* type);
    // False when `newName` is registered or `oldName` is not.
    bool RenameWaterType(std::string const& oldName, std::string const& newName);
    // The registered names in entry order; `names` is emptied first.
    void GetWaterTypeNames(std::vector<std::string>& names);
    // The references of a registered type; 0 for any other.
    int GetReferenceCount(WaterType const* type);

    WaterTypeManager(WaterTypeManager const&) = delete;
    WaterTypeManager& operator=(WaterTypeManager const&) = delete;

private:
    friend class Singleton<WaterTypeManager>;

    WaterTypeManager() = default;
    ~WaterTypeManager();

    // Callers hold m_lock. The entry of that name, or null.
    WaterTypeRef* FindWaterType(std::string const& name);
    WaterTypeRef* FindEntry(WaterType const* type);
    // Publishes a type whose resources are loaded, in the first free entry
    // or a new one, with one reference; callers hold m_lock.
    void AddWaterTypeReference(WaterType* type);
    // Registers a new type made outside the lock unless a type of its name
    // came first; `winner` is then that type (with one more reference when
    // `reference` is set) and the new one is destroyed.
    WaterType* Publish(WaterType* created, bool reference);

    std::vector<WaterTypeRef> m_entries;
    CriticalSection m_lock;
};

} // namespace GAME
