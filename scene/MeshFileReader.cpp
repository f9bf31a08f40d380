/*
 * Fills a GraphicsMesh from the bytes of a mesh file: a four-byte header, then chunks that each
 * start with a type and a size. Read walks the chunks, ReadChunk picks a reader by type, and
 * Finish completes and checks the mesh after the last one. ReadVertices leaves the stride and bone
 * offsets for Finish, and ReadBones sets the bone count that ReadVertices and ReadFaces test, so
 * the order of chunks in the file matters. Bad data ends the load as not initialized, while a
 * buffer that could not be made only turns the result partial.
 */
#include "scene/MeshFileReader.h"

#include "core/BinaryReader.h"
#include "core/Log.h"
#include "graphics/RenderBuffers.h"
#include "graphics/RenderDevice.h"
#include "graphics/RenderVertexDeclaration.h"
#include "physics/PhysicsEngine2.h"
#include "physics/PhysicsMeshBase.h"
#include "physics/PhysicsMeshCache.h"
#include "scene/MeshTextBlock.h"

#include <algorithm>
#include <cstring>

namespace GAME {

namespace {

enum ChunkType : uint32_t
{
    CHUNK_DESCRIPTION = 0,
    CHUNK_UNUSED = 1,
    CHUNK_COLLISION_MESH = 2,
    CHUNK_TEXT = 3,
    CHUNK_VERTICES = 4,
    CHUNK_FACES = 5,
    CHUNK_BONES = 6,
    CHUNK_MATERIALS = 7,
    CHUNK_HIT_BOXES = 8,
    CHUNK_CONTOURS = 9,
    CHUNK_BOUNDING_BOX = 10,
    CHUNK_BLENDED_FACES = 11,
    CHUNK_PORTALS = 12,
    CHUNK_SECTIONS = 13,
    CHUNK_PAINTABLE_FACES = 14,
};

// Record sizes in the file, checked against the bytes left before a list is sized. A bone is a
// 32-byte name, two integers and a 48-byte frame, 88 in all; a hit box is 32 + 12 + 48 + 4 = 96.
constexpr uint32_t kBoneRecordBytes = 88;
constexpr uint32_t kHitBoxRecordBytes = 96;
constexpr uint32_t kContourPointBytes = 24;
constexpr uint32_t kPortalEntryBytes = 36;
constexpr uint32_t kNameFieldBytes = 32;
// The part of a face set that does not vary: four integers (16), two vectors (24) and the
// palette's length (4).
constexpr uint32_t kFaceSetFixedBytes = 44;
constexpr uint32_t kMaxElementKind = 14;
// ReadVertices copies this many raw bytes from each vertex, so the layout of LocalVertex has to
// match the start of a vertex in the file.
constexpr uint32_t kLocalVertexBytes = sizeof(GraphicsMesh::LocalVertex);

// Records to reserve for a count read from the file: no more than the chunk
// could hold.
size_t Capacity(BinaryReader const& chunk, uint32_t count, size_t minimumSize)
{
    // A count of 1000000 with 440 bytes left and 44 bytes a record reserves 10, so a wrong count
    // cannot cause a huge allocation.
    return std::min<size_t>(count, chunk.GetRemaining() / minimumSize);
}

// The data type code and size of an element kind (0 to 14).
struct ElementType
{
    uint32_t type;
    uint32_t size;
};

ElementType GetElementType(uint32_t kind)
{
    // Kinds 4 and 7 to 13 take the default. ReadVertices refuses anything above 14 before it calls
    // this.
    switch (kind) {
    case 0:
    case 1:
    case 2:
    case 3:
        return {RVT_FLOAT3, 12};
    case 5:
        return {RVT_FLOAT4, 16};
    case 6:
    case 14:
        return {RVT_COLOR, 4};
    default:
        return {RVT_FLOAT2, 8};
    }
}

std::string ReadNameField(BinaryReader& chunk)
{
    char field[kNameFieldBytes] = {};
    chunk.ReadBytes(field, sizeof(field));
    // strnlen stops at the end of the field, so a name that fills all 32 bytes needs no
    // terminator.
    return std::string(field, strnlen(field, sizeof(field)));
}

// Reads 48 bytes, the three axes and then the origin. The axes are kept as stored; ReadHitBoxes
// normalizes them itself.
Coords ReadFrame(BinaryReader& chunk)
{
    Coords frame;
    chunk.ReadVec3(frame.X);
    chunk.ReadVec3(frame.Y);
    chunk.ReadVec3(frame.Z);
    chunk.ReadVec3(frame.origin);
    return frame;
}

} // namespace

MeshFileReader::MeshFileReader(GraphicsMesh& mesh, std::string const& fileName, RenderDevice* device)
    : m_mesh(mesh), m_fileName(fileName), m_device(device)
{}

Resource::InitResult MeshFileReader::Read(uint8_t const* bytes, size_t length)
{
    // The length is tested first so that the comparison and bytes[3] stay inside the input.
    if (length < 4 || std::memcmp(bytes, "MSH", 3) != 0 || bytes[3] != 2)
        return Resource::INIT_NOT_INITIALIZED;

    bool partial = false;
    size_t position = 4;
    while (position < length) {
        BinaryReader header(bytes + position, length - position);
        if (header.GetRemaining() < 8)
            return Resource::INIT_NOT_INITIALIZED;
        uint32_t const type = header.ReadUInt32();
        uint32_t const size = header.ReadUInt32();
        // The 8 header bytes are already consumed here, so the size is compared with the payload
        // bytes alone.
        if (size > header.GetRemaining())
            return Resource::INIT_NOT_INITIALIZED;
        size_t const payload = position + 8;
        // The chunk's reader covers only its own payload, so a bad count inside it cannot reach
        // into the next chunk.
        BinaryReader chunk(bytes + payload, size);
        ChunkResult const result = ReadChunk(type, chunk);
        // The overrun test also covers readers that return success without checking their last
        // reads.
        if (result == ChunkResult::Failed || chunk.HasOverrun())
            return Resource::INIT_NOT_INITIALIZED;
        // Once set, this stays set: later chunks are still read, but the load can no longer count
        // as a full success.
        partial = partial || result == ChunkResult::BufferMissing;
        // For these types the next header is looked for where the reader stopped, not where the
        // stated size ends. With a payload at 12 and a size of 100 of which 60 were read, the next
        // chunk starts at 72, not 112. Their readers must therefore consume exactly their data.
        // The other types leave the reader where it was and are stepped over by size.
        bool const stopsWhereRead =
            type == CHUNK_DESCRIPTION || (type >= CHUNK_VERTICES && type <= CHUNK_PAINTABLE_FACES);
        position = payload + (stopsWhereRead ? chunk.GetPosition() : size);
    }
    if (!Finish())
        return Resource::INIT_NOT_INITIALIZED;
    return partial ? Resource::INIT_PARTIAL : Resource::INIT_SUCCESS;
}

MeshFileReader::ChunkResult MeshFileReader::ReadChunk(uint32_t type, BinaryReader& chunk)
{
    // Readers that create no buffers return a bool, which can only mean read or failed; the others
    // can also report a missing buffer.
    auto status = [](bool ok) { return ok ? ChunkResult::Ok : ChunkResult::Failed; };
    switch (type) {
    case CHUNK_DESCRIPTION:
        return status(ReadDescription(chunk));
    case CHUNK_COLLISION_MESH:
        return status(ReadCollisionMesh(chunk));
    case CHUNK_TEXT:
        return status(ReadText(chunk));
    case CHUNK_VERTICES:
        return ReadVertices(chunk);
    case CHUNK_FACES:
        return ReadFaces(chunk);
    case CHUNK_BONES:
        return status(ReadBones(chunk));
    case CHUNK_MATERIALS:
        return status(ReadMaterials(chunk));
    case CHUNK_HIT_BOXES:
        return status(ReadHitBoxes(chunk));
    case CHUNK_CONTOURS:
        return status(ReadContours(chunk));
    case CHUNK_BOUNDING_BOX:
        return status(ReadBoundingBox(chunk));
    case CHUNK_BLENDED_FACES:
        return ReadFaceList(chunk, m_mesh.m_blendedFaces);
    case CHUNK_PORTALS:
        return status(ReadPortals(chunk));
    case CHUNK_SECTIONS:
        return status(ReadSections(chunk));
    case CHUNK_PAINTABLE_FACES:
        return ReadFaceList(chunk, m_mesh.m_paintableFaces);
    default:
        // Unused and unknown chunks are skipped by their size.
        return ChunkResult::Ok;
    }
}

bool MeshFileReader::ReadDescription(BinaryReader& chunk)
{
    chunk.ReadString(m_mesh.m_mifData.description);
    return !chunk.HasOverrun();
}

bool MeshFileReader::ReadCollisionMesh(BinaryReader& chunk)
{
    // Every load of one file shares the cached collision mesh.
    PhysicsMeshCache* cache = PhysicsMeshCache::Get();
    // A repeated collision chunk gives back the reference taken by the earlier one. The cache is
    // told before the count drops, while this mesh still holds the object.
    if (m_mesh.m_physicsMesh) {
        cache->MarkReleased(m_fileName);
        m_mesh.m_physicsMesh->DecRefCount();
        m_mesh.m_physicsMesh = nullptr;
    }
    // When the file name is already cached, the chunk's bytes are not parsed at all.
    PhysicsMeshBase* physicsMesh = cache->Find(m_fileName);
    if (!physicsMesh) {
        PhysicsMeshBase* created = PhysicsEngine2::CreatePhysicsMesh();
        if (!created || !created->Initialize(chunk.GetData(), static_cast<int>(chunk.GetSize()))) {
            delete created;
            return false;
        }
        // From here on the pointer returned by the cache is used, not `created`.
        physicsMesh = cache->Add(m_fileName, created);
    }
    // This mesh's own reference, the one given back above if another collision chunk follows.
    physicsMesh->IncRefCount();
    m_mesh.m_physicsMesh = physicsMesh;
    return true;
}

bool MeshFileReader::ReadText(BinaryReader& chunk)
{
    // The text is parsed straight from the chunk's memory and the reader does not advance, which
    // is why Read skips this chunk by its size.
    return ReadMeshTextBlock(reinterpret_cast<char const*>(chunk.GetData()), chunk.GetSize(), m_mesh.m_mifData);
}

MeshFileReader::ChunkResult MeshFileReader::ReadVertices(BinaryReader& chunk)
{
    GraphicsMesh::MeshRenderInfo& info = m_mesh.m_renderInfo;
    uint32_t const elementCount = chunk.ReadUInt32();
    uint32_t const stride = chunk.ReadUInt32();
    uint32_t const vertexCount = chunk.ReadUInt32();
    if (chunk.HasOverrun() || !chunk.HasRecords(elementCount, 4))
        return ChunkResult::Failed;

    // A second vertex chunk replaces the first.
    if (m_device) {
        if (info.vertexBuffer)
            m_device->DestroyVertexBuffer(info.vertexBuffer);
        if (info.vertexDeclaration)
            m_device->DestroyVertexDeclaration(info.vertexDeclaration);
    }
    // State from an earlier vertex chunk is cleared before the elements are parsed, so none of it
    // can be mixed with the new layout. An offset of -1 means the vertices have no such element.
    info.numVertices = 0;
    m_mesh.m_localVertices.clear();
    m_mesh.m_hasVertexColors = false;
    m_boneIndexOffset = m_boneWeightOffset = -1;

    std::vector<RenderVertexElement> elements;
    elements.reserve(elementCount);
    // Elements are packed in the order listed, each starting where the last one ended. Kinds 0, 5
    // and 6 start at 0, 12 and 28, so the weight offset is 12, the index offset is 28 and the
    // stride must be 32.
    uint32_t offset = 0;
    for (uint32_t i = 0; i < elementCount; ++i) {
        uint32_t const kind = chunk.ReadUInt32();
        if (kind > kMaxElementKind)
            return ChunkResult::Failed;
        ElementType const element = GetElementType(kind);
        if (kind == 5)
            m_boneWeightOffset = static_cast<int>(offset);
        else if (kind == 6)
            m_boneIndexOffset = static_cast<int>(offset);
        else if (kind == 14)
            m_mesh.m_hasVertexColors = true;
        elements.push_back({0, kind, element.type});
        offset += element.size;
    }
    // The device draws with the stride its declaration implies: any other
    // stride would have it read past the vertices.
    if (offset != stride)
        return ChunkResult::Failed;
    m_stride = stride;

    bool missing = false;
    if (m_device && !elements.empty())
        info.vertexDeclaration =
            m_device->CreateVertexDeclaration(elements.data(), static_cast<unsigned>(elements.size()));
    // Having no device, no elements or a failed creation all end here; parsing goes on so that the
    // geometry still reaches the mesh.
    if (!info.vertexDeclaration)
        missing = true;
    // No vertices is valid and needs no buffer. This comes before the stride test because a chunk
    // without elements has a stride of 0.
    if (vertexCount == 0)
        return missing ? ChunkResult::BufferMissing : ChunkResult::Ok;

    if (stride == 0 || !chunk.HasRecords(vertexCount, stride))
        return ChunkResult::Failed;
    uint8_t const* data = chunk.GetData() + chunk.GetPosition();
    // Widened before multiplying, so the product does not wrap at 32 bits where size_t is wider.
    size_t const bytes = size_t(vertexCount) * stride;
    // `data` already points at the vertices; the skip leaves the reader at the chunk's end, where
    // Read looks for the next header.
    chunk.Skip(bytes);
    info.numVertices = vertexCount;
    if (m_device)
        info.vertexBuffer = m_device->CreateVertexBuffer(static_cast<unsigned>(bytes), data, 0);
    if (!info.vertexBuffer)
        missing = true;

    // Static meshes keep the start of every vertex for geometry queries;
    // narrower vertices have no normal to keep.
    if (info.numBones == 0 && stride >= kLocalVertexBytes) {
        // The bone count is known only if the bones chunk came earlier in the file. A skinned mesh
        // whose bones follow its vertices still gets these copies.
        m_mesh.m_localVertices.resize(vertexCount);
        for (uint32_t i = 0; i < vertexCount; ++i)
            std::memcpy(&m_mesh.m_localVertices[i], data + size_t(i) * stride, kLocalVertexBytes);
    }
    return missing ? ChunkResult::BufferMissing : ChunkResult::Ok;
}

MeshFileReader::ChunkResult MeshFileReader::ReadFaces(BinaryReader& chunk)
{
    GraphicsMesh::MeshRenderInfo& info = m_mesh.m_renderInfo;
    uint32_t const faceCount = chunk.ReadUInt32();
    uint32_t const setCount = chunk.ReadUInt32();
    // A face is three 16-bit indices, 6 bytes.
    if (chunk.HasOverrun() || !chunk.HasRecords(faceCount, 6))
        return ChunkResult::Failed;

    if (m_device && info.indexBuffer)
        m_device->DestroyIndexBuffer(info.indexBuffer);
    info.faceSets.clear();
    info.numFaceSets = 0;
    m_mesh.m_localFaces.clear();

    bool missing = false;
    uint8_t const* data = chunk.GetData() + chunk.GetPosition();
    size_t const bytes = size_t(faceCount) * 6;
    chunk.Skip(bytes);
    info.numFaces = faceCount;
    if (faceCount > 0) {
        if (m_device)
            info.indexBuffer = m_device->CreateIndexBuffer(faceCount * 3, 2, data, 0);
        missing = info.indexBuffer == nullptr;
        if (info.numBones == 0) {
            m_mesh.m_localFaces.resize(faceCount);
            // A block copy, which relies on a local face being exactly 6 bytes with no padding.
            std::memcpy(m_mesh.m_localFaces.data(), data, bytes);
        }
    }

    info.faceSets.reserve(Capacity(chunk, setCount, kFaceSetFixedBytes));
    // Palettes differ in length, so no single check can cover all the sets; each one is checked
    // for its fixed part and then for its palette before either is read.
    for (uint32_t s = 0; s < setCount; ++s) {
        if (!chunk.HasRecords(1, kFaceSetFixedBytes))
            return ChunkResult::Failed;
        GraphicsMesh::FaceSet set;
        set.materialIndex = chunk.ReadUInt32();
        set.firstFace = chunk.ReadUInt32();
        set.faceCount = chunk.ReadUInt32();
        set.sectionIndex = chunk.ReadUInt32();
        chunk.ReadVec3(set.firstVector);
        chunk.ReadVec3(set.secondVector);
        uint32_t const paletteSize = chunk.ReadUInt32();
        if (!chunk.HasRecords(paletteSize, 4))
            return ChunkResult::Failed;
        set.bonePalette.resize(paletteSize);
        for (int32_t& bone : set.bonePalette)
            bone = chunk.ReadInt32();
        info.faceSets.push_back(std::move(set));
    }
    // Material indices and face ranges are not checked yet, because the materials chunk may come
    // later in the file. Finish checks them.
    info.numFaceSets = setCount;
    return missing ? ChunkResult::BufferMissing : ChunkResult::Ok;
}

bool MeshFileReader::ReadBones(BinaryReader& chunk)
{
    uint32_t const count = chunk.ReadUInt32();
    if (chunk.HasOverrun() || !chunk.HasRecords(count, kBoneRecordBytes))
        return false;
    std::vector<GraphicsMesh::Bone>& bones = m_mesh.m_bones;
    // Assigning fresh bones drops those of an earlier chunk. The size check above covers the whole
    // loop, as every record has the same length.
    bones.assign(count, GraphicsMesh::Bone());
    for (GraphicsMesh::Bone& bone : bones) {
        bone.nameText = ReadNameField(chunk);
        bone.name = Name::Create(bone.nameText.c_str());
        bone.firstChild = chunk.ReadInt32();
        bone.numChildren = chunk.ReadInt32();
        bone.local = ReadFrame(chunk);
    }
    m_mesh.m_renderInfo.numBones = count;
    // Called after the loop so that it sees the complete bone list and the new count.
    m_mesh.BuildSkeleton();
    return true;
}

bool MeshFileReader::ReadHitBoxes(BinaryReader& chunk)
{
    uint32_t const count = chunk.ReadUInt32();
    if (chunk.HasOverrun() || !chunk.HasRecords(count, kHitBoxRecordBytes))
        return false;
    std::vector<GraphicsMesh::HitBox>& boxes = m_mesh.m_hitBoxes;
    boxes.clear();
    boxes.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        GraphicsMesh::HitBox box;
        box.name = Name::Create(ReadNameField(chunk).c_str());
        chunk.ReadVec3(box.half);
        box.frame = ReadFrame(chunk);
        // Unit axes leave the box's size to `half` alone; any scale stored in the axes is dropped.
        box.frame.X = Normalize(box.frame.X);
        box.frame.Y = Normalize(box.frame.Y);
        box.frame.Z = Normalize(box.frame.Z);
        box.boneIndex = chunk.ReadInt32();
        // Tested only after the whole record is read, so skipping a box leaves the reader at the
        // next one. The mesh can end up with fewer boxes than the file's count.
        if (!box.half.IsFinite()) {
            Log(LOG_WARNING, "Mesh '%s' has a bad hit box", m_fileName.c_str());
            continue;
        }
        boxes.push_back(box);
    }
    return true;
}

