/*
 * Reads, writes and applies the settings of water types, and keeps the shared registry that hands
 * them out. The stored values in m_values are separate from the resources loaded from them:
 * changing a shader, noise or texture name does not affect drawing until LoadResources or the
 * matching Reload method runs, while numbers such as colour and scroll speed are read afresh by
 * each SetShaderParams call. WaterTypeManager builds a type and loads its resources outside its
 * lock, then publishes it under the lock, where a second lookup settles a race between two
 * threads.
 */
#include "environment/WaterType.h"

#include "core/AsciiCase.h"
#include "core/BinaryReader.h"
#include "core/BinaryWriter.h"
#include "core/IntVec3.h"
#include "core/Log.h"
#include "core/MainThread.h"
#include "core/ObjectManager.h"
#include "core/PathUtils.h"
#include "effects/NoiseTexture.h"
#include "engine/EngineAccess.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsShader2.h"
#include "graphics/GraphicsTexture.h"
#include "resources/ResourceLoader.h"
#include "scene/GraphicsNoiseGen.h"

#include <algorithm>
#include <cmath>

namespace GAME {

namespace {

// Degrees to radians as the stored directions were always turned.
constexpr float kWaterDegreesToRadians = 0.017453292f;
// The one version that stores a sky texture file in place of the shader
// name and the texture list.
constexpr uint32_t kWaterTypeSkyVersion = 1;
// The first versions whose blocks hold the splash names and the physics surface; ReadValues fills
// in both for older blocks.
constexpr uint32_t kWaterTypeSplashVersion = 3;
constexpr uint32_t kWaterTypeSurfaceVersion = 4;
// The two length words of a texture entry with empty strings.
constexpr uint64_t kMinWaterTextureEntryBytes = 8;

// On the loader of the resource's manager, the engine's.
void EnqueueWaterTypeResource(Resource const* resource)
{
    // Null is accepted, so callers can pass on the result of a failed load unchecked.
    ResourceLoader* loader = resource != nullptr ? resource->GetResourceLoader() : nullptr;
    if (loader != nullptr)
        loader->EnqueueResource(resource, RESOURCE_PRIORITY_HIGH, true, false);
}

// The value less its whole part, keeping its sign.
float SignedFraction(float value)
{
    // Truncation goes towards zero: 2.5 gives 0.5 and -2.5 gives -0.5.
    return value - std::trunc(value);
}

bool ReadWaterFileName(BinaryReader& reader, std::string& text)
{
    if (!reader.ReadString(text))
        return false;
    NormalizeFileName(text);
    return true;
}

} // namespace

WaterType::WaterType() = default;

WaterType::WaterType(std::string const& name)
{
    m_values.typeName = name;
}

WaterType::WaterType(WaterType const& other) : m_values(other.m_values)
{
    // The copied names come without references, so this object takes its own; its destructor gives
    // back only what m_cachedEffects lists.
    CacheSplashEffects();
}

WaterType& WaterType::operator=(WaterType const& other)
{
    if (this != &other)
        m_values = other.m_values;
    return *this;
}

WaterType::~WaterType()
{
    ReleaseTextures();
    ReleaseShader();
    ReleaseNoise();
    ReleaseSplashEffects();
}

void WaterType::SetDefaultValues()
{
    // The name is moved out first because the fresh Values below has an empty one.
    std::string name = std::move(m_values.typeName);
    m_values = Values();
    m_values.typeName = std::move(name);
}

bool WaterType::ReadValues(BinaryReader& reader, Values& values)
{
    uint32_t const version = reader.ReadUInt32();
    // The order of this list is the order in the block and must match the one in Save; swapping
    // two entries would still read without error but exchange their values.
    for (float* field :
         {&values.minDepthOpacity, &values.maxDepthOpacity, &values.minDepth, &values.maxDepth, &values.scrollSpeed,
          &values.smoothness, &values.specularity, &values.reflectivity, &values.direction, &values.textureScale.x,
          &values.textureScale.y, &values.waterColor.r, &values.waterColor.g, &values.waterColor.b})
        *field = reader.ReadFloat();
    // One check covers the version and all the floats, as an overrun is still reported after later
    // reads.
    if (reader.HasOverrun() || !ReadWaterFileName(reader, values.typeName))
        return false;

    if (version == kWaterTypeSkyVersion) {
        values.shaderName = kDefaultShaderName;
        // Normalised as every later version's files are, so that the block
        // Save writes for it reads back the same.
        std::string sky;
        if (!ReadWaterFileName(reader, sky))
            return false;
        // Appended like any listed texture, so Save writes it as an ordinary entry of the current
        // format.
        values.textures.emplace_back(kSkyTextureName, std::move(sky));
    } else {
        if (!ReadWaterFileName(reader, values.shaderName))
            return false;
        uint32_t const count = reader.ReadUInt32();
        // Checked against what is left before anything is made for it.
        if (reader.HasOverrun() || !reader.HasRecords(count, kMinWaterTextureEntryBytes))
            return false;
        for (uint32_t i = 0; i < count; ++i) {
            std::string name;
            std::string file;
            if (!reader.ReadString(name) || !ReadWaterFileName(reader, file))
                return false;
            values.textures.emplace_back(std::move(name), std::move(file));
        }
    }
    if (!ReadWaterFileName(reader, values.noiseTextureName))
        return false;

    // Blocks without splash names get the defaults, not the names the type had before the load.
    if (version < kWaterTypeSplashVersion) {
        values.splashEffects = Values().splashEffects;
        values.splashTextures = Values().splashTextures;
    } else {
        for (std::string& name : values.splashEffects) {
            if (!reader.ReadString(name))
                return false;
        }
        for (std::string& name : values.splashTextures) {
            if (!reader.ReadString(name))
                return false;
        }
    }
    // Done for both branches, so the defaults end up in the same form as names read from a block.
    for (std::string& name : values.splashEffects)
        NormalizeFileName(name);
    for (std::string& name : values.splashTextures)
        NormalizeFileName(name);

    if (version < kWaterTypeSurfaceVersion) {
        // An exact comparison, which relies on the shader name having been normalised when it was
        // read. A version 1 block has the default shader and so is always water.
        values.surface = values.shaderName == kLavaShaderName ? PHYSICS_SURFACE_LAVA : PHYSICS_SURFACE_WATER;
    } else {
        values.surface = static_cast<PhysicsSurface>(reader.ReadUInt32());
    }
    // Also catches a block that ends inside the surface word, which is cast before any check.
    return !reader.HasOverrun();
}

bool WaterType::Load(BinaryReader& reader)
{
    // Read whole into a copy, so that a refused block leaves the type as it
    // was; the texture entries are appended to the list the type has.
    Values values = m_values;
    if (!ReadValues(reader, values))
        return false;
    m_values = std::move(values);
    // Must follow the move, since it reads the new names from m_values. The textures, shader and
    // noise texture already loaded are left alone; LoadResources brings them in line.
    CacheSplashEffects();
    return true;
}

void WaterType::Save(BinaryWriter& writer) const
{
    writer.WriteUInt32(kVersion);
    // Field for field the order ReadValues expects for kVersion; a change to either needs the same
    // change in the other, and a new version number so that older blocks stay readable.
    for (float field : {m_values.minDepthOpacity, m_values.maxDepthOpacity, m_values.minDepth, m_values.maxDepth,
                        m_values.scrollSpeed, m_values.smoothness, m_values.specularity, m_values.reflectivity,
                        m_values.direction, m_values.textureScale.x, m_values.textureScale.y, m_values.waterColor.r,
                        m_values.waterColor.g, m_values.waterColor.b})
        writer.WriteFloat(field);
    writer.WriteString(m_values.typeName);
    writer.WriteString(m_values.shaderName);
    // The count comes before the entries so that ReadValues can check it against the remaining
    // data.
    writer.WriteUInt32(static_cast<uint32_t>(m_values.textures.size()));
    for (auto const& [name, file] : m_values.textures) {
        writer.WriteString(name);
        writer.WriteString(file);
    }
    writer.WriteString(m_values.noiseTextureName);
    for (std::string const& name : m_values.splashEffects)
        writer.WriteString(name);
    for (std::string const& name : m_values.splashTextures)
        writer.WriteString(name);
    writer.WriteUInt32(static_cast<uint32_t>(m_values.surface));
}

void WaterType::CacheSplashEffects()
{
    // The new references first, so that a record named before and now keeps
    // its object alive across the swap.
    std::array<std::string, kNumSplashKinds> taken;
    ObjectManager* objects = ObjectManager::Get();
    for (unsigned i = 0; i < kNumSplashKinds; ++i) {
        // One reference is taken per kind, even when names repeat: three kinds naming the same
        // record take three references and later release three. A record that gives null leaves
        // its name empty in taken, so it is not released.
        if (objects->CacheObjectEx(m_values.splashEffects[i], __FILE__, __LINE__) != nullptr)
            taken[i] = m_values.splashEffects[i];
    }
    ReleaseSplashEffects();
    m_cachedEffects = std::move(taken);
}

void WaterType::ReleaseSplashEffects()
{
    // Without an object manager there is nothing to give the references back to, and the names are
    // simply forgotten.
    if (ObjectManager::HasInstantiated()) {
        for (std::string const& name : m_cachedEffects) {
            if (!name.empty())
                ObjectManager::Get()->Release(name);
        }
    }
    // Emptied so that a second call does not release the same references again.
    m_cachedEffects = {};
}

void WaterType::FetchTextures(bool atOnce) const
{
    GraphicsEngine* graphics = CurrentGraphicsEngine();
    if (graphics == nullptr)
        return;
    // Entries are appended, so callers run ReleaseTextures first; otherwise the old textures would
    // stay in the list ahead of the new ones.
    m_loadedTextures.reserve(m_values.textures.size());
    for (auto const& [name, file] : m_values.textures) {
        GraphicsTexture const* texture = graphics->LoadTexture(file);
        if (atOnce && texture != nullptr)
            texture->EnsureAvailable();
        EnqueueWaterTypeResource(texture);
        // A texture that failed to load is still added as null, which keeps index i here matched
        // to entry i of the stored list, as GetLoadedTexture needs.
        m_loadedTextures.emplace_back(Name::Create(name.c_str()), texture);
    }
    for (unsigned i = 0; i < kNumSplashKinds; ++i) {
        m_splashTextures[i] = graphics->LoadTexture(m_values.splashTextures[i]);
        EnqueueWaterTypeResource(m_splashTextures[i]);
    }
}

void WaterType::ReleaseTextures() const
{
    // Works from the loaded pointers, not the stored file names, so it gives back the right
    // textures even after the list was edited.
    if (GraphicsEngine* graphics = CurrentGraphicsEngine()) {
        for (auto const& [name, texture] : m_loadedTextures) {
            if (texture != nullptr)
                graphics->UnloadTexture(texture);
        }
        for (GraphicsTexture const* texture : m_splashTextures) {
            if (texture != nullptr)
                graphics->UnloadTexture(texture);
        }
    }
    // Cleared with or without an engine, so no pointer outlives its release.
    m_loadedTextures.clear();
    m_splashTextures = {};
}

void WaterType::ReleaseShader() const
{
    if (m_shader != nullptr) {
        if (GraphicsEngine* graphics = CurrentGraphicsEngine())
            graphics->UnloadShader2(m_shader);
    }
    m_shader = nullptr;
}

void WaterType::ReleaseNoise() const
{
    // The generator is looked up only if it exists already, so a release does not create one.
    if (m_noiseTexture != nullptr && GraphicsNoiseGen::HasInstantiated())
        GraphicsNoiseGen::Get()->ReleaseNoiseTexture(m_noiseTexture);
    m_noiseTexture = nullptr;
    // Also cancels a request left by LoadResources that has not been met yet.
    m_noiseWanted = false;
}

void WaterType::AcquireNoise() const
{
    // Cleared before the attempt, whatever its result, so SetShaderParams does not ask again on
    // every draw.
    m_noiseWanted = false;
    if (CurrentGraphicsEngine() != nullptr)
        m_noiseTexture = GraphicsNoiseGen::Get()->AcquireNoiseTexture(m_values.noiseTextureName.c_str());
}

void WaterType::LoadResources() const
{
    GraphicsEngine* graphics = CurrentGraphicsEngine();
    // Leaves before anything is released, so without an engine the type keeps what it holds.
    if (graphics == nullptr)
        return;
    // A second call gives back what the first one took.
    ReleaseTextures();
    ReleaseShader();
    ReleaseNoise();
    FetchTextures(true);
    // The generator belongs to the main thread: a type registered while a
    // level loads takes its noise texture when it is first drawn.
    if (IsMainThread())
        AcquireNoise();
    else
        m_noiseWanted = true;
    // Its own release finds m_shader already null here; it matters when ReloadShader is called
    // alone.
    ReloadShader();
}

void WaterType::ReloadTextures() const
{
    ReleaseTextures();
    // The textures are only queued here. One that is not ready by the next draw is made available
    // by SetShaderParams.
    FetchTextures(false);
}

void WaterType::ReloadNoise() const
{
    ReleaseNoise();
    // Takes the texture at once instead of setting m_noiseWanted, so this belongs on the main
    // thread, like the generator.
    AcquireNoise();
}

void WaterType::ReloadShader() const
{
    // Released before the load, using the pointer itself, as the stored shader name may have
    // changed since.
    ReleaseShader();
    if (GraphicsEngine* graphics = CurrentGraphicsEngine()) {
        m_shader = graphics->LoadShader2(m_values.shaderName);
        EnqueueWaterTypeResource(m_shader);
    }
}

void WaterType::SetShaderParams(IntVec3 const& offset) const
{
    if (m_shader == nullptr)
        return;
    static Name const surfaceParams = Name::Create("surfaceParams");
    static Name const waterColor = Name::Create("waterColor");
    static Name const textureScale = Name::Create("textureScale");
    static Name const textureDirection = Name::Create("textureDirection");
    static Name const textureScroll = Name::Create("textureScroll");
    static Name const depthParams = Name::Create("depthParams");
    static Name const textureOffset = Name::Create("textureOffset");
    static Name const bumpTexture = Name::Create("bumpTexture");

    GraphicsShader2 const& shader = *m_shader;
    Values const& v = m_values;
    shader.SetFloat3(surfaceParams, 0, v.smoothness, v.specularity, v.reflectivity);
    shader.SetFloat3(waterColor, 0, v.waterColor);
    // Sent as reciprocals, so the shader can multiply a position to get texture repeats: a scale
    // of 16 becomes 0.0625. Neither scale may be 0.
    shader.SetFloat2(textureScale, 0, 1.0f / v.textureScale.x, 1.0f / v.textureScale.y);
    float const radians = v.direction * kWaterDegreesToRadians;
    // A unit vector: 0 degrees gives (1, 0) and 90 gives (0, 1), apart from rounding.
    shader.SetFloat2(textureDirection, 0, std::cos(radians), std::sin(radians));
    // Turns the speed into texture repeats, using the x scale alone: speed 1 over scale 16 gives
    // 0.0625.
    shader.SetFloat(textureScroll, 0, v.scrollSpeed / v.textureScale.x);
    shader.SetFloat4(depthParams, 0, v.minDepth, v.maxDepth, v.minDepthOpacity, v.maxDepthOpacity);
    // Whole repeats do not shift a tiling texture, so only the remainder is sent. This lines up
    // the pattern between regions and keeps the number small however far out the region lies:
    // offset 40 over scale 16 is 2.5 and gives 0.5.
    shader.SetFloat2(textureOffset, 0, SignedFraction(static_cast<float>(offset.x) / v.textureScale.x),
                     SignedFraction(static_cast<float>(offset.z) / v.textureScale.y));
    for (auto const& [name, texture] : m_loadedTextures) {
        // Skips entries whose load failed; nothing is set on the shader for their names.
        if (texture == nullptr)
            continue;
        texture->EnsureAvailable();
        shader.SetTexture(name, 0, texture->GetTexture());
    }
    // Reached on the main thread, where the generator may be used; this meets the request of a
    // LoadResources call made on another thread.
    if (m_noiseWanted)
        AcquireNoise();
    if (m_noiseTexture != nullptr) {
        shader.SetTexture(bumpTexture, 0, m_noiseTexture->GetTexture());
        // Flagged on each use, so a noise texture is asked to redraw only while some water draws
        // with it.
        m_noiseTexture->SetNeedsUpdate(true);
    }
}

float WaterType::CalculateOpacity(float depth) const
{
    // The range is at least 1, which avoids dividing by zero when both depths are equal. It also
    // stretches narrow ranges: from 2 to 2.5, full opacity comes at depth 3.
    float const range = std::max(m_values.maxDepth - m_values.minDepth, 1.0f);
    // Clamped to 0 to 1, so depths outside the range take the nearer end's opacity. With the
    // default values, depth 2.5 gives t 0.5 and opacity 0.4.
    float const t = std::min(std::max(depth - m_values.minDepth, 0.0f) / range, 1.0f);
    return (1.0f - t) * m_values.minDepthOpacity + t * m_values.maxDepthOpacity;
}

Vec2 WaterType::CalculateVelocity() const
{
    // Uses the same direction and speed as SetShaderParams, so the computed flow agrees with the
    // visible scrolling.
    float const radians = m_values.direction * kWaterDegreesToRadians;
    return Vec2(std::cos(radians) * m_values.scrollSpeed, std::sin(radians) * m_values.scrollSpeed);
}

std::string WaterType::GetTextureName(unsigned index) const
{
    return index < m_values.textures.size() ? m_values.textures[index].first : std::string();
}

std::string WaterType::GetTextureFile(unsigned index) const
{
    return index < m_values.textures.size() ? m_values.textures[index].second : std::string();
}

void WaterType::AddTexture(std::string const& name, std::string const& file)
{
    m_values.textures.emplace_back(name, file);
}

void WaterType::RemoveTexture(unsigned index)
{
    // Later entries move down by one, while m_loadedTextures keeps its old order until
    // ReloadTextures.
    if (index < m_values.textures.size())
        m_values.textures.erase(m_values.textures.begin() + index);
}

void WaterType::SetTexture(unsigned index, std::string const& name, std::string const& file)
{
    if (index < m_values.textures.size())
        m_values.textures[index] = {name, file};
}

GraphicsTexture const* WaterType::GetSplashTexture(unsigned index) const
{
    return index < kNumSplashKinds ? m_splashTextures[index] : nullptr;
}

GraphicsTexture const* WaterType::GetLoadedTexture(unsigned index) const
{
    // Checked against the loaded list, which may differ in length from the stored one: a texture
    // just added gives null here until ReloadTextures.
    return index < m_loadedTextures.size() ? m_loadedTextures[index].second : nullptr;
}

// The registry.

WaterTypeManager::~WaterTypeManager()
{
    // Runs without the lock, so no other thread may still be using the registry.
    for (WaterTypeRef& entry : m_entries) {
        if (entry.type == nullptr)
            continue;
        Log(LOG_WARNING, "Warning: removing water type '%s' with '%u' references remaining.",
            entry.type->TypeName().c_str(), static_cast<unsigned>(entry.references));
        delete entry.type;
    }
    m_entries.clear();
}

WaterTypeManager::WaterTypeRef* WaterTypeManager::FindWaterType(std::string const& name)
{
    // Walks the whole list and skips free entries, which ReleaseWaterType leaves in place. The
    // result points into m_entries and may dangle after an entry is added, so it must not be kept
    // beyond the lock.
    for (WaterTypeRef& entry : m_entries) {
        if (entry.type != nullptr && EqualsIgnoringCase(entry.type->TypeName(), name))
            return &entry;
    }
    return nullptr;
}

WaterTypeManager::WaterTypeRef* WaterTypeManager::FindEntry(WaterType const* type)
{
    if (type == nullptr)
        return nullptr;
    for (WaterTypeRef& entry : m_entries) {
        // Compares addresses and never reads through the pointer, so a type the registry does not
        // hold is simply not found.
        if (entry.type == type)
            return &entry;
    }
    return nullptr;
}

void WaterTypeManager::AddWaterTypeReference(WaterType* type)
{
    for (WaterTypeRef& entry : m_entries) {
        if (entry.type == nullptr) {
            // A free entry is reused before the list grows, so a new type can come ahead of older
            // ones in GetWaterTypeNames.
            entry = {type, 1};
            return;
        }
    }
    m_entries.push_back({type, 1});
}

WaterType* WaterTypeManager::Publish(WaterType* created, bool reference)
{
    WaterType* winner = nullptr;
    {
        CriticalSectionLock lock(m_lock);
        // This lookup and the insertion below share one hold of the lock, so two threads cannot
        // both register the same name.
        if (WaterTypeRef* entry = FindWaterType(created->TypeName())) {
            if (reference)
                ++entry->references;
            // Copied out while the lock is held, since the entry may move or be cleared once it is
            // released.
            winner = entry->type;
        } else {
            AddWaterTypeReference(created);
            return created;
        }
    }
    // Another thread registered the name while this one loaded resources;
    // one name names one type.
    delete created;
    // Without a reference the caller has no hold on the winner, so it gets null, the same answer
    // as for a name found taken at the start of AddWaterType.
    return reference ? winner : nullptr;
}

bool WaterTypeManager::IsWaterType(std::string const& name)
{
    CriticalSectionLock lock(m_lock);
    return FindWaterType(name) != nullptr;
}

WaterType* WaterTypeManager::GetWaterType(std::string const& name)
{
    CriticalSectionLock lock(m_lock);
    WaterTypeRef* entry = FindWaterType(name);
    if (entry == nullptr)
        return nullptr;
    // Counted under the same lock as the lookup, so the type cannot be destroyed before the caller
    // holds it. Each successful call needs a matching ReleaseWaterType.
    ++entry->references;
    return entry->type;
}

WaterType* WaterTypeManager::CreateWaterType(std::string const& name)
{
    // Lookup and registration take the lock separately, so another thread may register the name in
    // between; Publish then returns that type and discards this one.
    if (WaterType* existing = GetWaterType(name))
        return existing;
    auto* created = new WaterType(name);
    created->LoadResources();
    return Publish(created, true);
}

WaterType* WaterTypeManager::AddWaterType(WaterType const& type)
{
    // An early exit that saves loading resources for a taken name; the deciding check is the one
    // in Publish.
    if (IsWaterType(type.TypeName()))
        return nullptr;
    auto* created = new WaterType(type);
    created->LoadResources();
    return Publish(created, false);
}

bool WaterTypeManager::ReleaseWaterType(WaterType const* type)
{
    WaterType* released = nullptr;
    {
        CriticalSectionLock lock(m_lock);
        WaterTypeRef* entry = FindEntry(type);
        if (entry == nullptr)
            return false;
        // Keeps the count from going below 0. With 2 references the first call leaves 1 and
        // returns false; the second reaches 0 and goes on to destroy the type.
        if (entry->references > 0)
            --entry->references;
        if (entry->references > 0)
            return false;
        // The pointer is saved and the entry emptied under the lock, so no other thread can find
        // the type by the time it is deleted.
        released = entry->type;
        *entry = WaterTypeRef();
    }
    delete released;
    return true;
}

bool WaterTypeManager::RenameWaterType(std::string const& oldName, std::string const& newName)
{
    CriticalSectionLock lock(m_lock);
    WaterTypeRef* entry = FindWaterType(oldName);
    // Both names are checked under one lock. Because letter case is ignored, a rename that changes
    // only the case finds the type itself and is refused.
    if (entry == nullptr || FindWaterType(newName) != nullptr)
        return false;
    entry->type->TypeName() = newName;
    return true;
}

void WaterTypeManager::GetWaterTypeNames(std::vector<std::string>& names)
{
    names.clear();
    CriticalSectionLock lock(m_lock);
    // The names are copied out, so the caller's list stays valid, though types may come and go
    // once the lock is released.
    for (WaterTypeRef const& entry : m_entries) {
        if (entry.type != nullptr)
            names.push_back(entry.type->TypeName());
    }
}

int WaterTypeManager::GetReferenceCount(WaterType const* type)
{
    CriticalSectionLock lock(m_lock);
    WaterTypeRef const* entry = FindEntry(type);
    // A snapshot: another thread may change the count as soon as the lock is released.
    return entry != nullptr ? entry->references : 0;
}

} // namespace GAME
