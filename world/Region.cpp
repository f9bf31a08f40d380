/*
 * Ties a region's bounds, offset and id to what comes and goes with it: the level, portals,
 * neighbours, fog, map textures and skybox. Both constructors install the table through which the
 * core's region-relative math reaches regions. The level pointer is atomic and is replaced under
 * m_lock, while a separate loading mark lets the level getters return null at once instead of
 * waiting for a load. Fog has a lock of its own, taken inside m_lock where both are held. Textures
 * belong to the render device, so they are dropped before a device reset and made again from
 * encoded bytes.
 */
#include "world/Region.h"

#include "core/BinaryReader.h"
#include "core/BinaryWriter.h"
#include "core/FloatToInt.h"
#include "core/Frustum.h"
#include "core/Log.h"
#include "core/ObjectManager.h"
#include "core/PathUtils.h"
#include "core/Ray.h"
#include "core/UniqueId.h"
#include "core/WorldCoords.h"
#include "core/WorldVec3.h"
#include "effects/Skybox.h"
#include "engine/EngineAccess.h"
#include "environment/TerrainBase.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/RenderDevice.h"
#include "resources/ChunkedBinaryWriter.h"
#include "resources/File.h"
#include "resources/Image.h"
#include "network/NetworkControllerBase.h"
#include "world/Entity.h"
#include "world/FogOfWar.h"
#include "world/Level.h"
#include "world/Portal.h"
#include "world/World.h"
#include "world/ZoneManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace GAME {

namespace {

RenderDevice* GetRenderDevice()
{
    GraphicsEngine const* graphics = CurrentGraphicsEngine();
    return graphics != nullptr ? graphics->GetRenderDevice() : nullptr;
}

// Without a device there is nothing to give back: textures go with the
// device that made them.
void ReleaseTexture(RenderTexture*& texture)
{
    if (texture == nullptr)
        return;
    if (RenderDevice* device = GetRenderDevice())
        device->DestroyTexture(texture);
    texture = nullptr;
}

// Replaces `texture` with a plain colour texture of the encoded image.
// Textures made from memory have 16 bits a channel on the device, so the
// decoded 8-bit channels are widened (255 becomes 65535).
void CreateTextureFromImageBytes(void const* bytes, uint32_t count, RenderTexture*& texture, char const* what,
                                 std::string const& regionName)
{
    // The old texture goes first, so every early return below leaves the caller with null and not
    // with a stale picture.
    ReleaseTexture(texture);
    RenderDevice* device = GetRenderDevice();
    if (device == nullptr || count == 0)
        return;
    Image image;
    // Multiplied in 64 bits so that the pixel limit cannot wrap. The decoder gets the limit and
    // reports a larger picture as out of memory, which is why that error has its own message.
    uint64_t const maxPixels = uint64_t(Region::kMaxMapImageSide) * Region::kMaxMapImageSide;
    Image::Error const error = image.Load(bytes, count, Image::Format_RGBA, maxPixels);
    if (error == Image::Error_OutOfMemory) {
        Log(LOG_WARNING, "Region %s: the %s image has more pixels than a map image of %u a side", regionName.c_str(),
            what, Region::kMaxMapImageSide);
        return;
    }
    if (error != Image::Error_None) {
        Log(LOG_WARNING, "Region %s: the %s image cannot be decoded", regionName.c_str(), what);
        return;
    }
    // A long thin picture can be within the pixels and still past a side.
    if (image.GetWidth() > Region::kMaxMapImageSide || image.GetHeight() > Region::kMaxMapImageSide) {
        Log(LOG_WARNING, "Region %s: the %s image is %u by %u pixels, more than the %u a side of a map image",
            regionName.c_str(), what, image.GetWidth(), image.GetHeight(), Region::kMaxMapImageSide);
        return;
    }
    int const width = static_cast<int>(image.GetWidth());
    int const height = static_cast<int>(image.GetHeight());
    size_t const channels = size_t(image.GetWidth()) * image.GetHeight() * 4;
    mem::vector<uint16_t> texels(channels);
    uint8_t const* pixels = image.GetData();
    // Multiplying by 257 repeats the byte in both halves of the 16-bit value, so the full range is
    // kept: 0 stays 0 and 128 (0x80) becomes 32896 (0x8080).
    for (size_t i = 0; i < channels; ++i)
        texels[i] = static_cast<uint16_t>(pixels[i] * 257u);
    image.Destroy();
    texture = device->CreateTexture(width, height, RTF_A16B16G16R16, texels.data(), 8);
}

bool CrossPortal(Region const& region, Ray const& segment, Coords& frontToBack, Region*& beyond)
{
    // The ray's direction is the whole segment, so 1 is its end and a portal farther along is not
    // crossed. The test is one-sided: a segment that starts behind a portal does not pass through
    // it.
    float distance = 1.0f;
    Portal* crossed = region.TraceSegmentAgainstPortals(segment, distance, false);
    return crossed != nullptr && crossed->GetFrontToBackCoords(frontToBack, beyond);
}

Region* FindRegionContainingPoint(Region const& start, Vec3 const& point)
{
    World const* world = start.GetWorld();
    return world != nullptr ? world->GetRegionContainingPoint(&start, point) : nullptr;
}

bool PutOnWorldFloor(WorldVec3& position)
{
    // The position must have a region; it is followed without a check.
    World const* world = position.GetRegion()->GetWorld();
    return world != nullptr && world->PutOnFloor(position);
}

// What the core's region-relative math asks of regions.
RegionSpace const kWorldRegionSpace = {
    [](Region const& region) { return region.GetOffsetFromWorld(); },
    [](Region const& region) { return region.GetRegionId(); },
    [](Region const& region, Vec3 const& point) { return region.GetBoundingBox().Contains(point); },
    CrossPortal,
    FindRegionContainingPoint,
    PutOnWorldFloor,
    FindEngineRegion,
};

} // namespace

