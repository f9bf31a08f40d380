// The two stored forms of a level's ground: the editable form (Terrain::Save
// and Terrain::Load) and the compiled run-time form
// (Terrain::SaveRunTimeFormat and TerrainRT::Load). Neither has a magic
// number. Both readers run on the level-loading thread over the bytes of the
// level's terrain chunk, which is outside data: every count is checked
// against the bytes left before anything is allocated or copied, and a
// block that ends early answers false with the terrain left empty.

#include "core/BinaryReader.h"
#include "core/BinaryWriter.h"
#include "core/Log.h"
#include "core/ObjectManager.h"
#include "environment/Terrain.h"
#include "environment/TerrainRT.h"
#include "environment/TerrainType.h"

#include <cstring>

namespace GAME {
namespace {

// Bytes per sample of the editable form: height and invisible flag, then
// the three floats of its offset.
constexpr uint64_t kEditableSampleBytes = 8 + 12;
constexpr uint64_t kImpassableCellBytes = 4;
constexpr size_t kRunTimeReservedBytes = 16;
constexpr uint32_t kRunTimeVersion = 1;

// 2^n + 1 samples a side, or a single sample.
bool IsValidSampleCount(uint32_t count)
{
    if (count == 1)
        return true;
    uint32_t const cells = count - 1;
    return count > 1 && (cells & (cells - 1)) == 0;
}

bool CheckSampleCounts(char const* form, uint32_t samplesX, uint32_t samplesZ)
{
    if (IsValidSampleCount(samplesX) && IsValidSampleCount(samplesZ))
        return true;
    Log(LOG_ERROR, "Terrain: %s data of %u x %u samples refused: each side must be 2^n + 1 samples", form, samplesX,
        samplesZ);
    return false;
}

void LogShort(char const* form, char const* what)
{
    Log(LOG_ERROR, "Terrain: %s data ends inside its %s", form, what);
}

// The reader's string rule: a name too long or past the end stays empty and
// only its length word is consumed.
std::string ReadLayerName(BinaryReader& reader)
{
    std::string name;
    if (!reader.ReadString(name))
        name.clear();
    return name;
}

std::string LayerTypeName(TerrainType const* type)
{
    return type != nullptr ? std::string(type->GetObjectName()) : std::string();
}

// Whether `count` records of `size` bytes fit in `available` bytes, without
// forming a product that could wrap.
bool Fits(uint64_t count, uint64_t size, uint64_t available)
{
    return size == 0 || count <= available / size;
}

// Bytes the layers take at the least: each its name's length word, all but
// the first their opacity bytes; false when that cannot fit.
bool LayersFit(uint64_t layers, uint64_t cells, uint64_t available)
{
    if (layers == 0)
        return true;
    if (!Fits(layers, 4, available))
        return false;
    return Fits(layers - 1, cells, available - layers * 4);
}

uint64_t CellCount(uint64_t samplesX, uint64_t samplesZ)
{
    return samplesX > 0 && samplesZ > 0 ? (samplesX - 1) * (samplesZ - 1) : 0;
}

} // namespace

// ---- The editable form ----

void Terrain::Save(BinaryWriter& writer) const
{
    writer.WriteUInt32(GetNumXSamples());
    writer.WriteUInt32(GetNumYSamples());
    writer.WriteUInt32(static_cast<uint32_t>(m_layers.size()));
    for (size_t i = 0; i < m_layers.size(); ++i) {
        writer.WriteString(LayerTypeName(m_layers[i].type));
        if (i > 0)
            writer.WriteBytes(m_layers[i].opacity.data(), m_layers[i].opacity.size());
    }
    for (size_t i = 0; i < m_heights.size(); ++i) {
        writer.WriteFloat(m_heights[i]);
        writer.WriteUInt32(m_invisible[i] != 0 ? 1u : 0u);
    }
    for (Offset const& offset : m_offsets) {
        writer.WriteFloat(offset.baseHeight);
        writer.WriteFloat(offset.modifierHeight);
        writer.WriteFloat(offset.modifierWeight);
    }
    for (uint8_t impassable : m_impassable)
        writer.WriteUInt32(impassable != 0 ? 1u : 0u);
}

bool Terrain::Load(BinaryReader& reader, int)
{
    Unload();
    char const* const form = "editable terrain";
    uint32_t const samplesX = reader.ReadUInt32();
    uint32_t const samplesZ = reader.ReadUInt32();
    if (reader.HasOverrun()) {
        LogShort(form, "sample counts");
        return false;
    }
    if (!CheckSampleCounts(form, samplesX, samplesZ))
        return false;
    uint64_t const samples = static_cast<uint64_t>(samplesX) * samplesZ;
    uint64_t const cells = CellCount(samplesX, samplesZ);
    // The samples, offsets and passability follow the layers: the bytes
    // left must hold them before they are allocated.
    if (!Fits(samples, kEditableSampleBytes, reader.GetRemaining())) {
        LogShort(form, "samples");
        return false;
    }
    uint64_t const fixedBytes = 4 + samples * kEditableSampleBytes + cells * kImpassableCellBytes;
    if (fixedBytes > reader.GetRemaining()) {
        LogShort(form, "samples");
        return false;
    }
    SetSampleCounts(samplesX, samplesZ);
    m_heights.assign(samples, 0.0f);
    m_invisible.assign(samples, 0);
    m_offsets.assign(samples, Offset());
    m_impassable.assign(cells, 0);

    uint32_t const layerCount = reader.ReadUInt32();
    if (!LayersFit(layerCount, cells, reader.GetRemaining() - (fixedBytes - 4))) {
        LogShort(form, "layers");
        Unload();
        return false;
    }
    for (uint32_t i = 0; i < layerCount; ++i) {
        std::string name = ReadLayerName(reader);
        if (!name.empty() && name[0] == '\\')
            name.erase(0, 1);
        uint8_t const* opacity = nullptr;
        if (i > 0) {
            if (cells + (fixedBytes - 4) > reader.GetRemaining()) {
                LogShort(form, "layers");
                Unload();
                return false;
            }
            opacity = reader.GetData() + reader.GetPosition();
            reader.Skip(cells);
        }
        // A type that cannot be made or is already there drops the layer;
        // its bytes are consumed all the same. Whichever layer ends up at
        // the bottom is opaque.
        InternalAddLayer(name, m_layers.empty() ? nullptr : opacity);
    }
    UpdateVisibilityMap(DirtyRect(0, 0, static_cast<int32_t>(CellsX()), static_cast<int32_t>(CellsZ())));

    if (fixedBytes - 4 > reader.GetRemaining()) {
        LogShort(form, "samples");
        Unload();
        return false;
    }
    for (size_t i = 0; i < samples; ++i) {
        m_heights[i] = reader.ReadFloat();
        m_invisible[i] = reader.ReadUInt32() != 0 ? 1 : 0;
    }
    for (Offset& offset : m_offsets) {
        offset.baseHeight = reader.ReadFloat();
        offset.modifierHeight = reader.ReadFloat();
        offset.modifierWeight = reader.ReadFloat();
    }
    for (uint8_t& impassable : m_impassable)
        impassable = reader.ReadUInt32() != 0 ? 1 : 0;
    CreateMapGeometry();
    ConstructBlocks();
    return true;
}

// ---- The run-time form ----

void Terrain::SaveRunTimeFormat(BinaryWriter& writer) const
{
    unsigned const samplesX = GetNumXSamples();
    unsigned const samplesZ = GetNumYSamples();
    size_t const layers = m_layers.size();
    size_t const maskLength = layers / 8 + 1;
    writer.WriteUInt32(kRunTimeVersion);
    writer.WriteUInt32(static_cast<uint32_t>(layers));
    writer.WriteUInt32(samplesX);
    writer.WriteUInt32(samplesZ);
    uint8_t const reserved[kRunTimeReservedBytes] = {};
    writer.WriteBytes(reserved, sizeof(reserved));
    for (float height : m_heights)
        writer.WriteFloat(height);
    std::vector<uint8_t> mask(maskLength);
    for (unsigned z = 0; z < samplesZ; ++z) {
        // The last row and column of samples use the last cells.
        unsigned const cellZ = samplesZ >= 2 ? std::min(z, samplesZ - 2) : 0;
        for (unsigned x = 0; x < samplesX; ++x) {
            unsigned const cellX = samplesX >= 2 ? std::min(x, samplesX - 2) : 0;
            std::fill(mask.begin(), mask.end(), 0);
            for (size_t k = 0; k < layers; ++k) {
                int const cls = GetLayerClass(static_cast<unsigned>(k), cellX, cellZ);
                if (cls != COVERAGE_PARTIAL && cls != COVERAGE_OPAQUE)
                    continue;
                size_t const bit = k + 1;
                size_t const byte = bit / 8;
                auto const flag = static_cast<uint8_t>(1u << (bit % 8));
                if (cls == COVERAGE_OPAQUE) {
                    // An opaque layer hides every layer below it.
                    std::fill(mask.begin(), mask.begin() + static_cast<std::ptrdiff_t>(byte), 0);
                    mask[byte] &= static_cast<uint8_t>(~(flag - 1u));
                }
                mask[byte] |= flag;
            }
            if (!IsInvisible(static_cast<int>(x), static_cast<int>(z)))
                mask[0] |= 1u;
            writer.WriteBytes(mask.data(), mask.size());
        }
    }
    for (size_t i = 0; i < layers; ++i) {
        writer.WriteString(LayerTypeName(m_layers[i].type));
        if (i > 0)
            writer.WriteBytes(m_layers[i].opacity.data(), m_layers[i].opacity.size());
    }
    writer.WriteUInt32(0);
}

bool TerrainRT::Load(BinaryReader& reader, int)
{
    Unload();
    if (ReadRunTimeForm(reader))
        return true;
    Unload();
    return false;
}

bool TerrainRT::ReadRunTimeForm(BinaryReader& reader)
{
    char const* const form = "run-time terrain";
    if (16 + kRunTimeReservedBytes > reader.GetRemaining()) {
        LogShort(form, "header");
        return false;
    }
    // The version word is not checked: every version reads as the first.
    reader.ReadUInt32();
    uint32_t const layerCount = reader.ReadUInt32();
    uint32_t const samplesX = reader.ReadUInt32();
    uint32_t const samplesZ = reader.ReadUInt32();
    reader.Skip(kRunTimeReservedBytes);
    if (!CheckSampleCounts(form, samplesX, samplesZ))
        return false;
    uint64_t const samples = static_cast<uint64_t>(samplesX) * samplesZ;
    uint64_t const cells = CellCount(samplesX, samplesZ);
    uint64_t const maskLength = layerCount / 8ull + 1;
    // Heights and masks, then the layers, then the object count.
    if (!Fits(samples, 4 + maskLength, reader.GetRemaining())) {
        LogShort(form, "samples");
        return false;
    }
    if (!LayersFit(layerCount, cells, reader.GetRemaining() - samples * (4 + maskLength))) {
        LogShort(form, "layers");
        return false;
    }
    SetSampleCounts(samplesX, samplesZ);
    m_heights.resize(samples);
    reader.ReadBytes(m_heights.data(), samples * sizeof(float));
    m_maskLength = static_cast<unsigned>(maskLength);
    m_masks.resize(samples * maskLength);
    reader.ReadBytes(m_masks.data(), m_masks.size());

    m_layers.resize(layerCount);
    for (uint32_t i = 0; i < layerCount; ++i) {
        std::string const name = ReadLayerName(reader);
        Layer& layer = m_layers[i];
        layer.type = name.empty() ? nullptr : ObjectManager::Get()->CreateObjectFromFile<TerrainType>(name);
        if (layer.type == nullptr)
            Log(LOG_ERROR, "Failed to load terrain type %s.", name.c_str());
        if (i > 0) {
            if (cells > reader.GetRemaining()) {
                LogShort(form, "layers");
                return false;
            }
            layer.opacity.resize(cells);
            reader.ReadBytes(layer.opacity.data(), cells);
        }
        CreateClutterIndexBuffer(static_cast<int>(i));
    }
    // The object count, always 0: the blocks come from the grid.
    if (!reader.Skip(4)) {
        LogShort(form, "object count");
        return false;
    }
    ConstructBlocks();
    return true;
}

} // namespace GAME
