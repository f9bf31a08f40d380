#pragma once

#include "core/BinaryWriter.h"
#include "core/UniqueId.h"

#include <cstdint>
#include <string>
#include <vector>

namespace GAME {
class SectorDataManager;
}

namespace GAME::Test {

// Writes sector data streams field by field, for the streams the manager
// itself never writes (old kind versions, other block counts, damaged
// blocks): the format version and block count, then blocks of a kind version
// and a record count, each followed by what the caller writes. Not part of
// the library. Single-threaded.
class SectorDataStreamWriter
{
public:
    SectorDataStreamWriter(uint32_t formatVersion, uint32_t blockCount);

    void BeginBlock(uint32_t kindVersion, uint32_t count);
    // `count` blocks of no records, each with its kind's written version,
    // for the kinds from `firstKind` on.
    void AddEmptyBlocks(unsigned firstKind, unsigned count);
    // A record's common part: version 1, the name, the identifier, two
    // colours (0.25 gray and 0.75 gray, alpha 0.5).
    void WriteRecordHeader(std::string const& name, UniqueId const& id);
    // The kind's fields follow through the writer.
    BinaryWriter& Fields() { return m_writer; }

    std::vector<uint8_t> Bytes() const;

private:
    BinaryWriter m_writer{size_t{256}};
};

// The kind version the manager writes for each kind.
uint32_t WrittenSectorKindVersion(unsigned kind);

// One record of every kind, with values of its own in every field and mixed
// case and backslashes in the names that loading normalises: the set the
// tests round-trip, the fuzzer starts from and the sample map carries.
void FillSampleSectorData(SectorDataManager& manager);

// What Save writes for the manager.
std::vector<uint8_t> SaveSectorData(SectorDataManager& manager);

} // namespace GAME::Test