Region::Region(World* world, int index, std::string const& name, ABBox const& bounds, IntVec3 const& offset,
               RegionId const& id, uint32_t levelDataOffset, uint32_t levelDataLength)
    : m_id(id), m_world(world), m_worldIndex(index), m_offset(offset), m_name(name), m_bounds(bounds),
      m_levelDataOffset(levelDataOffset), m_levelDataLength(levelDataLength)
{
    // Every region installs the same table, so the math never meets a region
    // without it, with or without an engine.
    InstallRegionSpace(&kWorldRegionSpace);
    // A region without a stored id gets a new one, which CreateUniqueId registers itself; a stored
    // id only needs registering. Either way a world can find the region by id from here on.
    if (m_id.IsInvalid())
        CreateUniqueId();
    else if (m_world != nullptr)
        m_world->RegisterRegionId(m_id, m_worldIndex);
}

Region::Region(ABBox const& bounds)
    : m_world(nullptr), m_worldIndex(0), m_bounds(bounds), m_levelDataOffset(0), m_levelDataLength(0)
{
    InstallRegionSpace(&kWorldRegionSpace);
    // Never updated yet, so that the first frame's update (frame 0) runs.
    m_lastUpdatedFrame = UINT32_MAX;
    CreateUniqueId();
    // The level is finished before the release store below publishes it, so a thread that sees the
    // pointer does not see a half-made level. NewSpace is given the half extents, not the full
    // size.
    auto* const level = new Level(this);
    level->NewSpace(Vec2(bounds.half.x, bounds.half.z));
    level->PostLoad(false);
    CriticalSectionLock hold(m_lock);
    m_level.store(level, std::memory_order_release);
}

void Region::CreateUniqueId()
{
    // A new id ends every match with the old one: a portal that still names the old id no longer
    // accepts its kept pointer to this region.
    m_id.CreateUnique();
    if (m_world != nullptr)
        m_world->RegisterRegionId(m_id, m_worldIndex);
}

