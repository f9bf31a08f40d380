// The sector data stream is outside data (a map's chunk, a ".sd" file beside
// a world file): every block's record count is checked against the bytes
// left before anything is made for it, and a block that ends before its
// records do fails the load without being read past.

#include "world/SectorDataManager.h"

#include "core/BinaryReader.h"
#include "core/BinaryWriter.h"
#include "core/Log.h"
#include "core/ObjectManager.h"
#include "core/PathUtils.h"
#include "engine/EngineAccess.h"
#include "platform/Dialogs.h"
#include "platform/FileIO.h"
#include "resources/File.h"
#include "resources/FileSystem.h"
#include "world/SectorData.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace GAME {

namespace {

// What an open answers for a name at which no file is.
bool IsNotThere(int reason)
{
    // ENOTDIR means that a part of the path is no directory, so no file can be there either. Load
    // by path uses this to tell a missing file, which empties the set, from an unreadable one,
    // which a caller passing `unusable` survives with its records kept.
    return reason == ENOENT || reason == ENOTDIR;
}

// Written at the head of each record, apart from the kind's own version, which stands once at the
// head of a block.
constexpr uint32_t kRecordVersion = 1;
// The record header: version, name length, identifier, two colours.
constexpr uint64_t kRecordHeaderSize = 4 + 4 + 16 + 32;

// One row of kKinds: what the manager needs to make, copy and size a record when all it has is the
// kind's number.
struct KindInfo
{
    // The version Save puts on the kind's block. What may be read back is decided by
    // IsKindVersionRead, so raising this number means changing that function and ReadKindFields
    // too.
    uint32_t writtenVersion;
    // The fewest bytes a record of the kind takes after its header.
    uint32_t minimumFields;
    // The record is handed over as a base pointer; SectorData's virtual destructor lets it be
    // deleted through that pointer.
    std::unique_ptr<SectorData> (*make)();
    // Copies `from` over `to` when both are of the kind's class.
    bool (*assign)(SectorData& to, SectorData const& from);
};

// Each call runs the SectorData constructor, so two records made this way differ in identifier
// and, as a rule, in colours.
template <class T> std::unique_ptr<SectorData> Make()
{
    return std::make_unique<T>();
}

// Assigns through the concrete class, because an assignment through SectorData references would
// copy only the name, identifier and colours. The kinds' classes derive from SectorData side by
// side, so the cast fails for a record of another kind and nothing is copied.
template <class T> bool Assign(SectorData& to, SectorData const& from)
{
    auto* target = dynamic_cast<T*>(&to);
    auto const* source = dynamic_cast<T const*>(&from);
    if (target == nullptr || source == nullptr)
        return false;
    *target = *source;
    return true;
}

template <class T> constexpr KindInfo Kind(uint32_t writtenVersion, uint32_t minimumFields)
{
    return {writtenVersion, minimumFields, &Make<T>, &Assign<T>};
}

// Indexed by SectorDataKind, so the rows must stand in the enum's order. The minimum must not
// exceed the shortest record of any version still read, or ReadBlock would refuse good blocks. Fog
// takes 4 colours of 16 bytes and 6 numbers of 4, which is 88. Level limit takes 24, for the three
// pairs of version 1, although version 2 writes 36.
constexpr KindInfo kKinds[kNumSectorDataKinds] = {
    Kind<FogSectorData>(1, 88),        Kind<NameSectorData>(2, 8),           Kind<AmbientSectorData>(2, 8),
    Kind<BossSectorData>(1, 0),        Kind<DayNightCycleSectorData>(1, 32), Kind<BloomSectorData>(1, 32),
    Kind<ClimateSectorData>(2, 4),     Kind<DamageSectorData>(1, 12),        Kind<AdjustmentSectorData>(1, 24),
    Kind<LevelLimitSectorData>(2, 24), Kind<RiftgateSectorData>(1, 0),       Kind<ViewDistanceSectorData>(1, 4),
    Kind<PvpSectorData>(1, 0),         Kind<ChallengeSectorData>(1, 4),
};

// Kinds that fall to the default are accepted with any version. For the name and ambient kinds
// ReadKindFields then treats every version from 2 up as having the layout of version 2.
bool IsKindVersionRead(unsigned kind, uint32_t version)
{
    switch (kind) {
    case SECTOR_DATA_DAY_NIGHT_CYCLE:
    case SECTOR_DATA_BLOOM:
    case SECTOR_DATA_DAMAGE:
    case SECTOR_DATA_ADJUSTMENT:
        return version == 1;
    case SECTOR_DATA_CLIMATE:
        return version == 2;
    case SECTOR_DATA_LEVEL_LIMIT:
        // Versions 0 and 1 are read alike, as three pairs of levels without the range values.
        return version <= 2;
    default:
        return true;
    }
}

// Four floats, 16 bytes, in the order ReadColor takes them; the two must change together.
void WriteColor(BinaryWriter& writer, Color const& color)
{
    writer.WriteFloat(color.r);
    writer.WriteFloat(color.g);
    writer.WriteFloat(color.b);
    writer.WriteFloat(color.a);
}

void ReadColor(BinaryReader& reader, Color& color)
{
    color.r = reader.ReadFloat();
    color.g = reader.ReadFloat();
    color.b = reader.ReadFloat();
    color.a = reader.ReadFloat();
}

// A string longer than the limit keeps its default, and reading goes on
// after its length. One longer than the bytes left is a truncated block:
// the reader is marked overrun, which fails the record.
void ReadText(BinaryReader& reader, std::string& text)
{
    // Fewer than four bytes cannot hold the length. The read is made only for its effect of
    // marking the reader overrun, and its value is dropped.
    if (reader.GetRemaining() < 4) {
        reader.ReadUInt32();
        return;
    }
    // The length is looked at without moving the reader, since ReadString below reads it again.
    // memcpy is used because the position need not be aligned for a uint32_t.
    uint32_t length = 0;
    std::memcpy(&length, reader.GetData() + reader.GetPosition(), sizeof(length));
    // At least 4 bytes remain here, so the subtraction cannot wrap, whereas adding 4 to a huge
    // length could. With 10 bytes left, a length of 6 passes and 7 is refused.
    if (length > reader.GetRemaining() - 4) {
        // Skipping one byte more than there is cannot succeed, which is what sets the overrun
        // mark; `text` keeps the value it had.
        reader.Skip(reader.GetRemaining() + 1);
        return;
    }
    reader.ReadString(text);
}

// The part every kind shares, 56 bytes plus the name's characters. Its order is mirrored by
// ReadSectorData and its fixed size by kRecordHeaderSize.
void WriteSectorData(BinaryWriter& writer, SectorData const& record)
{
    writer.WriteUInt32(kRecordVersion);
    writer.WriteString(record.name);
    record.id.Write(writer);
    WriteColor(writer, record.renderColorAlpha);
    WriteColor(writer, record.renderColorOmega);
}

bool ReadSectorData(BinaryReader& reader, SectorData& record)
{
    reader.ReadUInt32(); // the record version is not checked
    ReadText(reader, record.name);
    if (!record.id.Read(reader))
        return false;
    ReadColor(reader, record.renderColorAlpha);
    ReadColor(reader, record.renderColorOmega);
    // One test at the end covers the version, name and colours together; it relies on the overrun
    // mark staying set once a read has gone past the end.
    return !reader.HasOverrun();
}

// The static casts rely on each list holding only records of its own kind's class. That holds
// because records are made by kKinds[kind].make(), SetSectorData copies into them in place, and
// TakeRecordsFrom moves all lists at once. The order of the writes is the file layout: a change
// here needs the same change in ReadKindFields, and a look at the kind's version and minimum size.
void WriteKindFields(unsigned kind, BinaryWriter& writer, SectorData const& base)
{
    switch (kind) {
    case SECTOR_DATA_FOG: {
        auto const& record = static_cast<FogSectorData const&>(base);
        for (Color const* color :
             {&record.fogColor, &record.lightModifier, &record.skyModifier, &record.groundModifier})
            WriteColor(writer, *color);
        writer.WriteFloat(record.depthDensity);
        writer.WriteFloat(record.heightDensity);
        writer.WriteInt32(record.depthStart);
        writer.WriteInt32(record.depthEnd);
        writer.WriteInt32(record.heightStart);
        writer.WriteInt32(record.heightEnd);
        break;
    }
    case SECTOR_DATA_NAME: {
        auto const& record = static_cast<NameSectorData const&>(base);
        writer.WriteString(record.nameTag);
        // Written in the opposite order to the declarations: version 1 ends after showName, so
        // firstVisitOnly has to come last.
        writer.WriteBool(record.showName);
        writer.WriteBool(record.firstVisitOnly);
        break;
    }
    case SECTOR_DATA_AMBIENT: {
        auto const& record = static_cast<AmbientSectorData const&>(base);
        writer.WriteString(record.musicPlaylist);
        writer.WriteString(record.ambientPlaylist);
        // Last for the same reason: blocks below version 2 stop after the two playlists.
        writer.WriteString(record.eventMusic);
        break;
    }
    case SECTOR_DATA_DAY_NIGHT_CYCLE:
        static_cast<DayNightCycleSectorData const&>(base).Write(writer);
        break;
    case SECTOR_DATA_BLOOM: {
        auto const& record = static_cast<BloomSectorData const&>(base);
        writer.WriteFloat(record.bloomThreshold);
        writer.WriteFloat(record.bloomBlur);
        writer.WriteFloat(record.bloomSaturation);
        // Reading skips these words, so a record just loaded has zeros here, and whatever its file
        // held in them is not carried into the next save.
        for (uint32_t word : record.reserved)
            writer.WriteUInt32(word);
        break;
    }
    case SECTOR_DATA_CLIMATE:
        writer.WriteString(static_cast<ClimateSectorData const&>(base).climateRecord);
        break;
    case SECTOR_DATA_DAMAGE: {
        auto const& record = static_cast<DamageSectorData const&>(base);
        writer.WriteUInt32(record.damageValueA);
        writer.WriteUInt32(record.damageValueB);
        writer.WriteString(record.damageRecord);
        break;
    }
    case SECTOR_DATA_ADJUSTMENT: {
        auto const& record = static_cast<AdjustmentSectorData const&>(base);
        for (float value : {record.brightness, record.contrast, record.desaturation, record.tintRed, record.tintGreen,
                            record.tintBlue})
            writer.WriteFloat(value);
        break;
    }
    case SECTOR_DATA_LEVEL_LIMIT: {
        auto const& record = static_cast<LevelLimitSectorData const&>(base);
        // All the level pairs go first and the range values follow as a group: min, max, min, max,
        // min, max, then three values. The first 24 bytes are thus the whole of the older layout,
        // which a single interleaved loop would break.
        for (auto const& range : record.ranges) {
            writer.WriteInt32(range.minLevel);
            writer.WriteInt32(range.maxLevel);
        }
        for (auto const& range : record.ranges)
            writer.WriteInt32(range.rangeValue);
        break;
    }
    case SECTOR_DATA_VIEW_DISTANCE:
        writer.WriteFloat(static_cast<ViewDistanceSectorData const&>(base).viewDistance);
        break;
    case SECTOR_DATA_CHALLENGE:
        writer.WriteString(static_cast<ChallengeSectorData const&>(base).challengeRecord);
        break;
    default: // boss, riftgate and pvp records have no fields of their own
        break;
    }
}

// False when the block ends inside the fields (or, for a day and night
// cycle, its "DNC" block is refused, which leaves the stream's place
// unknown).
bool ReadKindFields(unsigned kind, uint32_t version, BinaryReader& reader, SectorData& base)
{
    // The record arrives freshly made, so a field that an older version lacks simply keeps its
    // default. The casts rest on the same rule as in WriteKindFields.
    switch (kind) {
    case SECTOR_DATA_FOG: {
        auto& record = static_cast<FogSectorData&>(base);
        for (Color* color : {&record.fogColor, &record.lightModifier, &record.skyModifier, &record.groundModifier})
            ReadColor(reader, *color);
        record.depthDensity = reader.ReadFloat();
        record.heightDensity = reader.ReadFloat();
        record.depthStart = reader.ReadInt32();
        record.depthEnd = reader.ReadInt32();
        record.heightStart = reader.ReadInt32();
        record.heightEnd = reader.ReadInt32();
        break;
    }
    case SECTOR_DATA_NAME: {
        auto& record = static_cast<NameSectorData&>(base);
        ReadText(reader, record.nameTag);
        record.showName = reader.ReadBool();
        // A version 1 record keeps firstVisitOnly at true.
        if (version >= 2)
            record.firstVisitOnly = reader.ReadBool();
        break;
    }
    case SECTOR_DATA_AMBIENT: {
        auto& record = static_cast<AmbientSectorData&>(base);
        ReadText(reader, record.musicPlaylist);
        ReadText(reader, record.ambientPlaylist);
        if (version >= 2)
            ReadText(reader, record.eventMusic);
        break;
    }
    case SECTOR_DATA_DAY_NIGHT_CYCLE:
        // The cycle reports its own failure, which must be passed on at once: the overrun test at
        // the end would miss a block refused for its content.
        if (!static_cast<DayNightCycleSectorData&>(base).Read(reader))
            return false;
        break;
    case SECTOR_DATA_BLOOM: {
        auto& record = static_cast<BloomSectorData&>(base);
        record.bloomThreshold = reader.ReadFloat();
        record.bloomBlur = reader.ReadFloat();
        record.bloomSaturation = reader.ReadFloat();
        // Five words, 20 bytes, are passed over so that the next record starts at the right place.
        if (!reader.Skip(sizeof(record.reserved)))
            return false;
        break;
    }
    case SECTOR_DATA_CLIMATE:
        ReadText(reader, static_cast<ClimateSectorData&>(base).climateRecord);
        break;
    case SECTOR_DATA_DAMAGE: {
        auto& record = static_cast<DamageSectorData&>(base);
        record.damageValueA = reader.ReadUInt32();
        record.damageValueB = reader.ReadUInt32();
        ReadText(reader, record.damageRecord);
        break;
    }
    case SECTOR_DATA_ADJUSTMENT: {
        auto& record = static_cast<AdjustmentSectorData&>(base);
        for (float* value : {&record.brightness, &record.contrast, &record.desaturation, &record.tintRed,
                             &record.tintGreen, &record.tintBlue})
            *value = reader.ReadFloat();
        break;
    }
    case SECTOR_DATA_LEVEL_LIMIT: {
        auto& record = static_cast<LevelLimitSectorData&>(base);
        for (auto& range : record.ranges) {
            range.minLevel = reader.ReadInt32();
            range.maxLevel = reader.ReadInt32();
        }
        // Below version 2 the three range values stay 0.
        if (version >= 2) {
            for (auto& range : record.ranges)
                range.rangeValue = reader.ReadInt32();
        }
        break;
    }
    case SECTOR_DATA_VIEW_DISTANCE:
        static_cast<ViewDistanceSectorData&>(base).viewDistance = reader.ReadFloat();
        break;
    case SECTOR_DATA_CHALLENGE:
        ReadText(reader, static_cast<ChallengeSectorData&>(base).challengeRecord);
        break;
    // Boss, riftgate and pvp records end with their header, so nothing is read for them.
    default:
        break;
    }
    return !reader.HasOverrun();
}

} // namespace

