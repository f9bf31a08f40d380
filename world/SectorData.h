#pragma once

#include "core/Color.h"
#include "core/UniqueId.h"
#include "environment/DayNightCycle.h"

#include <cstdint>
#include <string>

namespace GAME {

class BinaryReader;
class BinaryWriter;

// The kinds of sector data, numbered as in every list, file and layer.
enum SectorDataKind : unsigned
{
    SECTOR_DATA_FOG = 0,
    SECTOR_DATA_NAME = 1,
    SECTOR_DATA_AMBIENT = 2,
    SECTOR_DATA_BOSS = 3,
    SECTOR_DATA_DAY_NIGHT_CYCLE = 4,
    SECTOR_DATA_BLOOM = 5,
    SECTOR_DATA_CLIMATE = 6,
    SECTOR_DATA_DAMAGE = 7,
    SECTOR_DATA_ADJUSTMENT = 8,
    SECTOR_DATA_LEVEL_LIMIT = 9,
    SECTOR_DATA_RIFTGATE = 10,
    SECTOR_DATA_VIEW_DISTANCE = 11,
    SECTOR_DATA_PVP = 12,
    SECTOR_DATA_CHALLENGE = 13,
};
constexpr unsigned kNumSectorDataKinds = 14;

// A named style record that a designer paints onto the ground of a level
// (through its sector layers): what holds in that part of the world. The
// kinds below add their fields; a record's identifier is what layer cells map
// to. Plain values owned by the SectorDataManager; main thread.
class SectorData
{
public:
    // "New Sector Style", a fresh identifier and two random half-transparent
    // colours for the editor's overlay.
    SectorData();
    virtual ~SectorData() = default;
    SectorData(SectorData const&) = default;
    SectorData& operator=(SectorData const&) = default;

    std::string name;
    UniqueId id;
    Color renderColorAlpha;
    Color renderColorOmega;
};

class FogSectorData : public SectorData
{
public:
    Color fogColor;
    Color lightModifier;
    Color skyModifier;
    Color groundModifier;
    float depthDensity = 0.0f;
    float heightDensity = 0.0f;
    int32_t depthStart = 10;
    int32_t depthEnd = 50;
    int32_t heightStart = 10;
    int32_t heightEnd = 0;
};

class NameSectorData : public SectorData
{
public:
    std::string nameTag = "tagNothing";
    bool firstVisitOnly = true;
    bool showName = false;
};

class AmbientSectorData : public SectorData
{
public:
    std::string musicPlaylist;
    std::string ambientPlaylist;
    std::string eventMusic;
};

class BossSectorData : public SectorData
{};

class DayNightCycleSectorData : public SectorData
{
public:
    // The default cycle.
    DayNightCycleSectorData() { m_cycle.SetDefault(); }

    DayNightCycle& GetDayNightCycle() { return m_cycle; }
    DayNightCycle const& GetDayNightCycle() const { return m_cycle; }
    void Write(BinaryWriter& writer) const { m_cycle.Write(writer); }
    bool Read(BinaryReader& reader) { return m_cycle.Read(reader); }

private:
    DayNightCycle m_cycle;
};

class BloomSectorData : public SectorData
{
public:
    float bloomThreshold = 0.25f;
    float bloomBlur = 1.0f;
    float bloomSaturation = 0.5f;
    // Written as they stand, skipped on reading.
    uint32_t reserved[5] = {0, 0, 0, 0, 0};
};

class ClimateSectorData : public SectorData
{
public:
    // A climate record's name.
    std::string climateRecord;
};

class DamageSectorData : public SectorData
{
public:
    // Read by the host game only.
    uint32_t damageValueA = 0;
    uint32_t damageValueB = 0;
    // A record whose object the manager keeps cached while the record is
    // loaded.
    std::string damageRecord;
};

class AdjustmentSectorData : public SectorData
{
public:
    float brightness = 0.0f;
    float contrast = 0.0f;
    float desaturation = 0.0f;
    float tintRed = 1.0f;
    float tintGreen = 1.0f;
    float tintBlue = 1.0f;
};

class LevelLimitSectorData : public SectorData
{
public:
    // Three ranges, read by the host game only.
    struct LevelRange
    {
        int32_t minLevel = 1;
        int32_t maxLevel = 200;
        int32_t rangeValue = 0;
    };
    LevelRange ranges[3];
};

class RiftgateSectorData : public SectorData
{};

class ViewDistanceSectorData : public SectorData
{
public:
    float viewDistance = 250.0f;
};

class PvpSectorData : public SectorData
{};

class ChallengeSectorData : public SectorData
{
public:
    std::string challengeRecord;
};

} // namespace GAME
