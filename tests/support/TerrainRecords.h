#pragma once

#include "resources/DatabaseArchive.h"

#include <cstdint>
#include <string>
#include <vector>

namespace GAME::Test {

class RecordingEngine;

// A database of terrain type records for terrain tests, lent to the engine
// while the object lives:
// "records/terrain/grass.dbr" (surface "Grass", no clutter),
// "records/terrain/dirt.dbr" (surface "Dirt"),
// "records/terrain/stone.dbr" (surface "Stone"),
// "records/terrain/sand.dbr" (surface "Sand"),
// "records/terrain/plain.dbr" (an Object, not a terrain type),
// plus what the test adds with AddType before Install.
class TerrainRecords
{
public:
    struct Field
    {
        enum Kind
        {
            TEXT,
            INTS,
            FLAG,
            FLOATS,
        };
        std::string name;
        std::string text;
        std::vector<int32_t> ints;
        Kind kind = TEXT;
        std::vector<float> floats = {};
    };

    TerrainRecords();
    ~TerrainRecords();
    TerrainRecords(TerrainRecords const&) = delete;
    TerrainRecords& operator=(TerrainRecords const&) = delete;

    // A TerrainType record with string, int-array, float-array and bool fields.
    TerrainRecords& AddType(std::string const& name, std::vector<Field> const& fields);
    // A record of another class, such as an actor standing on the terrain.
    TerrainRecords& AddRecord(std::string const& name, std::string const& className, std::vector<Field> const& fields);
    // Builds the database and lends it to the engine until this goes.
    void Install(RecordingEngine& engine);

    static Field Text(std::string const& name, std::string const& value) { return {name, value, {}, Field::TEXT}; }
    static Field Ints(std::string const& name, std::vector<int32_t> values)
    {
        return {name, "", std::move(values), Field::INTS};
    }
    static Field Flag(std::string const& name, bool value) { return {name, "", {value ? 1 : 0}, Field::FLAG}; }
    static Field Floats(std::string const& name, std::vector<float> values)
    {
        Field field{name, "", {}, Field::FLOATS};
        field.floats = std::move(values);
        return field;
    }

private:
    struct Record
    {
        std::string name;
        std::vector<Field> fields;
        std::string className = "TerrainType";
    };
    std::vector<Record> m_records;
    std::vector<uint8_t> m_bytes;
    DatabaseArchive m_database;
    RecordingEngine* m_engine = nullptr;
};

} // namespace GAME::Test