SectorDataManager::SectorDataManager() = default;

// The damage objects cached for this set are held by name in the ObjectManager, so destroying the
// members alone would leave them unreleased.
SectorDataManager::~SectorDataManager()
{
    Unload();
}

// Resizing lists that already exist changes nothing, so this may be called at any time. It keeps
// m_lists at either no lists or all 14, which the bounds tests elsewhere build on.
void SectorDataManager::EnsureLists()
{
    m_lists.resize(kNumSectorDataKinds);
}

// Testing against the lists' actual size, not the constant, catches both a kind out of range and a
// set that has no lists.
SectorDataManager::RecordList const* SectorDataManager::FindList(unsigned kind) const
{
    return kind < m_lists.size() ? &m_lists[kind] : nullptr;
}

// The kind is tested first because it indexes both m_lists and kKinds. The list stores pointers,
// so its growth does not move the records already there, and pointers given out by GetSectorData
// stay good.
void SectorDataManager::NewSectorData(unsigned kind)
{
    if (kind >= kNumSectorDataKinds)
        return;
    EnsureLists();
    m_lists[kind].push_back(kKinds[kind].make());
}

int SectorDataManager::GetNumSectorData(unsigned kind) const
{
    RecordList const* list = FindList(kind);
    return list != nullptr ? static_cast<int>(list->size()) : 0;
}

