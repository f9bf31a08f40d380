#pragma once

#include "resources/Resource.h"
#include "scene/GraphicsMesh.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace GAME {

class BinaryReader;
class RenderDevice;

// Reads one mesh file from memory into a GraphicsMesh: "MSH", version 2, then
// {u32 type, u32 size} chunks to the end of the bytes. Every chunk reader is
// bounded by its chunk's payload: a count or a string that runs past it is
// refused rather than read from the next chunk, and a reader that overruns
// fails the load. Used by GraphicsMesh::Initialize on the loading thread.
class MeshFileReader
{
public:
    MeshFileReader(GraphicsMesh& mesh, std::string const& fileName, RenderDevice* device);

    // The mesh's init result; on failure (4) the caller destroys the mesh.
    Resource::InitResult Read(uint8_t const* bytes, size_t length);

private:
    enum class ChunkResult
    {
        Ok,
        // The device did not make a buffer: the load goes on and is partial.
        BufferMissing,
        Failed,
    };

    ChunkResult ReadChunk(uint32_t type, BinaryReader& chunk);
    bool ReadDescription(BinaryReader& chunk);
    bool ReadCollisionMesh(BinaryReader& chunk);
    bool ReadText(BinaryReader& chunk);
    ChunkResult ReadVertices(BinaryReader& chunk);
    ChunkResult ReadFaces(BinaryReader& chunk);
    bool ReadBones(BinaryReader& chunk);
    // MeshMaterialReader.cpp.
    bool ReadMaterials(BinaryReader& chunk);
    bool ReadMaterial(BinaryReader& chunk, uint32_t index);
    bool ReadParameter(BinaryReader& chunk, GraphicsMesh::Material& material);
    std::string FixUpShaderName(std::string const& name, uint32_t index) const;
    bool ReadHitBoxes(BinaryReader& chunk);
    bool ReadContours(BinaryReader& chunk);
    bool ReadBoundingBox(BinaryReader& chunk);
    ChunkResult ReadFaceList(BinaryReader& chunk, GraphicsMesh::FaceList& list);
    bool ReadPortals(BinaryReader& chunk);
    bool ReadSections(BinaryReader& chunk);
    // The work after the last chunk; false when the mesh is inconsistent.
    bool Finish();

    GraphicsMesh& m_mesh;
    std::string const& m_fileName;
    RenderDevice* m_device;
    uint32_t m_stride = 0;
    // Byte offsets of the bone-index and bone-weight elements, -1 when absent.
    int m_boneIndexOffset = -1;
    int m_boneWeightOffset = -1;
};

} // namespace GAME
