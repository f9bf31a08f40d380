// The grid region's stored form: the lattice block and the portal links.

#include "core/BinaryReader.h"
#include "core/BinaryWriter.h"
#include "core/Log.h"
#include "world/GridRegion.h"
#include "world/Portal.h"

namespace GAME {

namespace {

constexpr uint32_t kGridDataVersion = 3;
// Version 1 is a bare lattice block. From version 2 on the data is a run of chunks, each led by an
// id and a byte length, and version 3 adds a variation per cell to the lattice block.
constexpr uint32_t kFirstChunkedVersion = 2;
constexpr uint32_t kFirstVariationVersion = 3;
constexpr uint32_t kLatticeChunk = 1;
constexpr uint32_t kPortalLinkChunk = 2;
// Portal id, connected portal id, connected region id and the cell.
constexpr uint64_t kPortalLinkBytes = 15 * 4;

// The word order belongs to the stored format: WriteIdWords puts out the same four words in the
// same order, so the two must change together.
void ReadIdWords(BinaryReader& reader, UniqueId& id)
{
    id.w0 = reader.ReadUInt32();
    id.w1 = reader.ReadUInt32();
    id.w2 = reader.ReadUInt32();
    id.w3 = reader.ReadUInt32();
}

void WriteIdWords(BinaryWriter& writer, UniqueId const& id)
{
    writer.WriteUInt32(id.w0);
    writer.WriteUInt32(id.w1);
    writer.WriteUInt32(id.w2);
    writer.WriteUInt32(id.w3);
}

} // namespace

// Fails only when the version is absent or not positive. Later trouble is logged, the affected
// data dropped, and the result is still true. A version above 3 is read with the version 3 layout.
bool GridRegion::Load(BinaryReader& reader)
{
    // ReadPortalLinks appends, so the links of an earlier load have to go first.
    m_portalLinks.clear();
    if (reader.GetRemaining() < 4) {
        Log(LOG_WARNING, "GridRegion: grid data ends before its version");
        return false;
    }
    int32_t const version = reader.ReadInt32();
    if (version <= 0) {
        Log(LOG_WARNING, "GridRegion: grid data version %d is refused", static_cast<int>(version));
        return false;
    }
    if (static_cast<uint32_t>(version) < kFirstChunkedVersion) {
        ReadLatticeChunk(reader, false);
    } else {
        while (reader.GetRemaining() >= 8) {
            uint32_t const id = reader.ReadUInt32();
            uint32_t const length = reader.ReadUInt32();
            // The length is tested before a sub-reader is made over those bytes. A chunk that
            // fails ends the loop, but the chunks before it stay in effect.
            if (length > reader.GetRemaining()) {
                Log(LOG_WARNING, "GridRegion: grid data chunk %u runs past the end", id);
                break;
            }
            size_t const start = reader.GetPosition();
            BinaryReader chunk(reader.GetData() + start, length);
            if (id == kLatticeChunk)
                ReadLatticeChunk(chunk, static_cast<uint32_t>(version) >= kFirstVariationVersion);
            else if (id == kPortalLinkChunk)
                ReadPortalLinks(chunk);
            // The step goes by the declared length, not by what was consumed, so an unknown id or
            // an unread tail does not shift the next chunk header.
            reader.SetPosition(start + length);
        }
    }
    // The readers write marks, features and variations straight into the arrays, so the cells are
    // rebuilt here, once all of them are in place.
    UpdateAllCells();
    return true;
}

void GridRegion::ReadLatticeChunk(BinaryReader& reader, bool withVariations)
{
    // A name too long for the data is passed over and the empty name used.
    std::string name;
    reader.ReadString(name);
    // The piece set is replaced before the size is known to be good: a refused grid has the new
    // set but keeps the size it had.
    SetSystem(name);
    if (reader.GetRemaining() < 12) {
        Log(LOG_WARNING, "GridRegion: grid data ends before its size");
        reader.Skip(reader.GetRemaining());
        return;
    }
    uint32_t const x = reader.ReadUInt32();
    uint32_t const y = reader.ReadUInt32();
    uint32_t const z = reader.ReadUInt32();
    // The size is checked against the caps and the bytes that must follow
    // before anything is allocated for it.
    uint64_t const cells = uint64_t(x) * y * z;
    // The lattice has a point on each cell border as well as in each cell. A grid of 2 x 1 x 2
    // cells needs 5 * 1 * 5 = 25 lattice bytes, 8 feature bytes and, with variations, 16 more: 49
    // in all.
    uint64_t const latticeBytes = (2 * uint64_t(x) + 1) * y * (2 * uint64_t(z) + 1);
    uint64_t const needed = latticeBytes + cells * 2 + (withVariations ? cells * 4 : 0);
    // The axis caps decide first because the products of three 32-bit sizes can wrap around; with
    // every axis within 4096 they fit 64 bits easily.
    if (x > uint32_t(kMaxCellsPerAxis) || y > uint32_t(kMaxCellsPerAxis) || z > uint32_t(kMaxCellsPerAxis) ||
        cells > uint64_t(kMaxCells) || needed > reader.GetRemaining()) {
        Log(LOG_WARNING, "GridRegion: a grid of %u x %u x %u cells is refused; its data holds %zu of %llu bytes", x, y,
            z, reader.GetRemaining(), static_cast<unsigned long long>(needed));
        reader.Skip(reader.GetRemaining());
        return;
    }
    // Has to precede the reads: the loops take their bounds from the new sizes, and the last one
    // writes through the cell pointers. Their nesting, x outermost and z innermost, is the file
    // order that Save repeats.
    Resize(static_cast<int>(x), static_cast<int>(y), static_cast<int>(z));
    for (int i = 0; i < m_lattice.GetSizeX(); ++i)
        for (int j = 0; j < m_sizeY; ++j)
            for (int k = 0; k < m_lattice.GetSizeZ(); ++k)
                m_lattice(i, j, k) = static_cast<int8_t>(reader.ReadByte());
    for (int i = 0; i < m_sizeX; ++i) {
        for (int j = 0; j < m_sizeY; ++j) {
            for (int k = 0; k < m_sizeZ; ++k) {
                FeatureCell& feature = m_features(i, j, k);
                feature.feature = static_cast<int8_t>(reader.ReadByte());
                feature.rotation = static_cast<int8_t>(reader.ReadByte());
            }
        }
    }
    if (!withVariations)
        return;
    for (int i = 0; i < m_sizeX; ++i)
        for (int j = 0; j < m_sizeY; ++j)
            for (int k = 0; k < m_sizeZ; ++k)
                m_cells(i, j, k)->variation = reader.ReadInt32();
}

void GridRegion::ReadPortalLinks(BinaryReader& reader)
{
    uint32_t count = reader.ReadUInt32();
    // A count too large for the chunk is cut to the whole records present: with 130 bytes left,
    // 130 / 60 gives 2 links.
    if (!reader.HasRecords(count, kPortalLinkBytes)) {
        Log(LOG_WARNING, "GridRegion: %u portal links do not fit their chunk", count);
        count = static_cast<uint32_t>(reader.GetRemaining() / kPortalLinkBytes);
    }
    for (uint32_t n = 0; n < count; ++n) {
        PortalLink link;
        ReadIdWords(reader, link.portalId);
        ReadIdWords(reader, link.connectedPortalId);
        link.connectedRegionId.Read(reader);
        link.x = reader.ReadInt32();
        link.y = reader.ReadInt32();
        link.z = reader.ReadInt32();
        m_portalLinks.push_back(link);
    }
}

// Writes the version 3 layout whatever version was loaded.
void GridRegion::Save(BinaryWriter& writer)
{
    writer.WriteUInt32(kGridDataVersion);
    writer.BeginChunk(kLatticeChunk);
    writer.WriteString(m_systemFileName);
    writer.WriteUInt32(static_cast<uint32_t>(m_sizeX));
    writer.WriteUInt32(static_cast<uint32_t>(m_sizeY));
    writer.WriteUInt32(static_cast<uint32_t>(m_sizeZ));
    // Each block is gathered in file order and written at once, so that a
    // large grid does not grow the writer a few bytes at a time.
    mem::vector<uint8_t> block;
    // The lattice is the longest of the three blocks that share this buffer: (2X + 1)(2Z + 1)
    // exceeds the 4XZ variation bytes of a floor.
    block.reserve(m_lattice.GetData().size());
    for (int i = 0; i < m_lattice.GetSizeX(); ++i)
        for (int j = 0; j < m_sizeY; ++j)
            for (int k = 0; k < m_lattice.GetSizeZ(); ++k)
                block.push_back(static_cast<uint8_t>(m_lattice(i, j, k)));
    writer.WriteBytes(block.data(), block.size());
    block.clear();
    mem::vector<PortalLink> links;
    for (int i = 0; i < m_sizeX; ++i) {
        for (int j = 0; j < m_sizeY; ++j) {
            for (int k = 0; k < m_sizeZ; ++k) {
                block.push_back(static_cast<uint8_t>(m_features(i, j, k).feature));
                block.push_back(static_cast<uint8_t>(m_features(i, j, k).rotation));
                // Links are taken from the portals that the cells hold now, not from the list that
                // Load filled.
                if (Portal const* portal = m_cells(i, j, k)->portal) {
                    links.push_back(PortalLink{portal->GetId(), portal->GetConnectedPortalId(),
                                               portal->GetConnectedRegionId(), i, j, k});
                }
            }
        }
    }
    writer.WriteBytes(block.data(), block.size());
    block.clear();
    for (int i = 0; i < m_sizeX; ++i) {
        for (int j = 0; j < m_sizeY; ++j) {
            for (int k = 0; k < m_sizeZ; ++k) {
                auto const variation = static_cast<uint32_t>(m_cells(i, j, k)->variation);
                // Lowest byte first: a variation of 258 is stored as 2, 1, 0, 0.
                for (int shift = 0; shift < 32; shift += 8)
                    block.push_back(static_cast<uint8_t>(variation >> shift));
            }
        }
    }
    writer.WriteBytes(block.data(), block.size());
    writer.EndChunk();
    // A grid without portals gets no link chunk, which Load accepts.
    if (links.empty())
        return;
    writer.BeginChunk(kPortalLinkChunk);
    writer.WriteUInt32(static_cast<uint32_t>(links.size()));
    for (PortalLink const& link : links) {
        WriteIdWords(writer, link.portalId);
        WriteIdWords(writer, link.connectedPortalId);
        link.connectedRegionId.Write(writer);
        writer.WriteInt32(link.x);
        writer.WriteInt32(link.y);
        writer.WriteInt32(link.z);
    }
    writer.EndChunk();
}

// Gives the stored ids to the portals, so it needs the cells that Load has rebuilt. The list
// itself is kept.
void GridRegion::PostLoad()
{
    for (PortalLink const& link : m_portalLinks) {
        Cell const* cell = GetCell(link.x, link.y, link.z);
        // A link may name a cell outside the grid or one whose piece has no portal; it is passed
        // over.
        if (cell == nullptr || cell->portal == nullptr)
            continue;
        cell->portal->SetId(link.portalId);
        cell->portal->SetConnectedRegionId(link.connectedRegionId);
        cell->portal->SetConnectedPortalId(link.connectedPortalId);
    }
}

} // namespace GAME