bool MeshFileReader::ReadContours(BinaryReader& chunk)
{
    uint32_t const count = chunk.ReadUInt32();
    if (chunk.HasOverrun() || !chunk.HasRecords(count, 4))
        return false;
    std::vector<GraphicsMesh::Contour>& contours = m_mesh.m_contours;
    contours.assign(count, GraphicsMesh::Contour());
    for (GraphicsMesh::Contour& contour : contours) {
        uint32_t const pointCount = chunk.ReadUInt32();
        // The check before the loop only ensured 4 bytes per contour for its point count; the
        // points themselves are checked here, before the resize.
        if (chunk.HasOverrun() || !chunk.HasRecords(pointCount, kContourPointBytes))
            return false;
        contour.points.resize(pointCount);
        for (GraphicsMesh::ContourPoint& point : contour.points) {
            chunk.ReadVec3(point.position);
            chunk.ReadVec3(point.normal);
        }
        // The loop's in-plane perpendicular at each point, from its two
        // neighbours.
        for (uint32_t j = 0; j < pointCount; ++j) {
            GraphicsMesh::ContourPoint& point = contour.points[j];
            Vec3 const& next = contour.points[(j + 1) % pointCount].position;
            // The contour is a closed loop. With 4 points, point 0 has neighbours 1 and 3, and
            // point 3 has 0 and 2. Adding pointCount before subtracting keeps the unsigned index
            // from dropping below zero.
            Vec3 const& previous = contour.points[(j + pointCount - 1) % pointCount].position;
            // Neighbours that differ by (2, 0, 0) give a direction of (1, 0, 0); crossed with a
            // normal of (0, 1, 0) that makes (0, 0, 1). Reversing the point order flips the sign.
            point.perpendicular = Normalize(Cross(Normalize(next - previous), point.normal));
        }
    }
    return true;
}