// The list keeps ownership. The pointer ends with the record, at DeleteSectorData, Unload, a load
// that replaces the set, or the manager's destruction.
SectorData* SectorDataManager::GetSectorData(unsigned kind, unsigned index) const
{
    RecordList const* list = FindList(kind);
    return list != nullptr && index < list->size() ? (*list)[index].get() : nullptr;
}

// A linear scan in list order. Identifiers need not be unique, since SetSectorData copies them
// along with the rest; the lowest index then wins.
SectorData* SectorDataManager::GetSectorData(unsigned kind, UniqueId const& id) const
{
    RecordList const* list = FindList(kind);
    if (list == nullptr)
        return nullptr;
    for (auto const& record : *list)
        if (record != nullptr && record->id == id)
            return record.get();
    return nullptr;
}

bool SectorDataManager::IsValidSectorValue(unsigned kind, UniqueId const& id) const
{
    return GetSectorData(kind, id) != nullptr;
}

Color SectorDataManager::GetRenderColorAlpha(unsigned kind, UniqueId const& id) const
{
    SectorData const* record = GetSectorData(kind, id);
    return record != nullptr ? record->renderColorAlpha : Color(0, 0, 0, 0);
}

Color SectorDataManager::GetRenderColorOmega(unsigned kind, UniqueId const& id) const
{
    SectorData const* record = GetSectorData(kind, id);
    return record != nullptr ? record->renderColorOmega : Color(0, 0, 0, 0);
}