Region::~Region()
{
    ReleaseMinimapImage();
    // A loading thread may still be writing the level, so the wait has to come before the
    // deletion.
    WaitForLoadingToFinish();
    DeleteLevel();
    ReleaseTexture(m_iconTexture);
    // Storing the fog goes through the world, so the world and its fog manager must outlive the
    // region.
    SaveFOW();
    RemoveTemporaryLevelFile();
}

namespace {

// Fog grids cover the bounds' full x and z extents. Bounds that are not
// numbers make no grid; extents beyond an int are kept at its limits, which
// no grid can be made over either.
void InitializeFog(FogOfWar& fog, ABBox const& bounds)
{
    float const width = bounds.half.x * 2.0f;
    float const depth = bounds.half.z * 2.0f;
    if (std::isnan(width) || std::isnan(depth)) {
        fog.Destroy();
        return;
    }
    // Half extents of 64 by 32 ask for a grid of 128 by 64.
    fog.Initialize(SaturateToInt(width), SaturateToInt(depth));
}

} // namespace

void Region::LoadFOW()
{
    CriticalSectionLock hold(m_fogLock);
    // Fog already held is kept, so repeated calls cost only the lock and do not undo what has been
    // explored since the last store.
    if (m_fog)
        return;
    m_fog = std::make_unique<FogOfWar>();
    // A fresh grid is made when there is no world, when nothing is stored under this name, or when
    // what was stored has no data. The grid is looked up by region name, so regions sharing a name
    // would share stored fog.
    if (m_world == nullptr || !m_world->GetFOWManager().Retrieve(m_name, *m_fog) || m_fog->GetData() == nullptr)
        InitializeFog(*m_fog, m_bounds);
}

void Region::SaveFOW()
{
    CriticalSectionLock hold(m_fogLock);
    if (!m_fog)
        return;
    // Without a world there is nowhere to store the grid, and the reset below then loses it. With
    // one, the next LoadFOW can bring it back.
    if (m_world != nullptr) {
        mem::vector<uint8_t> stored;
        m_fog->BuildStoredForm(stored);
        m_world->GetFOWManager().Store(m_name, stored.data(), static_cast<uint32_t>(stored.size()));
    }
    m_fog.reset();
}

bool Region::HasFogOfWar() const
{
    CriticalSectionLock hold(m_fogLock);
    return m_fog != nullptr;
}

FogOfWar* Region::GetFogOfWar(bool current)
{
    // The current-visibility grid is made on first request from the bounds of that moment. It is
    // not covered by m_fogLock, and SaveFOW neither stores nor drops it.
    if (current) {
        if (!m_currentVisibility) {
            m_currentVisibility = std::make_unique<FogOfWar>();
            InitializeFog(*m_currentVisibility, m_bounds);
        }
        return m_currentVisibility.get();
    }
    LoadFOW();
    // LoadFOW has released the lock by now, so it is taken again to read the pointer. The grid
    // returned lasts only until SaveFOW drops it.
    CriticalSectionLock hold(m_fogLock);
    return m_fog.get();
}

bool Region::IsInFog(WorldVec3 const& position)
{
    LoadFOW();
    CriticalSectionLock hold(m_fogLock);
    // A region whose fog has no grid, such as one with NaN bounds, counts as fogged everywhere.
    if (!m_fog || m_fog->GetData() == nullptr)
        return true;
    return m_fog->IsInFog(GetRelativePosition(position));
}

Vec3 Region::GetRelativePosition(WorldVec3 const& position) const
{
    return RelativePosition(position, this);
}

Coords Region::GetRelativeTransformation(Region const* other) const
{
    if (other == nullptr)
        return Coords();
    // Regions differ by offset only, so this is a pure translation from this region's frame into
    // the other's: with offsets x 100 here and x 40 there, x 5 becomes 65.
    return Coords(GetOffsetDifference(this, other));
}

Frustum Region::GetEnclosingFrustum() const
{
    return GetBoxFrustum(m_bounds);
}

