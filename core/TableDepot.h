#pragma once

#include "core/CriticalSection.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace GAME {

class LoadTable;

// Loads each database record once, from the engine's DatabaseArchive, and
// keeps it as a LoadTable under its normalised name until the cache is
// cleared. Owned by the ObjectManager, through which every object gets its
// record. Any thread; loads are serialised under the depot's lock. Tables
// stay valid until ClearCache or the depot's destruction.
class TableDepot
{
public:
    TableDepot();
    virtual ~TableDepot();
    TableDepot(TableDepot const&) = delete;
    TableDepot& operator=(TableDepot const&) = delete;

    // The record's table, loaded on the first request. Never null: a missing
    // record is logged once and answered with an empty table from then on.
    LoadTable const* LoadFile(std::string const& name);
    // Loads like LoadFile; true when the database has the record, so that a
    // missing record can be told from one without fields.
    bool HasRecord(std::string const& name);
    // The cached table, or the shared empty table; never loads.
    LoadTable const& GetLoadTable(std::string const& name) const;
    void DumpStats() const;
    // Deletes every cached table; the counters stay.
    void ClearCache();

private:
    // Uncached: the archive's record, or an empty table (logged) when there is
    // none. The caller holds the lock.
    std::unique_ptr<LoadTable> LoadRecord(std::string const& normalizedName);

    std::unordered_map<std::string, std::unique_ptr<LoadTable>> m_cache;
    std::unordered_set<std::string> m_missingNames;
    std::unique_ptr<LoadTable> m_emptyTable;
    unsigned m_uniqueFilesLoaded = 0;
    unsigned m_duplicateFilesReferenced = 0;
    unsigned m_missingFiles = 0;
    unsigned m_totalLoadTime = 0;
    unsigned m_peakLoadTime = 0;
    mutable CriticalSection m_lock;
};

} // namespace GAME
