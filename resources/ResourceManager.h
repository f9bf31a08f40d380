#pragma once

#include "resources/BaseResourceManager.h"

namespace GAME {

// The manager of one concrete resource class T, constructed as
// T(manager, normalised file name). Same threads as BaseResourceManager.
template <class T> class ResourceManager : public BaseResourceManager
{
public:
    using BaseResourceManager::BaseResourceManager;

    Resource* CreateResource(std::string const& normalizedFileName) override { return new T(this, normalizedFileName); }
};

} // namespace GAME
