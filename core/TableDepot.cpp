/*
 * Answers requests for database records from a cache keyed by normalised name. A miss reads the
 * archive's bytes into a binary table while the lock is held, and the time taken feeds the
 * statistics. A record that cannot be read is cached as an empty table and its name noted, which
 * is how a later query tells it from a record without fields.
 */
#include "core/TableDepot.h"

#include "core/BinaryReader.h"
#include "core/Clock.h"
#include "core/Log.h"
#include "core/ObjectManager.h"
#include "core/PathUtils.h"
#include "resources/DatabaseArchive.h"
#include "resources/LoadTable.h"
#include "resources/LoadTableBinary.h"

#include <algorithm>

namespace GAME {

TableDepot::TableDepot() : m_emptyTable(std::make_unique<LoadTable>()) {}

TableDepot::~TableDepot() = default;

LoadTable const* TableDepot::LoadFile(std::string const& name)
{
    std::string normalized = name;
    NormalizeFileName(normalized);

    CriticalSectionLock lock(m_lock);
    auto const found = m_cache.find(normalized);
    if (found != m_cache.end()) {
        // Counts every cache hit, including repeated requests for a missing record and those made
        // through HasRecord.
        ++m_duplicateFilesReferenced;
        return found->second.get();
    }

    int const started = GetMachineTime();
    std::unique_ptr<LoadTable> table = LoadRecord(normalized);
    // Taken before the move below empties `table`. The map owns the table through a pointer, so
    // this address stays good when later insertions rehash the map.
    LoadTable const* loaded = table.get();
    m_cache.emplace(std::move(normalized), std::move(table));
    ++m_uniqueFilesLoaded;
    // Clamped at zero, since a negative difference would turn into a huge unsigned value and spoil
    // both the total and the peak.
    auto const elapsed = static_cast<unsigned>(std::max(0, MachineTimeElapsed(started, GetMachineTime())));
    m_totalLoadTime += elapsed;
    m_peakLoadTime = std::max(m_peakLoadTime, elapsed);
    return loaded;
}

std::unique_ptr<LoadTable> TableDepot::LoadRecord(std::string const& normalizedName)
{
    DatabaseArchive* archive = GetObjectDatabaseArchive();
    void const* data = nullptr;
    uint32_t size = 0;
    // Having no archive and getting null data both count as a missing record.
    if (archive != nullptr && archive->GetRecordData(normalizedName, data, size) && data != nullptr) {
        auto table = std::make_unique<LoadTableBinary>(archive);
        BinaryReader reader(data, size);
        table->Deserialize(reader);
        return table;
    }
    ++m_missingFiles;
    m_missingNames.insert(normalizedName);
    Log(LOG_ERROR, "TableDepot::Unable to open file (%s)", normalizedName.c_str());
    return std::make_unique<LoadTable>();
}

bool TableDepot::HasRecord(std::string const& name)
{
    // Called for its side effect: the first load of a missing record enters its name in
    // m_missingNames. It must come before the check, as a name never requested is not in the set
    // either.
    LoadFile(name);
    std::string normalized = name;
    NormalizeFileName(normalized);
    CriticalSectionLock lock(m_lock);
    return m_missingNames.count(normalized) == 0;
}

LoadTable const& TableDepot::GetLoadTable(std::string const& name) const
{
    std::string normalized = name;
    NormalizeFileName(normalized);
    CriticalSectionLock lock(m_lock);
    auto const found = m_cache.find(normalized);
    return found != m_cache.end() ? *found->second : *m_emptyTable;
}

void TableDepot::DumpStats() const
{
    CriticalSectionLock lock(m_lock);
    Log(LOG_NORMAL, "^gTable Depot Statistics:");
    Log(LOG_NORMAL, "^g  %u - Unique Files Loaded", m_uniqueFilesLoaded);
    Log(LOG_NORMAL, "^g  %u - Duplicate Files Referenced", m_duplicateFilesReferenced);
    Log(LOG_NORMAL, "^g  %u - Missing Files", m_missingFiles);
    Log(LOG_NORMAL, "^g  Time:");
    Log(LOG_NORMAL, "^g     %u mSec - Total Time loading Unique files", m_totalLoadTime);
    // Not a number while nothing was loaded, as the float division gives.
    float const average = static_cast<float>(m_totalLoadTime) / static_cast<float>(m_uniqueFilesLoaded);
    Log(LOG_NORMAL, "^g     %f mSec - Average Time loading Unique files", static_cast<double>(average));
    Log(LOG_NORMAL, "^g     %u mSec - Peek Time loading Unique files", m_peakLoadTime);
    Log(LOG_NORMAL, "^gDB Record Decompression Statistics:");
    Log(LOG_NORMAL, "^g  %s", "Unavailable");
}

void TableDepot::ClearCache()
{
    CriticalSectionLock lock(m_lock);
    m_cache.clear();
    // Cleared together with the tables, so the next request for a missing name asks the archive
    // again and logs again. m_emptyTable is kept, so references to it stay valid.
    m_missingNames.clear();
}

} // namespace GAME
