#include "environment/Terrain.h"

#include "core/Log.h"

namespace GAME {

void Terrain::New(unsigned samplesX, unsigned samplesZ)
{
    m_samplesX = samplesX;
    m_samplesZ = samplesZ;
}

// The stored terrain forms are not read yet: a level that carries one fails
// to load rather than showing a ground that is not its own.
bool Terrain::Load(BinaryReader&, int version)
{
    Log(LOG_ERROR, "Terrain: the editable terrain data of level version %d cannot be read", version);
    return false;
}

bool TerrainRT::Load(BinaryReader&, int version)
{
    Log(LOG_ERROR, "Terrain: the run-time terrain data of level version %d cannot be read", version);
    return false;
}

void Terrain::Save(BinaryWriter&) const {}
void Terrain::SaveRunTimeFormat(BinaryWriter&) const {}
void Terrain::SetImpassableData(ImpassableData const&) {}

void Terrain::CreateGrassDisturbance(WorldVec3 const&, float, float, bool)
{
    ++m_numDisturbances;
}

void Terrain::CreateGrassDisturbance(WorldVec3 const&, Vec3 const&, float, float, bool)
{
    ++m_numDisturbances;
}

void Terrain::CreateGrassWind(WorldVec3 const&, Vec3 const&, float, float, bool)
{
    ++m_numDisturbances;
}

ABBox Terrain::GetBoundingBox() const
{
    float const x = m_samplesX > 0 ? static_cast<float>(m_samplesX - 1) : 0.0f;
    float const z = m_samplesZ > 0 ? static_cast<float>(m_samplesZ - 1) : 0.0f;
    return ABBox(Vec3(x * 0.5f, 0.0f, z * 0.5f), Vec3(x * 0.5f, 0.0f, z * 0.5f));
}

} // namespace GAME