void Region::SetZoneRecord(std::string const& record)
{
    m_zoneRecord = record;
    NormalizeFileName(m_zoneRecord);
}

void Region::SetShrineRecord(std::string const& record)
{
    m_shrineRecord = record;
    NormalizeFileName(m_shrineRecord);
}

void Region::SetSkyboxRecord(std::string const& record)
{
    m_skyboxRecord = record;
    m_skybox.reset();
    // CreateSkybox does nothing while this flag is set, so it must be cleared for the new record
    // to take effect.
    m_skyboxCreated = false;
    CreateSkybox();
}

void Region::CreateSkybox()
{
    if (m_skyboxCreated)
        return;
    // Set before the record is looked at, so an empty record also counts as done and is not tried
    // again.
    m_skyboxCreated = true;
    if (!m_skyboxRecord.empty())
        m_skybox = std::make_unique<Skybox>(m_skyboxRecord);
}

Portal* Region::CreatePortal()
{
    // Each portal is a separate allocation, so pointers handed out stay valid when the vector
    // grows or another portal is erased. Indices do shift on an erase.
    m_portals.push_back(std::make_unique<Portal>());
    m_portals.back()->SetRegion(this);
    return m_portals.back().get();
}

void Region::DestroyPortal(Portal* portal)
{
    auto const found = std::find_if(m_portals.begin(), m_portals.end(),
                                    [portal](std::unique_ptr<Portal> const& held) { return held.get() == portal; });
    if (found != m_portals.end())
        m_portals.erase(found);
}

Portal* Region::GetPortal(int index) const
{
    if (index < 0 || index >= GetNumPortals())
        return nullptr;
    return m_portals[static_cast<size_t>(index)].get();
}

Portal* Region::GetPortal(UniqueId const& id) const
{
    for (auto const& portal : m_portals)
        if (portal->GetId() == id)
            return portal.get();
    return nullptr;
}

Portal* Region::TraceSegmentAgainstPortals(Ray const& segment, float& distance, bool bothSides) const
{
    Portal* nearest = nullptr;
    for (auto const& portal : m_portals) {
        if (!portal->GetIsOpen())
            continue;
        float const hit = portal->GetIntersection(segment, bothSides);
        // `distance` is both the limit and the result: with a limit of 1 and hits at 0.8 and 0.3
        // it ends at 0.3 with the second portal. The comparison is strict, so a hit exactly at the
        // limit does not count, equal hits keep the earlier portal, and a miss (infinity) leaves
        // the value alone.
        if (hit < distance) {
            distance = hit;
            nearest = portal.get();
        }
    }
    return nearest;
}

void Region::BuildRegionConnectivity(mem::vector<Region*> const& regions)
{
    constexpr float kMargin = 2.0f;
    for (Region* other : regions) {
        if (other == nullptr || other == this)
            continue;
        // The other centre is brought into this region's frame before comparing. Two boxes of half
        // width 50 reach 102 with the margin, so centres 101 apart on each axis connect and 103
        // apart on one axis do not. Matches are appended to the list as it stands.
        Vec3 const centre = other->m_bounds.center + GetOffsetDifference(other, this);
        Vec3 const reach = m_bounds.half + other->m_bounds.half + Vec3(kMargin, kMargin, kMargin);
        if (std::fabs(centre.x - m_bounds.center.x) <= reach.x && std::fabs(centre.y - m_bounds.center.y) <= reach.y &&
            std::fabs(centre.z - m_bounds.center.z) <= reach.z)
            m_connectedRegions.push_back(other);
    }
}

bool Region::IsNeighbor(Region const* region) const
{
    if (region == nullptr)
        return false;
    // A region counts as its own neighbour, although BuildRegionConnectivity leaves it out of the
    // list.
    return region == this ||
           std::find(m_connectedRegions.begin(), m_connectedRegions.end(), region) != m_connectedRegions.end();
}

