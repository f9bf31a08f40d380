#include "environment/TerrainObject.h"

#include "core/Intersection.h"
#include "core/Ray.h"
#include "engine/EngineAccess.h"
#include "environment/TerrainBase.h"
#include "environment/TerrainType.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace GAME {

// The root of the terrain's own class tree: no parent.
constinit RTTI_ClassInfo TerrainObject::classInfo{nullptr, &TerrainObject::RTTI_new};
RTTI_DEFINE_CLASS(TerrainBlock, TerrainObject)

namespace {
constexpr float kNoHit = std::numeric_limits<float>::infinity();
} // namespace

TerrainObject::TerrainObject() : m_lastDrawnFrame(CurrentFrameCount()) {}

TerrainObject::~TerrainObject() = default;

void TerrainObject::GetIntersection(Ray const&, Intersection& hit, PhysicsSurface, float)
{
    hit.distance = kNoHit;
}

bool TerrainObject::IsPickable()
{
    return true;
}

void TerrainObject::AddToScene(GraphicsScene&, TerrainBase*) {}
void TerrainObject::Update(TerrainBase*, int) {}

void TerrainObject::Unload()
{
    m_loadState = LOAD_NONE;
}

void TerrainObject::PreLoad(bool full)
{
    m_loadState = full ? LOAD_FULL : LOAD_PARTIAL;
}

void TerrainObject::OnHeightsChanged() {}
void TerrainObject::OnLayersChanged() {}
void TerrainObject::CreateGrassDisturbance(Vec3 const&, Vec3 const&, float, float, bool) {}
void TerrainObject::CreateGrassDisturbance(float, float, float, float, float, bool) {}
void TerrainObject::CreateGrassWind(Vec3 const&, Vec3 const&, float, float, bool) {}

bool TerrainObject::IsReady()
{
    return true;
}

void TerrainObject::PreDeviceReset() {}
void TerrainObject::PostDeviceReset() {}

// ---- TerrainBlock ----

TerrainBlock::~TerrainBlock()
{
    m_grass.DestroyGrass(m_terrain);
}

void TerrainBlock::Initialize(TerrainBase* terrain, int blockX, int blockZ, int samplesX, int samplesZ)
{
    m_terrain = terrain;
    m_blockX = blockX;
    m_blockZ = blockZ;
    m_samplesX = samplesX;
    m_samplesZ = samplesZ;
    ComputeBoundingBox();
}

void TerrainBlock::ComputeBoundingBox()
{
    float lowest = kNoHit;
    float highest = -kNoHit;
    int const x0 = kCellsPerBlock * m_blockX;
    int const z0 = kCellsPerBlock * m_blockZ;
    if (m_terrain != nullptr) {
        for (int z = z0; z < z0 + m_samplesZ; ++z) {
            for (int x = x0; x < x0 + m_samplesX; ++x) {
                float const h = m_terrain->GetHeightInterpolated(static_cast<float>(x), static_cast<float>(z));
                lowest = std::min(lowest, h);
                highest = std::max(highest, h);
            }
        }
    }
    float const halfX = static_cast<float>(m_samplesX - 1) * 0.5f;
    float const halfZ = static_cast<float>(m_samplesZ - 1) * 0.5f;
    m_box = ABBox(Vec3(static_cast<float>(x0) + halfX, (lowest + highest) * 0.5f, static_cast<float>(z0) + halfZ),
                  Vec3(halfX, (highest - lowest) * 0.5f, halfZ));
}

