/*
 * Builds test data for grid regions: a record database lent to an engine, a small piece mesh, and
 * the byte streams of fixed and random grids. Records are only collected by Add; Install turns
 * them into an archive and hands the engine a pointer to it, so Add calls made after Install don't
 * reach that archive. The three byte builders share no state with the database.
 */
#include "tests/support/GridRecords.h"

#include "core/BinaryWriter.h"
#include "tests/support/CollisionMeshWriter.h"
#include "tests/support/MeshFileWriter.h"
#include "tests/support/RecordingEngine.h"

namespace GAME::Test {

GridRecords::~GridRecords()
{
    // The engine holds a pointer to m_database, a member of this object, so it is cleared here,
    // before the members are destroyed. This means the engine must outlive this object once
    // Install has run.
    if (m_engine != nullptr)
        m_engine->SetDatabaseArchive(nullptr);
}

GridRecords& GridRecords::Add(std::string const& name, std::function<void(ArzRecord&)> const& fill,
                              std::string const& className)
{
    m_records.push_back({name, fill, className});
    return *this;
}

void GridRecords::Install(RecordingEngine& engine)
{
    ArzWriter writer(true);
    for (Record const& record : m_records) {
        ArzRecord& out = writer.AddRecord(record.name).String("Class", {record.className});
        // Calling an empty std::function throws, so a record added without a fill just keeps its
        // "Class" field.
        if (record.fill)
            record.fill(out);
    }
    // The bytes go into a member declared before m_database, so they stay alive until after the
    // archive loaded from them is destroyed.
    m_bytes = writer.Build();
    m_database.Load(m_bytes.data(), static_cast<uint32_t>(m_bytes.size()));
    engine.SetDatabaseArchive(&m_database);
    m_engine = &engine;
}

std::vector<uint8_t> MakeGridPieceMesh(bool portal, bool chokePoint)
{
    std::vector<MeshFileVertex> vertices(4);
    vertices[1].position = Vec3(1, 0, 0);
    vertices[2].position = Vec3(0, 0, 1);
    vertices[3].position = Vec3(1, 0, 1);
    MeshFileFaceSet set;
    set.faceCount = 2;
    MeshFileWriter writer;
    // The two triangles share the diagonal between vertices 1 and 2 and wind the same way, so both
    // halves of the square face the same side.
    writer.Vertices(MeshFileLayout(false), vertices)
        .Faces({{0, 1, 2}, {1, 3, 2}}, {set})
        .Materials({{}})
        .CollisionMesh(MakeCollisionMesh(MakeCollisionMeshStrip(1, 2)));
    if (portal)
        writer.Portals({{{Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0)}}});
    if (chokePoint)
        writer.Text("AttachPoint { name = \"ChokePoint\" parent = \"none\" origin = (0, 0, 2) }");
    return writer.Bytes();
}

std::vector<uint8_t> MakeGridData(std::string const& system, uint32_t x, uint32_t y, uint32_t z,
                                  std::vector<int8_t> const& marks, uint32_t version)
{
    // The lattice has 2n + 1 points along x and z but only y layers: a 2 x 1 x 3 grid takes 5 * 1
    // * 7 = 35 marks for its 6 cells.
    size_t const latticeSize = (2 * size_t(x) + 1) * y * (2 * size_t(z) + 1);
    size_t const cells = size_t(x) * y * z;
    // Sized up front: a large grid written a byte at a time would regrow the
    // buffer on every few bytes.
    BinaryWriter writer(64 + system.size() + latticeSize + cells * 6);
    writer.WriteUInt32(version);
    // Version 1 data has no chunk around it; from version 2 on, everything after the version
    // number sits in chunk 1, which is closed below under the same test.
    if (version >= 2)
        writer.BeginChunk(1);
    writer.WriteString(system);
    writer.WriteUInt32(x);
    writer.WriteUInt32(y);
    writer.WriteUInt32(z);
    // Marks missing at the end stay 0 and surplus ones are dropped, so the block always has the
    // size that the dimensions call for.
    std::vector<uint8_t> lattice(latticeSize, 0);
    for (size_t n = 0; n < latticeSize && n < marks.size(); ++n)
        lattice[n] = static_cast<uint8_t>(marks[n]);
    writer.WriteBytes(lattice.data(), lattice.size());
    // Each cell takes 6 zero bytes from version 3 on and 2 before: 36 or 12 bytes for 6 cells.
    std::vector<uint8_t> const zeros(cells * (version >= 3 ? 6 : 2), 0);
    writer.WriteBytes(zeros.data(), zeros.size());
    if (version >= 2)
        writer.EndChunk();
    return std::vector<uint8_t>(writer.GetBuffer(), writer.GetBuffer() + writer.GetLength());
}

std::vector<uint8_t> MakeRandomGridData(std::string const& system, uint32_t x, uint32_t y, uint32_t z, uint32_t version)
{
    BinaryWriter writer(64);
    writer.WriteUInt32(version);
    writer.WriteString(system);
    writer.WriteUInt32(x);
    writer.WriteUInt32(y);
    writer.WriteUInt32(z);
    return std::vector<uint8_t>(writer.GetBuffer(), writer.GetBuffer() + writer.GetLength());
}

} // namespace GAME::Test