void Region::RemoveNeighbor(Region const* region)
{
    // The last neighbour takes the removed one's place, so the order changes: A, B, C without A
    // becomes C, B. One entry is removed per call.
    auto const found = std::find(m_connectedRegions.begin(), m_connectedRegions.end(), region);
    if (found == m_connectedRegions.end())
        return;
    *found = m_connectedRegions.back();
    m_connectedRegions.pop_back();
}

void Region::SetMinimapData(uint32_t offset, uint32_t length)
{
    m_minimapOffset = offset;
    m_minimapLength = length;
}

RenderTexture* Region::GetMinimapImage(bool load)
{
    // A failed load leaves the texture null and is not remembered, so the next call with `load`
    // reads the file again.
    if (m_minimapTexture == nullptr && load)
        LoadMinimapImage();
    return m_minimapTexture;
}

void Region::ReleaseMinimapImage()
{
    ReleaseTexture(m_minimapTexture);
}

void Region::LoadMinimapImage()
{
    if (m_minimapLength == 0 || m_world == nullptr)
        return;
    // The bytes are copied out so that the map file is unlocked before the slower decoding and
    // texture creation.
    mem::vector<uint8_t> bytes;
    // Null: no map file, or this thread holds it already; nothing is held then.
    if (File* mapFile = m_world->LockMapFile()) {
        if (void const* range = mapFile->Lock(m_minimapOffset, m_minimapLength)) {
            bytes.assign(static_cast<uint8_t const*>(range), static_cast<uint8_t const*>(range) + m_minimapLength);
            mapFile->Unlock();
        }
        m_world->UnlockMapFile();
    }
    // The length is not zero here, so an empty buffer means that the file or its range could not
    // be locked.
    if (bytes.empty()) {
        Log(LOG_WARNING, "Region %s: the mini-map image cannot be read from the map file", m_name.c_str());
        return;
    }
    CreateTextureFromImageBytes(bytes.data(), m_minimapLength, m_minimapTexture, "mini-map", m_name);
}

bool Region::LoadRegionIcon(BinaryReader& reader)
{
    // The old icon goes before anything is read, so a failed read leaves the region with no icon,
    // not with the previous one.
    m_iconData.clear();
    m_iconData.shrink_to_fit();
    ReleaseTexture(m_iconTexture);
    m_iconWord = m_iconWidth = m_iconHeight = 0;

    uint32_t const word = reader.ReadUInt32();
    uint32_t const width = reader.ReadUInt32();
    uint32_t const height = reader.ReadUInt32();
    uint32_t const count = reader.ReadUInt32();
    // Checked before the count is used, since values read past the end mean nothing.
    if (reader.HasOverrun())
        return false;
    // The count comes from the data and is held against what is left before it sizes the buffer,
    // so a damaged value cannot ask for gigabytes.
    if (count > reader.GetRemaining()) {
        Log(LOG_ERROR, "Region %s: the icon claims %u bytes, %zu are left", m_name.c_str(), count,
            reader.GetRemaining());
        return false;
    }
    m_iconWord = word;
    m_iconWidth = width;
    m_iconHeight = height;
    if (count > 0) {
        m_iconData.resize(count);
        reader.ReadBytes(m_iconData.data(), count);
        // An image that does not decode is logged and leaves no texture, but the read still
        // succeeds: the reader is past the icon and the bytes are kept.
        CreateTextureFromImageBytes(m_iconData.data(), count, m_iconTexture, "icon", m_name);
    }
    return true;
}


void Region::AdoptIcon(uint32_t width, uint32_t height, uint8_t const* bytes, uint32_t count)
{
    m_iconWidth = width;
    m_iconHeight = height;
    // `bytes` must not point into m_iconData itself, because assigning a vector from its own range
    // is not allowed. The icon word keeps its earlier value.
    m_iconData.assign(bytes, bytes + count);
    CreateTextureFromImageBytes(m_iconData.data(), count, m_iconTexture, "icon", m_name);
}