void SectorDataManager::SetSectorData(unsigned kind, unsigned index, SectorData const* record)
{
    if (kind >= kNumSectorDataKinds || kind == SECTOR_DATA_DAY_NIGHT_CYCLE)
        return;
    SectorData* target = GetSectorData(kind, index);
    if (record == nullptr || target == nullptr) {
        if (kind != SECTOR_DATA_BLOOM)
            Log(LOG_ERROR, "SectorDataManager::SetSectorData: no record to copy to or from (kind %u, index %u)", kind,
                index);
        return;
    }
    // The record is overwritten in place, so pointers to it stay good, but its identifier may
    // change and lookups by the old one then miss. A changed damage record name neither caches the
    // new object nor releases the old one.
    if (!kKinds[kind].assign(*target, *record))
        Log(LOG_ERROR, "SectorDataManager::SetSectorData: the record is not of kind %u", kind);
}

// The kind must be tested before the index, as m_lists[kind] exists only once the first test has
// passed. An object cached for a deleted damage record stays cached until Unload, which goes by
// its own list of names.
void SectorDataManager::DeleteSectorData(unsigned kind, unsigned index)
{
    if (kind >= m_lists.size() || index >= m_lists[kind].size())
        return;
    RecordList& list = m_lists[kind];
    list.erase(list.begin() + index);
}

