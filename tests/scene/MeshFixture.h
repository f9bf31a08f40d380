#pragma once

#include "graphics/GraphicsEngine.h"
#include "graphics/RenderDevice.h"
#include "resources/FileSystem.h"
#include "resources/ResourceLoader.h"
#include "scene/GraphicsMesh.h"
#include "tests/graphics/GraphicsResourceFixture.h"
#include "tests/support/DdsWriter.h"
#include "tests/support/FileContents.h"
#include "tests/support/MeshFileWriter.h"
#include "tests/support/SshWriter.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

namespace GAME::Test {

// The headless graphics resource fixture with helpers that write mesh,
// shader and texture files into its data folder and load meshes through the
// engine's mesh manager on the calling thread.
class MeshFixture : public GraphicsResourceFixture
{
protected:
    void TearDown() override
    {
        for (GraphicsMesh const* mesh : m_meshes)
            m_graphics.UnloadMesh(mesh);
        m_meshes.clear();
        GraphicsResourceFixture::TearDown();
    }

    void WriteData(std::string const& name, std::vector<uint8_t> const& bytes) { WriteDataFile(name, bytes); }

    // Writes the file and loads it through the mesh manager at once.
    GraphicsMesh const* Load(std::string const& name, std::vector<uint8_t> const& bytes)
    {
        WriteData(name, bytes);
        return Load(name);
    }
    GraphicsMesh const* Load(std::string const& name)
    {
        auto const* mesh = static_cast<GraphicsMesh const*>(m_graphics.LoadMesh(name));
        if (mesh) {
            m_meshes.push_back(mesh);
            mesh->EnsureAvailable();
        }
        return mesh;
    }

    // A shader for the engine's render generation with float parameters of
    // the names given and one style.
    void WriteShader(std::string const& name, std::vector<std::string> const& parameters)
    {
        SshSection section;
        section.generation = RenderDevice::GetNameForGeneration(m_graphics.GetGenerationId());
        for (std::string const& parameter : parameters)
            section.parameters.push_back({parameter, SSH_FLOAT, 1, false, 0});
        section.styles.push_back({"Default", 100, {SshPass{}}});
        WriteData(name, MakeSsh({section}));
    }

    void WriteTexture(std::string const& name) { WriteData(name, MakeDds(DdsLayout())); }

    std::vector<GraphicsMesh const*> m_meshes;
};

// A unit quad in the x-z plane facing up: vertices (0,0,0), (1,0,0), (0,0,1),
// (1,0,1); its faces point up for the mesh's winding.
inline std::vector<MeshFileVertex> QuadVertices()
{
    std::vector<MeshFileVertex> vertices(4);
    vertices[1].position = Vec3(1, 0, 0);
    vertices[2].position = Vec3(0, 0, 1);
    vertices[3].position = Vec3(1, 0, 1);
    return vertices;
}

inline std::vector<std::array<uint16_t, 3>> QuadFaces()
{
    return {{0, 1, 2}, {1, 3, 2}};
}

// One face set over every face with material 0.
inline MeshFileFaceSet WholeFaceSet(uint32_t faces, std::vector<uint32_t> palette = {})
{
    MeshFileFaceSet set;
    set.faceCount = faces;
    set.palette = std::move(palette);
    return set;
}

// A mesh file of plain vertices and one face set over every face with one
// material.
inline std::vector<uint8_t> PlainMeshBytes(std::vector<MeshFileVertex> const& vertices,
                                           std::vector<std::array<uint16_t, 3>> const& faces)
{
    return MeshFileWriter()
        .Vertices(MeshFileLayout(false), vertices)
        .Faces(faces, {WholeFaceSet(static_cast<uint32_t>(faces.size()))})
        .Materials({{}})
        .Bytes();
}

} // namespace GAME::Test
