#pragma once

#include "core/Color.h"
#include "core/Containers.h"
#include "core/UniqueId.h"

#include <cstdint>
#include <memory>
#include <string>

namespace GAME {

class BinaryReader;
class BinaryWriter;
class File;
class FileSource;
class SectorData;

// Every sector data record of the loaded world, in one list per kind (see
// SectorDataKind), each in file order: loaded from the world's ".sd" file or
// its map's sector data chunk, saved to the ".sd" file, emptied when the
// world unloads. A record's position in its list is its index for the
// editor; its identifier is what the sector layers' cells refer to. The
// engine holds one (Engine::GetSectorDataManager). Main thread only.
//
// The lists exist from the first Save or Load (or the first new record)
// until Unload; without them every lookup finds nothing.
class SectorDataManager
{
public:
    static constexpr uint32_t kFormatVersion = 2;

    SectorDataManager();
    ~SectorDataManager();
    SectorDataManager(SectorDataManager const&) = delete;
    SectorDataManager& operator=(SectorDataManager const&) = delete;

    // The kind the editor paints; nothing else reads it.
    int GetCurrentLayer() const { return m_currentLayer; }
    void SetCurrentLayer(int kind) { m_currentLayer = kind; }

    // Appends a record of the kind with its defaults; a kind above 13 does
    // nothing.
    void NewSectorData(unsigned kind);
    // 0 for a kind above 13 or without lists.
    int GetNumSectorData(unsigned kind) const;
    // Null when the kind or the index is out of range.
    SectorData* GetSectorData(unsigned kind, unsigned index) const;
    // The first record of the kind with the identifier; null when there is
    // none, for a kind above 13 and without lists.
    SectorData* GetSectorData(unsigned kind, UniqueId const& id) const;
    bool IsValidSectorValue(unsigned kind, UniqueId const& id) const;
    // The record's two overlay colours; four zeros when no record has the
    // identifier.
    Color GetRenderColorAlpha(unsigned kind, UniqueId const& id) const;
    Color GetRenderColorOmega(unsigned kind, UniqueId const& id) const;
    // Copies every field of `record` (identifier and name included) over the
    // record at the index. Kind 4 does nothing; so does a null record, a
    // record of another kind's class, an index out of range or a kind above
    // 13 (logged, but for kind 5 and a null record, which is ignored quietly).
    void SetSectorData(unsigned kind, unsigned index, SectorData const* record);
    // Deletes the record at the index; the later records move down one.
    void DeleteSectorData(unsigned kind, unsigned index);

    // The sector data stream: format version 2, the kind count 14, then one
    // block per kind.
    void Save(BinaryWriter& writer);
    // Writes the stream to the file through the engine's file system; when
    // the file cannot be opened a message box says so and the result is
    // false. Each failure is logged once, with the system's reason. With
    // `world`, the new version of the world file this data goes with
    // (written through the same file system and not yet committed), the file
    // is written in the world file's source and the two go in place as a
    // pair (File::CommitPair), the world file last.
    bool Save(std::string const& path, File* world = nullptr);
    // Reads a stream of format 1 or 2 into an empty set (records already held
    // are unloaded first). False when the format is unknown or a block fails:
    // a kind version the format does not allow, or a block that ends before
    // its records do. The kinds before the failed one stay loaded; a failed
    // block keeps the records it read whole.
    bool Load(BinaryReader& reader);
    // Replaces every record with the file's, read through the engine's file
    // system (from `source` only, when given: the source the world file it
    // goes with was read from). False, with one line saying why, when the
    // file cannot be opened, is empty or its stream is refused: the records
    // are then none, or those of the kinds before the one refused. With
    // `unusable`, a file that is there but cannot be opened or read (one
    // another account made where every account may write, one without read
    // permission, a pipe, a read error) changes no record and is left for
    // the caller to say: `*unusable` is then the system's reason, else 0.
    bool Load(std::string const& path, FileSource* source = nullptr, int* unusable = nullptr);
    // Releases the cached damage objects, deletes every record and removes
    // the lists.
    void Unload();
    // Unloads, then takes every record of `loaded` (and the damage objects
    // cached for them), which is left as Unload leaves it: a load made aside
    // and kept only once the whole file it came with was read. The editor's
    // current layer stays.
    void TakeRecordsFrom(SectorDataManager& loaded);

private:
    using RecordList = mem::vector<std::unique_ptr<SectorData>>;

    void EnsureLists();
    RecordList const* FindList(unsigned kind) const;
    bool ReadBlock(unsigned kind, BinaryReader& reader);
    // After a record is read whole: paths normalised, damage objects cached.
    void FinishReadRecord(unsigned kind, SectorData& record);

    int m_currentLayer = 0;
    mem::vector<RecordList> m_lists;
    // The damage records cached by Load, each released once by Unload (the
    // editor may change a record's name meanwhile).
    mem::vector<std::string> m_cachedDamageRecords;
};

} // namespace GAME
