/*
 * Produces navigation meshes and the binary records around them, from whole pathing blobs down to
 * single tile layers. MakeTileCacheLayer output is meant to be nested in the tiles given to
 * MakePathingData. Counts, versions and sizes are mostly taken from the caller unchecked, so a
 * test can build inconsistent records as easily as valid ones.
 */
#include "tests/support/PathingWriters.h"

#include "core/BinaryWriter.h"
#include "tests/support/WrittenBytes.h"

namespace GAME::Test {

namespace {
// Prefixes the bytes with their u32 length; an empty buffer becomes just a zero.
void WriteSized(BinaryWriter& writer, std::vector<uint8_t> const& bytes)
{
    writer.WriteUInt32(static_cast<uint32_t>(bytes.size()));
    writer.WriteBytes(bytes.data(), bytes.size());
}
} // namespace

NavMesh MakeNavQuad(Vec3 const& corner, float sizeX, float sizeZ, uint8_t face)
{
    NavMesh mesh;
    Vec3* const vertices = new Vec3[4]{corner, corner + Vec3(sizeX, 0.0f, 0.0f), corner + Vec3(sizeX, 0.0f, sizeZ),
                                       corner + Vec3(0.0f, 0.0f, sizeZ)};
    mesh.SetVertexData(vertices, 4, true);
    // The corners run around the rectangle, and this index order makes both normals point to +y.
    // Reversing it would turn the floor face down.
    mesh.SetIndexData(new int[6]{0, 3, 2, 2, 1, 0}, 6, true);
    mesh.SetFaceData(new uint8_t[2]{face, face}, 2, true);
    return mesh;
}

std::vector<uint8_t> MakePathingGridRecord(PathingGridRecord const& record)
{
    BinaryWriter writer(size_t{256});
    writer.WriteUInt32(record.version);
    writer.WriteUInt32(record.sizeX);
    writer.WriteUInt32(record.sizeY);
    writer.WriteUInt32(record.sizeZ);
    writer.WriteUInt32(record.count);
    // The cells have no length prefix, unlike the token and buffers below, so a reader has to
    // derive their extent from other fields.
    writer.WriteBytes(record.cells.data(), record.cells.size());
    writer.WriteUInt32(0);
    writer.WriteUInt32(7);
    WriteSized(writer, record.token);
    for (auto const& path : record.paths)
        WriteSized(writer, path);
    for (auto const& collision : record.collisions)
        WriteSized(writer, collision);
    return WrittenBytes(writer);
}

std::vector<uint8_t> MakeTileCacheLayer(TileCacheLayerDesc const& desc)
{
    BinaryWriter writer(size_t{256});
    writer.WriteUInt32(desc.magic);
    writer.WriteUInt32(desc.version);
    writer.WriteInt32(desc.tileX);
    writer.WriteInt32(desc.tileZ);
    writer.WriteInt32(desc.layer);
    for (float bound : {0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f})
        writer.WriteFloat(bound);
    writer.WriteUInt16(0);
    writer.WriteUInt16(desc.cellHeight);
    // Width and height come first, then the first and last cell on each axis and two padding
    // bytes. A 2 by 2 layer gives 2, 2, 0, 1, 0, 1, 0, 0; a zero size keeps its last cell at 0
    // instead of wrapping to 255.
    uint8_t const dims[8] = {desc.width, desc.height,
                             0,          static_cast<uint8_t>(desc.width > 0 ? desc.width - 1 : 0),
                             0,          static_cast<uint8_t>(desc.height > 0 ? desc.height - 1 : 0),
                             0,          0};
    writer.WriteBytes(dims, sizeof(dims));
    size_t const cells = size_t{desc.width} * desc.height;
    // Three planes follow one another. For 2 by 2 cells that is 12 bytes: four heights, four
    // areas, four zero connections.
    std::vector<uint8_t> planes(cells * 3, 0);
    for (size_t i = 0; i < cells; ++i) {
        planes[i] = desc.cellHeight;
        planes[cells + i] = desc.area;
    }
    // The override cuts or zero-pads the planes while the header keeps its dimensions: 5 leaves
    // four heights and one area.
    if (desc.cellBytes >= 0)
        planes.resize(static_cast<size_t>(desc.cellBytes), 0);
    writer.WriteBytes(planes.data(), planes.size());
    return WrittenBytes(writer);
}

std::vector<uint8_t> MakePathingData(PathingDataBlob const& blob)
{
    BinaryWriter writer(size_t{256});
    writer.WriteUInt32(blob.magic);
    writer.WriteUInt32(blob.version);
    writer.WriteInt32(blob.minTileX);
    writer.WriteInt32(blob.minTileZ);
    writer.WriteInt32(blob.maxTileX);
    writer.WriteInt32(blob.maxTileZ);
    for (auto const& tile : blob.tiles) {
        size_t size = 0;
        for (auto const& layer : tile)
            size += 4 + layer.size();
        writer.WriteUInt32(static_cast<uint32_t>(size));
        for (auto const& layer : tile)
            WriteSized(writer, layer);
    }
    return WrittenBytes(writer);
}

} // namespace GAME::Test
