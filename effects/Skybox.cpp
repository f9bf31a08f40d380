#include "effects/Skybox.h"

#include "core/ObjectManager.h"
#include "resources/LoadTable.h"

namespace GAME {

Skybox::Skybox(std::string const& recordName) : m_recordName(recordName)
{
    LoadTable const* record = ObjectManager::Get()->LoadTableFile(recordName);
    if (record == nullptr)
        return;
    m_meshName = record->GetValue("mesh", "");
    m_textureName = record->GetValue("texture", "");
    m_shaderName = record->GetValue("shader", "");
    m_scale = record->GetFloat("scale", 1.0f);
}

Skybox::~Skybox() = default;

} // namespace GAME

namespace GAME {

void Skybox::AddToScene(Region*, Coords const&, GraphicsScene&)
{
    ++m_timesAdded;
}

} // namespace GAME
