#pragma once

#include "resources/BaseResourceManager.h"

#include <string>
#include <vector>

namespace GAME {

class RenderDevice;
class Resource;

// The render device and the graphics resource managers whose resources live
// on it; each manager enters itself while it exists. Main thread only.
struct DeviceResourceRegistry
{
    RenderDevice* device = nullptr;
    std::vector<BaseResourceManager*> managers;
};

// Makes one resource of a manager's kind.
using ResourceFactory = Resource* (*)(BaseResourceManager* manager, std::string const& fileName);

template <class T> Resource* CreateResourceOf(BaseResourceManager* manager, std::string const& fileName)
{
    return new T(manager, fileName);
}

// A resource manager of the graphics engine. Its resources are made by the
// factory of their class; without one (a resource class the build does not
// have) every load gives null. Threads as BaseResourceManager.
class GraphicsResourceManager : public BaseResourceManager
{
public:
    // A null registry enters the manager nowhere.
    GraphicsResourceManager(std::string const& name, ResourceLoader* loader, ResourceFactory factory,
                            DeviceResourceRegistry* registry);
    ~GraphicsResourceManager() override;

    Resource* CreateResource(std::string const& normalizedFileName) override;
    DeviceResourceRegistry* GetRegistry() const { return m_registry; }

private:
    ResourceFactory m_factory;
    DeviceResourceRegistry* m_registry;
};

} // namespace GAME