bool Region::Save(ChunkedBinaryWriter& writer) const
{
    // Checked before the first write, so a refused region leaves nothing half written in the file.
    if (!AreBoundsInRange(m_bounds)) {
        Log(LOG_ERROR,
            "Region %s: its bounds (centre %g %g %g, half extents %g %g %g) are beyond what a world file holds",
            m_name.c_str(), m_bounds.center.x, m_bounds.center.y, m_bounds.center.z, m_bounds.half.x, m_bounds.half.y,
            m_bounds.half.z);
        return false;
    }
    // The order of these writes is the record's layout, and whatever reads it has to follow the
    // same order.
    writer.WriteString(m_name);
    writer.WriteVec3(m_bounds.center);
    writer.WriteVec3(m_bounds.half);
    writer.WriteInt32(m_offset.x);
    writer.WriteInt32(m_offset.y);
    writer.WriteInt32(m_offset.z);
    m_id.Write(writer);
    writer.WriteString(m_zoneRecord);
    writer.WriteString(m_shrineRecord);
    writer.WriteString(m_skyboxRecord);
    return true;
}

void Region::PreDeviceReset()
{
    // Held throughout so that SetLevel cannot swap the level pointer halfway.
    CriticalSectionLock hold(m_lock);
    ReleaseMinimapImage();
    if (Level* level = GetLevelPtr())
        level->PreDeviceReset();
    ReleaseTexture(m_iconTexture);
    {
        // The fog lock is taken while m_lock is held. Code that needs both must keep this order,
        // or two threads could each wait for the other.
        CriticalSectionLock fog(m_fogLock);
        if (m_fog)
            m_fog->PreDeviceReset();
    }
    if (m_currentVisibility)
        m_currentVisibility->PreDeviceReset();
}

void Region::PostDeviceReset()
{
    CriticalSectionLock hold(m_lock);
    if (Level* level = GetLevelPtr())
        level->PostDeviceReset();
    // The mini-map comes back with the level (or when it is next asked for);
    // the icon's bytes are at hand.
    if (!m_iconData.empty())
        CreateTextureFromImageBytes(m_iconData.data(), static_cast<uint32_t>(m_iconData.size()), m_iconTexture, "icon",
                                    m_name);
    {
        CriticalSectionLock fog(m_fogLock);
        if (m_fog)
            m_fog->PostDeviceReset();
    }
    if (m_currentVisibility)
        m_currentVisibility->PostDeviceReset();
}

void Region::ReloadGenerationDependentData()
{
    CriticalSectionLock hold(m_lock);
    if (Level* level = GetLevelPtr())
        level->ReloadGenerationDependentData();
}

bool Region::AreBoundsInRange(ABBox const& bounds)
{
    // The comparison is negated so that NaN fails it too: `fabs(value) > limit` would let NaN pass
    // as in range.
    for (Vec3 const& part : {bounds.center, bounds.half})
        for (float const value : {part.x, part.y, part.z})
            if (!(std::fabs(value) <= kMaxBoundsCoordinate))
                return false;
    return true;
}

ABBox const& Region::GetStaticBoundingBox() const
{
    Level const* level = GetLevelPtr();
    // The reference may lead into the level, so it should not be kept across a change of level.
    return level != nullptr ? level->GetStaticBoundingBox() : m_bounds;
}

void Region::UpdateBoundingBox()
{
    // Without a level the last known bounds stay. Neighbours and fog grids made from earlier
    // bounds are not redone here.
    if (Level const* level = GetLevelPtr())
        m_bounds = level->GetBoundingBox();
}

bool Region::IsLevelLoaded() const
{
    // Without the lock: it never waits for a load in progress, and the marks
    // say when the loading thread may be writing the level.
    return IsUsableAndPostLoaded();
}

bool Region::IsLoadingFinished() const
{
    // False both while a load runs and when there is no level at all, so it cannot tell a region
    // never loaded from one still loading.
    return GetLevelPtr() != nullptr && !m_loadingMark.load(std::memory_order_acquire);
}

