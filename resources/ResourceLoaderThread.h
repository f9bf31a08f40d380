#pragma once

#include "core/Thread.h"

namespace GAME {

class ResourceLoader;

// One thread of a ResourceLoader, numbered from 1; made, started, stopped and
// joined by its loader only.
class ResourceLoaderThread : public Thread
{
public:
    ResourceLoaderThread(ResourceLoader& loader, int number) : m_loader(loader), m_number(number) {}
    // Joins here: Run uses the loader through this object.
    ~ResourceLoaderThread() override { Join(); }

    int GetNumber() const { return m_number; }

protected:
    void Run() override;

private:
    ResourceLoader& m_loader;
    int m_number;
};

} // namespace GAME
