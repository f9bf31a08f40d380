#pragma once

#include <memory>
#include <string>

namespace GAME {

class GraphicsMeshInstance;
class GraphicsScene;
class Region;
struct Coords;

// The sky of a region: a mesh drawn around the viewer, described by a sky
// box record (keys "mesh", "texture", "shader" and "scale"). A region builds
// it from its sky box record and owns it. A record without a mesh makes an
// empty sky box. Built on the thread that loads the region's render data,
// used on the main thread once the region has handed it over.
class Skybox
{
public:
    // Reads the record through the object manager's record cache; a missing
    // record reads as empty. The mesh instance is made only for a record
    // that names a mesh.
    explicit Skybox(std::string const& recordName);
    virtual ~Skybox();
    // Not copied: the sky box owns its mesh instance.
    Skybox(Skybox const&) = delete;
    Skybox& operator=(Skybox const&) = delete;

    std::string const& GetRecordName() const { return m_recordName; }
    // The mesh, its base texture and override shader file names, and the
    // scale on all three axes.
    std::string const& GetMeshName() const { return m_meshName; }
    std::string const& GetTextureName() const { return m_textureName; }
    std::string const& GetShaderName() const { return m_shaderName; }
    float GetScale() const { return m_scale; }
    // False for a sky box that draws nothing.
    bool HasMesh() const { return m_meshInstance != nullptr; }
    GraphicsMeshInstance const* GetMeshInstance() const { return m_meshInstance.get(); }
    // Places the sky at `frame` (region space, normally the camera's) and
    // adds it to the scene for `region`; nothing for an empty sky box.
    void AddToScene(Region* region, Coords const& frame, GraphicsScene& scene);

private:
    std::string m_recordName;
    std::string m_meshName;
    std::string m_textureName;
    std::string m_shaderName;
    float m_scale = 1.0f;
    std::unique_ptr<GraphicsMeshInstance> m_meshInstance;
};

} // namespace GAME