// The lists are made first, so a set that was never filled still writes 14 blocks with a count of
// 0: 8 bytes of stream header and 14 times 8, which is 120 bytes.
void SectorDataManager::Save(BinaryWriter& writer)
{
    EnsureLists();
    writer.WriteUInt32(kFormatVersion);
    writer.WriteUInt32(kNumSectorDataKinds);
    for (unsigned kind = 0; kind < kNumSectorDataKinds; ++kind) {
        RecordList const& list = m_lists[kind];
        writer.WriteUInt32(kKinds[kind].writtenVersion);
        writer.WriteUInt32(static_cast<uint32_t>(list.size()));
        for (auto const& slot : list) {
            // An empty slot is written as a record of the kind's defaults.
            std::unique_ptr<SectorData> const stand = slot == nullptr ? kKinds[kind].make() : nullptr;
            // `stand` lives until the end of this pass of the loop, so the reference holds through
            // both writes.
            SectorData const& record = slot != nullptr ? *slot : *stand;
            WriteSectorData(writer, record);
            WriteKindFields(kind, writer, record);
        }
    }
}

bool SectorDataManager::Load(BinaryReader& reader)
{
    // Sized kinds store by position, so records of an earlier load would be
    // lost rather than kept.
    Unload();
    // Formats 1 and 2 take the same path from here on; differences in layout are told by each
    // block's own version.
    uint32_t const version = reader.ReadUInt32();
    if (reader.HasOverrun() || (version != 1 && version != kFormatVersion))
        return false;
    uint32_t const blocks = reader.ReadUInt32();
    // ReadBlock indexes m_lists directly, so the lists must exist before the first block.
    EnsureLists();
    if (reader.HasOverrun())
        return false;
    // Blocks come in kind order without a number of their own. A stream with 11 blocks fills kinds
    // 0 to 10 and leaves the others empty; from one with 16, the first 14 are read and the rest is
    // left unread.
    for (unsigned kind = 0; kind < blocks && kind < kNumSectorDataKinds; ++kind)
        if (!ReadBlock(kind, reader))
            return false;
    return true;
}

