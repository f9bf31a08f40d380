#pragma once

#include "core/BinaryReader.h"
#include "resources/DatabaseArchive.h"
#include "resources/LoadTableBinary.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace GAME::Test {

// Loads archive files in order; true when every one was taken.
inline bool LoadAll(DatabaseArchive& archive, std::vector<std::vector<uint8_t>> const& files)
{
    bool all = true;
    for (std::vector<uint8_t> const& file : files)
        all = archive.Load(file.data(), static_cast<uint32_t>(file.size())) && all;
    return all;
}

// What the record cache does with a record: fetch its bytes and decode them.
// Null when the archive has no such record.
inline std::unique_ptr<LoadTableBinary> FetchRecord(DatabaseArchive& archive, std::string const& name)
{
    void const* data = nullptr;
    uint32_t size = 0;
    if (!archive.GetRecordData(name, data, size))
        return nullptr;
    auto record = std::make_unique<LoadTableBinary>(&archive);
    BinaryReader reader(data, size);
    record->Deserialize(reader);
    return record;
}

// What the record's Serialize writes.
inline std::string Dump(LoadTable const& table)
{
    char* text = nullptr;
    size_t size = 0;
    FILE* stream = open_memstream(&text, &size);
    table.Serialize(stream);
    std::fclose(stream);
    std::string result(text, size);
    std::free(text);
    return result;
}

} // namespace GAME::Test