bool MeshFileReader::ReadBoundingBox(BinaryReader& chunk)
{
    Vec3 min, max;
    chunk.ReadVec3(min);
    chunk.ReadVec3(max);
    // Corners (0, 0, 0) and (4, 2, 6) become centre (2, 1, 3) and half size (2, 1, 3). Finish may
    // still widen or replace this box.
    m_mesh.m_bounds = ABBox::FromMinMax(min, max);
    return !chunk.HasOverrun();
}

MeshFileReader::ChunkResult MeshFileReader::ReadFaceList(BinaryReader& chunk, GraphicsMesh::FaceList& list)
{
    uint32_t const count = chunk.ReadUInt32();
    if (chunk.HasOverrun() || !chunk.HasRecords(count, 6))
        return ChunkResult::Failed;
    if (m_device && list.buffer)
        m_device->DestroyIndexBuffer(list.buffer);
    // The count is kept even if the buffer cannot be made, so users of the list have to test the
    // buffer as well.
    list.count = count;
    uint8_t const* data = chunk.GetData() + chunk.GetPosition();
    size_t const bytes = size_t(count) * 6;
    chunk.Skip(bytes);
    // An empty list needs no buffer and does not make the load partial.
    if (count == 0)
        return ChunkResult::Ok;
    // Created without data and filled through Lock below, unlike the main index buffer, which gets
    // its data on creation.
    if (m_device)
        list.buffer = m_device->CreateIndexBuffer(count * 3, 2, nullptr, 0);
    if (!list.buffer)
        return ChunkResult::BufferMissing;
    void* target = list.buffer->Lock();
    if (!target) {
        // A buffer that cannot be locked never received its indices, so it is given up rather than
        // kept with undefined contents.
        m_device->DestroyIndexBuffer(list.buffer);
        return ChunkResult::BufferMissing;
    }
    std::memcpy(target, data, bytes);
    list.buffer->Unlock();
    return ChunkResult::Ok;
}

