/*
 * Builds sector data streams in two ways: raw, field by field, or by filling a manager with sample
 * records and saving it. A raw stream must be written in order, since nothing here checks that the
 * count given to a block matches the records that follow. The version table serves the raw way:
 * empty blocks take their versions from it.
 */
#include "tests/support/SectorDataWriter.h"

#include "world/SectorData.h"
#include "world/SectorDataManager.h"

namespace GAME::Test {

namespace {

// Indexed by kind, so the entries keep the order of the SECTOR_DATA_ values. When the version the
// manager saves for a kind changes, its entry here has to follow.
constexpr uint32_t kWrittenVersions[kNumSectorDataKinds] = {1, 2, 2, 1, 1, 1, 2, 1, 1, 2, 1, 1, 1, 1};

// The new record is taken to be the kind's last, hence the count less one. The cast is unchecked:
// `T` must be the class the manager makes for `kind`.
template <class T> T& Added(SectorDataManager& manager, unsigned kind, char const* name)
{
    manager.NewSectorData(kind);
    auto& record = static_cast<T&>(*manager.GetSectorData(kind, unsigned(manager.GetNumSectorData(kind) - 1)));
    record.name = name;
    // Differs between kinds: kind 3 gets {4, 0x103, 0x203, 0x303}. The first part is kind + 1, so
    // it isn't zero for kind 0.
    record.id = UniqueId{kind + 1, 0x100u + kind, 0x200u + kind, 0x300u + kind};
    return record;
}

} // namespace

SectorDataStreamWriter::SectorDataStreamWriter(uint32_t formatVersion, uint32_t blockCount)
{
    m_writer.WriteUInt32(formatVersion);
    m_writer.WriteUInt32(blockCount);
}

void SectorDataStreamWriter::BeginBlock(uint32_t kindVersion, uint32_t count)
{
    m_writer.WriteUInt32(kindVersion);
    m_writer.WriteUInt32(count);
}

// From kind 1 with a count of 2 this writes version 2 and count 0, twice. Kinds past the table are
// allowed and get version 1, so a stream can hold more blocks than there are kinds.
void SectorDataStreamWriter::AddEmptyBlocks(unsigned firstKind, unsigned count)
{
    for (unsigned kind = firstKind; kind < firstKind + count; ++kind)
        BeginBlock(WrittenSectorKindVersion(kind), 0);
}

void SectorDataStreamWriter::WriteRecordHeader(std::string const& name, UniqueId const& id)
{
    m_writer.WriteUInt32(1);
    m_writer.WriteString(name);
    id.Write(m_writer);
    for (float gray : {0.25f, 0.75f}) {
        for (int channel = 0; channel < 3; ++channel)
            m_writer.WriteFloat(gray);
        m_writer.WriteFloat(0.5f);
    }
}

std::vector<uint8_t> SectorDataStreamWriter::Bytes() const
{
    return std::vector<uint8_t>(m_writer.GetBuffer(), m_writer.GetBuffer() + m_writer.GetLength());
}

uint32_t WrittenSectorKindVersion(unsigned kind)
{
    return kind < kNumSectorDataKinds ? kWrittenVersions[kind] : 1;
}

void FillSampleSectorData(SectorDataManager& manager)
{
    auto& fog = Added<FogSectorData>(manager, SECTOR_DATA_FOG, "Valley Fog");
    fog.fogColor = Color(0.5f, 0.6f, 0.7f, 1.0f);
    fog.depthDensity = 0.3f;
    fog.heightEnd = -7;
    auto& name = Added<NameSectorData>(manager, SECTOR_DATA_NAME, "Valley Name");
    name.nameTag = "tagValley";
    name.firstVisitOnly = false;
    name.showName = true;
    auto& ambient = Added<AmbientSectorData>(manager, SECTOR_DATA_AMBIENT, "Valley Sound");
    ambient.musicPlaylist = "Records\\Sounds\\Valley.dbr";
    ambient.ambientPlaylist = "records/sounds/Wind.DBR";
    ambient.eventMusic = "Records\\Music\\Event.dbr";
    Added<BossSectorData>(manager, SECTOR_DATA_BOSS, "Boss Arena");
    auto& cycle = Added<DayNightCycleSectorData>(manager, SECTOR_DATA_DAY_NIGHT_CYCLE, "Long Day");
    cycle.GetDayNightCycle().SetSunSet(21.5f);
    auto& bloom = Added<BloomSectorData>(manager, SECTOR_DATA_BLOOM, "Glow");
    bloom.bloomThreshold = 0.4f;
    auto& climate = Added<ClimateSectorData>(manager, SECTOR_DATA_CLIMATE, "Rain");
    climate.climateRecord = "Records\\Climates\\Rain.dbr";
    auto& damage = Added<DamageSectorData>(manager, SECTOR_DATA_DAMAGE, "Burning");
    damage.damageValueA = 12;
    // 4294967280, past the largest signed 32-bit value.
    damage.damageValueB = 0xFFFFFFF0u;
    damage.damageRecord = "records/damage/fire.dbr";
    auto& adjustment = Added<AdjustmentSectorData>(manager, SECTOR_DATA_ADJUSTMENT, "Sepia");
    adjustment.desaturation = 0.6f;
    adjustment.tintBlue = 0.8f;
    auto& limits = Added<LevelLimitSectorData>(manager, SECTOR_DATA_LEVEL_LIMIT, "Limits");
    limits.ranges[2] = {40, 60, 3};
    Added<RiftgateSectorData>(manager, SECTOR_DATA_RIFTGATE, "Rift");
    Added<ViewDistanceSectorData>(manager, SECTOR_DATA_VIEW_DISTANCE, "Far").viewDistance = 400.0f;
    Added<PvpSectorData>(manager, SECTOR_DATA_PVP, "Arena");
    Added<ChallengeSectorData>(manager, SECTOR_DATA_CHALLENGE, "Trial").challengeRecord = "Records\\Trials\\One.dbr";
}

// The buffer belongs to the local writer, so its bytes are copied out before it goes.
std::vector<uint8_t> SaveSectorData(SectorDataManager& manager)
{
    BinaryWriter writer(size_t{1024});
    manager.Save(writer);
    return std::vector<uint8_t>(writer.GetBuffer(), writer.GetBuffer() + writer.GetLength());
}

} // namespace GAME::Test
