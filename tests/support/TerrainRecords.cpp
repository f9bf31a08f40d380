/*
 * Collects record descriptions and builds them into one in-memory database that is lent to an
 * engine. The constructor adds four ground types, a test may add more, and Install turns the whole
 * list into bytes; a record added later is not in the database already built. The destructor takes
 * the database away from the engine, so the engine must outlive this object.
 */
#include "tests/support/TerrainRecords.h"

#include "tests/support/ArzWriter.h"
#include "tests/support/RecordingEngine.h"

namespace GAME::Test {

TerrainRecords::TerrainRecords()
{
    AddType("records/terrain/grass.dbr", {Text("surfaceType", "Grass")});
    AddType("records/terrain/dirt.dbr", {Text("surfaceType", "Dirt")});
    AddType("records/terrain/stone.dbr", {Text("surfaceType", "Stone")});
    AddType("records/terrain/sand.dbr", {Text("surfaceType", "Sand")});
}

TerrainRecords::~TerrainRecords()
{
    // The pointer is null until Install has run.
    if (m_engine != nullptr)
        m_engine->SetDatabaseArchive(nullptr);
}

TerrainRecords& TerrainRecords::AddType(std::string const& name, std::vector<Field> const& fields)
{
    // The class name is left out, so the record gets its default, "TerrainType".
    m_records.push_back({name, fields});
    return *this;
}

TerrainRecords& TerrainRecords::AddRecord(std::string const& name, std::string const& className,
                                          std::vector<Field> const& fields)
{
    m_records.push_back({name, fields, className});
    return *this;
}

void TerrainRecords::Install(RecordingEngine& engine)
{
    ArzWriter writer(true);
    for (Record const& record : m_records) {
        ArzRecord& out = writer.AddRecord(record.name).String("Class", {record.className});
        // A FLAG field is read from ints[0], so one built without Flag() needs an entry there.
        for (Field const& field : record.fields) {
            if (field.kind == Field::INTS)
                out.Int(field.name, field.ints);
            else if (field.kind == Field::FLOATS)
                out.Float(field.name, field.floats);
            else if (field.kind == Field::FLAG)
                out.Bool(field.name, {field.ints[0] != 0});
            else
                out.String(field.name, {field.text});
        }
    }
    writer.AddRecord("records/terrain/plain.dbr").String("Class", {"Object"});
    m_bytes = writer.Build();
    m_database.Load(m_bytes.data(), static_cast<uint32_t>(m_bytes.size()));
    engine.SetDatabaseArchive(&m_database);
    m_engine = &engine;
}

} // namespace GAME::Test
