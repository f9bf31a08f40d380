/*
 * Keeps a manager in its registry from construction to destruction and passes the making of
 * resources to the factory.
 */
#include "graphics/GraphicsResourceManager.h"

#include <algorithm>

namespace GAME {

GraphicsResourceManager::GraphicsResourceManager(std::string const& name, ResourceLoader* loader,
                                                 ResourceFactory factory, DeviceResourceRegistry* registry)
    : BaseResourceManager(name, loader), m_factory(factory), m_registry(registry)
{
    if (m_registry)
        m_registry->managers.push_back(this);
}

GraphicsResourceManager::~GraphicsResourceManager()
{
    // The registry is used again here, so it must outlive the managers entered in it.
    if (m_registry)
        std::erase(m_registry->managers, this);
}

Resource* GraphicsResourceManager::CreateResource(std::string const& normalizedFileName)
{
    return m_factory ? m_factory(this, normalizedFileName) : nullptr;
}

} // namespace GAME
