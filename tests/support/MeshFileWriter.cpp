/*
 * Turns mesh records into the bytes of a chunked file. The record methods first fill a
 * MeshPayload, so that its size is known, and then pass it to Chunk, which writes the type and
 * size ahead of it and appends both to the file's bytes. Counts come from the vectors passed in,
 * while indices, strides and type codes are written unchecked, so a test can also produce
 * inconsistent files. The chunks follow in the order of the calls, and returning the writer lets
 * those calls be chained.
 */
#include "tests/support/MeshFileWriter.h"

#include <algorithm>
#include <cstring>

namespace GAME::Test {

namespace {

// Bytes that one element of this kind takes in a vertex. Kinds without a case count as 8, which is
// how MFE_TEXCOORD (4) gets room for its two floats. The cases in Vertices must write exactly this
// many bytes, or the stride no longer matches the data.
uint32_t ElementSize(uint32_t kind)
{
    switch (kind) {
    case 0:
    case 1:
    case 2:
    case 3:
        return 12;
    case 5:
        return 16;
    case 6:
    case 14:
        return 4;
    default:
        return 8;
    }
}

// Number of floats stored for a material parameter of this type. It is 0 for types without float
// values, and Materials then writes just their name and type code.
uint32_t FloatCount(uint32_t type)
{
    switch (type) {
    case 3:
        return 12;
    case 4:
        return 16;
    case 8:
        return 2;
    case 9:
        return 3;
    case 10:
        return 1;
    case 11:
        return 4;
    default:
        return 0;
    }
}

// Writes 6 bytes per face and no count. The callers write the count themselves, because Faces puts
// the number of sets between it and the triangles.
void AppendTriangles(MeshPayload& payload, std::vector<std::array<uint16_t, 3>> const& faces)
{
    for (auto const& face : faces)
        payload.U16(face[0]).U16(face[1]).U16(face[2]);
}

} // namespace

// The order here is the order of the bytes in each vertex. Skinned with colour gives {0, 4, 1, 5,
// 6, 14} and a stride of 12 + 8 + 12 + 16 + 4 + 4 = 56.
std::vector<uint32_t> MeshFileLayout(bool skinned, bool color)
{
    std::vector<uint32_t> kinds{MFE_POSITION, MFE_TEXCOORD, MFE_NORMAL};
    if (skinned) {
        kinds.push_back(MFE_WEIGHTS);
        kinds.push_back(MFE_BONES);
    }
    if (color)
        kinds.push_back(MFE_COLOR);
    return kinds;
}

uint32_t MeshFileStride(std::vector<uint32_t> const& kinds)
{
    uint32_t stride = 0;
    for (uint32_t kind : kinds)
        stride += ElementSize(kind);
    return stride;
}

// Copies the value as it lies in memory, as U32 and F32 do, so the output is little-endian only on
// a little-endian host.
MeshPayload& MeshPayload::U16(uint16_t value)
{
    return Bytes(&value, sizeof(value));
}

MeshPayload& MeshPayload::U32(uint32_t value)
{
    return Bytes(&value, sizeof(value));
}

MeshPayload& MeshPayload::F32(float value)
{
    return Bytes(&value, sizeof(value));
}

MeshPayload& MeshPayload::String(std::string const& text)
{
    U32(static_cast<uint32_t>(text.size()));
    return Bytes(text.data(), text.size());
}

// Text longer than the field is cut and gets no closing zero: in 32 bytes, a name of 31 still ends
// in one and a name of 32 does not.
MeshPayload& MeshPayload::Fixed(std::string const& text, size_t size)
{
    std::vector<uint8_t> field(size, 0);
    std::memcpy(field.data(), text.data(), std::min(text.size(), size));
    return Bytes(field.data(), field.size());
}

MeshPayload& MeshPayload::Bytes(void const* data, size_t size)
{
    auto const* bytes = static_cast<uint8_t const*>(data);
    m_bytes.insert(m_bytes.end(), bytes, bytes + size);
    return *this;
}

MeshFileWriter::MeshFileWriter(uint8_t version) : m_bytes{'M', 'S', 'H', version} {}

// The size field counts the payload without the 8 header bytes, so an empty payload still adds 8
// bytes to the file.
MeshFileWriter& MeshFileWriter::Chunk(uint32_t type, std::vector<uint8_t> const& payload)
{
    MeshPayload header;
    header.U32(type).U32(static_cast<uint32_t>(payload.size()));
    m_bytes.insert(m_bytes.end(), header.Get().begin(), header.Get().end());
    m_bytes.insert(m_bytes.end(), payload.begin(), payload.end());
    return *this;
}

MeshFileWriter& MeshFileWriter::Raw(std::vector<uint8_t> const& bytes)
{
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    return *this;
}

MeshFileWriter& MeshFileWriter::Description(std::string const& text)
{
    return Chunk(0, MeshPayload().String(text).Get());
}

MeshFileWriter& MeshFileWriter::CollisionMesh(std::vector<uint8_t> const& bytes)
{
    return Chunk(2, bytes);
}

// The chunk size is the text's only length here. "abc" makes a payload of 3 bytes, against 7 in
// Description, which puts a u32 length first.
MeshFileWriter& MeshFileWriter::Text(std::string const& text)
{
    return Chunk(3, std::vector<uint8_t>(text.begin(), text.end()));
}

// Interleaves the data: all elements of one vertex, in the order of `kinds`, come before the next
// vertex. The data is therefore exactly stride times vertex count bytes long.
MeshFileWriter& MeshFileWriter::Vertices(std::vector<uint32_t> const& kinds,
                                         std::vector<MeshFileVertex> const& vertices)
{
    MeshPayload data;
    for (MeshFileVertex const& v : vertices) {
        for (uint32_t kind : kinds) {
            switch (kind) {
            case MFE_POSITION:
                data.V3(v.position);
                break;
            case MFE_NORMAL:
                data.V3(v.normal);
                break;
            case MFE_WEIGHTS:
                for (float w : v.weights)
                    data.F32(w);
                break;
            case MFE_BONES:
                data.Bytes(v.bones.data(), 4);
                break;
            case MFE_COLOR:
                data.U32(v.color);
                break;
            case MFE_TEXCOORD:
                data.F32(v.u).F32(v.v);
                break;
            default:
                // MeshFileVertex has no field for these kinds, so zeros fill their place and keep
                // the later elements at the right offset; kind 2, for example, adds 12 zero bytes.
                data.Bytes(std::vector<uint8_t>(ElementSize(kind), 0).data(), ElementSize(kind));
                break;
            }
        }
    }
    return RawVertices(kinds, MeshFileStride(kinds), static_cast<uint32_t>(vertices.size()), data.Get());
}

// Neither the stride nor the count is compared with the kinds or the length of `bytes`, so callers
// can write values that disagree.
MeshFileWriter& MeshFileWriter::RawVertices(std::vector<uint32_t> const& kinds, uint32_t stride, uint32_t count,
                                            std::vector<uint8_t> const& bytes)
{
    MeshPayload payload;
    payload.U32(static_cast<uint32_t>(kinds.size())).U32(stride).U32(count);
    for (uint32_t kind : kinds)
        payload.U32(kind);
    payload.Bytes(bytes.data(), bytes.size());
    return Chunk(4, payload.Get());
}

MeshFileWriter& MeshFileWriter::Faces(std::vector<std::array<uint16_t, 3>> const& faces,
                                      std::vector<MeshFileFaceSet> const& sets)
{
    MeshPayload payload;
    payload.U32(static_cast<uint32_t>(faces.size())).U32(static_cast<uint32_t>(sets.size()));
    AppendTriangles(payload, faces);
    for (MeshFileFaceSet const& set : sets) {
        // A set takes 44 bytes plus 4 per palette entry, so a palette of two bones makes it 52.
        // Its size varies, and a reader has to walk the sets in order.
        payload.U32(set.material).U32(set.firstFace).U32(set.faceCount).U32(set.section);
        payload.V3(set.first).V3(set.second).U32(static_cast<uint32_t>(set.palette.size()));
        for (uint32_t bone : set.palette)
            payload.U32(bone);
    }
    return Chunk(5, payload.Get());
}

MeshFileWriter& MeshFileWriter::Bones(std::vector<MeshFileBone> const& bones)
{
    MeshPayload payload;
    payload.U32(static_cast<uint32_t>(bones.size()));
    for (MeshFileBone const& bone : bones)
        payload.Fixed(bone.name, 32).U32(bone.firstChild).U32(bone.childCount).Frame(bone.local);
    return Chunk(6, payload.Get());
}

MeshFileWriter& MeshFileWriter::Materials(std::vector<MeshFileMaterial> const& materials)
{
    MeshPayload payload;
    payload.U32(static_cast<uint32_t>(materials.size()));
    for (MeshFileMaterial const& material : materials) {
        payload.String(material.shader).U32(static_cast<uint32_t>(material.parameters.size()));
        for (MeshFileParameter const& parameter : material.parameters) {
            payload.String(parameter.name).U32(parameter.type);
            if (parameter.type == 0 || parameter.type == 1) {
                payload.I32(parameter.integer);
            } else if (parameter.type == 2 || parameter.type == 7) {
                payload.String(parameter.text);
            } else {
                for (uint32_t i = 0; i < FloatCount(parameter.type); ++i)
                    payload.F32(i < parameter.floats.size() ? parameter.floats[i] : 0.0f);
            }
        }
    }
    return Chunk(7, payload.Get());
}

// Each box takes 32 + 12 + 48 + 4 = 96 bytes. The default bone of -1 is stored as 0xffffffff.
MeshFileWriter& MeshFileWriter::HitBoxes(std::vector<MeshFileHitBox> const& boxes)
{
    MeshPayload payload;
    payload.U32(static_cast<uint32_t>(boxes.size()));
    for (MeshFileHitBox const& box : boxes)
        payload.Fixed(box.name, 32).V3(box.half).Frame(box.frame).I32(box.bone);
    return Chunk(8, payload.Get());
}

MeshFileWriter& MeshFileWriter::Contours(std::vector<std::vector<MeshFilePoint>> const& contours)
{
    MeshPayload payload;
    payload.U32(static_cast<uint32_t>(contours.size()));
    for (auto const& contour : contours) {
        // An empty contour still writes its count of 0, which keeps the number of contours true.
        payload.U32(static_cast<uint32_t>(contour.size()));
        for (MeshFilePoint const& point : contour)
            payload.V3(point.position).V3(point.normal);
    }
    return Chunk(9, payload.Get());
}

MeshFileWriter& MeshFileWriter::BoundingBox(Vec3 const& min, Vec3 const& max)
{
    return Chunk(10, MeshPayload().V3(min).V3(max).Get());
}

// The payload has the same form as in PaintableFaces, and only the chunk type tells them apart.
// Two faces take 4 + 12 = 16 bytes.
MeshFileWriter& MeshFileWriter::BlendedFaces(std::vector<std::array<uint16_t, 3>> const& faces)
{
    MeshPayload payload;
    payload.U32(static_cast<uint32_t>(faces.size()));
    AppendTriangles(payload, faces);
    return Chunk(11, payload.Get());
}

MeshFileWriter& MeshFileWriter::Portals(std::vector<std::vector<std::array<Vec3, 3>>> const& portals)
{
    MeshPayload payload;
    payload.U32(static_cast<uint32_t>(portals.size()));
    for (auto const& portal : portals) {
        payload.U32(static_cast<uint32_t>(portal.size()));
        for (auto const& entry : portal)
            payload.V3(entry[0]).V3(entry[1]).V3(entry[2]);
    }
    return Chunk(12, payload.Get());
}

MeshFileWriter& MeshFileWriter::Sections(std::vector<std::string> const& names)
{
    MeshPayload payload;
    payload.U32(static_cast<uint32_t>(names.size()));
    for (std::string const& name : names)
        payload.String(name);
    return Chunk(13, payload.Get());
}

MeshFileWriter& MeshFileWriter::PaintableFaces(std::vector<std::array<uint16_t, 3>> const& faces)
{
    MeshPayload payload;
    payload.U32(static_cast<uint32_t>(faces.size()));
    AppendTriangles(payload, faces);
    return Chunk(14, payload.Get());
}

} // namespace GAME::Test