bool MeshFileReader::ReadPortals(BinaryReader& chunk)
{
    uint32_t const count = chunk.ReadUInt32();
    // Four bytes is the least a portal can take, its entry count alone; the entries are checked
    // per portal below.
    if (chunk.HasOverrun() || !chunk.HasRecords(count, 4))
        return false;
    std::vector<GraphicsMesh::Portal>& portals = m_mesh.m_portals;
    portals.assign(count, GraphicsMesh::Portal());
    for (GraphicsMesh::Portal& portal : portals) {
        uint32_t const entryCount = chunk.ReadUInt32();
        if (chunk.HasOverrun() || !chunk.HasRecords(entryCount, kPortalEntryBytes))
            return false;
        portal.entries.resize(entryCount);
        for (auto& entry : portal.entries) {
            for (Vec3& v : entry)
                chunk.ReadVec3(v);
        }
    }
    return true;
}

bool MeshFileReader::ReadSections(BinaryReader& chunk)
{
    uint32_t const count = chunk.ReadUInt32();
    if (chunk.HasOverrun() || !chunk.HasRecords(count, 4))
        return false;
    std::vector<Name>& sections = m_mesh.m_sections;
    sections.clear();
    sections.reserve(count);
    // A string that cannot be read leaves the previous section's text.
    std::string text;
    for (uint32_t i = 0; i < count; ++i) {
        chunk.ReadString(text);
        // Checked before the push, so a string cut off by the chunk's end adds no section.
        if (chunk.HasOverrun())
            return false;
        sections.push_back(Name::Create(text.c_str()));
    }
    return true;
}

