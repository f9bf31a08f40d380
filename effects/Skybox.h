#pragma once

#include <string>

namespace GAME {

class GraphicsScene;
class Region;
struct Coords;

// The sky of a region: a mesh drawn around the viewer, described by a sky
// box record (keys "mesh", "texture", "shader" and "scale"). A region builds
// it from its sky box record and owns it. A record without a mesh makes an
// empty sky box. Main thread.
class Skybox
{
public:
    // Reads the record through the object manager's record cache; a missing
    // record reads as empty.
    explicit Skybox(std::string const& recordName);
    virtual ~Skybox();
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
    bool HasMesh() const { return !m_meshName.empty(); }
    // Centred on the camera, in the camera region's main view. The sky's
    // mesh instance is not made from the record yet, so nothing is added
    // and the call only counts.
    void AddToScene(Region* cameraRegion, Coords const& camera, GraphicsScene& scene);
    unsigned GetTimesAddedToScene() const { return m_timesAdded; }

private:
    std::string m_recordName;
    std::string m_meshName;
    std::string m_textureName;
    std::string m_shaderName;
    float m_scale = 1.0f;
    unsigned m_timesAdded = 0;
};

} // namespace GAME