// Reads one block: version, count, then the records. No block length is stored, so after a failure
// there is no telling where the next block starts, and Load stops.
bool SectorDataManager::ReadBlock(unsigned kind, BinaryReader& reader)
{
    uint32_t const version = reader.ReadUInt32();
    if (reader.HasOverrun()) {
        Log(LOG_WARNING, "Sector data: the block of kind %u is missing", kind);
        return false;
    }
    if (!IsKindVersionRead(kind, version)) {
        Log(LOG_WARNING, "Sector data: kind %u has version %u, which cannot be read", kind, version);
        return false;
    }
    uint32_t const count = reader.ReadUInt32();
    // This must come before the reserve below, which would otherwise ask for memory by a number
    // straight from the stream. A fog record takes at least 56 + 88 = 144 bytes, so 1000 bytes
    // left can hold 6 of them (864) but not 7 (1008).
    if (reader.HasOverrun() || !reader.HasRecords(count, kRecordHeaderSize + kKinds[kind].minimumFields)) {
        Log(LOG_WARNING, "Sector data: %u records of kind %u cannot fit in the bytes left", count, kind);
        return false;
    }
    RecordList& list = m_lists[kind];
    list.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        std::unique_ptr<SectorData> record = kKinds[kind].make();
        // The header has to be read before the fields that follow it. On failure the unfinished
        // record is dropped with its pointer, while those already in the list stay.
        if (!ReadSectorData(reader, *record) || !ReadKindFields(kind, version, reader, *record)) {
            Log(LOG_WARNING, "Sector data: record %u of kind %u is truncated or damaged", i, kind);
            return false;
        }
        // Left until the record is whole, so that one cut short never caches a damage object.
        FinishReadRecord(kind, *record);
        list.push_back(std::move(record));
    }
    return true;
}

void SectorDataManager::FinishReadRecord(unsigned kind, SectorData& base)
{
    switch (kind) {
    case SECTOR_DATA_AMBIENT: {
        auto& record = static_cast<AmbientSectorData&>(base);
        NormalizeFileName(record.musicPlaylist);
        NormalizeFileName(record.ambientPlaylist);
        NormalizeFileName(record.eventMusic);
        break;
    }
    case SECTOR_DATA_CLIMATE:
        NormalizeFileName(static_cast<ClimateSectorData&>(base).climateRecord);
        break;
    case SECTOR_DATA_CHALLENGE:
        NormalizeFileName(static_cast<ChallengeSectorData&>(base).challengeRecord);
        break;
    case SECTOR_DATA_DAMAGE: {
        std::string const& name = static_cast<DamageSectorData&>(base).damageRecord;
        // A name is noted only when caching succeeded, so each entry stands for one Release. Two
        // records naming the same object give two entries and two releases.
        if (!name.empty() && ObjectManager::Get()->CacheObjectEx(name, __FILE__, __LINE__) != nullptr)
            m_cachedDamageRecords.push_back(name);
        break;
    }
    default:
        break;
    }
}

// Calling this again does nothing more, as both containers are then empty; Load by path relies on
// that, since the stream Load it calls unloads too. The test for an instantiated ObjectManager
// keeps Get from being called when there is none, as may be the case at shutdown.
void SectorDataManager::Unload()
{
    if (!m_cachedDamageRecords.empty() && ObjectManager::HasInstantiated()) {
        for (std::string const& name : m_cachedDamageRecords)
            ObjectManager::Get()->Release(name);
    }
    m_cachedDamageRecords.clear();
    m_lists.clear();
}

void SectorDataManager::TakeRecordsFrom(SectorDataManager& loaded)
{
    // Taking from itself would lose everything, because the Unload below would delete the very
    // records to be moved.
    if (&loaded == this)
        return;
    Unload();
    m_lists = std::move(loaded.m_lists);
    m_cachedDamageRecords = std::move(loaded.m_cachedDamageRecords);
    // A moved-from container is not promised to be empty in general. Names left behind would be
    // released a second time when `loaded` is unloaded or destroyed.
    loaded.m_lists.clear();
    loaded.m_cachedDamageRecords.clear();
}

