#pragma once

#include "core/Coords.h"
#include "core/Vec3.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace GAME::Test {

// One bone record: name (at most 31 bytes), its children and its frame
// relative to the parent.
struct MeshFileBone
{
    std::string name;
    uint32_t firstChild = 0;
    uint32_t childCount = 0;
    Coords local;
};

struct MeshFileFaceSet
{
    uint32_t material = 0;
    uint32_t firstFace = 0;
    uint32_t faceCount = 0;
    uint32_t section = 0;
    Vec3 first;
    Vec3 second;
    std::vector<uint32_t> palette;
};

// One material parameter. The value written depends on the type code:
// 0 `integer`, 1 `integer` as a u32, 2 and 7 `text`, 3 and 4 and 8 to 11 the
// first 12, 16, 2, 3, 1 or 4 of `floats` (missing ones as 0); 5, 6 and 12 and
// above nothing.
struct MeshFileParameter
{
    std::string name;
    uint32_t type = 0;
    int32_t integer = 0;
    std::string text;
    std::vector<float> floats;
};

struct MeshFileMaterial
{
    std::string shader;
    std::vector<MeshFileParameter> parameters;
};

struct MeshFileHitBox
{
    std::string name;
    Vec3 half{1, 1, 1};
    Coords frame;
    int32_t bone = -1;
};

struct MeshFilePoint
{
    Vec3 position;
    Vec3 normal;
};

// Vertex element kinds of the static and skinned layouts below.
enum MeshFileElement : uint32_t
{
    MFE_POSITION = 0,
    MFE_NORMAL = 1,
    MFE_TEXCOORD = 4,
    MFE_WEIGHTS = 5,
    MFE_BONES = 6,
    MFE_COLOR = 14,
};

// One vertex written in a layout: position at byte 0, texture coordinates at
// 12, normal at 20, then the optional weights, bone indices and colour in that
// order.
struct MeshFileVertex
{
    Vec3 position;
    float u = 0;
    float v = 0;
    Vec3 normal{0, 1, 0};
    std::array<float, 4> weights{1, 0, 0, 0};
    std::array<uint8_t, 4> bones{0, 0, 0, 0};
    uint32_t color = 0xffffffff;
};

// The element kinds of a layout: position, texture coordinates and normal
// (32 bytes), plus weights and bone indices when skinned, plus a colour.
std::vector<uint32_t> MeshFileLayout(bool skinned, bool color = false);
// Bytes of one vertex of the layout.
uint32_t MeshFileStride(std::vector<uint32_t> const& kinds);

// Builds a mesh file in memory chunk by chunk, in the order the calls come:
// "MSH", version 2, then one chunk per call with its exact payload size.
// Fixtures for the mesh tests, fuzz seeds and benchmarks.
class MeshFileWriter
{
public:
    explicit MeshFileWriter(uint8_t version = 2);

    MeshFileWriter& Description(std::string const& text);
    MeshFileWriter& CollisionMesh(std::vector<uint8_t> const& bytes);
    MeshFileWriter& Text(std::string const& text);
    // The vertices in the layout of `kinds`.
    MeshFileWriter& Vertices(std::vector<uint32_t> const& kinds, std::vector<MeshFileVertex> const& vertices);
    // Element kinds, a stride and vertex bytes exactly as given.
    MeshFileWriter& RawVertices(std::vector<uint32_t> const& kinds, uint32_t stride, uint32_t count,
                                std::vector<uint8_t> const& bytes);
    MeshFileWriter& Faces(std::vector<std::array<uint16_t, 3>> const& faces, std::vector<MeshFileFaceSet> const& sets);
    MeshFileWriter& Bones(std::vector<MeshFileBone> const& bones);
    MeshFileWriter& Materials(std::vector<MeshFileMaterial> const& materials);
    MeshFileWriter& HitBoxes(std::vector<MeshFileHitBox> const& boxes);
    MeshFileWriter& Contours(std::vector<std::vector<MeshFilePoint>> const& contours);
    MeshFileWriter& BoundingBox(Vec3 const& min, Vec3 const& max);
    MeshFileWriter& BlendedFaces(std::vector<std::array<uint16_t, 3>> const& faces);
    MeshFileWriter& Portals(std::vector<std::vector<std::array<Vec3, 3>>> const& portals);
    MeshFileWriter& Sections(std::vector<std::string> const& names);
    MeshFileWriter& PaintableFaces(std::vector<std::array<uint16_t, 3>> const& faces);
    // A chunk of any type with the payload as given.
    MeshFileWriter& Chunk(uint32_t type, std::vector<uint8_t> const& payload);
    // Bytes after the last chunk.
    MeshFileWriter& Raw(std::vector<uint8_t> const& bytes);

    std::vector<uint8_t> const& Bytes() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

// Appends little-endian values to a payload.
class MeshPayload
{
public:
    MeshPayload& U16(uint16_t value);
    MeshPayload& U32(uint32_t value);
    MeshPayload& I32(int32_t value) { return U32(static_cast<uint32_t>(value)); }
    MeshPayload& F32(float value);
    MeshPayload& V3(Vec3 const& v) { return F32(v.x).F32(v.y).F32(v.z); }
    // Axes then origin, 12 floats.
    MeshPayload& Frame(Coords const& frame) { return V3(frame.X).V3(frame.Y).V3(frame.Z).V3(frame.origin); }
    // u32 length, then the bytes.
    MeshPayload& String(std::string const& text);
    // Exactly `size` bytes: the text, then zero bytes.
    MeshPayload& Fixed(std::string const& text, size_t size);
    MeshPayload& Bytes(void const* data, size_t size);

    std::vector<uint8_t> const& Get() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

} // namespace GAME::Test
