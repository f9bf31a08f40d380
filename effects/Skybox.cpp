/*
 * Turns a sky box record into one mesh instance and adds it to a scene on request. The constructor
 * does all the loading, and AddToScene then only moves, poses and submits the instance.
 */
#include "effects/Skybox.h"

#include "core/Coords.h"
#include "core/ObjectManager.h"
#include "core/Vec3.h"
#include "resources/LoadTable.h"
#include "scene/GraphicsMeshInstance.h"
#include "scene/GraphicsScene.h"

namespace GAME {

Skybox::Skybox(std::string const& recordName) : m_recordName(recordName)
{
    ObjectManager* objects = ObjectManager::Get();
    LoadTable const* record = objects != nullptr ? objects->LoadTableFile(recordName) : nullptr;
    if (record == nullptr)
        return;
    m_meshName = record->GetValue("mesh", "");
    m_textureName = record->GetValue("texture", "");
    m_shaderName = record->GetValue("shader", "");
    m_scale = record->GetFloat("scale", 1.0f);
    // The names and scale read so far are kept, but the instance stays null, which is what
    // AddToScene tests.
    if (m_meshName.empty())
        return;
    m_meshInstance = std::make_unique<GraphicsMeshInstance>();
    m_meshInstance->SetMesh(m_meshName.c_str());
    if (!m_textureName.empty())
        m_meshInstance->SetBaseTexture(m_textureName.c_str());
    if (!m_shaderName.empty())
        m_meshInstance->SetOverrideShader(m_shaderName.c_str());
    m_meshInstance->SetScale(Vec3(m_scale, m_scale, m_scale));
    m_meshInstance->UpdateBoundingBox(false);
}

// Defined here, where GraphicsMeshInstance is a complete type, because unique_ptr needs that to
// delete it.
Skybox::~Skybox() = default;

void Skybox::AddToScene(Region* region, Coords const& frame, GraphicsScene& scene)
{
    if (m_meshInstance == nullptr)
        return;
    m_meshInstance->SetObjectToRegionCoords(frame);
    m_meshInstance->UpdateRegionSpaceBoundingBox();
    // The sky does not move its bones: one pose serves every frame.
    if (m_meshInstance->GetSkinningMatrices() == nullptr)
        m_meshInstance->UpdatePose(nullptr, true);
    // The scene gets a plain pointer, so the sky box must outlive the scene's use of it.
    scene.AddRenderable(m_meshInstance.get(), region);
}

} // namespace GAME