bool MeshFileReader::Finish()
{
    GraphicsMesh& mesh = m_mesh;
    GraphicsMesh::MeshRenderInfo& info = mesh.m_renderInfo;
    // Guarantees at least one section, so index 0 is valid even for a file without a sections
    // chunk.
    if (mesh.m_sections.empty())
        mesh.m_sections.push_back(Names::empty);

    // Has to wait until all chunks are in, since it works with the vertex layout found by
    // ReadVertices. The checks on face sets below run afterwards and so cover whatever it leaves
    // in them.
    mesh.ReduceBonePalettes(m_stride, m_boneIndexOffset, m_boneWeightOffset);

    mesh.m_rootMotionBone = Name::noName;
    // The first bone without a parent wins, even if there are several; a mesh without bones keeps
    // noName.
    for (GraphicsMesh::Bone const& bone : mesh.m_bones) {
        if (bone.parent == -1) {
            mesh.m_rootMotionBone = bone.name;
            break;
        }
    }

    if (mesh.m_physicsMesh) {
        ABBox const physicsBox = mesh.m_physicsMesh->GetBoundingBox();
        // With vertices the box grows to hold both shapes. Without them the collision shape's box
        // replaces the one read from the file.
        mesh.m_bounds = info.numVertices > 0 ? mesh.m_bounds.Merge(physicsBox) : physicsBox;
    }

    // A face set must name a material, and its faces must lie inside the
    // index buffer the renderer draws them from.
    for (GraphicsMesh::FaceSet const& set : info.faceSets) {
        if (set.materialIndex >= mesh.m_materials.size())
            return false;
        // Added in 64 bits because a first face of 4294967295 plus 2 faces would wrap to 1 and
        // pass. A set that ends exactly at numFaces is accepted.
        if (uint64_t(set.firstFace) + set.faceCount > info.numFaces)
            return false;
    }
    // Both copies are needed: vertices too narrow to be kept, or a mesh without faces, leave this
    // false.
    mesh.m_hasLocalCopies = !mesh.m_localVertices.empty() && !mesh.m_localFaces.empty();
    return true;
}

} // namespace GAME