bool SectorDataManager::Save(std::string const& path, File* world)
{
    BinaryWriter writer(size_t{1024});
    // The whole stream is built in memory before any file is opened, so a failure to assemble it
    // leaves the file on disk as it was.
    Save(writer);
    if (writer.HasFailed()) {
        Log(LOG_ERROR, "SectorDataManager: the sector data for %s could not be assembled", path.c_str());
        return false;
    }
    FileSystem* fileSystem = CurrentFileSystem();
    // Beside the world file it pairs with: CommitPair takes two files of one
    // source.
    File* file = nullptr;
    if (fileSystem != nullptr)
        file = world != nullptr ? fileSystem->OpenFileFrom(world->GetSource(), path.c_str(), FILE_MODE_WRITE)
                                : fileSystem->OpenFile(path.c_str(), FILE_MODE_WRITE);
    if (file == nullptr) {
        // errno is read before the logging and the message box, since either may change it.
        char const* const reason = fileSystem != nullptr ? std::strerror(errno) : "there is no file system";
        Log(LOG_ERROR, "SectorDataManager: %s cannot be opened for writing: %s", path.c_str(), reason);
        char text[1200];
        // A very long path is cut to fit the buffer, still with its terminator.
        std::snprintf(text, sizeof(text), "Could not write %s: %s", path.c_str(), reason);
        ShowMessageBox("Sector Data", text, DialogIcon::Error);
        return false;
    }
    // A failed write or commit is logged by the file, with its reason: at the
    // commit, or at the close for a write that failed.
    bool const written = file->Write(0, writer.GetBuffer(), static_cast<uint32_t>(writer.GetLength())) &&
                         (world != nullptr ? world->CommitPair(*file) : file->Commit());
    // Reached on success and failure alike. The && above keeps a file whose write failed from
    // being committed.
    fileSystem->CloseFile(file);
    return written;
}

bool SectorDataManager::Load(std::string const& path, FileSource* source, int* unusable)
{
    // Set before anything can return, so the caller never reads a value left from an earlier call.
    if (unusable != nullptr)
        *unusable = 0;
    FileSystem* fileSystem = CurrentFileSystem();
    File* file = nullptr;
    if (fileSystem != nullptr)
        file = source != nullptr ? fileSystem->OpenFileFrom(source, path.c_str(), FILE_MODE_READ)
                                 : fileSystem->OpenFile(path.c_str(), FILE_MODE_READ);
    // Saved at once, before later calls can change errno. Without a file system it stays 0, so
    // that case is not reported through `unusable` and goes on to empty the set.
    int reason = file == nullptr && fileSystem != nullptr ? errno : 0;
    uint32_t const length = file != nullptr ? file->GetLength() : 0;
    void const* bytes = nullptr;
    if (length > 0) {
        // Cleared so that an old error is not taken for Lock's. If Lock fails without setting
        // errno, EIO stands in, which keeps the reason from being 0 and the failure from passing
        // for an empty file.
        errno = 0;
        bytes = file->Lock();
        reason = bytes != nullptr ? 0 : errno != 0 ? errno : EIO;
    }
    // A file there that cannot be read may hold this world's records: a
    // caller that asks keeps the records it has, and says why.
    if (unusable != nullptr && reason != 0 && !IsNotThere(reason)) {
        // The file is open here only when Lock was what failed; after a failed open there is
        // nothing to close.
        if (file != nullptr)
            fileSystem->CloseFile(file);
        *unusable = reason;
        // Returning ahead of the Unload below is what leaves the present records untouched.
        return false;
    }
    // A world's sector data are its own: whatever this file gives, no record
    // of the one loaded before stays.
    Unload();
    if (file == nullptr) {
        Log(LOG_WARNING, "Sector data %s cannot be opened, so there is none: %s", path.c_str(),
            fileSystem != nullptr ? DescribeOpenError(reason) : "there is no file system");
        return false;
    }
    bool loaded = false;
    // Null for an empty file as well as for a failed Lock, in which case there is nothing to parse
    // or unlock.
    if (bytes != nullptr) {
        BinaryReader reader(bytes, length);
        loaded = Load(reader);
        // The reader was built on the locked bytes, so they are let go only after the parse is
        // over.
        file->Unlock();
    }
    fileSystem->CloseFile(file);
    if (bytes == nullptr)
        Log(LOG_WARNING, "Sector data %s is empty or cannot be read, so there is none", path.c_str());
    else if (!loaded)
        Log(LOG_WARNING, "Sector data %s is refused or damaged; the kinds from the failed one on are empty",
            path.c_str());
    // False does not mean an empty set: kinds read before a failed block are still loaded.
    return loaded;
}

} // namespace GAME