Color Region::GetTintColor() const
{
    ZoneManager::ZoneData const* zone = ZoneManager::Get()->GetRegionZoneData(this);
    // A region without a zone gets opaque black.
    return zone == nullptr ? Color(0.0f, 0.0f, 0.0f, 1.0f) : Color(zone->red, zone->green, zone->blue, 1.0f);
}

Level* Region::GetLevel(bool keepIdle)
{
    // Tested before the lock is taken, so a caller gets null during a load instead of waiting for
    // it.
    if (m_loadingMark.load(std::memory_order_acquire))
        return nullptr;
    Level* level;
    {
        CriticalSectionLock hold(m_lock);
        level = GetLevelPtr();
    }
    // The region is marked as used even when the level turns out null; pass `keepIdle` to look
    // without restarting the idle count.
    if (!keepIdle)
        MarkAsUsedThisFrame();
    return level;
}

Level* Region::GuaranteedGetLevel(bool renderData)
{
    // Despite the name, null is possible: during a load already under way, or when the load below
    // yields no level. Callers have to check.
    if (m_loadingMark.load(std::memory_order_acquire))
        return nullptr;
    if (GetLevelPtr() == nullptr)
        LoadLevel(renderData, false);
    return GetLevel(false);
}

void Region::SetLevel(Level* level)
{
    // The old level is deleted before the new one is stored, so the region has none in between.
    // The region owns `level` afterwards.
    DeleteLevel();
    {
        CriticalSectionLock hold(m_lock);
        m_level.store(level, std::memory_order_release);
    }
    if (m_world != nullptr && level != nullptr)
        m_world->SetRegionLoaded(this, true);
    UpdateBoundingBox();
    // The region changes identity with its level, so ids recorded earlier, such as a portal's
    // connected region id, no longer lead here.
    CreateUniqueId();
}

bool Region::AddEntity(Entity* entity, WorldCoords const& coords, bool noNetworkNotice, bool addToWorld)
{
    if (entity == nullptr || coords.GetRegion() != this)
        return false;
    bool result = false;
    // An entity that may outlive an unloaded level makes the region load it on the spot; one that
    // may not is destroyed in the other branch.
    if (IsLevelLoaded() || !entity->DeleteOnEnteringUnloadedLevel()) {
        Level* const level = GuaranteedGetLevel(false);
        if (level != nullptr) {
            result = level->AddEntity(entity, coords.GetRegionCoords());
            if (result && addToWorld)
                entity->OnAddToWorld();
            // Runs even when the level refused the entity; `result` still carries the refusal.
            entity->Update(0);
        }
    } else {
        Log(LOG_ERROR, "Entity (%s, id: %d) could not be added to the world because it's level is not loaded.",
            entity->GetObjectName(), static_cast<int>(entity->GetObjectId()));
        // The entity is given up for destruction, so the caller must not use it after this false.
        // The other false returns leave it alive.
        ObjectManager::Get()->DestroyObjectEx(entity, __FILE__, __LINE__);
        return false;
    }
    // Asks the entity itself, whatever `result` says, so nothing is announced to the network for
    // one that did not end up in the world.
    if (!entity->IsInWorld()) {
        Log(LOG_WARNING, "Entity (%s, id: %d) not in world after World::AddEntity() processing.",
            entity->GetObjectName(), static_cast<int>(entity->GetObjectId()));
        return false;
    }
    if (!noNetworkNotice) {
        if (NetworkControllerBase* controller = CurrentNetworkController())
            controller->EntityAddedToWorld(entity, result);
    }
    return result;
}

void Region::RemoveEntity(Entity* entity, bool notifyWorld)
{
    if (IsLevelLoaded()) {
        // Null is still possible when a load starts after the check above; the entity is then
        // treated as if no level were there.
        if (Level* level = GetLevel(false)) {
            level->RemoveEntity(entity, notifyWorld);
            return;
        }
    }
    // With no level to take it out of, the entity is only given default coordinates. `entity` must
    // not be null.
    entity->SetCoords(WorldCoords(WorldVec3(), Vec3(), Vec3(), Vec3()));
}

} // namespace GAME