void TerrainBlock::GetIntersection(Ray const& ray, Intersection& hit, PhysicsSurface, float)
{
    hit.distance = kNoHit;
    hit.surface = PHYSICS_SURFACE_NONE;
    if (m_terrain == nullptr || !(m_box.IntersectRay(ray) < kNoHit))
        return;
    int const x0 = kCellsPerBlock * m_blockX;
    int const z0 = kCellsPerBlock * m_blockZ;
    int hitX = 0;
    int hitZ = 0;
    m_terrain->GetIntersection(ray, x0, z0, x0 + m_samplesX - 2, z0 + m_samplesZ - 2, hit, hitX, hitZ);
    if (!(hit.distance < kNoHit))
        return;
    // The surface of the layer that weighs most in the hit cell, walking
    // down from the top: each layer covers what the ones above left.
    float prev = 0.0f;
    float best = 0.0f;
    bool chosen = false;
    unsigned layer = 0;
    for (auto it = m_layers.rbegin(); it != m_layers.rend(); ++it) {
        if (1.0f - prev < best)
            break;
        float const opacity = static_cast<float>(
            m_terrain->GetLayerOpacity(*it, static_cast<unsigned>(hitX), static_cast<unsigned>(hitZ)));
        float const w = opacity / 255.0f * (1.0f - prev);
        if (w > best) {
            best = w;
            layer = *it;
            chosen = true;
        }
        prev = w;
    }
    if (!chosen && !m_layers.empty())
        layer = m_layers.front();
    if (!m_layers.empty()) {
        if (TerrainType const* type = m_terrain->GetLayerTerrainType(layer))
            hit.surface = type->GetSurface();
    }
    hit.point = ray.GetPoint(hit.distance);
}

void TerrainBlock::Update(TerrainBase* terrain, int elapsedMs)
{
    if (!m_grass.HasGrass() || terrain == nullptr)
        return;
    if (terrain->GetQuality() != m_grass.GetQuality()) {
        m_grass.DestroyGrass(terrain);
        m_grass.CreateGrass(terrain, m_layers, m_blockX, m_blockZ, m_samplesX, m_samplesZ, nullptr);
    }
    m_grass.UpdateOffsetField(terrain, m_layers, elapsedMs, m_samplesX, m_samplesZ);
}

void TerrainBlock::Unload()
{
    m_grass.DestroyGrass(m_terrain);
}

void TerrainBlock::PreLoad(bool full)
{
    TerrainObject::PreLoad(full);
    if (m_terrain == nullptr)
        return;
    for (unsigned layer : m_layers) {
        if (TerrainType* type = m_terrain->GetLayerTerrainType(layer))
            type->PreLoad(full);
    }
}

void TerrainBlock::OnHeightsChanged()
{
    m_grass.DestroyGrass(m_terrain);
}

void TerrainBlock::OnLayersChanged()
{
    m_layers.clear();
    if (m_terrain != nullptr)
        m_terrain->GetLayersInBox(m_layers, m_box);
    m_grass.DestroyGrass(m_terrain);
}

void TerrainBlock::CreateGrassDisturbance(Vec3 const& position, Vec3 const& direction, float radius, float strength,
                                          bool fallOff)
{
    m_grass.AddDisturbance(m_blockX, m_blockZ, m_samplesX, m_samplesZ, position, direction, radius, strength, fallOff);
}

void TerrainBlock::CreateGrassDisturbance(float x, float y, float z, float radius, float strength, bool fallOff)
{
    m_grass.AddDisturbance(m_blockX, m_blockZ, m_samplesX, m_samplesZ, Vec3(x, y, z), radius, strength, fallOff);
}

void TerrainBlock::CreateGrassWind(Vec3 const& position, Vec3 const& direction, float radius, float strength,
                                   bool fallOff)
{
    m_grass.AddWind(m_blockX, m_blockZ, m_samplesX, m_samplesZ, position, direction, radius, strength, fallOff);
}

void TerrainBlock::PreDeviceReset()
{
    m_grass.DestroyGrass(m_terrain);
}

GrassObject::GrassBlock* TerrainBlock::GetGrassLayer(unsigned layer)
{
    auto const it = std::find(m_layers.begin(), m_layers.end(), layer);
    if (it == m_layers.end())
        return nullptr;
    return m_grass.GetGrassBlockByIndex(static_cast<int>(it - m_layers.begin()));
}

} // namespace GAME
